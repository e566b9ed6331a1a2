"""loamcalc.profile's two files: the DSSAT soil file read back by its
headers' positions as the model's reader does, and the APSIM soils, each
value compared with loamcalc.estimate rounded as written; the constraints
LL15 <= DUL <= SAT <= 1 - BD / 2.65 hold as written."""

import json
import math
from decimal import Decimal
from fractions import Fraction

import numpy as np
import pytest

from loamcalc import profile
from profile_tables import (expected_layers, floor_places, half_even, random_table, read_sol, several_table)

DSSAT_TEXTURES = {"loam": "L", "silt loam": "SIL", "sandy loam": "SL", "clay": "C", "silty clay": "SIC",
                  "loamy sand": "LS", "sand": "S", "clay loam": "CL", "sandy clay loam": "SCL", "silt": "SI",
                  "silty clay loam": "SICL", "sandy clay": "SC"}


def fits(value, width, least):
    """What DSSAT's five characters hold of an exact value: all its places, at
    least `least`, fewer only where they do not fit."""
    places = least
    while places < 12 and floor_places(value, places) != value:
        places += 1
    while len(str(half_even(value, places))) > width:
        places -= 1
    return half_even(value, places)


def check_dssat_layer(row, e):
    assert row["SLB"] == e.bottom and row["SLMH"] == "-99"
    assert row["SLLL"] == half_even(float(e.ll), 3)
    assert row["SDUL"] == half_even(float(e.dul), 3)
    bd = fits(e.value["bd"], 5, 2)
    assert row["SBDM"] == bd
    assert row["SSAT"] == e.sat(bd)
    srgf = 1 if e.bottom <= 15 else half_even(math.exp(-0.02 * float(e.mid)), 3)
    assert row["SRGF"] == srgf
    per_hour = Decimal(float(e.ksat)) / 24
    ssks = half_even(per_hour, 2) if per_hour < Decimal("99.995") else half_even(per_hour, 1)
    assert row["SSKS"] == ssks
    assert row["SLOC"] == fits(e.value["oc"], 5, 2)
    assert row["SLCL"] == fits(e.value["clay"], 5, 1)
    assert row["SLSI"] == fits(e.value["silt"], 5, 1)
    assert row["SLCF"] == fits(e.value["cf"], 5, 1)
    for name in ("SLNI", "SLHW", "SLHB", "SCEC", "SADC"):
        assert row[name] == -99
    # what the model needs of the layer, as written
    assert 0 < row["SLLL"] <= row["SDUL"] <= row["SSAT"] <= 1 - Fraction(row["SBDM"]) / Fraction("2.65")


@pytest.mark.parametrize("table", [several_table(), random_table(1), random_table(2)],
                         ids=["several", "random-1", "random-2"])
def test_the_dssat_file_reads_back_as_the_estimate_rounded_as_written(table):
    from loamcalc.textures import texture_class

    text = profile.to_dssat(table)
    read = read_sol(text)
    expected = expected_layers(table)
    assert list(read) == list(expected)
    for pid, layers in expected.items():
        p = read[pid]
        assert p["source"] == "loamcalc" and p["gaps"].strip() == ""
        assert p["texture"] == DSSAT_TEXTURES[texture_class(float(layers[0].value["sand"]),
                                                            float(layers[0].value["clay"]))]
        assert p["depth"] == layers[-1].bottom
        rows = p["tables"]["SLB"]
        assert len(rows) == len(layers)
        for row, e in zip(rows, layers):
            check_dssat_layer(row, e)
        surface, = p["tables"]["SCOM"]
        assert surface["SCOM"] == surface["SMHB"] == surface["SMPX"] == surface["SMKE"] == "-99"


def test_the_dssat_headers_site_and_surface_lines():
    read = read_sol(profile.to_dssat(several_table()))
    first, second = read["LC00000001"], read["P2"]
    assert first["name"] == "Loam over clay" and second["name"] == "-99"
    assert first["site"] == {"site": "Westfield", "country": "Australia", "lat": Fraction("-27.582"),
                             "lon": Fraction("151.320"), "family": "-99", "gaps": "     "}
    # missing coordinates are -99 also read with F8.3 (a bare -99 would be -0.099)
    assert (second["site"]["lat"], second["site"]["lon"], second["site"]["site"]) == (-99, -99, "-99")
    defaults = {"SALB": Fraction("0.13"), "SLU1": 6, "SLDR": Fraction("0.5"), "SLRO": 75, "SLNF": 1, "SLPF": 1}
    assert {k: v for k, v in first["tables"]["SCOM"][0].items() if k in defaults} == defaults
    assert second["tables"]["SCOM"][0]["SALB"] == Fraction("0.11") and second["tables"]["SCOM"][0]["SLRO"] == 85
    text = profile.to_dssat(several_table())
    assert "   -99  0.11   6.0  0.50  85.0  1.00  1.00   -99   -99   -99\n" in text
    assert text.startswith("*SOILS: loamcalc soil profiles\n\n*LC00000001  loamcalc    L       200 Loam over clay\n")


