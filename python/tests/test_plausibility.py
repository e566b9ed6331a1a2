"""What a call over many samples says of them as a whole: the unit mistakes
a new user makes are warned at every door of the package with a
loamcalc.PlausibilityWarning that names the input, what it holds and the
likely cause, pointing at the user's own call; a Dask result warns when it
is computed; a single sample never warns; sound samples say nothing."""

import pickle
import warnings

import dask
import dask.array as da
import numpy as np
import pandas as pd
import pytest
import xarray as xr

import loamcalc
from loamcalc import _arrays

N = 60
RNG = np.random.default_rng(4)
SAND = RNG.uniform(20, 60, N)
CLAY = RNG.uniform(10, 30, N)
BD = RNG.uniform(1.2, 1.6, N)
OC = RNG.uniform(0.5, 2.0, N)

# The mistakes: (inputs in the units the user thought, units= given, the warnings' texts).
MISTAKES = {
    "oc in dg/kg given as %": ((SAND, CLAY, BD, 0, OC * 100), None, ["oc: median 1", " %: dg/kg given as %?"]),
    "bd in cg/cm3 given as g/cm3": ((SAND, CLAY, BD * 100, 0, OC), {"bd": "g/cm3"},
                                    ["bd: median 1", " Mg/m3: cg/cm3 given as g/cm3?", "bd_too_high for 60 of the 60"]),
    "g/kg maps given as percent": ((SAND * 10, CLAY * 10, BD * 100, 0, OC * 100), "percent",
                                   ["sand: median ", " %: g/kg given as %?", "clay: median", "sand_clay_over_100"]),
}


def as_frame(inputs):
    return pd.DataFrame({name: np.broadcast_to(v, N) for name, v in zip(("sand", "clay", "bd", "cf", "oc"), inputs)})


DOORS = {
    "arrays": lambda inputs, units: loamcalc.estimate(*inputs, units=units),
    "series": lambda inputs, units: loamcalc.estimate(*(pd.Series(np.broadcast_to(v, N)) for v in inputs),
                                                      units=units),
    "frame": lambda inputs, units: loamcalc.estimate_frame(as_frame(inputs), units=units),
    "dataarrays": lambda inputs, units: loamcalc.estimate(*(xr.DataArray(np.broadcast_to(v, N), dims="x")
                                                            for v in inputs), units=units),
    "dataset": lambda inputs, units: loamcalc.estimate_dataset(as_frame(inputs).to_xarray(), units=units),
    "dataset on dask": lambda inputs, units: loamcalc.estimate_dataset(as_frame(inputs).to_xarray().chunk(
        {"index": 7}), units=units).compute(),
    "dask": lambda inputs, units: dask.compute(*loamcalc.estimate(
        *(da.from_array(np.broadcast_to(v, N), chunks=11) for v in inputs), units=units)),
}


def said(call):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        with dask.config.set(scheduler="threads"):
            call()
    return [w for w in caught if issubclass(w.category, loamcalc.PlausibilityWarning)]


@pytest.mark.parametrize("door", DOORS)
@pytest.mark.parametrize("mistake", MISTAKES)
def test_a_unit_mistake_is_warned_at_every_door_naming_the_input_and_the_likely_cause(mistake, door):
    inputs, units, texts = MISTAKES[mistake]
    lines = [str(w.message) for w in said(lambda: DOORS[door](inputs, units))]
    for text in texts:
        assert any(text in line for line in lines), (text, lines)
    assert len(lines) == len(set(lines))  # each once, on Dask too


@pytest.mark.parametrize("door", DOORS)
def test_sound_samples_and_a_single_sample_say_nothing(door):
    assert said(lambda: DOORS[door]((SAND, CLAY, BD, 0, OC), None)) == []
    assert said(lambda: DOORS[door]((SAND, CLAY, BD, 0, OC * 100), None))  # and the same door does warn
    for sample in [(40, 20, 2.64, 0, 1), (40, 20, 1.4, 0, 120), (400, 200, 140, 0, 100)]:
        assert said(lambda: loamcalc.estimate(*sample)) == []
    assert said(lambda: loamcalc.estimate_frame(as_frame((40.0, 20, 0, 0, 1)).iloc[:1])) == []
    assert said(lambda: loamcalc.estimate_dataset(as_frame((40.0, 20, 0, 0, 1)).iloc[:1].to_xarray())) == []


def test_most_samples_sharing_one_rejection_are_warned_with_its_meaning():
    lines = [str(w.message) for w in said(lambda: loamcalc.estimate(SAND, CLAY, 0, 0, OC))]
    assert lines[0] == (f"not_a_soil for {N} of the {N} samples with values: "
                        f"{loamcalc.Verdict.not_a_soil.meaning}")
    # Half is not most; and missing samples are not counted.
    half = np.where(np.arange(N) % 2 == 0, 1.4, 0.0)
    assert said(lambda: loamcalc.estimate(SAND, CLAY, half, 0, OC)) == []
    mostly_missing = np.where(np.arange(N) < 50, np.nan, 1.4)
    assert said(lambda: loamcalc.estimate(SAND, CLAY, mostly_missing, 0, OC)) == []


def test_the_warning_points_at_the_user_s_call():
    for call in (lambda: loamcalc.estimate(SAND, CLAY, BD, 0, OC * 100),
                 lambda: loamcalc.estimate_frame(as_frame((SAND, CLAY, BD, 0, OC * 100))),
                 lambda: loamcalc.estimate_dataset(as_frame((SAND, CLAY, BD, 0, OC * 100)).to_xarray())):
        warned = said(call)
        assert warned and all(w.filename == __file__ for w in warned), [w.filename for w in warned]


def test_a_lazy_result_warns_when_it_is_computed_and_the_filter_can_make_that_an_error():
    ds = as_frame((SAND, CLAY, BD, 0, OC * 100)).to_xarray().chunk({"index": 9})
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        out = loamcalc.estimate_dataset(ds)
    assert not caught  # nothing is estimated yet
    in_memory = [str(w.message) for w in said(lambda: loamcalc.estimate_dataset(ds.compute()))]
    assert len(in_memory) == 2  # ll_above_dul for most, and oc
    for scheduler in ("threads", "synchronous"):
        with dask.config.set(scheduler=scheduler):
            for _ in range(2):  # on each computation, the whole result's findings once
                assert [str(w.message) for w in said(lambda: out.compute())] == in_memory
    with warnings.catch_warnings():
        warnings.simplefilter("error", loamcalc.PlausibilityWarning)
        with pytest.raises(loamcalc.PlausibilityWarning, match="of the 60 samples with values"):
            out.dul.compute(scheduler="synchronous")
    # A graph can be sent to another process: the check goes along, afresh.
    check = pickle.loads(pickle.dumps(_arrays.LazyCheck({"oc": "%"})))
    assert check.units == {"oc": "%"}


def test_the_findings_do_not_depend_on_the_threads_or_the_blocks():
    rng = np.random.default_rng(8)
    n = 1_500_000  # tallied in pieces on several threads
    inputs = (rng.uniform(20, 60, n), rng.uniform(10, 30, n), rng.uniform(120, 160, n), 0, rng.uniform(5, 200, n))
    found = {str(w.message) for w in said(lambda: loamcalc.estimate(*inputs, threads=1))}
    assert any("bd: median" in line for line in found)
    assert {str(w.message) for w in said(lambda: loamcalc.estimate(*inputs, threads=7))} == found
    lazy = loamcalc.estimate(*(da.from_array(v, chunks=400_000) if np.ndim(v) else v for v in inputs))
    assert {str(w.message) for w in said(lambda: dask.compute(*lazy))} == found
