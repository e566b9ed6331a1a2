"""loamcalc.profile's soils as the crop models run them: every APSIM soil
whole and passing the model's checks at the start of a simulation (its
layer rules, its required nodes, the crops' <crop>Soil nodes), DSSAT's
limit of 20 layers, the table's own columns at their fields, SSAT with
coarse fragments, SLRO and SLDR from the classes' tables, no file replaced
or added to by surprise, and every value held at a bound named."""

import subprocess
import sys
import warnings
from decimal import ROUND_HALF_EVEN, Decimal
from fractions import Fraction
from pathlib import Path

import pandas as pd
import pytest

from loamcalc import profile
from profile_tables import expected_layers, floor_places, half_even, read_sol

ROW = {"profile": "A", "top": "0", "bottom": "10", "sand": "40", "clay": "20", "bd": "1.4", "cf": "0", "oc": "1"}


def table(*rows, **common):
    return pd.DataFrame([{**ROW, **common, **row} for row in rows], dtype=object)


def layered(pid, n, thickness=10, **values):
    """A profile of n layers of one soil."""
    return [{"profile": pid, "top": str(i * thickness), "bottom": str((i + 1) * thickness), **values}
            for i in range(n)]


def run(*args, cwd):
    return subprocess.run([sys.executable, "-m", "loamcalc.profile", *map(str, args)], cwd=cwd,
                          capture_output=True, text=True, timeout=120)


# --- APSIM: the model's checks at the start of a simulation ---------------------


def r3(value):
    """A value rounded to 3 decimals, as the model compares them."""
    return Decimal(repr(float(value))).quantize(Decimal("0.001"), rounding=ROUND_HALF_EVEN)


def children(node, type_name):
    return [c for c in node["Children"] if c["$type"] == f"{type_name}, Models"]


def start_of_simulation_faults(soil):
    """What the model's soil check and its initial water's bounds find in a
    soil when a simulation starts (restated from their rules): the nodes it
    looks up, then per layer the physical limits, the crops' LL, KL and XF,
    the carbon, the initial water, the pH, the solutes and SWCON."""
    faults = []
    required = {"Models.Soils.Physical": 1, "Models.WaterModel.WaterBalance": 1, "Models.Soils.Organic": 1,
                "Models.Soils.Chemical": 1, "Models.Soils.Water": 1, "Models.Soils.CERESSoilTemperature": 1,
                "Models.Soils.Nutrients.Nutrient": 1}
    for type_name, count in required.items():
        if len(children(soil, type_name)) != count:
            faults.append(f"{count} {type_name} wanted")
    solutes = {c["Name"]: c for c in children(soil, "Models.Soils.Solute")}
    if sorted(solutes) != ["NH4", "NO3", "Urea"]:
        faults.append(f"solutes {sorted(solutes)}")
    if faults:
        return faults
    physical, = children(soil, "Models.Soils.Physical")
    balance, = children(soil, "Models.WaterModel.WaterBalance")
    organic, = children(soil, "Models.Soils.Organic")
    chemical, = children(soil, "Models.Soils.Chemical")
    water, = children(soil, "Models.Soils.Water")
    n = len(physical["Thickness"])
    for node in (balance, organic, chemical, water, *solutes.values()):
        if node["Thickness"] != physical["Thickness"]:
            faults.append(f"{node['Name']}: another layering")
    for key in ("ParticleSizeSand", "ParticleSizeSilt", "ParticleSizeClay", "Rocks", "Texture", "BD", "AirDry",
                "LL15", "DUL", "SAT", "KS"):
        if len(physical[key]) != n:
            faults.append(f"Physical {key}: {len(physical[key])} values")
    arrays = [(organic, "Carbon"), (organic, "SoilCNRatio"), (organic, "FBiom"), (organic, "FInert"),
              (organic, "FOM"), (chemical, "PH"), (water, "InitialValues"), (balance, "SWCON")]
    arrays += [(s, "InitialValues") for s in solutes.values()]
    for node, key in arrays:
        if len(node[key]) != n or any(v is None for v in node[key]):
            faults.append(f"{node['Name']} {key}: not one value a layer")
    if faults:
        return faults
    crops = children(physical, "Models.Soils.SoilCrop")
    if any(not c["Name"].endswith("Soil") for c in crops):
        faults.append("a SoilCrop not named <crop>Soil")
    for crop in crops:
        for i in range(n):
            for key in ("KL", "XF"):
                if not 0 <= r3(crop[key][i]) <= 1:
                    faults.append(f"{crop['Name']} {key} layer {i + 1}")
            if r3(crop["LL"][i]) < r3(physical["AirDry"][i]) or r3(crop["LL"][i]) > r3(physical["DUL"][i]):
                faults.append(f"{crop['Name']} LL layer {i + 1}")
        if sum(crop["XF"]) <= 0:
            faults.append(f"{crop['Name']} sum(XF)")
    for i in range(n):
        air, ll, dul, sat, bd = (physical[k][i] for k in ("AirDry", "LL15", "DUL", "SAT", "BD"))
        max_sw = r3(1 - Decimal(repr(bd)) / Decimal("2.65"))
        rules = [r3(air) >= 0, r3(ll) >= r3(air), r3(dul) >= r3(ll), r3(sat) >= r3(dul), r3(sat) <= max_sw,
                 r3(bd) <= Decimal("2.65"), r3(bd) >= Decimal("0.1"),
                 air <= water["InitialValues"][i] <= sat,  # the Water node's own bounds, unrounded
                 Decimal("3.5") <= r3(chemical["PH"][i]) <= 11, 0 <= r3(balance["SWCON"][i]) <= 1]
        faults += [f"layer {i + 1}: rule {k}" for k, ok in enumerate(rules) if not ok]
    for name in ("NO3", "NH4"):
        if not any(v is not None for v in solutes[name]["InitialValues"]):
            faults.append(f"no starting {name}")
    if not 1 <= balance["CN2Bare"] <= 100 or not 0 <= balance["Salb"] <= 1:
        faults.append("CN2Bare or Salb out of bounds")
    return faults


