"""What the soil-profile tests share: tables of horizons, the values a file
must hold for each layer (from loamcalc.estimate, rounded here), and a
reader of DSSAT soil files that finds values as the model's reader does."""

import math
from decimal import ROUND_HALF_EVEN, Decimal, localcontext
from fractions import Fraction

import numpy as np
import pandas as pd

import loamcalc

COLUMNS = ["profile", "top", "bottom", "sand", "clay", "bd", "cf", "oc"]

# Several profiles as text, as a CSV holds them: plain layers, the least lower
# limit (BD 0.3, whose Ksat of 553 cm/h takes SSKS to one decimal), coarse
# fragments, half-centimetre depths, porosities of exactly 3 decimals (BD
# 1.59 and 1.325), a layer ending at 15 cm and one at 15.5, a given silt, and
# the mid-depths where AirDry and KL change.
SEVERAL = [
    # profile, top, bottom, sand, clay, bd, cf, oc, silt
    ("LC00000001", "0", "15", "40", "20", "1.4", "0", "1", ""),
    ("LC00000001", "15", "30", "40", "20", "1.45", "0", "0.8", ""),
    ("LC00000001", "30", "60", "20", "40", "1.59", "5", "0.5", ""),
    ("LC00000001", "60", "100", "10", "50", "1.3", "10", "2", "38.5"),
    ("LC00000001", "100", "200", "10", "50", "1.325", "0", "0.25", ""),
    ("P2", "0", "15.5", "65", "15", "1.5", "25", "0.8", ""),
    ("P2", "15.5", "22.5", "90", "5", "1.6", "0", "0.5", ""),
    ("P2", "22.5", "45", "50", "10", "0.3", "0", "0", ""),
    ("P3", "0", "30", "33.3", "20.05", "1.234", "2.5", "1.234", ""),
    ("P3", "30", "90", "12.5", "27.5", "1.61", "0", "0.1", ""),
    ("P3", "90", "125", "5", "60", "1.2", "40", "0.05", ""),
    ("P3", "125", "160", "5", "60", "1.2", "40", "0.05", ""),
]


def several_table():
    rows = [dict(zip(COLUMNS + ["silt"], row)) for row in SEVERAL]
    table = pd.DataFrame(rows, dtype=str)
    table.loc[0, "site"], table.loc[0, "country"], table.loc[0, "name"] = "Westfield", "Australia", "Loam over clay"
    table.loc[1, "lat"], table.loc[1, "lon"] = "-27.58184", "151.3202"
    table.loc[5, "salb"], table.loc[5, "slro"] = "0.11", "85"
    return table


def random_table(seed, profiles=60):
    """Profiles of random layers, each layer one that can be written."""
    rng = np.random.default_rng(seed)
    rows = []
    for p in range(profiles):
        top = Decimal(0)
        for _ in range(rng.integers(1, 8)):
            while True:
                sand = Decimal(int(rng.integers(1, 950))) / 10
                clay = Decimal(int(rng.integers(1, int((1000 - sand * 10)) + 1))) / 10
                bd = Decimal(int(rng.integers(800, 2000))) / 1000
                cf = Decimal(int(rng.integers(0, 600))) / 10 if rng.random() < 0.5 else Decimal(0)
                oc = Decimal(int(rng.integers(0, 500))) / 100
                r = loamcalc.estimate(*(np.float32(v) for v in (sand, clay, bd, cf, oc)))
                if r.verdict == 0 and np.isfinite(r.ksat) and r.ll <= r.dul:
                    break
            bottom = top + Decimal(int(rng.integers(1, 80))) / 2
            rows.append({"profile": f"R{seed}_{p}", "top": str(top), "bottom": str(bottom), "sand": str(sand),
                         "clay": str(clay), "bd": str(bd), "cf": str(cf), "oc": str(oc)})
            top = bottom
    rows.reverse()  # the layers come in any order
    return pd.DataFrame(rows, dtype=str)


# --- what each layer must hold ------------------------------------------------


def half_even(value, places):
    """A float, Decimal or Fraction to `places` decimals, ties to even (a
    Fraction through 60 significant digits)."""
    if isinstance(value, Fraction):
        with localcontext() as context:
            context.prec = 60
            value = Decimal(value.numerator) / Decimal(value.denominator)
    return Decimal(value).quantize(Decimal(1).scaleb(-places), rounding=ROUND_HALF_EVEN)


def floor_places(value, places):
    return Fraction(math.floor(Fraction(value) * 10 ** places), 10 ** places)


