"""The outcomes of samples that cannot be a soil, at every door of the
package: numbers, arrays, Series, DataFrames, DataArrays, Datasets, Dask; and
Verdict, the docstrings and the manual's table, which come from the
compiled estimator's one table of outcomes."""

import re
import warnings
from pathlib import Path

import dask
import dask.array as da
import numpy as np
import pandas as pd
import pytest
import xarray as xr

import loamcalc
from loamcalc import _estimator

V = loamcalc.Verdict
INPUTS = ("sand", "clay", "bd", "cf", "oc")
RESULTS = ("dul", "ll", "pesw", "ksat")

# The samples a new user tried, and what each is.
HOSTILE = [
    ((40, 20, 2.64, 0, 1), V.dul_not_positive),  # DUL -0.0065: the calculator's "DUL cannot be"
    ((30, 60, 2.0, 0, 0), V.ll_above_dul),  # LL 0.278 above DUL 0.216
    ((-10, 20, 1.4, 0, 1), V.not_a_soil),  # negative sand
    ((40, 20, 0, 0, 1), V.not_a_soil),  # no bulk density: Ksat 362 637
    ((40, 20, -1.3, 0, 1), V.not_a_soil),
    ((40, 20, 1.4, 100, 1), V.not_a_soil),  # all coarse fragments: Ksat 78 871
    ((40, 20, 1.4, -5, 1), V.not_a_soil),
    ((40, 20, 1.4, 0, -5), V.not_a_soil),  # negative organic carbon
    ((40, -20, 1.4, 0, 1), V.not_a_soil),
]
SOUND = (40, 20, 1.4, 0, 1)
# Enough sound samples beside them that no outcome is more than half.
SAMPLES = np.array([s for s, _ in HOSTILE] + [SOUND] * 10, dtype=np.float32)
EXPECTED = np.array([v for _, v in HOSTILE] + [V.accepted] * 10, dtype=np.int8)


def columns():
    return dict(zip(INPUTS, SAMPLES.T))


def by_numbers():
    return [loamcalc.estimate(*sample) for sample in SAMPLES]


def stacked(results):
    return {name: np.array([getattr(r, name) for r in results]) for name in (*RESULTS, "verdict")}


def fields(r):
    return {name: np.asarray(getattr(r, name)) for name in (*RESULTS, "verdict")}


def frame_fields(out):
    got = {name: out[name].to_numpy() for name in RESULTS}
    got["verdict"] = out["verdict"].cat.codes.to_numpy().astype(np.int8)
    return got


def dataset(chunks=None):
    ds = xr.Dataset({name: ("cell", values) for name, values in columns().items()})
    return ds.chunk(chunks) if chunks else ds


DOORS = {
    "numbers": lambda: stacked(by_numbers()),
    "arrays": lambda: fields(loamcalc.estimate(*SAMPLES.T)),
    "series": lambda: fields(loamcalc.estimate(*(pd.Series(c, index=np.arange(len(c)) * 2) for c in SAMPLES.T))),
    "frame": lambda: frame_fields(loamcalc.estimate_frame(pd.DataFrame(columns()))),
    "dataarrays": lambda: fields(loamcalc.estimate(*(xr.DataArray(c, dims="cell") for c in SAMPLES.T))),
    "dataset": lambda: fields(loamcalc.estimate_dataset(dataset())),
    "dataset on dask": lambda: fields(loamcalc.estimate_dataset(dataset({"cell": 4})).compute()),
    "dask": lambda: fields(loamcalc.Estimate(*dask.compute(*loamcalc.estimate(
        *(da.from_array(c, chunks=5) for c in SAMPLES.T))))),
}


@pytest.mark.parametrize("door", DOORS)
def test_samples_that_cannot_be_a_soil_have_their_outcome_and_no_values_at_every_door(door):
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # and nothing is said of so few of them
        with dask.config.set(scheduler="threads"):
            got = DOORS[door]()
    np.testing.assert_array_equal(got["verdict"], EXPECTED)
    rejected = EXPECTED != V.accepted
    for name in RESULTS:
        assert np.isnan(got[name][rejected]).all(), name
        assert np.isfinite(got[name][~rejected]).all(), name


def test_the_new_outcomes_come_after_the_calculator_s_own_checks():
    # The calculator's four verdicts first, then not_a_soil before the estimate's own outcomes.
    r = loamcalc.estimate([0, 60, -10, 40], [20, 45, 0, 20], [1.4, 1.4, 2.7, 1.4], [0, 0, 0, 100], [1, 1, 1, 1])
    assert r.verdict.tolist() == [V.sand_zero, V.sand_clay_over_100, V.clay_zero, V.not_a_soil]
    # Missing and infinite inputs come before everything.
    r = loamcalc.estimate([np.nan, np.inf], [-5, -5], 0, 100, -1)
    assert r.verdict.tolist() == [V.missing_value, V.out_of_range]


def test_verdict_is_the_compiled_estimator_s_table():
    names, meanings = _estimator.outcome_names(), _estimator.outcome_meanings()
    assert [v.name for v in V] == names and [v.value for v in V] == list(range(len(names)))
    assert names[7:] == ["out_of_range", "dul_not_positive", "ll_above_dul", "not_a_soil"]
    assert len(meanings) == len(names) and all(m and "\n" not in m for m in meanings)
    for verdict, meaning in zip(V, meanings):
        assert verdict.meaning == meaning
        assert f"``{verdict.name}``: {meaning}" in V.__doc__
    # A DataArray's flags and a frame's categories are the same table.
    r = loamcalc.estimate(xr.DataArray([40.0], dims="cell"), 20, 1.4, 0, 1)
    assert r.verdict.attrs["flag_meanings"].split() == names
    from loamcalc._frame import VERDICT_CATEGORIES

    assert list(VERDICT_CATEGORIES) == names


def test_the_manual_s_verdict_table_is_the_compiled_estimator_s():
    page = (Path(__file__).resolve().parents[2] / "docs" / "python" / "estimate.md").read_text()
    section = page[page.index("## Verdicts\n"):page.index("## Threads")]
    rows = re.findall(r"^\| `(\w+)` \| (\d+) \| (.*?) \|$", section, re.MULTILINE)
    assert [(name, int(code)) for name, code, _ in rows] == [(v.name, v.value) for v in V]
    for (name, _, text), meaning in zip(rows, _estimator.outcome_meanings()):
        assert text.startswith(meaning), name