SANDY = layered("SANDY", 4, 25, sand="88", clay="4", bd="1.6", cf="0", oc="0.3")
CLAYEY = layered("CLAYEY", 4, 25, sand="10", clay="55", bd="1.3", cf="0", oc="1.5", ph="7.8", hydgrp="D",
                 drainagecl="Poorly drained")
DENSE = layered("DENSE", 3, 20, sand="20", clay="45", bd="1.8", cf="10", oc="1", ph="6.1", hydgrp="C")
HIGH_OC = layered("HIGHOC", 3, 15, sand="40", clay="20", bd="0.6", cf="0", oc="9.5", ph="5.2", hydgrp="A")
STONY = layered("STONY", 2, 30, sand="60", clay="10", bd="1.6", cf="75", oc="0.5", hydgrp="B/D",
                drainagecl="well drained")
DEEP = layered("DEEP", 25, 8, sand="35", clay="25", bd="1.45", cf="5", oc="0.6")
TABLES = {"sandy": SANDY, "clayey": CLAYEY, "dense": DENSE, "high-oc": HIGH_OC, "stony": STONY, "deep": DEEP,
          "several": SANDY + CLAYEY + DENSE + HIGH_OC + STONY}


def soils_of(rows, **options):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", profile.ProfileClamped)
        root = profile.to_apsim(pd.DataFrame(rows, dtype=object), **options)
    return root["Children"][0]["Children"]


@pytest.mark.parametrize("name", TABLES)
def test_every_apsim_soil_passes_the_model_s_start_of_simulation_checks(name):
    for options in ({}, {"crops": ["Wheat", "Maize"]}, {"crops": ["Wheat"], "initial_water": "0"},
                    {"initial_water": Fraction(1, 3)}):
        for soil in soils_of(TABLES[name], **options):
            assert start_of_simulation_faults(soil) == [], (soil["Name"], options)


def test_the_check_catches_what_the_model_rejects():
    soil, = soils_of(SANDY, crops=["Wheat"])
    for break_it, fault in [
        (lambda s: s["Children"].pop(1), "1 Models.WaterModel.WaterBalance wanted"),
        (lambda s: s["Children"].pop(-1), "solutes ['NH4', 'NO3']"),
        (lambda s: s["Children"][0].__setitem__("SAT", [0.05] * 4), "layer 1: rule 3"),
        (lambda s: children(s, "Models.Soils.Water")[0].__setitem__("InitialValues", [0.6] * 4), "layer 1: rule 7"),
        (lambda s: children(s, "Models.Soils.Chemical")[0].__setitem__("PH", [3.0] * 4), "layer 1: rule 8"),
        (lambda s: children(s["Children"][0], "Models.Soils.SoilCrop")[0].__setitem__("KL", [2.0] * 4),
         "WheatSoil KL layer 1"),
    ]:
        broken = __import__("copy").deepcopy(soil)
        break_it(broken)
        assert fault in start_of_simulation_faults(broken)


