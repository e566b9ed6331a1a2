"""What python3 -m loamcalc.raster says of the maps as a whole: no data as
the data's conventions mark it (SoilGrids' -32768 with or without a nodata
tag, --nodata), a warning for an undeclared extreme value and for a likely
unit mistake, --strict making a warning a failure, and the closing line
counting each outcome."""

import os

import numpy as np
import pytest

import loamcalc
from loamcalc import raster
from conftest import bits
from rasters import (INPUTS, LAEA, SOILGRIDS, SOILGRIDS_UNITS, command, expected, input_args, listing,
                     read_results, soilgrids_arrays, soilgrids_maps, write_tif, written_summary)

# The closing line of the maps of soilgrids_arrays read with -32768 as no data.
SUMMARY = ("loamcalc.raster: 318000 samples: 311312 accepted, 40 clay_zero, 40 sand_zero, 40 sand_clay_over_100, "
           "40 bd_too_high, 6400 missing_value, 40 dul_not_positive, 88 ll_above_dul\n")
PER_INPUT_UNITS = [a for q in INPUTS for a in (f"--{q}-units", SOILGRIDS_UNITS[q])]


@pytest.fixture(scope="module")
def tagged(tmp_path_factory):
    """SoilGrids-like maps that declare -32768 as their nodata value."""
    return soilgrids_maps(tmp_path_factory.mktemp("tagged"))


@pytest.fixture(scope="module")
def untagged(tmp_path_factory):
    """The same int16 maps without a nodata tag, named as SoilGrids names
    them (as `gdal_translate -a_nodata none` leaves them)."""
    root = tmp_path_factory.mktemp("untagged")
    return {q: write_tif(root / f"{SOILGRIDS[q]}_0-5cm_mean.tif", a, **LAEA)
            for q, a in soilgrids_arrays().items()}


def assert_as_tagged(out, tagged, suffix=""):
    """The results equal, bit for bit, those of the maps that declare -32768."""
    reference = expected(tagged, SOILGRIDS_UNITS)
    results = read_results(out, suffix)
    for name in ("dul", "ll", "pesw", "ksat"):
        np.testing.assert_array_equal(bits(results[name][0]), bits(getattr(reference, name)), err_msg=name)
    np.testing.assert_array_equal(results["verdict"][0], reference.verdict.astype(np.uint8))


@pytest.mark.parametrize("how", [["--units", "soilgrids"], ["--soilgrids", None, "--depth", "0-5cm"],
                                 ["--units", "SoilGrids"]], ids=["units", "soilgrids", "any case"])
def test_with_soilgrids_units_minus_32768_is_no_data_without_a_nodata_tag(untagged, tagged, tmp_path, how):
    if how[0] == "--soilgrids":
        args = ["--soilgrids", os.path.dirname(untagged["sand"]), *how[2:]]
    else:
        args = [*input_args(untagged), *how]
    done = command(*args, "--output-dir", tmp_path)
    assert (done.returncode, done.stderr) == (0, SUMMARY)
    assert_as_tagged(tmp_path, tagged, "_0-5cm_mean" if how[0] == "--soilgrids" else "")


def undeclared(path, quantity):
    return (f"loamcalc.raster: warning: {path} ({quantity}): declares no nodata value, yet 3200 cells hold -32768, "
            f"the extreme value of its int16 cells: no data? (--{quantity}-nodata -32768 or --nodata -32768 makes "
            "them missing)\n")


def test_an_undeclared_extreme_value_is_named_and_nodata_declares_it(untagged, tagged, tmp_path):
    # Each unit given on its own: no preset, no convention of SoilGrids.
    done = command(*input_args(untagged), *PER_INPUT_UNITS, "--output-dir", tmp_path / "plain")
    verdict = read_results(tmp_path / "plain")["verdict"][0]
    assert done.returncode == 0
    assert done.stderr == "".join(undeclared(untagged[q], q) for q in INPUTS) + written_summary(tmp_path / "plain")
    assert (verdict[20:24, 100:300] == loamcalc.Verdict.not_a_soil).all()  # sand -3276.8 %

    done = command(*input_args(untagged), *PER_INPUT_UNITS, "--nodata", "-32768", "--output-dir", tmp_path / "all")
    assert (done.returncode, done.stderr) == (0, SUMMARY)
    assert_as_tagged(tmp_path / "all", tagged)

    # Declared for one input, the others still warn; -32768 in the sand is no data now.
    done = command(*input_args(untagged), *PER_INPUT_UNITS, "--sand-nodata", "-32768", "--quiet", "--output-dir",
                   tmp_path / "sand")
    assert done.returncode == 0
    assert done.stderr == "".join(undeclared(untagged[q], q) for q in INPUTS[1:])
    assert (read_results(tmp_path / "sand")["verdict"][0][20:24, 100:300] == loamcalc.Verdict.missing_value).all()


def test_the_maps_as_a_dataset_follow_the_same_conventions(untagged, tagged):
    reference = raster.open_soil_maps(tagged, "soilgrids").sand.values
    assert np.isnan(reference[20:24, 100:300]).all()
    for ds in (raster.open_soil_maps(untagged, "soilgrids", chunks=256),
               raster.open_soil_maps(untagged, "SoilGrids", chunks=256),
               raster.open_soil_maps(untagged, SOILGRIDS_UNITS, chunks=256, preset="SOILGRIDS"),
               raster.open_soil_maps(untagged, "soilgrids", chunks=256, preset="SoilGrids"),
               raster.open_soil_maps(untagged, SOILGRIDS_UNITS, chunks=256, nodata=-32768)):
        np.testing.assert_array_equal(bits(ds.sand.values), bits(reference))


