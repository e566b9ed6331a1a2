"""loamcalc.profile's table: the national-database aliases and --columns,
the units, the order of the rows, silt and organic carbon from what is
given, the exact reading of values; every fault of a table or of a layer is
named and nothing is made; skip_rejected leaves profiles out and says so."""

import warnings
from decimal import Decimal
from fractions import Fraction

import numpy as np
import pandas as pd
import pytest

import loamcalc
import loamcalc.units
from loamcalc import _estimator, profile
from conftest import bits
from profile_tables import read_sol, several_table

ROW = {"profile": "A", "top": "0", "bottom": "10", "sand": "40", "clay": "20", "bd": "1.4", "cf": "0", "oc": "1"}


def table(*rows, **common):
    return pd.DataFrame([{**ROW, **common, **row} for row in rows], dtype=object)


def layers(text, pid):
    return read_sol(text)[pid]["tables"]["SLB"]


def test_national_database_names_make_the_same_files():
    plain = several_table()
    renamed = plain.rename(columns={"top": "hzdept_r", "bottom": "hzdepb_r", "sand": "sandtotal_r",
                                    "silt": "silttotal_r", "clay": "claytotal_r", "bd": "dbthirdbar_r",
                                    "cf": "fragvol_r"})
    assert profile.to_dssat(renamed) == profile.to_dssat(plain)
    assert profile.to_apsim(renamed, crops=["Wheat"]) == profile.to_apsim(plain, crops=["Wheat"])


def test_organic_matter_is_organic_carbon_times_1_724_exactly():
    # 2.5 / 1.724 = 1.4501160... has no end: written to the places that fit,
    # and given to the estimator as the float32 nearest the exact quotient.
    as_om = table({"om_r": "2.5", "oc": None}).drop(columns="oc")
    row, = layers(profile.to_dssat(as_om), "A")
    assert row["SLOC"] == Fraction("1.450")
    nearest = profile.nearest_float32(Fraction(25, 10) / Fraction("1.724"))
    r = loamcalc.estimate(40, 20, 1.4, 0, nearest)
    assert row["SDUL"] == round(Fraction(float(r.dul)), 3)
    as_oc = table({"oc": "1"})
    as_om = table({"om": "1.724", "oc": None}).drop(columns="oc")
    assert profile.to_dssat(as_om) == profile.to_dssat(as_oc)


@pytest.mark.parametrize("units, om_unit", [("percent", "%"), ("soilgrids", "dg/kg")])
def test_organic_matter_reaches_the_estimate_by_the_units_one_rule(units, om_unit):
    # Many organic matters: the organic carbon the estimator gets is, bit for
    # bit, loamcalc.units.organic_carbon of the same decimal.
    rng = np.random.default_rng(24)
    texts = [str(v) for v in (rng.integers(0, 10 ** 6, 400) / 10.0 ** rng.integers(0, 6, 400))]
    texts += ["0", "1.724", "17.24", "0.001", "3.448", "99.9999", "1e-7", "123456.789"]
    frame = pd.DataFrame([{**ROW, "top": str(i), "bottom": str(i + 1), "oc": None, "om": text}
                          for i, text in enumerate(texts)], dtype=object).drop(columns="oc")
    *_, oc = profile.model_inputs(profile.read_profiles(frame, units=units)[0].layers)
    expected = loamcalc.units.organic_carbon(np.array([float(t) for t in texts]), om_unit)
    assert oc.dtype == np.float32 and bits(oc).tolist() == bits(expected).tolist()
    given_oc = frame.rename(columns={"om": "oc"})
    with pytest.raises(profile.ProfileError, match="both organic carbon and organic matter are given"):
        profile.read_profiles(frame.assign(oc=given_oc["oc"]))


def test_the_functions_warn_where_the_command_does():
    grams = table({"sand": "400", "clay": "200", "oc": "25"}, {"top": "10", "bottom": "20", "sand": "350",
                                                             "clay": "300", "oc": "30"})
    with pytest.warns(loamcalc.PlausibilityWarning, match=r"^oc: median (2\d|30) %: g/kg given as %\?$"):
        profile.to_apsim(grams.assign(sand="40", clay="20"))