def test_the_apsim_nodes_hold_the_table_s_values_and_the_documented_defaults():
    soils = {s["Name"]: s for s in soils_of(SANDY + CLAYEY + STONY, crops=["Wheat"])}
    expected = expected_layers(pd.DataFrame(SANDY + CLAYEY + STONY, dtype=str))
    for pid, soil in soils.items():
        physical, balance, organic, chemical, water, temperature, nutrient, *solutes = soil["Children"]
        assert [c["$type"] for c in soil["Children"]] == [
            "Models.Soils.Physical, Models", "Models.WaterModel.WaterBalance, Models", "Models.Soils.Organic, Models",
            "Models.Soils.Chemical, Models", "Models.Soils.Water, Models",
            "Models.Soils.CERESSoilTemperature, Models", "Models.Soils.Nutrients.Nutrient, Models",
            *["Models.Soils.Solute, Models"] * 3]
        assert (balance["Name"], balance["ResourceName"], nutrient["ResourceName"]) == (
            "SoilWater", "WaterBalance", "Nutrient")
        assert [s["Name"] for s in solutes] == ["NO3", "NH4", "Urea"]
        assert [s["InitialValues"][0] for s in solutes] == [1.0, 0.1, 0.0]
        assert all(s["InitialValuesUnits"] == 0 for s in solutes)  # ppm
        layers = expected[pid]
        assert organic["Carbon"] == [float(e.value["oc"]) for e in layers] and organic["CarbonUnits"] == 0
        assert water["InitialValues"] == physical["DUL"] and water["RelativeTo"] == "LL15"
        assert (balance["Salb"], balance["SummerU"], balance["WinterU"]) == (0.13, 6.0, 6.0)
    sandy, clayey, stony = soils["SANDY"], soils["CLAYEY"], soils["STONY"]
    # the curve number by hydrologic group (TR-55, bare soil; a dual group is its drained first letter),
    # the drainage rate by drainage class, else the defaults
    assert [s["Children"][1]["CN2Bare"] for s in (sandy, clayey, stony)] == [75.0, 94.0, 86.0]
    assert [s["Children"][1]["SWCON"] for s in (sandy, clayey, stony)] == [[0.5] * 4, [0.05] * 4, [0.6] * 2]
    assert sandy["Children"][3]["PH"] == [7.0] * 4 and "no pH in the table: PH 7" in sandy["Comments"]
    assert clayey["Children"][3]["PH"] == [7.8] * 4 and "Comments" not in clayey
    assert stony["Comments"] == "no pH in the table: PH 7 in every layer"
    initial, = soils_of(CLAYEY[:1], initial_water="0.5")[0:1]
    physical, water = initial["Children"][0], initial["Children"][4]
    ll, dul = Fraction(str(physical["LL15"][0])), Fraction(str(physical["DUL"][0]))
    assert water["InitialValues"] == [float(half_even((ll + dul) / 2, 3))]


def test_apsim_refuses_what_its_checks_would_and_the_initial_water_is_a_fraction():
    with pytest.raises(profile.ProfileError) as error:
        profile.to_apsim(table({"ph": "3.2"}, {"top": "10", "bottom": "20", "ph": "11.5"}))
    assert error.value.messages == ["profile 'A', layer 0-10 cm: pH 3.2 is outside the 3.5 to 11 APSIM takes",
                                    "profile 'A', layer 10-20 cm: pH 11.5 is outside the 3.5 to 11 APSIM takes"]
    with pytest.raises(profile.ProfileError, match="the drainage rate 1.5 \\(SWCON\\) is not between 0 and 1"):
        profile.to_apsim(table({"sldr": "1.5"}))
    for bad in ("1.5", "-0.1", "half"):
        with pytest.raises(profile.ProfileError, match="initial water"):
            profile.to_apsim(table({}), initial_water=bad)


