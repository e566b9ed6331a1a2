"""Containers in, the same containers out: numbers give numbers, Series keep
their index (and differing indexes are refused), DataArrays their coordinates
broadcast by dimension name, Dask arrays stay lazy; estimate_frame adds the
results to a frame by its own column names; units, by argument or attribute,
are converted exactly."""

import doctest

import dask
import dask.array as da
import numpy as np
import pandas as pd
import pytest
import xarray as xr

import loamcalc
from conftest import bits

V = loamcalc.Verdict
SAND = [40.0, 60.0, 10.0, 30.0]
CLAY = [20.0, 45.0, 50.0, 30.0]
EXPECTED = loamcalc.estimate(np.array(SAND), np.array(CLAY), 1.4, 0, 1)


def same(got, expected=EXPECTED):
    for name in ("dul", "ll", "pesw", "ksat"):
        np.testing.assert_array_equal(bits(np.asarray(getattr(got, name))), bits(getattr(expected, name)),
                                      err_msg=name)
    np.testing.assert_array_equal(np.asarray(got.verdict), expected.verdict)


def test_numbers_give_numbers_and_arrays_give_arrays():
    r = loamcalc.estimate(40, 20, 1.4, 0, 1)
    assert all(isinstance(v, np.generic) for v in r)
    assert type(r.dul) is np.float32 and type(r.verdict) is np.int8
    assert repr(r) == "Estimate(dul=0.24615425, ll=0.10932097, pesw=0.13683328, ksat=31.063416, verdict=0)"
    assert all(type(v) is np.ndarray and v.shape == (1,) for v in loamcalc.estimate([40], 20, 1.4, 0, 1))


def test_series_keep_their_index_and_names_and_mix_with_numbers():
    index = pd.Index(["p1/A", "p1/Bt", "p2/A", "p2/C"], name="horizon")
    r = loamcalc.estimate(pd.Series(SAND, index=index), pd.Series(CLAY, index=index), 1.4, 0, np.float32(1))
    for name in r._fields:
        got = getattr(r, name)
        assert isinstance(got, pd.Series) and got.index is index and got.name == name
    assert r.dul.dtype == np.float32 and r.verdict.dtype == np.int8
    same(r)
    # A plain array of the same length goes by position, as in pandas' own arithmetic.
    same(loamcalc.estimate(pd.Series(SAND, index=index), np.array(CLAY), 1.4, 0, 1))


def test_series_whose_indexes_differ_are_refused_not_matched_by_position():
    sand = pd.Series(SAND, index=[1, 2, 3, 4])
    for clay in (pd.Series(CLAY, index=[4, 3, 2, 1]), pd.Series(CLAY), pd.Series(CLAY[:3], index=[1, 2, 3])):
        with pytest.raises(ValueError, match="^the indexes of sand and clay differ"):
            loamcalc.estimate(sand, clay, 1.4, 0, 1)
    with pytest.raises(ValueError, match="not to that of the Series sand"):
        loamcalc.estimate(sand, np.ones((2, 4)), 1.4, 0, 1)


def test_dataarrays_broadcast_by_dimension_name_and_keep_their_coordinates():
    sand = xr.DataArray(SAND, dims="site", coords={"site": list("abcd"), "lat": ("site", [1.0, 2, 3, 4])})
    bd = xr.DataArray([1.2, 1.4, 1.6], dims="depth", coords={"depth": [5, 15, 30]})
    clay = xr.DataArray(CLAY, dims="site", coords={"site": list("abcd")})
    r = loamcalc.estimate(sand, clay, bd, 0, 1)
    for name in r._fields:
        got = getattr(r, name)
        assert isinstance(got, xr.DataArray) and got.name == name and got.dims == ("site", "depth")
        assert list(got.site.values) == list("abcd") and list(got.lat.values) == [1, 2, 3, 4]
        assert got.attrs["units"] and got.attrs["long_name"]
    assert r.verdict.attrs["flag_meanings"].split() == [v.name for v in V]
    same(loamcalc.Estimate(*(v.sel(depth=15) for v in r)))
    # Transposed inputs are matched by name, not by axis.
    flipped = loamcalc.estimate(sand.expand_dims(depth=[5, 15, 30]), clay, bd, 0, 1)
    xr.testing.assert_identical(flipped.dul.transpose("site", "depth"), r.dul)
    # Coordinates that disagree are refused, not aligned or matched by position.
    with pytest.raises(ValueError):
        loamcalc.estimate(sand, clay.assign_coords(site=list("abce")), bd, 0, 1)


