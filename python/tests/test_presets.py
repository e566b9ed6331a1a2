"""A preset of units at every door of the package: its name taken in any
case, with the preset's units and its value of no data (SoilGrids' -32768)
alike; an unknown one refused in one wording, the door's own prefix aside."""

import numpy as np
import pandas as pd
import pytest
import xarray as xr

import loamcalc
from loamcalc import profile, raster

NODATA = -32768
# SoilGrids cells (g/kg, cg/cm3, cm3/dm3, dg/kg); the last holds no data.
CELLS = {"sand": [400, 600, NODATA], "clay": [200, 250, NODATA], "bd": [140, 135, NODATA], "cf": [0, 50, NODATA],
         "oc": [100, 80, NODATA]}
ROW = {"profile": "A", "top": "0", "bottom": "10", "sand": "333", "clay": "200", "bd": "123", "cf": "25", "oc": "125"}
UNKNOWN = "unknown units preset 'isric' (presets: soilgrids, percent)"
OTHER_KIND = "units must be a preset's name (soilgrids, percent) or a dict of inputs to units, not int"


def arrays():
    return [np.array(v, dtype=np.int16) for v in CELLS.values()]


def results(r):
    return {name: np.asarray(r[name] if isinstance(r, (pd.DataFrame, xr.Dataset)) else getattr(r, name))
            for name in ("dul", "verdict")}


# Each door with a preset: its dul and verdict per cell.
DOORS = {
    "estimate": lambda preset: results(loamcalc.estimate(*arrays(), units=preset)),
    "estimate_frame": lambda preset: results(loamcalc.estimate_frame(
        pd.DataFrame(dict(zip(CELLS, arrays()))), units=preset).assign(verdict=lambda f: f.verdict.cat.codes)),
    "estimate_dataset": lambda preset: results(loamcalc.estimate_dataset(
        xr.Dataset({q: ("cell", a) for q, a in zip(CELLS, arrays())}), units=preset)),
    "estimate_dataset on dask": lambda preset: results(loamcalc.estimate_dataset(
        xr.Dataset({q: ("cell", a) for q, a in zip(CELLS, arrays())}).chunk({"cell": 2}), units=preset).compute()),
}


@pytest.mark.parametrize("door", DOORS)
@pytest.mark.parametrize("spelled", ["SoilGrids", "SOILGRIDS"])
def test_every_door_takes_a_preset_in_any_case_with_its_no_data(door, spelled):
    got, expected = DOORS[door](spelled), DOORS[door]("soilgrids")
    np.testing.assert_array_equal(got["dul"], expected["dul"])
    np.testing.assert_array_equal(got["verdict"], expected["verdict"])
    assert got["verdict"].tolist() == [loamcalc.Verdict.accepted] * 2 + [loamcalc.Verdict.missing_value]


def test_the_profile_files_take_a_preset_in_any_case():
    table = pd.DataFrame([ROW], dtype=object)
    assert profile.to_dssat(table, units="SoilGrids") == profile.to_dssat(table, units="soilgrids")
    assert profile.to_apsim(table, units="SoilGrids", crops=["Wheat"]) == \
        profile.to_apsim(table, units="soilgrids", crops=["Wheat"])


REFUSALS = [
    ("estimate", lambda: loamcalc.estimate(*arrays(), units="isric"), ValueError, UNKNOWN),
    ("estimate_frame", lambda: loamcalc.estimate_frame(pd.DataFrame(CELLS), units="isric"), ValueError, UNKNOWN),
    ("estimate_dataset", lambda: loamcalc.estimate_dataset(xr.Dataset({q: ("cell", v) for q, v in CELLS.items()}),
                                                           units="isric"), ValueError, UNKNOWN),
    ("to_dssat", lambda: profile.to_dssat(pd.DataFrame([ROW], dtype=object), units="isric"), profile.ProfileError,
     UNKNOWN),
    ("read_profiles", lambda: profile.read_profiles(pd.DataFrame([ROW], dtype=object), units="isric"),
     profile.ProfileError, UNKNOWN),
    ("estimate_maps", lambda: raster.estimate_maps(dict.fromkeys(CELLS, "none.tif"), "out", "isric"),
     raster.RasterError, f"--units: {UNKNOWN}"),
    ("estimate_maps with a preset", lambda: raster.estimate_maps(
        dict.fromkeys(CELLS, "none.tif"), "out", dict.fromkeys(CELLS, "%"), preset="isric"),
     raster.RasterError, f"--units: {UNKNOWN}"),
    ("open_soil_maps", lambda: raster.open_soil_maps(dict.fromkeys(CELLS, "none.tif"), "isric"),
     raster.RasterError, f"--units: {UNKNOWN}"),
    # Units neither a name nor a dict.
    ("estimate: an int", lambda: loamcalc.estimate(*arrays(), units=3), TypeError, OTHER_KIND),
    ("estimate_frame: an int", lambda: loamcalc.estimate_frame(pd.DataFrame(CELLS), units=3), TypeError, OTHER_KIND),
    ("estimate_dataset: an int", lambda: loamcalc.estimate_dataset(
        xr.Dataset({q: ("cell", v) for q, v in CELLS.items()}), units=3), TypeError, OTHER_KIND),
    ("to_dssat: an int", lambda: profile.to_dssat(pd.DataFrame([ROW], dtype=object), units=3), profile.ProfileError,
     OTHER_KIND),
    ("estimate_maps: an int", lambda: raster.estimate_maps(dict.fromkeys(CELLS, "none.tif"), "out", 3), TypeError,
     OTHER_KIND),
    ("open_soil_maps: an int", lambda: raster.open_soil_maps(dict.fromkeys(CELLS, "none.tif"), 3), TypeError,
     OTHER_KIND),
]


@pytest.mark.parametrize("call, error, message", [r[1:] for r in REFUSALS], ids=[r[0] for r in REFUSALS])
def test_an_unknown_preset_or_units_of_another_kind_are_refused_in_one_wording_at_every_door(call, error, message, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(error) as refused:
        call()
    text = "\n".join(refused.value.messages) if isinstance(refused.value, profile.ProfileError) else str(refused.value)
    assert text == message
    assert list(tmp_path.iterdir()) == []