def test_columns_name_the_table_s_own_spellings():
    own = several_table().rename(columns={"profile": "cokey", "sand": "SAND_PCT", "bd": "Db"})
    mapping = {"profile": "cokey", "sand": "SAND_PCT", "bd": "Db"}
    assert profile.to_dssat(own, columns=mapping) == profile.to_dssat(several_table())
    # a mapping takes a column a name would otherwise come from
    swapped = several_table().rename(columns={"sand": "clay", "clay": "sand"})
    assert profile.to_dssat(swapped, columns={"sand": "clay", "clay": "sand"}) == profile.to_dssat(several_table())


@pytest.mark.parametrize("frame, columns, messages", [
    (table({}).assign(sandtotal_r="40"), None,
     ["both sand and sandtotal_r give sand: choose one with --columns sand=COLUMN"]),
    (table({}).assign(om="1"), None, ["both organic carbon and organic matter are given: leave one out"]),
    (table({}).drop(columns=["cf", "oc"]), None,
     ["the table has no column cf or fragvol_r",
      "the table has no column oc, om or om_r (organic carbon or organic matter)"]),
    (table({}), {"sandy": "sand"}, ["no column is called 'sandy' (columns: profile, top, bottom, sand, silt, clay, "
                                    "bd, cf, oc, om, ph, cec, nitrogen, horizon, site, country, lat, lon, name, "
                                    "salb, slu1, sldr, slro, slnf, slpf, scom, family, hydgrp, drainagecl)"]),
    (table({}), {"sand": "SAND"}, ["the column 'SAND' given for sand is not in the table"]),
], ids=["alias-and-name", "oc-and-om", "missing", "unknown-name", "unknown-column"])
def test_columns_that_cannot_be_told_apart_or_found(frame, columns, messages):
    with pytest.raises(profile.ProfileError) as error:
        profile.to_dssat(frame, columns=columns)
    assert error.value.messages == messages


def test_units_of_the_data_sources_are_converted_exactly():
    soilgrids = table({"sand": "333", "clay": "200", "bd": "123", "cf": "25", "oc": "125"})
    percent = table({"sand": "33.3", "clay": "20.0", "bd": "1.23", "cf": "2.5", "oc": "1.25"})
    assert profile.to_dssat(soilgrids, units="soilgrids") == profile.to_dssat(percent)
    assert profile.to_dssat(table({"sand": "0.4", "clay": "0.2"}), units={"sand": "fraction", "clay": "fraction"}) \
        == profile.to_dssat(table({}))
    with pytest.raises(profile.ProfileError, match="unknown unit 'furlong' for sand"):
        profile.to_dssat(table({}), units={"sand": "furlong"})


def test_the_model_units_of_depth_water_and_ksat():
    text = profile.to_dssat(table({"bottom": "12.5"}))
    soil = profile.to_apsim(table({"bottom": "12.5"}))["Children"][0]["Children"][0]["Children"][0]
    r = loamcalc.estimate(40, 20, 1.4, 0, 1)
    row, = layers(text, "A")
    assert row["SLB"] == Fraction("12.5") and soil["Thickness"] == [125.0]  # cm, mm
    assert row["SSKS"] == round(Fraction(float(r.ksat)) / 24, 2)  # cm/d to cm/h
    assert soil["KS"] == [310.63416] and str(np.float32(r.ksat)) == "31.063416"  # cm/d to mm/day


def test_layers_are_sorted_by_depth_and_profiles_keep_their_order():
    shuffled = several_table().sample(frac=1, random_state=7)
    text, in_order = profile.to_dssat(shuffled), profile.to_dssat(several_table())
    assert list(read_sol(text)) == list(dict.fromkeys(shuffled["profile"])) != list(read_sol(in_order))
    assert {p: layers(text, p) for p in read_sol(text)} == {p: layers(in_order, p) for p in read_sol(in_order)}


def test_silt_is_given_or_100_less_sand_and_clay_exactly():
    row, = layers(profile.to_dssat(table({"sand": "33.3", "clay": "20.05"})), "A")
    assert row["SLSI"] == Fraction("46.65")  # in binary 100 - 33.3 - 20.05 is 46.650000000000006
    given = table({"silt": "41"}, )
    row, = layers(profile.to_dssat(given), "A")
    assert row["SLSI"] == 41
    empty = table({"silt": None})
    row, = layers(profile.to_dssat(empty), "A")
    assert row["SLSI"] == 40


