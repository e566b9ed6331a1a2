"""Generated soil maps for the tests of loamcalc.raster: GeoTIFFs with a real
CRS and nodata, holding every kind of cell, the results they should give
(loamcalc.estimate of the exactly converted inputs, computed here without the
command's code), and the command run as a user runs it."""

import os
import subprocess
import sys

import numpy as np
import rasterio
from rasterio.transform import from_origin

import loamcalc
from loamcalc import units

INPUTS = ("sand", "clay", "bd", "cf", "oc")
RESULTS = ("dul", "ll", "pesw", "ksat", "verdict")
SOILGRIDS = {"sand": "sand", "clay": "clay", "bd": "bdod", "cf": "cfvo", "oc": "soc"}
SOILGRIDS_UNITS = {"sand": "g/kg", "clay": "g/kg", "bd": "cg/cm3", "cf": "cm3/dm3", "oc": "dg/kg"}
# The ETRS89 Lambert azimuthal equal-area grid of European soil maps, 250 m cells.
LAEA = dict(crs="EPSG:3035", transform=from_origin(4_000_000, 3_100_000, 250, 250))


def write_tif(path, array, *, crs, transform, nodata=None, mask=None, **options):
    """One band, tiled and compressed as soil maps are served; `mask` (0 for
    no data) goes into an internal mask band."""
    profile = dict(driver="GTiff", width=array.shape[1], height=array.shape[0], count=1, dtype=array.dtype,
                   crs=crs, transform=transform, tiled=True, blockxsize=128, blockysize=128, compress="deflate")
    profile.update(options)
    if nodata is not None:
        profile["nodata"] = nodata
    with rasterio.Env(GDAL_TIFF_INTERNAL_MASK=True), rasterio.open(path, "w", **profile) as dataset:
        dataset.write(array, 1)
        if mask is not None:
            dataset.write_mask(mask)
    return str(path)


def soilgrids_arrays(shape=(600, 530), seed=7):
    """SoilGrids-like int16 maps (g/kg, cg/cm3, cm3/dm3, dg/kg; -32768 for no
    data) with every verdict an int16 map can give: silt-free textures that
    sum to exactly 1000 g/kg (all accepted), clay 0, sand 0, a sum above 1000,
    BD above 265 and no data in each input on cells of its own."""
    rng = np.random.default_rng(seed)
    rows, columns = shape
    sand = rng.integers(50, 900, shape)
    clay = np.minimum(rng.integers(30, 600, shape), 1000 - sand)
    bd = rng.integers(90, 180, shape)
    cf = rng.integers(0, 400, shape)
    oc = rng.integers(0, 400, shape)
    sand[3, 1:500], clay[3, 1:500] = np.arange(1, 500), 1000 - np.arange(1, 500)
    sand[4, 1:500], clay[4, 1:500] = np.arange(500, 999), 1000 - np.arange(500, 999)
    clay[10, :40] = 0
    sand[11, :40] = 0
    sand[12, :40], clay[12, :40] = 700, 301
    bd[13, :40], bd[14, :40] = 266, 265
    maps = {q: a.astype(np.int16) for q, a in zip(INPUTS, (sand, clay, bd, cf, oc))}
    for k, q in enumerate(INPUTS):  # a patch of sea in each, and one lake in all
        maps[q][20 + 5 * k:24 + 5 * k, 100:300] = -32768
        maps[q][rows - 60:rows - 20, columns - 90:columns - 30] = -32768
    return maps


def soilgrids_maps(directory, shape=(600, 530), *, names=None, **options):
    """The maps of soilgrids_arrays as GeoTIFFs; returns their paths."""
    os.makedirs(directory, exist_ok=True)
    names = names or {q: f"{q}.tif" for q in INPUTS}
    return {q: write_tif(os.path.join(directory, names[q]), a, nodata=-32768, **LAEA, **options)
            for q, a in soilgrids_arrays(shape).items()}


