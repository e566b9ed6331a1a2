"""python3 -m loamcalc.raster --soilgrids on SoilGrids data as it comes:
the service's layout (a folder per property holding a .vrt per depth over
its tiles), .vrt or .tif files flat or per property, several depths in one
run named by depth and statistic, all written or none."""

import os
import subprocess

import numpy as np
import pytest

from conftest import bits
from rasters import (INPUTS, LAEA, RESULTS, SOILGRIDS, SOILGRIDS_UNITS, command, expected, listing, read_results,
                     soilgrids_arrays, write_tif, written_summary)

SHAPE = (600, 530)


@pytest.fixture(scope="module")
def reference(tmp_path_factory):
    """The maps of each depth as plain GeoTIFFs, and their expected results."""
    root = tmp_path_factory.mktemp("reference")
    results = {}
    for depth in DEPTHS:
        paths = {q: write_tif(root / f"{depth}_{q}.tif", a, nodata=-32768, **LAEA) for q, a in arrays_of(depth).items()}
        results[depth] = expected(paths, SOILGRIDS_UNITS)
    return results


DEPTHS = ("0-5cm", "5-15cm")


def arrays_of(depth):
    """Maps of their own for each depth."""
    return soilgrids_arrays(SHAPE, seed=7 + DEPTHS.index(depth))


def write_vrt(folder, stem, array):
    """The map as the service serves it: tiles in a folder of the map's name
    and a .vrt over them (relative paths), beside that folder."""
    tiles = folder / stem
    tiles.mkdir(parents=True)
    t = LAEA["transform"]
    names = []
    for i, rows in enumerate((slice(0, 300), slice(300, 600))):
        for j, columns in enumerate((slice(0, 265), slice(265, 530))):
            origin = t * (columns.start, rows.start)
            transform = type(t)(t.a, t.b, origin[0], t.d, t.e, origin[1])
            names.append(write_tif(tiles / f"tileSG-{i:03d}-{j:03d}.tif", np.ascontiguousarray(array[rows, columns]),
                                   nodata=-32768, crs=LAEA["crs"], transform=transform))
    subprocess.run(["gdalbuildvrt", "-q", f"{stem}.vrt", *(os.path.relpath(n, folder) for n in names)], cwd=folder,
                   check=True, timeout=60)


def lay_out(root, layout, depths=("0-5cm",)):
    for depth in depths:
        for q, array in arrays_of(depth).items():
            prop = SOILGRIDS[q]
            stem = f"{prop}_{depth}_mean"
            folder = root / prop if layout.endswith("per property") else root
            folder.mkdir(parents=True, exist_ok=True)
            if layout.startswith("vrt"):
                write_vrt(folder, stem, array)
            else:
                write_tif(folder / f"{stem}.tif", array, nodata=-32768, **LAEA)
    return root


def assert_results(out, suffix, reference):
    results = read_results(out, suffix)
    for name in RESULTS[:4]:
        np.testing.assert_array_equal(bits(results[name][0]), bits(getattr(reference, name)), err_msg=name)
    np.testing.assert_array_equal(results["verdict"][0], reference.verdict.astype(np.uint8))


@pytest.mark.parametrize("layout", ["vrt per property", "vrt flat", "tif per property"])
def test_each_layout_of_soilgrids_data_gives_the_results_of_plain_files(reference, tmp_path, layout):
    root = lay_out(tmp_path / "soilgrids", layout)
    done = command("--soilgrids", root, "--depth", "0-5cm", "--output-dir", tmp_path / "out", "--quiet")
    assert (done.returncode, done.stderr) == (0, "")
    assert listing(tmp_path / "out") == sorted(f"{n}_0-5cm_mean.tif" for n in RESULTS)
    assert_results(tmp_path / "out", "_0-5cm_mean", reference["0-5cm"])