class Expected:
    """A layer's inputs as exact decimals and what the estimator gives."""

    def __init__(self, row):
        self.profile = row["profile"]
        self.top, self.bottom = Fraction(row["top"]), Fraction(row["bottom"])
        self.text = {name: row[name] for name in ("sand", "clay", "bd", "cf", "oc")}
        self.value = {name: Fraction(text) for name, text in self.text.items()}
        silt = row.get("silt")
        self.value["silt"] = Fraction(silt) if isinstance(silt, str) and silt else 100 - self.value["sand"] - \
            self.value["clay"]
        r = loamcalc.estimate(*(np.float32(float(self.value[n])) for n in ("sand", "clay", "bd", "cf", "oc")))
        assert r.verdict == 0
        self.dul, self.ll, self.ksat = r.dul, r.ll, r.ksat
        self.mid = (self.top + self.bottom) / 2

    def sat(self, bd_written):
        """The whole soil's porosity, rounded down: the fine earth's porosity
        times the fine earth's share of the volume, the coarse fragments
        being a mass fraction of particles of density 2.65; never below DUL."""
        r = Fraction(bd_written) / Fraction("2.65")
        cf = self.value["cf"]
        share = (100 - cf) / (100 - cf + r * cf)
        return max(floor_places((1 - r) * share, 3), half_even(float(self.dul), 3))


def expected_layers(table):
    """{profile: [Expected, ...]} sorted by depth, profiles in table order."""
    out = {}
    for _, row in table.iterrows():
        out.setdefault(row["profile"], []).append(Expected(row))
    for layers in out.values():
        layers.sort(key=lambda e: e.top)
    return out


# --- reading a DSSAT soil file as the model does ------------------------------


def fortran_f(field, d):
    """A field read with Fw.d: blanks ignored, an explicit point wins, else
    the last d digits are decimals."""
    digits = field.replace(" ", "")
    if "." in digits:
        return Fraction(digits)
    return Fraction(int(digits), 10 ** d)


def header_windows(line):
    """The reader's columns for each header of a line starting with '@': the
    first from column 1, each other from two past the end of the header
    before, each to the header's last character (1-based, inclusive)."""
    windows, previous_end = [], None
    for i, c in enumerate(line):
        col = i + 1
        if c != " " and c != "@" and (i == 0 or line[i - 1] in " @"):
            start = col
            end = start
            while end < len(line) and line[end] != " ":
                end += 1
            name = line[start - 1:end]
            windows.append((name, 1 if previous_end is None else previous_end + 2, end))
            previous_end = end
    return windows


# The fields DSSAT reads into character variables; the others are real.
CHARACTER_FIELDS = {"SLMH", "SCOM", "SMHB", "SMPX", "SMKE"}


def list_directed(text, name):
    """The first value of a list-directed read into the field's variable."""
    word = text.split()[0]
    return word if name in CHARACTER_FIELDS else Fraction(word)


def read_sol(text):
    """The profiles of a DSSAT soil file: {id: {...}} with the header line's
    fields, the site line's, and each '@' table's rows read by the columns
    of its header line."""
    profiles, current, windows = {}, None, None
    lines = text.split("\n")
    assert lines[0].startswith("*SOILS:") and lines[-1] == ""
    for number, line in enumerate(lines[1:-1], start=2):
        if not line.strip():
            continue
        if line.startswith("!"):
            current["notes"].append(line[1:].strip())
            continue
        if line.startswith("*"):
            line = line.ljust(87)
            current = {"id": line[1:11].rstrip(), "source": line[13:24].rstrip(), "texture": line[25:30].rstrip(),
                       "depth": fortran_f(line[31:36], 0), "name": line[37:87].rstrip(), "tables": {},
                       "gaps": line[11:13] + line[24] + line[30] + line[36], "notes": []}
            profiles[current["id"]] = current
            expect_site = False
        elif line.startswith("@SITE"):
            expect_site = True
        elif line.startswith("@"):
            windows = header_windows(line)
            current["tables"][windows[0][0]] = rows = []
            expect_site = False
        elif expect_site:
            line = line.ljust(93)
            current["site"] = {"site": line[1:12].rstrip(), "country": line[13:24].rstrip(),
                               "lat": fortran_f(line[25:33], 3), "lon": fortran_f(line[34:42], 3),
                               "family": line[43:93].rstrip(), "gaps": line[0] + line[12] + line[24] + line[33] +
                               line[42]}
            expect_site = False
        else:
            row = {}
            for name, first, last in windows:
                piece = line[first - 1:last]
                assert piece.strip(), f"line {number}: no value for {name}"
                assert piece[-1] != " ", f"line {number}: {name} does not end under its header"
                if first > 1:
                    assert line[first - 2] == " ", f"line {number}: {name} begins before the reader's columns"
                row[name] = list_directed(piece, name)
            assert len(line) == windows[-1][2], f"line {number}: something after the last column"
            rows.append(row)
    return profiles
