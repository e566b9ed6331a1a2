"""python3 -m loamcalc.raster: five soil maps in, five GeoTIFFs out. Every cell
equals loamcalc.estimate of the exactly converted inputs, for inputs of every
kind; the grid, CRS and nodata are kept; each input is read once, block by
block; a SoilGrids directory and the maps as a Dataset give the same."""

import collections
import os
import stat

import numpy as np
import pytest
import rasterio
import xarray as xr

import loamcalc
from loamcalc import raster
from loamcalc import _estimator
from conftest import bits
from rasters import (INPUTS, LAEA, RESULTS, SOILGRIDS, SOILGRIDS_UNITS, command, expected, input_args, listing,
                     mixed_maps, read_results, soilgrids_maps, written_summary)


@pytest.fixture(scope="module")
def soil(tmp_path_factory):
    """SoilGrids-like maps of 600 × 530 cells: three blocks of 256 each way."""
    return soilgrids_maps(tmp_path_factory.mktemp("soil"))


@pytest.fixture(scope="module")
def soil_results(soil, tmp_path_factory):
    out = tmp_path_factory.mktemp("results")
    done = command(*input_args(soil), "--units", "soilgrids", "--output-dir", out, "--chunks", 256,
                   "--threads", 3)
    # Nothing but the closing line, which counts each outcome.
    assert (done.returncode, done.stdout, done.stderr) == (0, "", (
        "loamcalc.raster: 318000 samples: 311312 accepted, 40 clay_zero, 40 sand_zero, 40 sand_clay_over_100, "
        "40 bd_too_high, 6400 missing_value, 40 dul_not_positive, 88 ll_above_dul\n"))
    return out


def assert_results_equal(directory, reference, suffix=""):
    results = read_results(directory, suffix)
    for name in RESULTS[:4]:
        values = results[name][0]
        assert values.dtype == np.float32, name
        np.testing.assert_array_equal(bits(values), bits(getattr(reference, name)), err_msg=name)
    assert results["verdict"][0].dtype == np.uint8
    np.testing.assert_array_equal(results["verdict"][0], reference.verdict.astype(np.uint8))
    return results


def test_every_cell_equals_the_estimate_of_the_exactly_converted_inputs(soil, soil_results):
    reference = expected(soil, SOILGRIDS_UNITS)
    results = assert_results_equal(soil_results, reference)
    verdict = results["verdict"][0]
    assert {int(v) for v in np.unique(verdict)} == {0, 1, 2, 3, 4, 6, 8, 9}
    # Textures that sum to 1000 g/kg are not impossible (some have no extractable water).
    assert set(np.unique(verdict[3:5, 1:500])) == {0, 9}
    # BD 2.65 is not too high (the DUL it gives is 0 or below), 2.66 is.
    assert (verdict[14, :40] == 8).all() and (verdict[13, :40] == 4).all()
    lake = np.s_[600 - 60:600 - 20, 530 - 90:530 - 30]
    assert (verdict[lake] == loamcalc.Verdict.missing_value).all()
    assert np.isnan(results["dul"][0][lake]).all() and np.isnan(results["ksat"][0][lake]).all()
    for k in range(5):  # each input's own patch of no data
        assert (verdict[20 + 5 * k:24 + 5 * k, 100:300] == 6).all()


def test_the_results_keep_the_grid_and_carry_their_units(soil, soil_results):
    with rasterio.open(soil["sand"]) as sand:
        grid = (sand.crs, sand.transform, sand.shape)
    units = {"dul": "m3/m3", "ll": "m3/m3", "pesw": "m3/m3", "ksat": "cm/d", "verdict": "1"}
    # The long names of the results of a Dataset, which the files share.
    sample = xr.Dataset({q: ("cell", [v]) for q, v in zip(INPUTS, (40.0, 20.0, 1.4, 0.0, 1.0))})
    long_names = {name: array.attrs["long_name"] for name, array in loamcalc.estimate_dataset(sample).items()}
    for name, (values, profile, tags, unit) in read_results(soil_results).items():
        assert (profile["crs"], profile["transform"], values.shape) == grid, name
        assert profile["crs"].to_epsg() == 3035
        assert profile["tiled"] and profile["compress"] == "deflate", name
        assert (profile["blockxsize"], profile["blockysize"]) == (256, 256)
        assert unit == tags["units"] == units[name] and tags["long_name"] == long_names[name], name
        if name == "verdict":
            assert profile["nodata"] is None  # every cell has a verdict
            # The outcomes' table of the estimator's library, CF style, and each outcome's meaning.
            names = _estimator.outcome_names()
            assert tags["flag_meanings"] == " ".join(names) and len(names) == 11
            assert tags["flag_values"] == "0 1 2 3 4 5 6 7 8 9 10"
            assert [tags[f"flag_{n}"] for n in names] == _estimator.outcome_meanings()
        else:
            assert np.isnan(profile["nodata"])
    assert listing(soil_results) == sorted(f"{name}.tif" for name in RESULTS)  # no temporary file left
    assert stat.S_IMODE(os.stat(os.path.join(soil_results, "dul.tif")).st_mode) == 0o666 & ~current_umask()


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def test_inputs_of_every_kind_are_converted_exactly_and_their_nodata_and_masks_are_missing(tmp_path):
    paths, unit_of = mixed_maps(tmp_path / "in")
    args = [a for q in INPUTS for a in (f"--{q}", paths[q], f"--{q}-units", unit_of[q])]
    done = command(*args, "--output-dir", tmp_path / "out", "--chunks", 256)
    assert (done.returncode, done.stderr) == (0, written_summary(tmp_path / "out"))
    verdict = assert_results_equal(tmp_path / "out", expected(paths, unit_of))["verdict"][0]
    assert (verdict[[0, 1, 6, 7, 8], :5] == loamcalc.Verdict.missing_value).all()
    assert verdict[2, 3] == loamcalc.Verdict.out_of_range and verdict[5, 7] == loamcalc.Verdict.overflow