def test_written_values_at_the_edges_of_their_rounding():
    rows = read_sol(profile.to_dssat(several_table()))
    first = rows["LC00000001"]["tables"]["SLB"]
    # porosities of exactly 3 decimals are written as they are, not one below
    # with 5 % coarse fragments the porosity 0.4 is 95 / 98 of it, 0.38775...
    assert (first[2]["SBDM"], first[2]["SSAT"]) == (Fraction("1.59"), Fraction("0.387"))
    assert (first[4]["SBDM"], first[4]["SSAT"]) == (Fraction("1.325"), Fraction("0.5"))
    second = rows["P2"]["tables"]["SLB"]
    assert first[0]["SRGF"] == 1  # 0-15 cm
    assert second[0]["SRGF"] == Fraction("0.856") == half_even(math.exp(-0.02 * 7.75), 3)  # 0-15.5 cm
    assert second[2]["SSKS"] == Fraction("553.1")  # 553.08 cm/h: two decimals do not fit
    third = rows["P3"]["tables"]["SLB"]
    assert third[0]["SLSI"] == Fraction("46.65") and third[0]["SBDM"] == Fraction("1.234")


def load_written(text):
    """The APSIM file with every number as the decimal it is written as."""
    return json.loads(text, parse_float=Decimal)


@pytest.mark.parametrize("table", [several_table(), random_table(3)], ids=["several", "random"])
def test_the_apsim_soils_hold_the_estimate_rounded_as_written(table):
    from loamcalc.textures import texture_class

    written = profile.apsim_text(profile.to_apsim(table, crops=["Wheat", "Maize"]))
    root = load_written(written)
    assert json.loads(written) == profile.to_apsim(table, crops=["Wheat", "Maize"])
    assert root["$type"] == "Models.Core.Simulations, Models" and "Version" not in root
    folder, = root["Children"]
    assert (folder["$type"], folder["Name"]) == ("Models.Core.Folder, Models", "Soils")
    expected = expected_layers(table)
    assert [soil["Name"] for soil in folder["Children"]] == list(expected)
    for soil in folder["Children"]:
        layers = expected[soil["Name"]]
        assert soil["$type"] == "Models.Soils.Soil, Models"
        assert soil["SoilType"] == texture_class(float(layers[0].value["sand"]), float(layers[0].value["clay"]))
        physical = soil["Children"][0]
        assert (physical["$type"], physical["Name"]) == ("Models.Soils.Physical, Models", "Physical")
        n = len(layers)
        assert all(len(physical[key]) == n for key in ("Thickness", "BD", "AirDry", "LL15", "DUL", "SAT", "KS"))
        for i, e in enumerate(layers):
            assert physical["Thickness"][i] == (e.bottom - e.top) * 10
            for key, name in (("ParticleSizeSand", "sand"), ("ParticleSizeSilt", "silt"),
                              ("ParticleSizeClay", "clay"), ("Rocks", "cf"), ("BD", "bd")):
                assert Fraction(physical[key][i]) == e.value[name], (key, i)
            assert physical["Texture"][i] == texture_class(float(e.value["sand"]), float(e.value["clay"]))
            ll15, dul, sat = physical["LL15"][i], physical["DUL"][i], physical["SAT"][i]
            assert ll15 == half_even(float(e.ll), 3) and dul == half_even(float(e.dul), 3)
            assert sat == e.sat(physical["BD"][i])
            fraction = Decimal("0.5") if e.mid < 15 else Decimal("0.8") if e.mid < 30 else 1
            assert physical["AirDry"][i] == floor_places(ll15 * fraction, 3)
            assert physical["KS"][i] == Decimal(str(np.float32(e.ksat))) * 10  # the shortest text
            air_dry = physical["AirDry"][i]
            assert 0 <= air_dry <= ll15 <= dul <= sat <= 1 - Fraction(physical["BD"][i]) / Fraction("2.65")
        crops = physical["Children"]
        assert [c["Name"] for c in crops] == ["WheatSoil", "MaizeSoil"]
        for crop in crops:
            assert crop["$type"] == "Models.Soils.SoilCrop, Models" and crop["Children"] == []
            assert crop["LL"] == physical["LL15"] and crop["XF"] == [1] * n
            kl = [Decimal("0.06") if e.mid < 60 else Decimal("0.04") if e.mid < 120 else
                  Decimal("0.02") if e.mid < 150 else Decimal("0.01") for e in layers]
            assert crop["KL"] == kl
            assert all(air_dry <= ll <= dul for air_dry, ll, dul in zip(physical["AirDry"], crop["LL"],
                                                                       physical["DUL"]))


def test_the_apsim_soil_carries_the_profiles_fields():
    root = profile.to_apsim(several_table())
    first, second, _ = root["Children"][0]["Children"]
    assert (first["Site"], first["Country"], first["LocalName"]) == ("Westfield", "Australia", "Loam over clay")
    assert (first["Latitude"], first["Longitude"]) == (-27.58184, 151.3202)
    assert not {"Site", "Country", "LocalName", "Latitude", "Longitude"} & set(second)
    assert first["Children"][0]["Children"] == []  # no crop named, no SoilCrop
