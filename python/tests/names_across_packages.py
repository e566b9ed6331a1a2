"""The names every door says alike, compared across the three codebases: the
outcomes, the inputs, the results (with their units), the units and the
presets, as the Python package gives them, as the R package installed in
the build tree gives them (through Rscript), and as the C++ library declares
them (its headers, and its tables through the Python binding). Any copy that
drifts from the others fails here. Run by CTest beside the R suite, which
installs the package this test reads."""

import inspect
import os
import re
import subprocess
from pathlib import Path

import pytest

import loamcalc
from loamcalc import _arrays, _estimator, _inputs, raster, triangle, units
from loamcalc.profile import estimates as profile_estimates

SOURCE = Path(__file__).resolve().parents[2]

# What the installed R package says, a line per name: its key, then its values, tab-separated.
R_NAMES = r"""
ns <- asNamespace("loamcalc")
say <- function(key, values) cat(key, "\t", paste(values, collapse = "\t"), "\n", sep = "")
r <- loamcalc::estimate(40, 20, 1.4, 0, 1)
say("estimate arguments", names(formals(ns$estimate.default))[1:5])
say("inputs", ns$input_names)
say("results", names(r))
say("result units", ns$value_units)
say("outcomes", levels(r$verdict))
table <- .Call(get("C_loamcalc_unit_table", ns))
for (i in seq_len(nrow(table))) say(paste("unit", table$input[i], table$unit[i]), table$power[i])
presets <- .Call(get("C_loamcalc_unit_presets", ns))
for (p in names(presets)) {
  say(paste("preset nodata", p), if (is.null(presets[[p]]$nodata)) "none" else presets[[p]]$nodata)
  u <- presets[[p]]$units
  for (input in names(u)) say(paste("preset", p, input), u[[input]])
}
"""


@pytest.fixture(scope="module")
def r_names():
    """The R package's names: a dict of key to list of texts."""
    out = subprocess.run([os.environ["LOAMCALC_RSCRIPT"], "-e", R_NAMES], capture_output=True, text=True,
                         timeout=120, check=True).stdout
    names = {}
    for line in out.splitlines():
        key, *values = line.split("\t")
        names[key] = values
    return names


def fields(struct):
    """The fields of a struct of estimate/soil_model.h and the unit its comment ends with."""
    header = (SOURCE / "estimate" / "soil_model.h").read_text()
    body = re.search(r"struct " + struct + r" \{(.*?)\};", header, re.DOTALL).group(1)
    return re.findall(r"float (\w+) = 0;\s*//.*, (\S+)\n", body)


def outcome_enum():
    """The enum SampleOutcome of estimate/outcomes.h: its names in the order of their codes."""
    header = (SOURCE / "estimate" / "outcomes.h").read_text()
    body = re.search(r"enum class SampleOutcome : std::int8_t \{(.*?)\};", header, re.DOTALL).group(1)
    codes = {int(code): name for name, code in re.findall(r"(\w+) = (\d+),", body)}
    return [codes[code] for code in range(len(codes))]


def python_names():
    """Every copy of each name in the Python package, by what it names."""
    signature = list(inspect.signature(loamcalc.estimate).parameters)[:5]
    return {
        "inputs": [_inputs.INPUTS, raster.INPUTS, triangle.INPUTS, profile_estimates.INPUTS, tuple(signature),
                   tuple(n for n in units.MODEL_UNITS if n in _inputs.INPUTS)],
        "results": [loamcalc.Estimate._fields, tuple(n for n, *_ in _arrays.RESULTS),
                    tuple(n for n, *_ in raster.OUTPUTS)],
        "outcomes": [tuple(v.name for v in sorted(loamcalc.Verdict)), tuple(_estimator.outcome_names())],
    }


def test_the_c_plus_plus_declarations_agree_with_its_tables():
    inputs = fields("SoilSample")
    assert dict(inputs) == {n: units.MODEL_UNITS[n] for n, _ in inputs}
    assert outcome_enum() == list(_estimator.outcome_names())
    assert [code.value for code in sorted(loamcalc.Verdict)] == list(range(len(outcome_enum())))


@pytest.mark.parametrize("what", ["inputs", "results", "outcomes"])
def test_every_python_copy_of_the_names_is_the_library_s(what):
    expected = {"inputs": tuple(n for n, _ in fields("SoilSample")),
                "results": tuple(n for n, _ in fields("WaterLimits")) + ("verdict",),
                "outcomes": tuple(outcome_enum())}[what]
    for copy in python_names()[what]:
        assert tuple(copy) == expected


def test_the_results_units_and_long_names_are_one_table():
    cpp = dict(fields("WaterLimits"))
    assert {n: u for n, u, _ in _arrays.RESULTS if n in cpp} == cpp
    assert [(n, u, long) for n, _, u, long in raster.OUTPUTS] == list(_arrays.RESULTS)
    assert {n: u.replace("³", "3") for n, (_, u) in triangle.PROPERTIES.items()} == cpp


def test_the_r_package_names_the_inputs_results_and_outcomes_as_python_does(r_names):
    assert r_names["estimate arguments"] == r_names["inputs"] == list(_inputs.INPUTS)
    assert r_names["results"] == [n for n, *_ in _arrays.RESULTS]
    assert r_names["result units"] == [u for n, u, _ in _arrays.RESULTS if n != "verdict"]
    assert r_names["outcomes"] == [v.name for v in sorted(loamcalc.Verdict)]


def test_the_r_package_has_python_s_units_and_presets(r_names):
    r_units = {tuple(key.split(" ")[1:]): int(values[0]) for key, values in r_names.items()
               if key.startswith("unit ")}
    assert r_units == {(q, u): p for q, table in units.UNITS.items() for u, p in table.items()}
    r_presets = {}
    for key, values in r_names.items():
        if key.startswith("preset ") and not key.startswith("preset nodata "):
            _, preset, quantity = key.split(" ")
            r_presets.setdefault(preset, {})[quantity] = values[0]
    assert r_presets == units.PRESETS
    r_nodata = {key.split(" ")[2]: float(values[0]) for key, values in r_names.items()
                if key.startswith("preset nodata ") and values[0] != "none"}
    assert r_nodata == units.PRESET_NODATA