def mixed_maps(directory, shape=(300, 270)):
    """Inputs of five different kinds, each converted its own way: sand
    float64 in g/kg (nodata -9999, an overflowing cell), clay float32 in g/kg
    (NaN for no data, an infinite cell), BD uint16 in cg/cm3 (nodata 65535),
    CF int32 in cm3/dm3 (nodata -1) and OC uint8 in dg/kg with a mask band.
    Returns (paths, units)."""
    rng = np.random.default_rng(3)
    sand = np.round(rng.uniform(50, 900, shape), 1)
    clay = np.minimum(np.round(rng.uniform(30, 600, shape), 2), 1000 - sand).astype(np.float32)
    bd = rng.integers(90, 270, shape).astype(np.uint16)
    cf = rng.integers(0, 1000, shape).astype(np.int32)
    oc = rng.integers(0, 256, shape).astype(np.uint8)
    sand[0, :5] = -9999
    clay[1, :5] = np.nan
    clay[2, 3] = np.inf
    sand[5, 7], clay[5, 7] = 70000, -69500  # 7000 %: the sand term overflows
    bd[6, :5] = 65535
    cf[7, :5] = -1
    mask = np.full(shape, 255, np.uint8)
    mask[8, :5] = 0
    geo = dict(crs="EPSG:4326", transform=from_origin(5.0, 52.0, 0.001, 0.001))
    os.makedirs(directory, exist_ok=True)
    paths = {
        "sand": write_tif(os.path.join(directory, "sand.tif"), sand, nodata=-9999, **geo),
        "clay": write_tif(os.path.join(directory, "clay.tif"), clay, nodata=np.nan, **geo),
        "bd": write_tif(os.path.join(directory, "bd.tif"), bd, nodata=65535, **geo),
        "cf": write_tif(os.path.join(directory, "cf.tif"), cf, nodata=-1, **geo),
        "oc": write_tif(os.path.join(directory, "oc.tif"), oc, mask=mask, **geo),
    }
    return paths, {"sand": "g/kg", "clay": "g/kg", "bd": "cg/cm3", "cf": "cm3/dm3", "oc": "dg/kg"}


def converted(path, unit, quantity):
    """A whole input in the model's unit by loamcalc.units, NaN where GDAL's
    mask says there is no data."""
    with rasterio.open(path) as dataset:
        raw = dataset.read(1)
        valid = dataset.read_masks(1)
    values = units.to_model_units(raw, unit, quantity)
    values[valid == 0] = np.nan
    return values


def expected(paths, unit_of):
    """loamcalc.estimate of the exactly converted inputs, on the whole grid."""
    return loamcalc.estimate(*(converted(paths[q], unit_of[q], q) for q in INPUTS))


def read_results(directory, suffix=""):
    """The five result files (named with `suffix`, a SoilGrids depth and
    statistic): name -> (values, dataset profile, tags, units)."""
    results = {}
    for name in RESULTS:
        with rasterio.open(os.path.join(directory, f"{name}{suffix}.tif")) as dataset:
            results[name] = (dataset.read(1), dataset.profile, dataset.tags(), dataset.units[0])
    return results


def summary_line(verdict):
    """The command's closing line for results with these verdicts: the count
    of each outcome that occurs, in the outcomes' order."""
    counts = np.bincount(np.asarray(verdict, np.uint8).reshape(-1), minlength=len(loamcalc.Verdict))
    parts = [f"{count} {loamcalc.Verdict(code).name}" for code, count in enumerate(counts) if count]
    return f"loamcalc.raster: {counts.sum()} samples: {', '.join(parts)}\n"


def written_summary(directory, suffix=""):
    """summary_line of the verdict.tif written in `directory`."""
    with rasterio.open(os.path.join(directory, f"verdict{suffix}.tif")) as dataset:
        return summary_line(dataset.read(1))


def command(*args, **options):
    """python3 -m loamcalc.raster with these arguments: the finished process."""
    return subprocess.run([sys.executable, "-m", "loamcalc.raster", *map(str, args)], capture_output=True,
                          text=True, timeout=240, **options)


def input_args(paths):
    return [a for q in INPUTS for a in (f"--{q}", paths[q])]


def listing(directory):
    return sorted(os.listdir(directory)) if os.path.isdir(directory) else []