def test_a_preset_beside_units_of_another_preset_is_refused(untagged, tmp_path):
    # Else one of the two would be dropped unsaid: the percent units with SoilGrids' no data, or the reverse.
    for call in (lambda: raster.open_soil_maps(untagged, "percent", preset="SoilGrids"),
                 lambda: raster.estimate_maps(untagged, tmp_path / "out", "percent", preset="SoilGrids")):
        with pytest.raises(raster.RasterError) as refused:
            call()
        assert str(refused.value) == ("units='percent' and preset='SoilGrids' name two presets: give one "
                                      "(preset= goes with a unit per input)")
    assert list(tmp_path.iterdir()) == []


OC_GIVEN_AS_PERCENT = [
    "ll_above_dul for 256461 of the 311600 samples with values: the lower limit is above the drained upper limit: "
    "no water is extractable",
    "oc: median 200 %: dg/kg given as %?"]
# Maps in SoilGrids units given in others: the arguments, and the warnings.
UNIT_MISTAKES = [
    ("percent on g/kg", ["--units", "percent"], [
        "sand_clay_over_100 for 311365 of the 311600 samples with values: sand + clay is above 100",
        "sand: median 480 %: g/kg given as %?",
        "clay: median 250 %: g/kg given as %?",
        "bd: median 130 Mg/m3: cg/cm3 given as g/cm3?",
        "oc: median 200 %: dg/kg given as %?"]),
    ("bd g/cm3 where cg/cm3", ["--units", "soilgrids", "--bd-units", "g/cm3"], [
        "bd_too_high for 311480 of the 311600 samples with values: bulk density is above 2.65",
        "bd: median 130 Mg/m3: cg/cm3 given as g/cm3?"]),
    ("oc % where dg/kg", ["--units", "soilgrids", "--oc-units", "%"], OC_GIVEN_AS_PERCENT),
]


@pytest.mark.parametrize("args, findings", [c[1:] for c in UNIT_MISTAKES], ids=[c[0] for c in UNIT_MISTAKES])
def test_a_likely_unit_mistake_is_a_warning_and_with_strict_a_failure(tagged, tmp_path, args, findings):
    warnings = "".join(f"loamcalc.raster: warning: {line}\n" for line in findings)
    done = command(*input_args(tagged), *args, "--output-dir", tmp_path / "out")
    assert done.returncode == 0
    assert done.stderr == warnings + written_summary(tmp_path / "out")
    done = command(*input_args(tagged), *args, "--quiet", "--output-dir", tmp_path / "quiet")
    assert (done.returncode, done.stderr) == (0, warnings)  # the warnings are not left out

    strict = tmp_path / "strict"
    strict.mkdir()
    (strict / "dul.tif").write_text("an earlier result\n")
    done = command(*input_args(tagged), *args, "--strict", "--overwrite", "--output-dir", strict)
    count = len(findings)
    assert (done.returncode, done.stdout) == (1, "")
    assert done.stderr == warnings + (f"loamcalc.raster: --strict: {count} warning{'s' if count > 1 else ''}; "
                                      "nothing was written\n")
    assert listing(strict) == ["dul.tif"] and (strict / "dul.tif").read_text() == "an earlier result\n"
    done = command(*input_args(tagged), *args, "--strict", "--output-dir", tmp_path / "new")
    assert done.returncode == 1 and not (tmp_path / "new").exists()


def test_strict_and_quiet_on_plausible_maps(tagged, tmp_path):
    done = command(*input_args(tagged), "--units", "soilgrids", "--strict", "--output-dir", tmp_path / "a")
    assert (done.returncode, done.stderr) == (0, SUMMARY)
    done = command(*input_args(tagged), "--units", "soilgrids", "--strict", "--quiet", "--output-dir",
                   tmp_path / "b")
    assert (done.returncode, done.stdout, done.stderr) == (0, "", "")
    assert listing(tmp_path / "b") == sorted(f"{n}.tif" for n in ("dul", "ll", "pesw", "ksat", "verdict"))


def test_estimate_maps_gives_the_counts_and_warns_in_python(tagged, tmp_path):
    with pytest.warns(loamcalc.PlausibilityWarning, match=r"^oc: median 200 %: dg/kg given as %\?$"):
        summary = raster.estimate_maps(tagged, str(tmp_path / "a"), dict(SOILGRIDS_UNITS, oc="%"))
    verdict = read_results(tmp_path / "a")["verdict"][0]
    assert summary.counts == np.bincount(verdict.reshape(-1), minlength=11).tolist()
    assert summary.warnings == OC_GIVEN_AS_PERCENT
    with pytest.raises(raster.RasterError, match="^--strict: 2 warnings; nothing was written$"):
        raster.estimate_maps(tagged, str(tmp_path / "b"), dict(SOILGRIDS_UNITS, oc="%"), strict=True,
                             warn=lambda line: None)
    assert not (tmp_path / "b").exists()
    # A preset's name for the units; its conventions come with it.
    assert raster.estimate_maps(tagged, str(tmp_path / "c"), "soilgrids").warnings == []