def test_values_are_read_to_the_nearest_float32_as_the_calculator_reads_them():
    # Just below the midpoint between 1.4f and the float32 above, which is
    # even: a double lands on the midpoint itself and then rounds to even,
    # the float32 above, not the nearest.
    text = "1.400000035762786865234374"
    lower, upper = np.float32(1.4), np.nextafter(np.float32(1.4), np.float32(2))
    assert Fraction(text) < (Fraction(float(lower)) + Fraction(float(upper))) / 2 == Fraction(float(text))
    assert np.float32(float(text)) == upper  # the double rounding this guards against
    assert profile.nearest_float32(Fraction(text)) == lower
    for value, expected in ((Fraction(1) + Fraction(1, 2 ** 24), np.float32(1)),  # a tie: to even
                            (Fraction(1) + Fraction(3, 2 ** 24), np.float32(1) + np.float32(2 ** -22)),
                            (Fraction(10) ** 39, np.float32(np.inf)), (None, np.float32(np.nan))):
        assert bits(profile.nearest_float32(value)) == bits(expected)
    (_, (result,), _), = profile.estimate_profiles(profile.read_profiles(table({"bd": text})))
    assert bits(result.dul) == bits(loamcalc.estimate(40, 20, lower, 0, 1).dul) != \
        bits(loamcalc.estimate(40, 20, upper, 0, 1).dul)