# --- DSSAT: its limits and the table's own columns ------------------------------


def test_more_than_20_layers_is_refused_naming_the_profile():
    ok = profile.to_dssat(pd.DataFrame(layered("P20", 20, sand="35", clay="25", bd="1.45", cf="0", oc="0.6"),
                                       dtype=str))
    assert len(read_sol(ok)["P20"]["tables"]["SLB"]) == 20
    with pytest.raises(profile.ProfileError) as error:
        profile.to_dssat(pd.DataFrame(DEEP, dtype=str))
    assert error.value.messages == ["profile 'DEEP': 25 layers, more than the 20 DSSAT's reader takes "
                                    "(--merge-layers joins the thinnest neighbours)"]


def test_merge_layers_joins_the_thinnest_neighbours_exactly():
    import loamcalc

    rows = layered("M", 19, sand="35", clay="25", bd="1.45", cf="0", oc="0.6")
    rows += [{"profile": "M", "top": "190", "bottom": "191", "sand": "30", "clay": "20", "bd": "1.2", "cf": "0",
              "oc": "1"},
             {"profile": "M", "top": "191", "bottom": "192", "sand": "40", "clay": "20", "bd": "1.6", "cf": "10",
              "oc": "0.5"}]
    with pytest.warns(profile.ProfileClamped) as caught:
        text = profile.to_dssat(pd.DataFrame(rows, dtype=str), merge_layers=True)
    assert [str(w.message) for w in caught] == ["profile 'M': layers 190-191 and 191-192 cm joined (--merge-layers)"]
    layers = read_sol(text)["M"]["tables"]["SLB"]
    assert [row["SLB"] for row in layers] == [10 * (i + 1) for i in range(19)] + [192]
    joined = layers[-1]
    # by mass (1 cm at 1.2 and at 1.6): sand 100 / 2.8, silt 124 / 2.8, cf 16 / 2.8, oc 2 / 2.8; bd by thickness
    sand, oc, cf = Fraction(100, 28) * 10, Fraction(2, 28) * 10, Fraction(16, 28) * 10
    assert (joined["SBDM"], joined["SLSI"], joined["SLCF"], joined["SLOC"]) == (
        Fraction("1.40"), Fraction("44.29"), Fraction("5.714"), Fraction("0.714"))
    r = loamcalc.estimate(profile.nearest_float32(sand), 20, 1.4, profile.nearest_float32(cf),
                          profile.nearest_float32(oc))
    assert joined["SDUL"] == half_even(float(r.dul), 3) and joined["SLLL"] == half_even(float(r.ll), 3)
    assert profile.to_dssat(pd.DataFrame(rows[:20], dtype=str), merge_layers=True) == \
        profile.to_dssat(pd.DataFrame(rows[:20], dtype=str))  # 20 layers are left as they are


def test_the_table_s_own_columns_reach_their_dssat_fields():
    rows = table({"ph1to1h2o_r": "6.5", "cec7_r": "12.25", "nitrogen": "0.12", "hzname": "Ap", "scom": "BN",
                  "taxclname": "Fine, mixed, thermic Typic Paleudults"},
                 {"top": "10", "bottom": "30", "ph1to1h2o_r": "7", "cec7_r": "30.5", "nitrogen": "0.045",
                  "hzname": "Bt1"})
    text = profile.to_dssat(rows)
    read = read_sol(text)["A"]
    first, second = read["tables"]["SLB"]
    assert (first["SLHW"], first["SCEC"], first["SLNI"], first["SLMH"]) == (Fraction("6.5"), Fraction("12.25"),
                                                                           Fraction("0.12"), "Ap")
    assert (second["SLHW"], second["SCEC"], second["SLNI"], second["SLMH"]) == (7, Fraction("30.5"),
                                                                              Fraction("0.045"), "Bt1")
    assert first["SLHB"] == first["SADC"] == -99
    assert read["tables"]["SCOM"][0]["SCOM"] == "BN"
    assert read["site"]["family"] == "Fine, mixed, thermic Typic Paleudults"
    assert "  0.12   6.5   -99 12.25   -99" in text.splitlines()[8]  # all the places that fit
    assert profile.to_dssat(rows.rename(columns={"ph1to1h2o_r": "ph", "cec7_r": "cec", "hzname": "horizon",
                                                 "taxclname": "family"})) == text