def test_units_come_from_a_preset_replaced_input_by_input(soil, tmp_path):
    # The same maps, sand and clay said to be in g/100g (%): 400 is 400 %.
    done = command(*input_args(soil), "--units", "soilgrids", "--sand-units", "g/100g", "--clay-units", "%",
                   "--output-dir", tmp_path, "--chunks", 512, "--quiet")
    # A likely unit mistake, which the command names (even with --quiet).
    assert (done.returncode, done.stderr) == (0, (
        "loamcalc.raster: warning: sand_clay_over_100 for 311365 of the 311600 samples with values: sand + clay "
        "is above 100\n"
        "loamcalc.raster: warning: sand: median 480 %: g/kg given as g/100g?\n"
        "loamcalc.raster: warning: clay: median 250 %: g/kg given as %?\n"))
    assert_results_equal(tmp_path, expected(soil, dict(SOILGRIDS_UNITS, sand="%", clay="%")))


def test_each_window_of_each_input_is_read_once_and_written_once(soil, tmp_path, monkeypatch):
    reads, writes = collections.Counter(), collections.Counter()
    read_window, write = raster.read_window, raster._Output.write

    def counting_read(source, dataset, window, *counts):
        reads[source.quantity, window.flatten()] += 1
        return read_window(source, dataset, window, *counts)

    def counting_write(self, window, values):
        writes[self.name, window.flatten()] += 1
        return write(self, window, values)

    monkeypatch.setattr(raster.blocks, "read_window", counting_read)  # where the blocks read a window
    monkeypatch.setattr(raster._Output, "write", counting_write)
    raster.estimate_maps(soil, str(tmp_path), SOILGRIDS_UNITS, chunks=256, threads=4)
    windows = {w.flatten() for w in raster.block_windows((600, 530), 256)}
    assert len(windows) == 9
    assert reads == {(q, w): 1 for q in INPUTS for w in windows}
    assert writes == {(n, w): 1 for n in RESULTS for w in windows}
    assert_results_equal(tmp_path, expected(soil, SOILGRIDS_UNITS))


def test_the_results_do_not_depend_on_the_blocks_or_the_threads(soil, soil_results, tmp_path):
    for chunks, threads in ((512, 1), (1024, 8)):
        out = tmp_path / f"{chunks}-{threads}"
        raster.estimate_maps(soil, str(out), SOILGRIDS_UNITS, chunks=chunks, threads=threads)
        for name in RESULTS:
            np.testing.assert_array_equal(read_results(out)[name][0].view(np.uint8),
                                          read_results(soil_results)[name][0].view(np.uint8), err_msg=name)


def test_the_estimator_writes_into_the_arrays_a_thread_reuses_and_refuses_any_other():
    # The threaded run converts and estimates each block into a thread's own arrays.
    rng = np.random.default_rng(3)
    inputs = [rng.uniform(low, high, 1000).astype(np.float32)
              for low, high in ((5, 60), (5, 40), (1, 1.8), (0, 30), (0, 4))]
    out = tuple(np.full(1000, 7, dtype) for dtype in (np.float32,) * 4 + (np.int8,))
    given = _estimator.estimate_flat(*inputs, 1000, 2, None, out)
    assert all(g is o for g, o in zip(given, out))
    for fresh, written in zip(_estimator.estimate_flat(*inputs, 1000, 2), out):
        np.testing.assert_array_equal(bits(fresh), bits(written))
    raw = rng.integers(-1, 1000, 1000).astype(np.int16)
    into = np.empty(1000, np.float32)
    assert _estimator.shift_decimal(raw, -1, [-1], into) is into
    np.testing.assert_array_equal(bits(into), bits(_estimator.shift_decimal(raw, -1, [-1])))
    read_only = np.empty(1000, np.float32)
    read_only.flags.writeable = False
    for wrong in (np.empty(1000, np.float64), np.empty(999, np.float32), np.empty(2000, np.float32)[::2], read_only):
        with pytest.raises(ValueError):
            _estimator.shift_decimal(raw, -1, [], wrong)
        with pytest.raises(ValueError):
            _estimator.estimate_flat(*inputs, 1000, 1, None, (wrong,) + out[1:])
    with pytest.raises(ValueError):
        _estimator.estimate_flat(*inputs, 1000, 1, None, out[:4])
    with pytest.raises(ValueError):
        _estimator.estimate_flat(*inputs, 1000, 1, None, out[:4] + (np.empty(1000, np.uint8),))