def test_a_map_found_twice_is_refused(tmp_path):
    root = lay_out(tmp_path / "soilgrids", "tif flat")
    (root / "clay").mkdir()
    os.link(root / "clay_0-5cm_mean.tif", root / "clay" / "clay_0-5cm_mean.tif")
    done = command("--soilgrids", root, "--depth", "0-5cm", "--output-dir", tmp_path / "out")
    assert (done.returncode, done.stderr) == (
        1, f"loamcalc.raster: --soilgrids {root}: {root / 'clay_0-5cm_mean.tif'} and "
           f"{root / 'clay' / 'clay_0-5cm_mean.tif'} are both clay_0-5cm_mean (clay): keep one\n")


@pytest.fixture(scope="module")
def two_depths(tmp_path_factory):
    return lay_out(tmp_path_factory.mktemp("depths") / "soilgrids", "vrt per property", ("0-5cm", "5-15cm"))


def test_several_depths_in_one_run_are_named_by_depth(two_depths, reference, tmp_path):
    done = command("--soilgrids", two_depths, "--depth", "0-5cm", "5-15cm", "--output-dir", tmp_path / "out",
                   "--chunks", 256)
    assert done.returncode == 0
    assert listing(tmp_path / "out") == sorted(f"{n}_{d}_mean.tif" for n in RESULTS for d in ("0-5cm", "5-15cm"))
    for depth in ("0-5cm", "5-15cm"):
        assert_results(tmp_path / "out", f"_{depth}_mean", reference[depth])
    # One closing line per depth, named by it.
    lines = [written_summary(tmp_path / "out", f"_{d}_mean").replace("loamcalc.raster: ", f"loamcalc.raster: {d}: ")
             for d in ("0-5cm", "5-15cm")]
    assert done.stderr == "".join(lines)


def test_all_depths_are_checked_before_any_is_written(two_depths, tmp_path):
    # --depth all: the third depth is not there; nothing is estimated.
    done = command("--soilgrids", two_depths, "--depth", "all", "--output-dir", tmp_path / "all")
    assert (done.returncode, done.stderr) == (
        1, f"loamcalc.raster: --soilgrids {two_depths}: no sand_15-30cm_mean.tif or sand_15-30cm_mean.vrt (sand), "
           "neither there nor in its folder sand/\n")
    assert not (tmp_path / "all").exists()
    # One result of the second depth exists: refused before the first depth is written.
    out = tmp_path / "out"
    out.mkdir()
    (out / "ksat_5-15cm_mean.tif").write_text("an earlier result\n")
    done = command("--soilgrids", two_depths, "--depth", "0-5cm,5-15cm", "--output-dir", out)
    assert (done.returncode, done.stderr) == (
        1, f"loamcalc.raster: {out / 'ksat_5-15cm_mean.tif'}: exists; --overwrite replaces it\n")
    assert listing(out) == ["ksat_5-15cm_mean.tif"]


def test_a_warning_on_one_depth_with_strict_writes_no_depth(tmp_path):
    root = lay_out(tmp_path / "soilgrids", "tif flat")
    arrays = arrays_of("5-15cm")
    oc = np.where(arrays["oc"] == -32768, -32768, arrays["oc"] * 50).astype(np.int16)  # no soil's
    for q in INPUTS:
        write_tif(root / f"{SOILGRIDS[q]}_5-15cm_mean.tif", oc if q == "oc" else arrays[q], nodata=-32768, **LAEA)
    done = command("--soilgrids", root, "--depth", "0-5cm", "5-15cm", "--strict", "--output-dir", tmp_path / "out")
    assert done.returncode == 1
    lines = done.stderr.splitlines()
    assert lines[-1] == "loamcalc.raster: --strict: 2 warnings; nothing was written"
    assert lines[:-1] == [
        "loamcalc.raster: warning: 5-15cm: ll_above_dul for 201888 of the 311600 samples with values: the lower "
        "limit is above the drained upper limit: no water is extractable",
        "loamcalc.raster: warning: 5-15cm: oc: median 99 %, outside what soils hold (at most 20 %)"]
    assert not (tmp_path / "out").exists()