def test_the_table_s_reader_gives_the_calculator_s_float32_and_the_exact_decimal():
    # Midpoints and their neighbours in long texts, the edges of single
    # precision, far-out exponents: the float32 nearest the value read is the
    # calculator's, and the value is the decimal's own where it is in range.
    midpoint = Fraction(float(np.float32(1.4))) + Fraction(1, 2 ** 24) * Fraction(float(np.float32(1.4))) / 2
    texts = [format(midpoint.numerator * 10 ** 120 // midpoint.denominator, "d")[:k] + "e-" + str(k - 1)
             for k in (60, 110, 121)]
    texts += ["3.4028235677973366e38", "3.4028236e38", "-3.40282357e38", "1.401298464324817e-45", "7e-46",
              "7.1e-46", "1e-45", "1e-50", "-1e-50", "0.000", "+.5", "5.", "1E+3", "0" * 5000 + "1.25",
              "1" + "0" * 300 + "e-300", "0." + "0" * 300 + "15e299", "2e" + "0" * 5000 + "1"]
    for text in texts:
        value = profile.read_decimal(text)
        expected = _estimator.decimal_values([text])[0]
        if np.isinf(expected):
            assert value == float(expected), text
        else:
            assert bits(abs(profile.nearest_float32(value))) == bits(abs(expected)), text
            assert value == (Fraction(Decimal(text)) if expected != 0 else 0), text
    # Digits past what any rounding looks at leave their trace.
    assert Fraction("1." + "0" * 400) < profile.read_decimal("1." + "0" * 400 + "1") <= 1 + Fraction(1, 10 ** 200)
    for text in ("", "+", ".", "1.5+2", "1d2", "1e", "inf", "nan", "1_0", "\uff11", "1 2", "0x10", "1.2.3"):
        with pytest.raises(ValueError):
            profile.read_decimal(text)


def test_per_profile_fields_on_any_row():
    rows = table({"site": None}, {"top": "10", "bottom": "20", "site": "Westfield"}, {"top": "20", "bottom": "30"})
    assert read_sol(profile.to_dssat(rows))["A"]["site"]["site"] == "Westfield"


# What each outcome means, from the outcomes' table every door shows.
MEANING = dict(zip(_estimator.outcome_names(), _estimator.outcome_meanings()))
LAYER = "profile 'A', layer 0-10 cm: "
DSSAT_ONLY = "DSSAT"  # a fault of what only the DSSAT file cannot hold

FAULTS = [
    # rows (over ROW), messages[, DSSAT_ONLY]
    ([{}, {"top": "15", "bottom": "30"}], ["profile 'A': a gap between 10 and 15 cm"]),
    ([{}, {"top": "5", "bottom": "30"}], ["profile 'A': layers 0-10 and 5-30 cm overlap"]),
    ([{}, {}], ["profile 'A': layers 0-10 and 0-10 cm overlap"]),
    ([{"top": "5"}], ["profile 'A': the first layer starts at 5 cm, not at the surface (0)"]),
    ([{"bottom": "0"}], ["profile 'A', layer 0-0 cm: its bottom is not below its top"]),
    ([{"top": "10", "bottom": "5"}], ["profile 'A', layer 10-5 cm: its bottom is not below its top"]),
    ([{"bottom": None}], ["profile 'A', row 1: no bottom"]),
    ([{"sand": "forty"}], ["profile 'A', row 1: sand 'forty' is not a number"]),
    ([{"profile": None}], ["row 1: no profile"]),
    ([{}, {"top": "10", "bottom": "20", "site": "East"}, {"top": "20", "bottom": "30", "site": "West"}],
     ["profile 'A': two values of site, 'East' and 'West'"]),
    ([{"lat": "north"}], ["profile 'A': lat 'north' is not a number"]),
    ([{"clay": "0"}], [LAYER + MEANING["clay_zero"]]),
    ([{"sand": "0"}], [LAYER + MEANING["sand_zero"]]),
    ([{"sand": "60", "clay": "41"}], [LAYER + MEANING["sand_clay_over_100"]]),
    ([{"bd": "2.66"}], [LAYER + MEANING["bd_too_high"]]),
    ([{"cf": None, "oc": ""}], [LAYER + MEANING["missing_value"] + ": coarse fragments, organic carbon"]),
    ([{"om": "", "oc": None}], [LAYER + MEANING["missing_value"] + ": organic carbon"]),
    ([{"bd": "1e39"}], [LAYER + MEANING["out_of_range"] + ": bulk density"]),
    ([{"bd": np.inf, "cf": 1e300}], [LAYER + MEANING["out_of_range"] + ": bulk density, coarse fragments"]),
    ([{"oc": "inf"}], ["profile 'A', row 1: organic carbon 'inf' is not a number"]),
    ([{"sand": "7000", "clay": "-7000"}], [LAYER + MEANING["overflow"]]),
    ([{"sand": "30", "clay": "30", "bd": "2.64", "oc": "0"}],
     [LAYER + MEANING["dul_not_positive"] + "; at the bulk density 2.64 the drained upper limit is at most "
      "-0.006528305 (0.92 of the porosity less 0.01)"]),
    ([{"sand": "20", "clay": "40", "bd": "2.3", "oc": "0"}],
     [LAYER + MEANING["ll_above_dul"] + "; at the bulk density 2.3 the drained upper limit is at most 0.11150948 "
      "(0.92 of the porosity less 0.01)"]),
    ([{"lon": "-1e400"}], ["profile 'A': lon is beyond single precision"]),
    ([{"silt": "1e400"}], [LAYER + "silt is beyond single precision"]),
    ([{"clay": "-5"}], [LAYER + MEANING["not_a_soil"] + "; here clay -5 is below 0"]),
    ([{"sand": "60", "clay": "40.0000001"}], [LAYER + "silt -0.0000001 is below 0"]),
    ([{"oc": "-0.5"}], [LAYER + MEANING["not_a_soil"] + "; here organic carbon -0.5 is below 0"]),
    ([{"bd": "0", "cf": "100", "oc": "3"}],
     [LAYER + MEANING["not_a_soil"] + "; here bulk density 0 is not above 0 and coarse fragments of 100 % are "
      "100 % or more"]),
    ([{"om": "-1", "oc": None}], [LAYER + MEANING["not_a_soil"] + "; here organic carbon -0.580046 is below 0"]),
    ([{"profile": "ABCDEFGHIJK"}], ["profile ID 'ABCDEFGHIJK' is longer than 10 characters"], DSSAT_ONLY),
    ([{"site": "Westfield Farm"}], ["profile 'A': the site 'Westfield Farm' is longer than 11 characters"],
     DSSAT_ONLY),
    ([{"name": "x" * 51}], [f"profile 'A': the name '{'x' * 51}' is longer than 50 characters"], DSSAT_ONLY),
    ([{"country": "Österreich"}], ["profile 'A': the country 'Österreich' holds characters other than printable "
                                   "ASCII, which the DSSAT file's columns cannot hold"], DSSAT_ONLY),
    ([{"bottom": "123456"}], ["profile 'A': its depth 123456 cm does not fit the 5 characters of the header line"],
     DSSAT_ONLY),
    ([{"bottom": "10.125"}], ["profile 'A': its depth 10.125 cm does not fit the 5 characters of the header line"],
     DSSAT_ONLY),
    ([{"bottom": "10.1255"}, {"top": "10.1255", "bottom": "20"}],
     ["profile 'A', layer 0-10.1255 cm: its bottom does not fit the 6 characters of SLB"], DSSAT_ONLY),
    ([{"salb": "123456"}], ["profile 'A': salb 123456 does not fit the 5 characters DSSAT reads"], DSSAT_ONLY),
]


@pytest.mark.parametrize("fault", FAULTS, ids=[fault[1][0] for fault in FAULTS])
def test_each_fault_is_named_and_nothing_is_made(fault):
    rows, messages, *only = fault
    frame = table(*rows)
    if "om" in frame:
        frame = frame.drop(columns="oc")
    for make in (profile.to_dssat, profile.to_apsim)[:1 if only else 2]:
        with pytest.raises(profile.ProfileError) as error:
            make(frame)
        assert error.value.messages == messages


def test_the_apsim_file_holds_what_the_dssat_file_cannot():
    soil = profile.to_apsim(table({"profile": "ABCDEFGHIJKL", "country": "Österreich", "bottom": "10.125"}))
    soil = soil["Children"][0]["Children"][0]
    assert (soil["Name"], soil["Country"], soil["Children"][0]["Thickness"]) == ("ABCDEFGHIJKL", "Österreich",
                                                                              [101.25])


def test_every_fault_of_a_table_is_named_at_once():
    rows = table({}, {"top": "15", "bottom": "30"}, {"profile": "B", "clay": "0"},
                 {"profile": "B", "top": "10", "bottom": "20", "bd": "2.7"}, {"profile": "C"})
    assert profile.to_dssat(rows.iloc[4:]) == profile.to_dssat(table({"profile": "C"}))  # C alone is fine
    rows = table(*rows.to_dict("records")[:4], {"profile": "ABCDEFGHIJK", "sand": "x"},
                 {"profile": "D", "site": "Nowhere in particular"})
    with pytest.raises(profile.ProfileError) as error:
        profile.to_dssat(rows)
    assert error.value.messages == ["profile 'A': a gap between 10 and 15 cm",
                                    "profile 'B', layer 0-10 cm: clay is 0",
                                    "profile 'B', layer 10-20 cm: bulk density is above 2.65",
                                    "profile 'ABCDEFGHIJK', row 5: sand 'x' is not a number",
                                    "profile 'D': the site 'Nowhere in particular' is longer than 11 characters"]


def test_skip_rejected_leaves_out_the_profiles_and_says_which():
    rows = table({}, {"profile": "B", "clay": "0"}, {"profile": "C"}, {"profile": "C", "top": "10", "bottom": "20",
                                                                      "sand": "60", "clay": "45"})
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        text = profile.to_dssat(rows, skip_rejected=True)
        soils = profile.to_apsim(rows, skip_rejected=True)
    assert [str(w.message) for w in caught if w.category is profile.ProfileSkipped] == [
        "profile 'B' left out: layer 0-10 cm: clay is 0",
        "profile 'C' left out: layer 10-20 cm: sand + clay is above 100"] * 2
    assert text == profile.to_dssat(table({}))
    assert soils == profile.to_apsim(table({}))
    with pytest.raises(profile.ProfileError) as error:
        profile.to_dssat(rows.iloc[1:], skip_rejected=True)
    assert error.value.messages == ["profile 'B' left out: layer 0-10 cm: clay is 0",
                                    "profile 'C' left out: layer 10-20 cm: sand + clay is above 100",
                                    "every profile was left out: nothing to write"]
    # faults of the table are not skipped
    with pytest.raises(profile.ProfileError, match="a gap between 10 and 15 cm"):
        profile.to_dssat(table({}, {"top": "15", "bottom": "30"}), skip_rejected=True)


def test_crop_names():
    soils = profile.to_apsim(table({}), crops=["Wheat", "MaizeSoil"])
    assert [c["Name"] for c in soils["Children"][0]["Children"][0]["Children"][0]["Children"]] == [
        "WheatSoil", "MaizeSoil"]
    with pytest.raises(profile.ProfileError) as error:
        profile.to_apsim(table({}), crops=["Wheat", "WheatSoil", "", "Red clover"])
    assert error.value.messages == ["the crop 'WheatSoil' is named twice",
                                    "the crop '': a crop's name is letters, digits and _",
                                    "the crop 'Red clover': a crop's name is letters, digits and _"]


def test_a_table_of_numbers_and_an_empty_table():
    numbers = pd.DataFrame([{"profile": 7, "top": 0, "bottom": 10, "sand": 40.0, "clay": 20, "bd": 1.4, "cf": 0,
                             "oc": 1.0}])
    assert profile.to_dssat(numbers) == profile.to_dssat(table({"profile": "7"}))
    with pytest.raises(profile.ProfileError, match="the table has no layers"):
        profile.to_dssat(table({}).iloc[:0])
