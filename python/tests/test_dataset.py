"""loamcalc.estimate_dataset: a chunked Dask grid gives, lazily and chunk by
chunk, exactly what the direct call gives; the results carry their units,
long names and coordinates."""

import doctest

import dask
import dask.array as da
import numpy as np
import pytest
import rioxarray  # noqa: F401 (the .rio accessor)
import xarray as xr

import loamcalc
from loamcalc import _arrays, _dataset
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
    clay[11, 5] = -1  # no soil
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
    original = _arrays.estimate_arrays

    def counting(blocks, *args, **kw):
        seen.append(np.broadcast_shapes(*(np.shape(b) for b in blocks)))
        return original(blocks, *args, **kw)

    _arrays.estimate_arrays = counting
    try:
        out = loamcalc.estimate_dataset(ds)
        calls_before = len(seen)
        with dask.config.set(scheduler="synchronous"):
            out.compute()
    finally:
        _arrays.estimate_arrays = original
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


@pytest.mark.parametrize("given, what", [
    (lambda: grid().sand, "a DataArray named 'sand' (give the five inputs as the variables of a Dataset)"),
    (lambda: grid().to_array(), "a DataArray (give the five inputs as the variables of a Dataset)"),
    (lambda: {"sand": 40.0}, "dict ({'sand': 40.0})"),
    (lambda: None, "None"),
], ids=["a named DataArray", "an unnamed DataArray", "a dict", "None"])
def test_what_is_not_a_dataset_is_a_type_error_naming_it(given, what):
    with pytest.raises(TypeError) as error:
        loamcalc.estimate_dataset(given())
    assert str(error.value) == f"ds must be an xarray Dataset, not {what}"


def test_the_docstring_example_holds():
    failures, tried = doctest.testmod(_dataset, raise_on_error=False)
    assert tried > 0 and failures == 0


def soilgrids_cube():
    """SoilGrids-like layers as rioxarray opens them: integer cells in their
    own units and variable names, a CRS in spatial_ref, attributes on the
    Dataset and its coordinates, and a coordinate of no input (the depth)."""
    rng = np.random.default_rng(3)
    sand = rng.integers(50, 900, (40, 30)).astype(np.int16)
    clay = np.minimum(rng.integers(50, 600, (40, 30)), 1000 - sand).astype(np.int16)
    layers = {"sand_0-5cm_mean": sand, "clay_0-5cm_mean": clay, "bdod_0-5cm_mean": np.full((40, 30), 135, np.int16),
              "cfvo_0-5cm_mean": np.full((40, 30), 80, np.int16), "soc_0-5cm_mean": np.full((40, 30), 120, np.int16)}
    ds = xr.Dataset({name: (("y", "x"), values) for name, values in layers.items()},
                    coords={"y": ("y", np.linspace(5e6, 4.9e6, 40), {"units": "metre", "axis": "Y"}),
                            "x": ("x", np.linspace(3e5, 3.3e5, 30), {"units": "metre", "axis": "X"}),
                            "depth_top": ((), 0, {"units": "cm"})},
                    attrs={"title": "soil properties", "source": "a test"})
    ds = ds.rio.write_crs("EPSG:32633")
    assert ds.rio.crs is not None
    return ds


NAMES = {"sand": "sand_0-5cm_mean", "clay": "clay_0-5cm_mean", "bd": "bdod_0-5cm_mean", "cf": "cfvo_0-5cm_mean",
         "oc": "soc_0-5cm_mean"}


@pytest.mark.parametrize("chunks", [None, {"y": 16}], ids=["in memory", "on dask"])
def test_names_units_attributes_coordinates_and_the_crs_come_through(chunks):
    ds = soilgrids_cube()
    out = loamcalc.estimate_dataset(ds.chunk(chunks) if chunks else ds, names=NAMES, units="soilgrids")
    assert out.attrs == ds.attrs
    for name in ("x", "y", "depth_top", "spatial_ref"):
        assert out[name].attrs == ds[name].attrs, name
        np.testing.assert_array_equal(out[name].values, ds[name].values)
    assert out.rio.crs == ds.rio.crs and out.dul.rio.crs == ds.rio.crs
    assert all(out[name].attrs["grid_mapping"] == "spatial_ref" for name in out.data_vars)
    assert set(out.data_vars) == {"dul", "ll", "pesw", "ksat", "verdict"}
    # The values are those of the same layers given in the model's units.
    expected = loamcalc.estimate(ds[NAMES["sand"]].values / 10, ds[NAMES["clay"]].values / 10, 1.35, 8.0, 1.2)
    computed = out.compute()
    for name in ("dul", "ll", "pesw", "ksat"):
        np.testing.assert_array_equal(bits(computed[name].values), bits(getattr(expected, name)), err_msg=name)


def test_the_variables_units_attributes_are_read():
    ds = soilgrids_cube()
    units = {"sand": "g/kg", "clay": "g/kg", "bd": "cg/cm3", "cf": "cm3/dm3", "oc": "dg/kg"}
    for name, unit in units.items():
        ds[NAMES[name]].attrs["units"] = unit
    by_attribute = loamcalc.estimate_dataset(ds, names=NAMES)
    xr.testing.assert_identical(by_attribute, loamcalc.estimate_dataset(ds, names=NAMES, units="soilgrids"))
    ds[NAMES["bd"]].attrs["units"] = "kg/m³"
    with pytest.raises(ValueError, match="has units 'kg/m³', but units= gives 'cg/cm3' for bd"):
        loamcalc.estimate_dataset(ds, names=NAMES, units="soilgrids")


def test_a_variable_missing_under_its_given_name_is_named():
    with pytest.raises(KeyError, match=r"no variable 'sand_0-5cm_mean' for sand \(there: sand, clay, bd, cf, oc, y, x\)"):
        loamcalc.estimate_dataset(grid(), names={"sand": "sand_0-5cm_mean"})
    with pytest.raises(ValueError, match="names= gives 'silt', which is no input"):
        loamcalc.estimate_dataset(grid(), names={"silt": "silt"})