def test_a_thread_estimates_blocks_of_every_shape_into_the_memory_it_keeps(soil):
    from rasterio.windows import Window

    sources, _ = raster.inputs.open_sources(soil, SOILGRIDS_UNITS)
    handles = raster.inputs._Handles()
    kept = None
    try:
        # Small, larger, smaller again: the memory grows once and is kept.
        for window in (Window(512, 512, 18, 88), Window(0, 0, 256, 256), Window(256, 0, 274, 10)):
            block = raster.blocks.estimate_window(sources, window, handles)
            fresh = raster.blocks.estimate_window(sources, window)
            for name, got, alone in zip(RESULTS, block.results, fresh.results):
                assert got.shape == (window.height, window.width)
                np.testing.assert_array_equal(bits(got), bits(alone), err_msg=name)
            memory = [handles.scratch()._arrays[name, np.dtype(np.int8 if name == "verdict" else np.float32)]
                      for name in RESULTS]
            assert all(np.shares_memory(got, m) for got, m in zip(block.results, memory))
            if window.width == 256:
                kept = memory
        assert all(m is k for m, k in zip(memory, kept))
    finally:
        handles.close()


def test_estimate_maps_takes_a_preset_s_name_as_open_soil_maps_does(soil, soil_results, tmp_path):
    raster.estimate_maps(soil, str(tmp_path / "out"), "soilgrids", chunks=256, threads=2)
    for name in RESULTS:
        np.testing.assert_array_equal(read_results(tmp_path / "out")[name][0].view(np.uint8),
                                      read_results(soil_results)[name][0].view(np.uint8), err_msg=name)
    with pytest.raises(raster.RasterError, match="--units: unknown units preset 'soilgrid'"):
        raster.estimate_maps(soil, str(tmp_path / "none"), "soilgrid")
    assert not (tmp_path / "none").exists()


@pytest.mark.parametrize("shape, threads, chunks", [
    ((8000, 8000), 15, 1024),  # 64 blocks
    ((3000, 3000), 8, 512),  # 1024 would make 9 blocks for 8 threads
    ((600, 530), 3, 256),
    ((100, 80), 4, 256),  # never less than a tile
])
def test_blocks_are_made_smaller_when_the_grid_would_leave_threads_idle(shape, threads, chunks):
    assert raster.default_chunks(shape, threads) == chunks


def test_a_soilgrids_directory_gives_what_the_five_files_give(soil, soil_results, tmp_path):
    names = {q: f"{SOILGRIDS[q]}_30-60cm_Q0.5.tif" for q in INPUTS}
    soilgrids_maps(tmp_path / "sg", names=names)
    done = command("--soilgrids", tmp_path / "sg", "--depth", "30-60cm", "--statistic", "Q0.5", "--output-dir",
                   tmp_path / "out", "--chunks", 256, "--quiet")
    assert (done.returncode, done.stderr) == (0, "")
    # The results are named by depth and statistic.
    assert listing(tmp_path / "out") == sorted(f"{n}_30-60cm_Q0.5.tif" for n in RESULTS)
    assert_results_equal(tmp_path / "out", expected(soil, SOILGRIDS_UNITS), "_30-60cm_Q0.5")
    # The mean is the statistic unless told otherwise: here there is none.
    done = command("--soilgrids", tmp_path / "sg", "--depth", "30-60cm", "--output-dir", tmp_path / "mean")
    assert done.returncode == 1
    assert done.stderr == (f"loamcalc.raster: --soilgrids {tmp_path / 'sg'}: no sand_30-60cm_mean.tif or "
                           "sand_30-60cm_mean.vrt (sand), neither there nor in its folder sand/\n")


def test_the_maps_as_a_dataset_give_the_command_s_values_through_estimate_dataset(soil, soil_results):
    ds = raster.open_soil_maps(soil, "soilgrids", chunks=256)
    assert ds.sand.data.chunks == ((256, 256, 88), (256, 256, 18))
    assert ds.rio.crs.to_epsg() == 3035 and ds.rio.transform() == LAEA["transform"]
    assert ds.x.values[0] == 4_000_125 and ds.y.values[0] == 3_100_000 - 125
    out = loamcalc.estimate_dataset(ds).compute(scheduler="threads")
    for name, (values, *_) in read_results(soil_results).items():
        np.testing.assert_array_equal(out[name].values.astype(values.dtype).view(np.uint8), values.view(np.uint8))
