"""The raster command's results as GIS tools meet them: an existing result
refused unless --overwrite, GDAL's creation options and overviews (cloud-
optimized GeoTIFFs) as gdalinfo sees them, the provenance in their tags, and
grids that differ by floating-point noise taken as one, with the gdalwarp
line for those that differ more."""

import json
import os
import shlex
import subprocess

import numpy as np
import pytest
import rasterio
from rasterio.transform import from_origin

from conftest import bits
from rasters import (INPUTS, RESULTS, SOILGRIDS_UNITS, command, expected, input_args, listing, read_results,
                     soilgrids_arrays, soilgrids_maps, write_tif, written_summary)


@pytest.fixture(scope="module")
def soil(tmp_path_factory):
    return soilgrids_maps(tmp_path_factory.mktemp("soil"))


def assert_values(directory, reference):
    results = read_results(directory)
    for name in RESULTS[:4]:
        np.testing.assert_array_equal(bits(results[name][0]), bits(getattr(reference, name)), err_msg=name)
    np.testing.assert_array_equal(results["verdict"][0], reference.verdict.astype(np.uint8))


def test_an_existing_result_is_refused_unless_overwrite(soil, tmp_path):
    (tmp_path / "pesw.tif").write_text("an earlier result\n")
    done = command(*input_args(soil), "--units", "soilgrids", "--output-dir", tmp_path)
    assert (done.returncode, done.stdout, done.stderr) == (
        1, "", f"loamcalc.raster: {tmp_path / 'pesw.tif'}: exists; --overwrite replaces it\n")
    assert listing(tmp_path) == ["pesw.tif"] and (tmp_path / "pesw.tif").read_text() == "an earlier result\n"
    done = command(*input_args(soil), "--units", "soilgrids", "--output-dir", tmp_path, "--overwrite")
    assert (done.returncode, done.stderr) == (0, written_summary(tmp_path))
    assert listing(tmp_path) == sorted(f"{n}.tif" for n in RESULTS)
    assert_values(tmp_path, expected(soil, SOILGRIDS_UNITS))


def gdalinfo(path):
    done = subprocess.run(["gdalinfo", "-json", "-mdd", "all", str(path)], capture_output=True, text=True,
                          timeout=60, check=True)
    return json.loads(done.stdout)


def test_creation_options_overviews_and_provenance_as_gdal_sees_them(soil, tmp_path):
    out = tmp_path / "cog"
    args = [*input_args(soil), "--units", "soilgrids", "--output-dir", out, "--co", "COMPRESS=ZSTD", "--co",
            "zstd_level=9", "--overviews", "--quiet"]
    done = command(*args)
    assert (done.returncode, done.stderr) == (0, "")
    assert_values(out, expected(soil, SOILGRIDS_UNITS))
    for name in RESULTS:
        info = gdalinfo(out / f"{name}.tif")
        structure = info["metadata"]["IMAGE_STRUCTURE"]
        assert (structure["COMPRESSION"], structure["LAYOUT"]) == ("ZSTD", "COG"), name
        assert structure["PREDICTOR"] == ("2" if name == "verdict" else "3")
        band = info["bands"][0]
        assert band["block"] == [256, 256]
        assert [o["size"] for o in band["overviews"]] == [[265, 300], [133, 150]], name
        tags = info["metadata"][""]
        assert tags["loamcalc_version"] == os.environ["LOAMCALC_VERSION"]
        assert tags["command_line"] == "python3 -m loamcalc.raster " + shlex.join(map(str, args))
        for q in INPUTS:
            assert (tags[f"{q}_path"], tags[f"{q}_units"]) == (soil[q], SOILGRIDS_UNITS[q])
    # The verdict's overviews hold codes (nearest), the values' the mean of their cells (average).
    with rasterio.open(out / "verdict.tif", overview_level=0) as verdict, \
            rasterio.open(out / "dul.tif", overview_level=0) as dul:
        codes, means = verdict.read(1), dul.read(1)
    full = read_results(out)["dul"][0].astype(np.float64)
    assert set(np.unique(codes)) <= set(np.unique(read_results(out)["verdict"][0]))
    np.testing.assert_allclose(means[100:140, 100:140],
                               full[200:280, 200:280].reshape(40, 2, 40, 2).mean(axis=(1, 3)), rtol=1e-6)
    # Without the options: DEFLATE, no overviews.
    done = command(*input_args(soil), "--units", "soilgrids", "--output-dir", tmp_path / "plain", "--quiet")
    info = gdalinfo(tmp_path / "plain" / "dul.tif")
    assert info["metadata"]["IMAGE_STRUCTURE"]["COMPRESSION"] == "DEFLATE" and not info["bands"][0].get("overviews")


