"""One root of the package's errors: what each door raises for a bad file
is a loamcalc.Error, and still what it was (a ValueError, but the raster's
error), so that an `except` written for either catches it."""

import pandas as pd
import pytest

import loamcalc
from loamcalc import profile, raster, triangle


def faults(tmp_path):
    """Each door and a fault of its input: the call, and the class it raises."""
    (tmp_path / "batch.txt").write_text("40 20 x 0 1\n")
    (tmp_path / "samples.csv").write_text("sand,clay,bd,cf,oc\n40,x,1.4,0,1\n")
    maps = {q: tmp_path / f"{q}.tif" for q in ("sand", "clay", "bd", "cf", "oc")}
    return [
        (lambda: loamcalc.read_batch(tmp_path / "batch.txt"), loamcalc.BatchInputError, ValueError),
        (lambda: triangle.read_samples(tmp_path / "samples.csv"), triangle.SampleFileError, ValueError),
        (lambda: profile.read_profiles(pd.DataFrame({"sand": ["40"]})), profile.ProfileError, ValueError),
        (lambda: raster.open_soil_maps(maps, "soilgrids"), raster.RasterError, Exception),
    ]


def test_every_door_s_error_is_a_loamcalc_error_and_what_it_was(tmp_path):
    for call, kind, base in faults(tmp_path):
        with pytest.raises(loamcalc.Error) as raised:
            call()
        assert type(raised.value) is kind and isinstance(raised.value, base), raised.value
        assert kind.__module__.startswith("loamcalc") and str(raised.value)
    assert loamcalc.Error.__module__ == "loamcalc" and "Error" in loamcalc.__all__
    assert not issubclass(raster.RasterError, ValueError)  # as before: an Exception
