"""loamcalc.estimate_dataset: a chunked Dask grid gives, lazily and chunk by
chunk, exactly what the direct call gives; the results carry their units,
long names and coordinates."""

import doctest

import dask
import dask.array as da
import numpy as np
import pytest
import xarray as xr

import loamcalc
from loamcalc import _dataset
from conftest import bits

NY, NX = 300, 220


def grid(chunks=None):
    """A soil map with every kind of cell: sound, rejected, missing, overflowing, out of range."""
    rng = np.random.default_rng(11)
    sand = rng.uniform(0, 95, (NY, NX)).astype(np.float32)
    clay = rng.uniform(0, 60, (NY, NX)).astype(np.float32)
    sand[::17, ::13] = 0
    clay[::19, ::7] = 0
    sand[5, :10] = np.nan  # no data
    sand[7, 3], clay[7, 3] = 7000, -6950  # overflow
    clay[9, 4] = np.inf  # beyond single precision
    bd = rng.uniform(0.9, 2.7, NY).astype(np.float32)  # along y only
    bd[7], bd[8] = 1.3, 2.66
    ds = xr.Dataset(
        {"sand": (("y", "x"), sand), "clay": (("y", "x"), clay), "bd": ("y", bd),
         "cf": 5.0, "oc": (("y", "x"), rng.uniform(0, 4, (NY, NX)))},
        coords={"y": np.linspace(50, 49, NY), "x": np.linspace(10, 12, NX)},
    )
    return ds.chunk(chunks) if chunks else ds


def direct(ds):
    b = xr.broadcast(*(ds[n] for n in ("sand", "clay", "bd", "cf", "oc")))
    return loamcalc.estimate(*(v.transpose("y", "x").values for v in b))


def test_a_chunked_dask_grid_is_lazy_and_equals_the_direct_call():
    ds = grid({"y": 64, "x": 50})
    out = loamcalc.estimate_dataset(ds)
    for name in ("dul", "ll", "pesw", "ksat", "verdict"):
        assert isinstance(out[name].data, da.Array), name
        assert out[name].data.chunks == ds.sand.data.chunks
    expected = direct(grid())
    with dask.config.set(scheduler="threads", num_workers=4):
        computed = out.compute()
    for name in ("dul", "ll", "pesw", "ksat"):
        assert computed[name].dtype == np.float32 and computed[name].dims == ("y", "x")
        np.testing.assert_array_equal(bits(computed[name].values), bits(getattr(expected, name)), err_msg=name)
    np.testing.assert_array_equal(computed.verdict.values, expected.verdict)
    assert {int(v) for v in np.unique(computed.verdict)} == set(loamcalc.Verdict)


def test_each_chunk_is_estimated_once_and_on_its_own():
    ds = grid({"y": 100, "x": 110})
    seen = []
    original = _dataset.estimate

    def counting(*blocks, **kw):
        seen.append(np.broadcast_shapes(*(np.shape(b) for b in blocks)))
        return original(*blocks, **kw)

    _dataset.estimate = counting
    try:
        out = loamcalc.estimate_dataset(ds)
        calls_before = len(seen)
        with dask.config.set(scheduler="synchronous"):
            out.compute()
    finally:
        _dataset.estimate = original
    # Building the graph may probe with empty blocks; computing it estimates
    # the six chunks once each, never the whole grid.
    computed = seen[calls_before:]
    assert sorted(computed) == [(100, 110)] * 6


def test_a_dataset_in_memory_gives_the_same_as_on_dask():
    in_memory = loamcalc.estimate_dataset(grid())
    on_dask = loamcalc.estimate_dataset(grid({"y": 128})).compute()
    assert isinstance(in_memory.dul.data, np.ndarray)
    xr.testing.assert_identical(in_memory, on_dask)


def test_results_carry_units_long_names_and_the_inputs_coordinates():
    out = loamcalc.estimate_dataset(grid({"x": 100}))
    units = {name: out[name].attrs["units"] for name in out.data_vars}
    assert units == {"dul": "m3/m3", "ll": "m3/m3", "pesw": "m3/m3", "ksat": "cm/d", "verdict": "1"}
    assert all(out[name].attrs["long_name"] for name in out.data_vars)
    assert out.verdict.attrs["flag_meanings"].split() == [v.name for v in loamcalc.Verdict]
    np.testing.assert_array_equal(out.verdict.attrs["flag_values"], [v.value for v in loamcalc.Verdict])
    np.testing.assert_array_equal(out.x.values, grid().x.values)
    assert out.sizes == {"y": NY, "x": NX}


def test_a_missing_input_variable_is_named():
    with pytest.raises(KeyError, match="oc"):
        loamcalc.estimate_dataset(grid().drop_vars("oc"))


def test_the_docstring_example_holds():
    failures, tried = doctest.testmod(_dataset, raise_on_error=False)
    assert tried > 0 and failures == 0
