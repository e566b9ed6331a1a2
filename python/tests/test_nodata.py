"""No data as the data's own conventions say: a DataArray's CF attributes
(_FillValue, missing_value, in its attributes or encoding) and rioxarray's
nodata mark missing cells; with the SoilGrids preset -32768 is no data,
declared or not; and the results declare NaN their no-data value, which a
GeoTIFF written from them keeps."""

import numpy as np
import pytest
import rasterio
import rioxarray
import xarray as xr
from rasterio.transform import from_origin

import loamcalc

V = loamcalc.Verdict
NODATA = -32768
# SoilGrids-like int16 cells, in g/kg, cg/cm3, cm3/dm3 and dg/kg; the last two
# are the ocean's no data.
SOILGRIDS = {"sand": [400, 600, 300, NODATA, NODATA], "clay": [200, 250, 300, NODATA, NODATA],
             "bd": [140, 135, 130, NODATA, NODATA], "cf": [0, 50, 80, NODATA, NODATA],
             "oc": [100, 80, 60, NODATA, NODATA]}
LAND = [V.accepted] * 3


def cube(declare=None, where="attrs"):
    ds = xr.Dataset({name: ("x", np.array(values, dtype=np.int16)) for name, values in SOILGRIDS.items()})
    for name in ds.data_vars:
        if declare is not None:
            getattr(ds[name], where)[declare] = np.int16(NODATA)
    return ds


def in_model_units():
    return loamcalc.estimate(*(np.array(v[:3]) / s for v, s in zip(SOILGRIDS.values(), (10, 10, 100, 10, 100))))


def test_the_soilgrids_preset_makes_minus_32768_no_data_declared_or_not():
    expected = in_model_units()
    for door in (lambda: loamcalc.estimate_dataset(cube(), units="soilgrids"),
                 lambda: loamcalc.estimate_dataset(cube().chunk({"x": 2}), units="soilgrids").compute(),
                 lambda: loamcalc.estimate(*(np.array(v, dtype=np.int16) for v in SOILGRIDS.values()),
                                           units="soilgrids")):
        r = door()
        assert np.asarray(r["verdict"] if isinstance(r, xr.Dataset) else r.verdict).tolist() == \
            LAND + [V.missing_value] * 2
        dul = np.asarray(r["dul"] if isinstance(r, xr.Dataset) else r.dul)
        np.testing.assert_array_equal(dul[:3], expected.dul)
        assert np.isnan(dul[3:]).all()
    # In the model's units, -32768 is a value like any other: no soil.
    plain = loamcalc.estimate(*(np.array(v, dtype=np.float32) / 10 for v in SOILGRIDS.values()))
    assert plain.verdict[3] != V.missing_value


@pytest.mark.parametrize("declare, where", [("_FillValue", "attrs"), ("missing_value", "attrs"),
                                            ("_FillValue", "encoding"), ("missing_value", "encoding")])
def test_the_cf_attributes_mark_cells_missing(declare, where):
    ds = cube(declare, where)
    for out in (loamcalc.estimate_dataset(ds, units={"sand": "g/kg", "clay": "g/kg", "bd": "cg/cm3",
                                                     "cf": "cm3/dm3", "oc": "dg/kg"}),
                loamcalc.estimate_dataset(ds.chunk({"x": 3}), units="soilgrids").compute()):
        assert out.verdict.values.tolist() == LAND + [V.missing_value] * 2
    # The same on DataArrays given to estimate.
    r = loamcalc.estimate(*(ds[name] for name in SOILGRIDS), units="percent")
    assert r.verdict.values[3:].tolist() == [V.missing_value] * 2


def test_a_fill_value_of_scaled_data_is_not_read_against_its_decoded_values():
    # Decoded from scale_factor 0.1, the cell 40.0 is a value, whatever the encoded fill 40 means.
    sand = xr.DataArray([40.0, np.nan], dims="x")
    sand.encoding.update(_FillValue=np.int16(40), scale_factor=0.1)
    assert loamcalc.estimate(sand, 20, 1.4, 0, 1).verdict.values.tolist() == [V.accepted, V.missing_value]


def write_tiff(path, values, nodata):
    with rasterio.open(path, "w", driver="GTiff", width=values.shape[1], height=values.shape[0], count=1,
                       dtype=values.dtype, crs="EPSG:4326", transform=from_origin(10, 50, 0.1, 0.1),
                       nodata=nodata) as out:
        out.write(values, 1)


def test_rioxarray_s_nodata_marks_cells_missing_and_the_results_write_nan_nodata(tmp_path):
    cells = {name: np.array([values[:3] + values[3:]], dtype=np.int16) for name, values in SOILGRIDS.items()}
    for name, values in cells.items():
        write_tiff(tmp_path / f"{name}.tif", values, -9999 if name != "oc" else NODATA)
    # Opened without masked=True, the nodata is an attribute and the cells keep their values.
    ds = xr.Dataset({name: rioxarray.open_rasterio(tmp_path / f"{name}.tif").squeeze("band", drop=True)
                     for name in cells})
    assert ds.oc.rio.nodata == NODATA and ds.sand.rio.nodata == -9999
    out = loamcalc.estimate_dataset(ds, units={"sand": "g/kg", "clay": "g/kg", "bd": "cg/cm3", "cf": "cm3/dm3",
                                               "oc": "dg/kg"})
    assert out.verdict.values.tolist() == [LAND + [V.missing_value] * 2]
    # Masked on opening, the same.
    masked = xr.Dataset({name: rioxarray.open_rasterio(tmp_path / f"{name}.tif", masked=True, chunks=True)
                         .squeeze("band", drop=True) for name in cells})
    lazy = loamcalc.estimate_dataset(masked, units="soilgrids")
    xr.testing.assert_identical(lazy.compute(), out)
    # Written, each result says NaN is its no data, and reads back as written.
    for name in ("dul", "ksat"):
        assert np.isnan(out[name].rio.encoded_nodata)
        lazy[name].rio.to_raster(tmp_path / f"{name}_out.tif")
        with rasterio.open(tmp_path / f"{name}_out.tif") as written:
            assert np.isnan(written.nodata)
            np.testing.assert_array_equal(written.read(1), out[name].values)
        back = rioxarray.open_rasterio(tmp_path / f"{name}_out.tif", masked=True).squeeze("band", drop=True)
        np.testing.assert_array_equal(back.values, out[name].values)
    # The verdict has no missing cells: every cell has one.
    assert "_FillValue" not in out.verdict.encoding and out.verdict.rio.nodata is None


def test_results_on_dataarrays_declare_nan_nodata_for_netcdf_too(tmp_path):
    r = loamcalc.estimate(xr.DataArray([40.0, np.nan], dims="x"), 20, 1.4, 0, 1)
    assert np.isnan(r.dul.encoding["_FillValue"]) and r.dul.dtype == np.float32
    xr.Dataset({"dul": r.dul}).to_netcdf(tmp_path / "dul.nc")
    with xr.open_dataset(tmp_path / "dul.nc") as back:
        assert np.isnan(back.dul.encoding["_FillValue"])
        np.testing.assert_array_equal(back.dul.values, r.dul.values)