def test_dask_arrays_stay_lazy_and_give_the_same_values():
    sand = da.from_array(np.array(SAND), chunks=2)
    r = loamcalc.estimate(sand, np.array(CLAY), 1.4, 0, 1)
    assert all(isinstance(v, da.Array) for v in r)
    assert r.dul.dtype == np.float32 and r.verdict.dtype == np.int8 and r.dul.chunks == ((2, 2),)
    with dask.config.set(scheduler="synchronous"):
        computed = dask.compute(*r)
    same(loamcalc.Estimate(*computed))
    # Blocks of other sizes are made to meet; a row broadcasts against a column.
    other = loamcalc.estimate(sand, da.from_array(np.array(CLAY), chunks=3), da.from_array([[1.4], [1.2]]), 0, 1)
    assert other.dul.shape == (2, 4)
    with dask.config.set(scheduler="synchronous"):
        same(loamcalc.Estimate(*(np.asarray(v)[0] for v in dask.compute(*other))))
    lazy = xr.DataArray(sand, dims="site")
    out = loamcalc.estimate(lazy, xr.DataArray(CLAY, dims="site"), 1.4, 0, 1)
    assert isinstance(out.dul.data, da.Array)
    same(loamcalc.Estimate(*(v.compute() for v in out)))


def test_inputs_in_different_containers_are_refused():
    with pytest.raises(TypeError, match=r"different containers \(sand: pandas Series, clay: xarray DataArray\)"):
        loamcalc.estimate(pd.Series(SAND), xr.DataArray(CLAY), 1.4, 0, 1)
    with pytest.raises(TypeError, match="sand is a Dataset: give its columns, or call loamcalc.estimate_dataset"):
        loamcalc.estimate(xr.Dataset({"sand": ("x", SAND)}), 20, 1.4, 0, 1)


# Units: the same samples in g/kg, cg/cm3, cm3/dm3 and dg/kg as SoilGrids gives them.
SOILGRIDS = (np.array([400, 600, 100, 300], dtype=np.int16), np.array([200, 450, 500, 300], dtype=np.int16),
             np.int16(140), np.int16(0), np.int16(100))


def test_units_by_argument_are_converted_exactly():
    for units in ("soilgrids", {"sand": "g/kg", "clay": "g kg-1", "bd": "cg/cm³", "cf": "cm3/dm3", "oc": "dg/kg"}):
        same(loamcalc.estimate(*SOILGRIDS, units=units))
    # Fractions, and one input in its own unit beside others in the model's.
    same(loamcalc.estimate(np.array(SAND) / 100, CLAY, 1.4, 0, 0.01, units={"sand": "fraction", "oc": "kg/kg"}))


def test_silt_free_textures_in_g_per_kg_sum_to_exactly_100():
    sand = np.arange(1, 1000, dtype=np.float64)
    r = loamcalc.estimate(sand, 1000 - sand, 1.4, 0, 1, units={"sand": "g/kg", "clay": "g/kg"})
    assert not (r.verdict == V.sand_clay_over_100).any()


def test_a_units_attribute_is_read_and_must_agree_with_the_argument():
    sand = xr.DataArray(SOILGRIDS[0], dims="cell", attrs={"units": "g/kg"})
    clay = xr.DataArray(SOILGRIDS[1], dims="cell", attrs={"units": "g/kg"})
    bd = xr.DataArray(SOILGRIDS[2], attrs={"units": "cg/cm3"})
    same(loamcalc.estimate(sand, clay, bd, 0, 1))
    same(loamcalc.estimate(sand, clay, bd, 0, 1, units={"sand": "g kg-1"}))  # the same unit, spelled otherwise
    lazy = loamcalc.estimate(sand.chunk(2), clay, bd, 0, 1)
    same(loamcalc.Estimate(*(v.compute() for v in lazy)))
    with pytest.raises(ValueError, match="has units 'g/kg', but units= gives '%' for sand"):
        loamcalc.estimate(sand, clay, bd, 0, 1, units={"sand": "%"})