@pytest.mark.parametrize("row, message", [
    ({"ph": "65"}, "profile 'A', row 1: pH 65 is not a pH (0 to 14)"),
    ({"cec": "-1"}, "profile 'A', row 1: CEC -1 is not a CEC (0 or more)"),
    ({"hydgrp": "E"}, "profile 'A': hydgrp 'E' is not a hydrologic group (A, B, C, D, A/D, B/D, C/D)"),
    ({"drainagecl": "soggy"}, "profile 'A': drainagecl 'soggy' is not a drainage class (excessively drained, "
                              "somewhat excessively drained, well drained, moderately well drained, somewhat "
                              "poorly drained, poorly drained, very poorly drained)"),
    ({"hzname": "A p"}, "profile 'A': the horizon name of layer 0-10 cm 'A p' holds a space, where DSSAT's reader "
                        "ends it"),
    ({"scom": "DARK BROWN"}, "profile 'A': the scom 'DARK BROWN' is longer than 5 characters"),
])
def test_a_class_or_a_passed_value_no_soil_or_file_has_is_named(row, message):
    with pytest.raises(profile.ProfileError) as error:
        profile.to_dssat(table(row))
    assert error.value.messages == [message]


def test_a_column_the_command_does_not_know_is_named_once():
    rows = table({"colour_munsell": "10YR 3/2", "notes": "wet"})
    with pytest.warns(profile.ProfileColumnsUnused) as caught:
        text = profile.to_dssat(rows)
    assert [str(w.message) for w in caught] == [
        "the table's columns 'colour_munsell', 'notes' are not used (no name of the command takes them)"]
    assert text == profile.to_dssat(table({}))


def test_the_command_names_the_columns_it_does_not_use_in_one_line(tmp_path):
    table({"munsell": "10YR 3/2", "notes": "wet"}).to_csv(tmp_path / "soils.csv", index=False)
    result = run("soils.csv", "--format", "apsim", "--output", "soils.apsimx", "--quiet", cwd=tmp_path)
    assert (result.returncode, result.stderr) == (
        0, "loamcalc.profile: warning: the table's columns 'munsell', 'notes' are not used (no name of the command "
           "takes them)\n")


def test_ssat_is_the_whole_soil_s_porosity_never_below_sdul():
    rows = table({"cf": "0"}, {"top": "10", "bottom": "20", "cf": "30"}, {"top": "20", "bottom": "30", "cf": "75",
                                                                         "sand": "60", "clay": "10", "bd": "1.6"})
    read = read_sol(profile.to_dssat(rows))["A"]
    plain, stony, stoniest = read["tables"]["SLB"]
    r = Fraction("1.4") / Fraction("2.65")
    assert plain["SSAT"] == floor_places(1 - r, 3)
    assert stony["SSAT"] == floor_places((1 - r) * 70 / (70 + r * 30), 3) < plain["SSAT"]
    # at 75 % the whole soil's porosity, 0.140, not the fine earth's 0.396, and above SDUL
    assert stoniest["SSAT"] == Fraction("0.140") > stoniest["SDUL"]
    held = read_sol(profile.to_dssat(table({"cf": "90", "sand": "20", "clay": "45", "bd": "1.2", "oc": "8"})))["A"]
    row, = held["tables"]["SLB"]
    assert row["SSAT"] == row["SDUL"] and held["notes"] == [
        "layer 0-10 cm: SAT held at DUL: the porosity less the coarse fragments lies below it"]