@pytest.mark.parametrize("option, status, message", [
    # What the option alone shows is a usage error...
    ("ZLEVEL", 2, "error: argument --co: ZLEVEL: a creation option is KEY=VALUE, as ZSTD's --co COMPRESS=ZSTD"),
    ("BLOCKXSIZE=512", 2, "error: argument --co: BLOCKXSIZE: the results are GeoTIFFs tiled in 256 × 256 cells, "
                          "which the blocks depend on"),
    ("COMPRESS=WEBP", 2, "error: argument --co: COMPRESS=WEBP: a codec of photographs (8-bit colour), not of one "
                         "band of float32 values"),
    ("SPARSE_OK=TRUE", 2, "error: argument --co: SPARSE_OK=TRUE: every tile of the results is written and checked "
                          "once the file is closed, so that a tile that failed to be written cannot pass for an "
                          "empty one"),
    # ...what GDAL says of it a fault of the run. GDAL only warns of an option
    # it does not take, and ignores it.
    ("COMPRESS=ZIPPY", 1, "--co: GDAL does not take the creation options: 'ZIPPY' is an unexpected value for COMPRESS "
                       "creation option of type string-select."),
    ("ZSTD_LEVL=9", 1, "--co: GDAL does not take the creation options: driver GTiff does not support creation option "
                    "ZSTD_LEVL"),
])
def test_a_creation_option_that_cannot_be_used_is_one_line(soil, tmp_path, option, status, message):
    done = command(*input_args(soil), "--units", "soilgrids", "--output-dir", tmp_path / "out", "--co", option)
    prefix = "python3 -m loamcalc.raster: " if status == 2 else "loamcalc.raster: "
    assert (done.returncode, done.stderr.splitlines()[-1]) == (status, prefix + message)
    assert not (tmp_path / "out").exists()


# A grid in degrees as SoilGrids' are: 1/480 of a degree (250 m at the equator).
DEGREES = dict(crs="EPSG:4326", transform=from_origin(5.0, 52.0, 1 / 480, 1 / 480))


@pytest.fixture(scope="module")
def in_degrees(tmp_path_factory):
    root = tmp_path_factory.mktemp("degrees")
    arrays = soilgrids_arrays((300, 530))
    maps = {q: write_tif(root / f"{q}.tif", a, nodata=-32768, **DEGREES) for q, a in arrays.items()}
    noise = from_origin(5.0 + 1e-12, 52.0 - 1e-12, 1 / 480, 1 / 480)
    half = from_origin(5.0 + 1 / 960, 52.0, 1 / 480, 1 / 480)
    maps["noise"] = write_tif(root / "clay_noise.tif", arrays["clay"], nodata=-32768, crs="EPSG:4326",
                              transform=noise)
    maps["half"] = write_tif(root / "clay_half.tif", arrays["clay"], nodata=-32768, crs="EPSG:4326", transform=half)
    return maps


def test_a_grid_shifted_by_noise_is_the_same_grid_and_one_shifted_by_half_a_cell_is_not(in_degrees, tmp_path):
    paths = {q: in_degrees[q] for q in INPUTS}
    done = command(*input_args(dict(paths, clay=in_degrees["noise"])), "--units", "soilgrids", "--output-dir",
                   tmp_path / "noise", "--quiet")
    assert (done.returncode, done.stderr) == (0, "")
    assert_values(tmp_path / "noise", expected(paths, SOILGRIDS_UNITS))
    with rasterio.open(tmp_path / "noise" / "dul.tif") as dul, rasterio.open(paths["sand"]) as sand:
        assert dul.transform == sand.transform  # the first input's grid

    done = command(*input_args(dict(paths, clay=in_degrees["half"])), "--units", "soilgrids", "--output-dir",
                   tmp_path / "half")
    assert done.returncode == 1 and done.stderr.count("\n") == 1 and not (tmp_path / "half").exists()
    assert done.stderr.startswith(f"loamcalc.raster: {paths['sand']} (sand) and {in_degrees['half']} (clay) differ: "
                                  "transform ")
    # The line ends with the gdalwarp command that puts the map on the grid; run, it makes a map the command takes.
    recipe = done.stderr.rstrip("\n").split("; onto one grid: ")[1]
    assert recipe == (f"gdalwarp -t_srs EPSG:4326 -te 5.0 {52.0 - 300 / 480!r} {5.0 + 530 / 480!r} 52.0 -ts 530 300 "
                      f"-r near {in_degrees['half']} clay_half_on_grid.tif")
    subprocess.run(shlex.split(recipe) + ["-q"], cwd=tmp_path, check=True, timeout=60)
    done = command(*input_args(dict(paths, clay=tmp_path / "clay_half_on_grid.tif")), "--units", "soilgrids",
                   "--output-dir", tmp_path / "warped", "--quiet")
    assert (done.returncode, done.stderr) == (0, "")