UNKNOWN = [
    ({"sand": "g/lb"}, "unknown unit 'g/lb' for sand"),
    ("soilgrid", "unknown units preset 'soilgrid'"),
    ({"silt": "%"}, "units= gives 'silt', which is no input"),
    ("g/kg", "unknown units preset 'g/kg'"),
]


@pytest.mark.parametrize("units, message", UNKNOWN, ids=[m for _, m in UNKNOWN])
def test_an_unknown_unit_is_an_error_naming_it(units, message):
    with pytest.raises(ValueError, match=message):
        loamcalc.estimate(*SOILGRIDS, units=units)


def test_an_unknown_units_attribute_is_an_error_naming_it():
    with pytest.raises(ValueError, match="unknown unit 'furlongs' for clay"):
        loamcalc.estimate(40, xr.DataArray(20.0, attrs={"units": "furlongs"}), 1.4, 0, 1)


def ssurgo(index=None):
    return pd.DataFrame({"cokey": [11, 11, 12, 13], "sandtotal_r": pd.array([40, 60, 10, None], dtype="Int64"),
                         "claytotal_r": CLAY, "dbthirdbar_r": 1.4, "cf": 0.0, "oc": 1.0}, index=index)


def test_estimate_frame_adds_the_results_by_the_frames_column_names():
    frame = ssurgo(index=pd.Index([7, 3, 5, 1], name="chkey"))
    before = frame.copy()
    out = loamcalc.estimate_frame(frame, {"sand": "sandtotal_r", "clay": "claytotal_r", "bd": "dbthirdbar_r"})
    pd.testing.assert_frame_equal(frame, before)  # the frame given is left as it was
    assert list(out.columns) == list(frame.columns) + ["dul", "ll", "pesw", "ksat", "verdict"]
    assert out.index.equals(frame.index)
    pd.testing.assert_frame_equal(out[frame.columns], frame)
    expected = loamcalc.estimate(np.array([40, 60, 10, np.nan]), np.array(CLAY), 1.4, 0, 1)
    for name in ("dul", "ll", "pesw", "ksat"):
        assert out[name].dtype == np.float32
        np.testing.assert_array_equal(bits(out[name].to_numpy()), bits(getattr(expected, name)), err_msg=name)
    verdict = out["verdict"]
    assert isinstance(verdict.dtype, pd.CategoricalDtype)
    assert list(verdict.cat.categories) == [v.name for v in V]
    assert verdict.tolist() == ["accepted", "sand_clay_over_100", "accepted", "missing_value"]


def test_estimate_frame_takes_units_and_names_what_it_lacks():
    frame = pd.DataFrame({"sand": SOILGRIDS[0], "clay": SOILGRIDS[1], "bd": 140, "cf": 0, "oc": 100})
    out = loamcalc.estimate_frame(frame, units="soilgrids")
    same(loamcalc.Estimate(*(out[name] for name in ("dul", "ll", "pesw", "ksat")),
                           out["verdict"].cat.codes.astype(np.int8)))
    with pytest.raises(KeyError, match="the frame has no column 'sandtotal_r' for sand"):
        loamcalc.estimate_frame(frame, {"sand": "sandtotal_r"})
    with pytest.raises(KeyError, match="the frame has no column 'cf' or 'fragvol_r' for cf"):
        loamcalc.estimate_frame(frame.drop(columns="cf"))
    with pytest.raises(ValueError, match="columns= gives 'silt', which is no input"):
        loamcalc.estimate_frame(frame, {"silt": "silt"})
    with pytest.raises(TypeError, match="df must be a pandas DataFrame, not"):
        loamcalc.estimate_frame(frame.sand)


def national(**more):
    """A horizon table as the national soil databases give it, organic matter and all."""
    return pd.DataFrame({"sandtotal_r": SAND, "claytotal_r": CLAY, "silttotal_r": 0.0, "dbthirdbar_r": 1.4,
                         "fragvol_r": 0.0, "om_r": [1.724, 3.1, 0.5, 2.0], "hzdept_r": 0, **more})