@pytest.mark.parametrize("classes, slro, sldr", [
    ({}, 75, Fraction("0.5")),
    ({"hydgrp": "A"}, 77, Fraction("0.5")), ({"hydgrp": "b"}, 86, Fraction("0.5")),
    ({"hydgrp": "C"}, 91, Fraction("0.5")), ({"hydgrp": "D"}, 94, Fraction("0.5")),
    ({"hydgrp": "A/D"}, 77, Fraction("0.5")),
    ({"drainagecl": "Excessively drained"}, 75, Fraction("0.85")),
    ({"drainagecl": "somewhat excessively drained"}, 75, Fraction("0.75")),
    ({"drainagecl": "Well drained"}, 75, Fraction("0.6")),
    ({"drainagecl": "Moderately well drained"}, 75, Fraction("0.4")),
    ({"drainagecl": "Somewhat poorly drained"}, 75, Fraction("0.25")),
    ({"drainagecl": "Poorly drained"}, 75, Fraction("0.05")),
    ({"drainagecl": "Very poorly  drained"}, 75, Fraction("0.01")),
    ({"hydgrp": "D", "drainagecl": "Poorly drained", "slro": "80", "sldr": "0.2"}, 80, Fraction("0.2")),
], ids=lambda v: str(v))
def test_slro_and_sldr_from_the_classes_tables(classes, slro, sldr):
    surface, = read_sol(profile.to_dssat(table(classes)))["A"]["tables"]["SCOM"]
    assert (surface["SLRO"], surface["SLDR"]) == (slro, sldr)


def test_a_clamped_layer_is_named_on_stderr_and_in_the_dssat_file(tmp_path):
    rows = table({"sand": "20", "clay": "45", "bd": "1.80"}, {"top": "10", "bottom": "20", "sand": "50",
                                                              "clay": "10", "bd": "0.3", "oc": "0"})
    rows.to_csv(tmp_path / "soils.csv", index=False)
    result = run("soils.csv", "--format", "dssat", "--output", "SOIL.SOL", "--quiet", cwd=tmp_path)
    assert (result.returncode, result.stderr.splitlines()) == (0, [
        "loamcalc.profile: soils.csv: profile 'A', layer 0-10 cm: DUL held at its ceiling 0.28509438, 0.92 of the "
        "porosity less 0.01 (bulk density 1.8)",
        "loamcalc.profile: soils.csv: profile 'A', layer 10-20 cm: LL held at its floor 0.01"])
    text = (tmp_path / "SOIL.SOL").read_text()
    assert text.endswith("\n! layer 0-10 cm: DUL held at its ceiling 0.28509438, 0.92 of the porosity less 0.01 "
                         "(bulk density 1.8)\n! layer 10-20 cm: LL held at its floor 0.01\n")
    dense, thin = read_sol(text)["A"]["tables"]["SLB"]
    assert (dense["SDUL"], thin["SLLL"]) == (Fraction("0.285"), Fraction("0.010"))
    soil, = soils_of(rows)
    assert soil["Comments"] == ("layer 0-10 cm: DUL held at its ceiling 0.28509438, 0.92 of the porosity less 0.01 "
                                "(bulk density 1.8); layer 10-20 cm: LL held at its floor 0.01; no pH in the table: "
                                "PH 7 in every layer")


def test_the_bounds_the_notes_name_are_the_model_s_own():
    # Over many samples the estimate's DUL never lies above the ceiling as
    # re-derived here, and it is the ceiling wherever the note says so; LL
    # never lies below the floor.
    import numpy as np

    import loamcalc

    rng = np.random.default_rng(25)
    n = 20000
    sand = rng.uniform(1, 95, n).astype(np.float32)
    clay = (rng.uniform(0.01, 1, n) * (100 - sand)).astype(np.float32)
    bd = rng.uniform(0.2, 2.4, n).astype(np.float32)
    cf = np.where(rng.random(n) < 0.3, rng.uniform(0, 80, n), 0).astype(np.float32)
    oc = rng.uniform(0, 12, n).astype(np.float32)
    r = loamcalc.estimate(sand, clay, bd, cf, oc)
    accepted = r.verdict == 0
    ceiling = np.array([profile.dul_ceiling(b) for b in bd], dtype=np.float32)
    assert np.all(r.dul[accepted] <= ceiling[accepted])
    at_ceiling = accepted & (r.dul == ceiling)
    assert 1000 < at_ceiling.sum() < accepted.sum()
    assert np.all(r.ll[accepted] >= profile.LL_FLOOR) and np.any(r.ll[accepted] == profile.LL_FLOOR)


# --- no file replaced by surprise -----------------------------------------------

GOOD = "profile,top,bottom,sand,clay,bd,cf,oc\nLC00000007,0,10,40,20,1.4,0,1\nLC00000007,10,30,30,30,1.5,5,0.5\n"