def test_estimate_frame_finds_the_national_databases_columns_and_converts_organic_matter():
    frame = national()
    out = loamcalc.estimate_frame(frame)
    oc = loamcalc.units.organic_carbon(np.array(frame.om_r))
    assert oc.dtype == np.float32 and oc[0] == 1  # 1.724 / 1.724, exactly
    same(out.assign(verdict=out.verdict.cat.codes.astype(np.int8)), loamcalc.estimate(np.array(SAND), CLAY, 1.4, 0, oc))
    # The same column by another name, said to be organic matter; and in g/kg.
    renamed = frame.rename(columns={"om_r": "OM_pct"})
    pd.testing.assert_frame_equal(loamcalc.estimate_frame(renamed, {"om": "OM_pct"}).drop(columns="OM_pct"),
                                  out.drop(columns="om_r"))
    in_g_per_kg = frame.assign(om_r=frame.om_r * 10)
    pd.testing.assert_frame_equal(loamcalc.estimate_frame(in_g_per_kg, units={"om": "g/kg"})[["dul", "verdict"]],
                                  out[["dul", "verdict"]])
    # organic carbon's unit is organic matter's where it has none of its own
    pd.testing.assert_frame_equal(loamcalc.estimate_frame(in_g_per_kg, units={"oc": "g/kg"})[["dul", "verdict"]],
                                  out[["dul", "verdict"]])
    # The profile command's table of names is the same table.
    from loamcalc import _names, profile

    assert profile.ALIASES is _names.ALIASES


BOTH = [
    (national(oc=1.0), {}, r"both 'oc' \(organic carbon\) and 'om_r' \(organic matter\) are given: leave one out"),
    (national(oc=1.0), {"oc": "oc"}, r"both 'oc' \(organic carbon\) and 'om_r' \(organic matter\) are given"),
    (national(OC=1.0), {"oc": "OC"}, r"both 'OC' \(organic carbon\) and 'om_r' \(organic matter\) are given"),
    (national(), {"oc": "om_r", "om": "om_r"}, r"columns= gives both oc \('om_r'\) and om \('om_r'\)"),
    (national(sand=40.0), {}, r"both 'sand' and 'sandtotal_r' give sand: choose one with columns=\{'sand': ...\}"),
]


@pytest.mark.parametrize("frame, columns, message", BOTH,
                         ids=["oc and om_r", "oc given, om_r there", "OC given, om_r there", "oc and om given",
                              "sand twice"])
def test_estimate_frame_refuses_two_columns_for_one_input(frame, columns, message):
    with pytest.raises(ValueError, match=message):
        loamcalc.estimate_frame(frame, columns)


def test_a_column_given_wins_over_the_names_found():
    frame = national(sand=0.0, OC=[1.0, 0.4, 0.2, 2.0]).drop(columns="om_r")
    out = loamcalc.estimate_frame(frame, {"oc": "OC", "sand": "sandtotal_r"})
    same(out.assign(verdict=out.verdict.cat.codes.astype(np.int8)),
         loamcalc.estimate(np.array(SAND), CLAY, 1.4, 0, np.array([1.0, 0.4, 0.2, 2.0])))


def test_estimate_dataset_takes_organic_matter_in_the_place_of_organic_carbon():
    om = np.array([1.724, 3.1, 0.5, 2.0])
    ds = xr.Dataset({"sand": ("x", SAND), "clay": ("x", CLAY), "bd": 1.4, "cf": 0.0, "om": ("x", om * 10)})
    ds.om.attrs["units"] = "g/kg"
    expected = loamcalc.estimate(np.array(SAND), CLAY, 1.4, 0, loamcalc.units.organic_carbon(om))
    for given in (ds, ds.chunk({"x": 2})):
        out = loamcalc.estimate_dataset(given).compute()
        same(loamcalc.Estimate(*(out[name].values for name in expected._fields)), expected)
    renamed = ds.rename({"om": "organic_matter"})
    out = loamcalc.estimate_dataset(renamed, names={"om": "organic_matter"})
    same(loamcalc.Estimate(*(out[name].values for name in expected._fields)), expected)
    with pytest.raises(ValueError, match="both 'oc' .organic carbon. and 'om' .organic matter. are given"):
        loamcalc.estimate_dataset(ds.assign(oc=1.0))


def test_the_docstring_examples_hold():
    from loamcalc import _frame

    failures, tried = doctest.testmod(_frame, raise_on_error=False)
    assert tried > 0 and failures == 0