def test_an_existing_file_is_replaced_only_with_overwrite(tmp_path):
    (tmp_path / "soils.csv").write_text(GOOD)
    for fmt, name in (("dssat", "LC.SOL"), ("apsim", "soils.apsimx")):
        (tmp_path / name).write_text("the old file\n")
        result = run("soils.csv", "--format", fmt, "--output", name, cwd=tmp_path)
        more = " or --append to add to it" if fmt == "dssat" else ""
        assert (result.returncode, result.stderr.splitlines()[0]) == (
            1, f"loamcalc.profile: {name} exists: give --overwrite to replace it{more}")
        assert (tmp_path / name).read_text() == "the old file\n"
        assert run("soils.csv", "--format", fmt, "--output", name, "--overwrite", cwd=tmp_path).returncode == 0
        assert (tmp_path / name).read_text() != "the old file\n"


def test_append_adds_profiles_keeping_the_file_s_bytes_and_refuses_ids_it_holds(tmp_path):
    old = ("*SOILS: a database of our own\r\n\r\n*LC00000001  ISRIC       SL      150 A sandy loam\r\n"
           "! a comment the file had\r\n") .encode()
    (tmp_path / "LC.SOL").write_bytes(old)
    (tmp_path / "soils.csv").write_text(GOOD)
    result = run("soils.csv", "--format", "dssat", "--output", "LC.SOL", "--append", "--quiet", cwd=tmp_path)
    assert (result.returncode, result.stderr) == (0, "")
    data = (tmp_path / "LC.SOL").read_bytes()
    new = profile.to_dssat(pd.read_csv(tmp_path / "soils.csv", dtype=str)).split("\n", 1)[1]
    assert data == old + new.encode()  # the old bytes as they were, then the new profiles
    result = run("soils.csv", "--format", "dssat", "--output", "LC.SOL", "--append", "--quiet", cwd=tmp_path)
    assert (result.returncode, result.stderr) == (
        1, "loamcalc.profile: LC.SOL: profile 'LC00000007' is already in it: nothing added\n")
    (tmp_path / "one.csv").write_text(GOOD.replace("LC00000007", "LC00000001"))
    result = run("one.csv", "--format", "dssat", "--output", "LC.SOL", "--append", "--quiet", cwd=tmp_path)
    assert (result.returncode, result.stderr) == (
        1, "loamcalc.profile: LC.SOL: profile 'LC00000001' is already in it: nothing added\n")
    assert (tmp_path / "LC.SOL").read_bytes() == data
    result = run("soils.csv", "--format", "dssat", "--output", "NEW.SOL", "--append", "--quiet", cwd=tmp_path)
    assert result.returncode == 0 and (tmp_path / "NEW.SOL").read_text() == \
        profile.to_dssat(pd.read_csv(tmp_path / "soils.csv", dtype=str))
    for options in (["--format", "apsim", "--append"], ["--format", "dssat", "--append", "--overwrite"]):
        assert run("soils.csv", *options, "--output", "x", cwd=tmp_path).returncode == 2


def test_append_refuses_a_file_that_is_not_a_dssat_soil_file(tmp_path):
    (tmp_path / "soils.csv").write_text(GOOD)
    (tmp_path / "LC.SOL").write_bytes(b"my notes\nimportant\n")
    result = run("soils.csv", "--format", "dssat", "--output", "LC.SOL", "--append", "--quiet", cwd=tmp_path)
    assert (result.returncode, result.stderr) == (
        1, "loamcalc.profile: LC.SOL: not a DSSAT soil file (its first line is not *SOILS or a profile's): "
           "nothing added\n")
    assert (tmp_path / "LC.SOL").read_bytes() == b"my notes\nimportant\n"


@pytest.mark.parametrize("name, warned", [
    ("SOIL.SOL", []), ("LC.SOL", []),
    ("soils.sol", ["loamcalc.profile: warning: DSSAT looks for profiles 'LC00000007', 'LC00000008' in SOIL.SOL or "
                   "LC.SOL, not in soils.sol"]),
])
def test_a_dssat_file_the_model_will_not_find_is_warned(tmp_path, name, warned):
    (tmp_path / "soils.csv").write_text(GOOD + GOOD.split("\n", 1)[1].replace("07", "08"))
    result = run("soils.csv", "--format", "dssat", "--output", name, "--quiet", cwd=tmp_path)
    assert (result.returncode, result.stderr.splitlines()) == (0, warned)
    assert Path(tmp_path / name).exists()
