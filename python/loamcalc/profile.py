"""Soil profiles for crop models: a table of horizons in, a DSSAT soil file
(.SOL) or an APSIM Next Generation soil (JSON) out.

    python3 -m loamcalc.profile TABLE.csv --format {dssat,apsim} --output FILE
        [--crop NAME ...] [--columns NAME=COLUMN,...] [--units PRESET]
        [--skip-rejected]

The table holds one row per layer: `profile`, `top` and `bottom` (cm),
`sand`, `clay` (%), `bd` (Mg/m3), `cf` (%) and `oc` (%), optionally `silt`
(else 100 - sand - clay), and per profile `site`, `country`, `lat`, `lon`,
`name` and DSSAT's surface fields (`salb`, `slu1`, `sldr`, `slro`, `slnf`,
`slpf`). The national soil databases' names are taken as well (`hzdept_r`,
`hzdepb_r`, `sandtotal_r`, `silttotal_r`, `claytotal_r`, `dbthirdbar_r`,
`fragvol_r`, and `om_r`, organic matter, with organic carbon = OM / 1.724).

Every number is exact: a table's value is taken as the decimal it is written
as and given to the estimator as the single-precision number nearest it, as
the calculator reads it; each value written is that decimal, or the
estimator's single-precision result, rounded once to the decimals written.
A profile is written whole or not at all, and a file in full or not at all.
"""

import argparse
import json
import math
import os
import stat
import sys
import tempfile
import warnings
from decimal import Context, Decimal, InvalidOperation
from fractions import Fraction
from typing import NamedTuple

import numpy as np
import pandas as pd

import loamcalc
from loamcalc import units as unit_table
from loamcalc.textures import texture_class

FORMATS = ("dssat", "apsim")

# The table's columns: what each holds and which names the national soil
# databases give it. `om` is organic matter, read as organic carbon.
LAYER_COLUMNS = ("top", "bottom", "sand", "silt", "clay", "bd", "cf", "oc", "om")
SURFACE_COLUMNS = ("salb", "slu1", "sldr", "slro", "slnf", "slpf")
PROFILE_COLUMNS = ("site", "country", "lat", "lon", "name") + SURFACE_COLUMNS
COLUMN_NAMES = ("profile",) + LAYER_COLUMNS + PROFILE_COLUMNS
ALIASES = {
    "hzdept_r": "top",
    "hzdepb_r": "bottom",
    "sandtotal_r": "sand",
    "silttotal_r": "silt",
    "claytotal_r": "clay",
    "dbthirdbar_r": "bd",
    "om_r": "om",
    "fragvol_r": "cf",
}
OM_PER_OC = Fraction("1.724")  # organic matter per organic carbon
PARTICLE_DENSITY = Fraction("2.65")  # Mg/m3: porosity is 1 - BD / 2.65

# DSSAT's surface fields: the defaults written when a profile gives none, and
# the fewest decimals each is written with.
SURFACE_DEFAULTS = {
    "salb": Fraction("0.13"),  # albedo
    "slu1": Fraction(6),  # stage-1 evaporation limit, mm
    "sldr": Fraction("0.5"),  # drainage rate, fraction per day
    "slro": Fraction(75),  # runoff curve number
    "slnf": Fraction(1),  # mineralisation factor
    "slpf": Fraction(1),  # photosynthesis factor
}
SURFACE_DECIMALS = {"salb": 2, "slu1": 1, "sldr": 2, "slro": 1, "slnf": 2, "slpf": 2}

# DSSAT's texture codes for the USDA classes.
DSSAT_TEXTURES = {
    "sand": "S", "loamy sand": "LS", "sandy loam": "SL", "loam": "L", "silt loam": "SIL", "silt": "SI",
    "sandy clay loam": "SCL", "clay loam": "CL", "silty clay loam": "SICL", "sandy clay": "SC",
    "silty clay": "SIC", "clay": "C",
}
DSSAT_SOURCE = "loamcalc"
MISSING = "-99"

# The root growth factor: 1 for a layer whose bottom is at most 15 cm deep,
# below that exp(-0.02 * mid-depth in cm).
SRGF_FULL_TO = 15
SRGF_RATE = Decimal("-0.02")

# APSIM's air-dry water content: a fraction of LL15 by the layer's mid-depth
# (cm): (mid-depth below which it holds, fraction); LL15 itself deeper.
AIR_DRY_FRACTIONS = ((15, Fraction("0.5")), (30, Fraction("0.8")))
# The crops' KL (per day) by the layer's mid-depth (cm), the deepest last; XF
# is 1 in every layer.
KL_BY_DEPTH = ((60, Fraction("0.06")), (120, Fraction("0.04")), (150, Fraction("0.02")))
KL_DEEPEST = Fraction("0.01")
XF = 1

_VERDICT_REASONS = {
    loamcalc.Verdict.clay_zero: "clay is 0",
    loamcalc.Verdict.sand_zero: "sand is 0",
    loamcalc.Verdict.sand_clay_over_100: "sand + clay is above 100",
    loamcalc.Verdict.bd_too_high: "bulk density is above 2.65",
    loamcalc.Verdict.overflow: "sand is so large that the estimate's exponential overflows",
}
_MODEL_INPUTS = ("sand", "clay", "bd", "cf", "oc")
_NAMES = {"sand": "sand", "silt": "silt", "clay": "clay", "bd": "bulk density", "cf": "coarse fragments",
          "oc": "organic carbon", "om": "organic matter", "top": "top", "bottom": "bottom"}


class ProfileError(ValueError):
    """A table that cannot become a soil file; `messages` holds one line per fault."""

    def __init__(self, messages):
        self.messages = list(messages)
        super().__init__("\n".join(self.messages))


class ProfileSkipped(UserWarning):
    """A profile left out by skip_rejected=True, and why."""


# --- numbers ---------------------------------------------------------------
#
# Values are exact rationals (Fraction): a table's decimal, organic matter /
# 1.724, a float32's binary value, the porosity. Each is rounded once, where
# it is written.

_FLOAT32_MAX = Fraction(float(np.finfo(np.float32).max))
_FLOAT32_OVERFLOW = _FLOAT32_MAX + Fraction(2) ** 103  # half an ulp above the largest
_HALF = Fraction(1, 2)


def nearest_float32(value):
    """The float32 nearest an exact value (ties to even), as the calculator
    reads a number's text; NaN for None, infinities kept. Going through a
    double instead could round twice."""
    if value is None:
        return np.float32(np.nan)
    if isinstance(value, float) and not math.isfinite(value):
        return np.float32(value)
    exact = Fraction(value)
    if abs(exact) >= _FLOAT32_OVERFLOW:
        return np.float32(math.copysign(math.inf, exact))
    guess = np.float32(float(exact))
    best = guess
    for candidate in (np.nextafter(guess, np.float32(-np.inf)), np.nextafter(guess, np.float32(np.inf))):
        if not np.isfinite(candidate):
            continue
        gap, best_gap = abs(Fraction(float(candidate)) - exact), abs(Fraction(float(best)) - exact)
        if gap < best_gap or (gap == best_gap and int(np.float32(candidate).view(np.uint32)) % 2 == 0):
            best = candidate
    return np.float32(best)


def rounded(value, decimals, down=False):
    """An exact value rounded once to `decimals` places, to the nearest with
    ties to even, or down: a Decimal with exactly that many places."""
    scaled = Fraction(value) * 10 ** decimals
    whole = math.floor(scaled)
    if not down and (scaled - whole > _HALF or (scaled - whole == _HALF and whole % 2)):
        whole += 1
    return Decimal(whole).scaleb(-decimals)


def _places(value):
    """How many decimal places an exact value has, or None if its decimal
    expansion does not end (OM / 1.724)."""
    denominator, twos, fives = Fraction(value).denominator, 0, 0
    while denominator % 2 == 0:
        denominator, twos = denominator // 2, twos + 1
    while denominator % 5 == 0:
        denominator, fives = denominator // 5, fives + 1
    return max(twos, fives) if denominator == 1 else None


def _fitted(value, width, least_places):
    """A value's text in at most `width` characters: all its decimal places,
    at least `least_places`, rounded to fewer only where they would not fit.
    None if not even its whole number fits."""
    places = _places(value)
    places = width if places is None else max(places, least_places)
    for decimals in range(places, -1, -1):
        text = format(rounded(value, decimals), "f")
        if len(text) <= width:
            return text
    return None


def _shortest(value):
    """A float32's shortest decimal text, as a Decimal."""
    return Decimal(np.format_float_positional(np.float32(value), unique=True, trim="-"))


def _plain(value):
    """A value for a message: 15, 22.5; one that does not end to 6 places."""
    if isinstance(value, float):
        return repr(value)
    places = _places(value)
    text = format(rounded(value, 6 if places is None else places), "f")
    return text if places is not None else text.rstrip("0").rstrip(".")


# --- the table -------------------------------------------------------------


class Layer(NamedTuple):
    """One horizon as the table gives it: the inputs as exact values in the
    model's units (None where the table has none; an infinity is a float)."""

    row: int  # the table's row, from 1
    top: Fraction
    bottom: Fraction
    sand: Fraction
    silt: Fraction  # given, or 100 - sand - clay
    clay: Fraction
    bd: Fraction
    cf: Fraction
    oc: Fraction  # given, or OM / 1.724


class Profile(NamedTuple):
    id: str
    site: str
    country: str
    lat: Fraction
    lon: Fraction
    name: str
    surface: dict  # DSSAT's surface fields that the table gives
    layers: list  # Layer, sorted by depth


class Result(NamedTuple):
    """The estimate of one layer (float32 values; Ksat NaN where none exists)."""

    dul: np.float32
    ll: np.float32
    ksat: np.float32


def _aliases(name):
    return [alias for alias, target in ALIASES.items() if target == name]


def _column_map(table_columns, columns):
    """Which table column holds each of COLUMN_NAMES: the ones named in
    `columns` first, then a column of the name itself or of an alias."""
    present = {str(c).strip(): c for c in table_columns}
    chosen, errors = {}, []
    for name, column in (columns or {}).items():
        if name not in COLUMN_NAMES:
            errors.append(f"no column is called {name!r} (columns: {', '.join(COLUMN_NAMES)})")
        elif column not in present:
            errors.append(f"the column {column!r} given for {name} is not in the table")
        else:
            chosen[name] = present[column]
    taken = set(chosen.values())
    for name in COLUMN_NAMES:
        if name in chosen:
            continue
        candidates = [c for c in [name] + _aliases(name) if c in present and present[c] not in taken]
        if len(candidates) > 1:
            errors.append(f"both {' and '.join(candidates)} give {name}: choose one with --columns {name}=COLUMN")
            chosen[name] = None
        elif candidates:
            chosen[name] = present[candidates[0]]
    if any(column is None for column in chosen.values()):
        raise ProfileError(errors)
    if "oc" in chosen and "om" in chosen:
        errors.append("both organic carbon and organic matter are given: leave one out")
    for name in ("profile", "top", "bottom", "sand", "clay", "bd", "cf"):
        if name not in chosen:
            errors.append(f"the table has no column {' or '.join([name] + _aliases(name))}")
    if "oc" not in chosen and "om" not in chosen:
        errors.append("the table has no column oc, om or om_r (organic carbon or organic matter)")
    if errors:
        raise ProfileError(errors)
    return chosen


def _cell_text(cell):
    """A cell as text (a double as the shortest text that reads back as it),
    or None where it is empty or missing."""
    if isinstance(cell, str):
        return cell.strip() or None
    if cell is None or pd.isna(cell):
        return None
    if isinstance(cell, (float, np.floating)):
        return repr(float(cell))
    if isinstance(cell, (int, np.integer)):
        return str(int(cell))
    return str(cell).strip() or None


def _number(text, what, where):
    """A cell's text as an exact value (None if there is none), an infinity
    as a float. Raises ProfileError for text that is not a number."""
    if text is None:
        return None
    try:
        value = Decimal(text)
    except InvalidOperation:
        raise ProfileError([f"{where}: {what} {text!r} is not a number"]) from None
    if value.is_nan():
        return None
    if value.is_infinite():
        return -math.inf if value < 0 else math.inf
    return Fraction(value)


def _powers(given):
    """The power of ten that takes each quantity's column to the model's unit."""
    try:
        table = unit_table.PRESETS[given] if isinstance(given, str) else dict(given)
        powers = {q: unit_table.power_of_ten(q, table.get(q, unit_table.MODEL_UNITS[q]))
                  for q in ("sand", "silt", "clay", "bd", "cf", "oc")}
    except KeyError:
        raise ProfileError([f"no units are called {given!r} (units: {', '.join(unit_table.PRESETS)})"]) from None
    except ValueError as error:
        raise ProfileError([str(error)]) from None
    powers["om"] = powers["oc"]
    return powers


def _profile_id(cell):
    text = _cell_text(cell)
    if text is not None and isinstance(cell, (float, np.floating)) and float(cell).is_integer():
        text = str(int(cell))  # a column of integer IDs that pandas made floats
    return text


def _numbers(texts, where, faults):
    """Cells' texts as exact values; a text that is not a number is a fault."""
    values = {}
    for name, text in texts.items():
        try:
            values[name] = _number(text, _NAMES.get(name, name), where)
        except ProfileError as error:
            faults += error.messages
            values[name] = None
    return values


def _layer(row, value, powers):
    """A row's values as a Layer, in the model's units."""
    for name, power in powers.items():
        if isinstance(value.get(name), Fraction):
            value[name] *= Fraction(10) ** power
    oc = value["oc"] if "oc" in value else None if value["om"] is None else value["om"] / OM_PER_OC
    silt = value.get("silt")
    if silt is None and value["sand"] is not None and value["clay"] is not None:
        silt = 100 - value["sand"] - value["clay"]
    return Layer(row, value["top"], value["bottom"], value["sand"], silt, value["clay"], value["bd"], value["cf"], oc)


def _table_profiles(df, columns, units):
    """The table's profiles in the order they first appear, each with its
    layers sorted by depth: the faults that belong to no profile, and per
    profile (id, Profile or None, its faults). Raises ProfileError when the
    table's columns or units cannot be read."""
    if len(df.index) == 0:
        raise ProfileError(["the table has no layers"])
    where_of = _column_map(df.columns, columns)
    powers = _powers(units)
    cells = {name: [_cell_text(c) for c in df[column].tolist()] for name, column in where_of.items()}
    general, rows_of = [], {}
    for i, pid in enumerate(_profile_id(c) for c in df[where_of["profile"]].tolist()):
        if pid is None:
            general.append(f"row {i + 1}: no profile")
        else:
            rows_of.setdefault(pid, []).append(i)
    entries = []
    for pid, rows in rows_of.items():
        layers, fields, faults = [], {}, []
        for i in rows:
            texts = {name: cells[name][i] for name in LAYER_COLUMNS if name in cells}
            row_faults = []
            value = _numbers(texts, f"profile {pid}, row {i + 1}", row_faults)
            faults += row_faults
            if not row_faults:
                layers.append(_layer(i + 1, value, powers))
            for name in PROFILE_COLUMNS:
                text = cells[name][i] if name in cells else None
                if text is not None and fields.setdefault(name, text) != text:
                    faults.append(f"profile {pid}: two values of {name}, {fields[name]!r} and {text!r}")
        numbers = _numbers({name: fields.get(name) for name in ("lat", "lon") + SURFACE_COLUMNS},
                           f"profile {pid}", faults)
        faults += [f"profile {pid}: {name} is not a finite number" for name, value in numbers.items()
                   if isinstance(value, float)]
        faults += _depth_faults(pid, layers)
        if faults:
            entries.append((pid, None, faults))
            continue
        layers.sort(key=lambda layer: layer.top)
        surface = {name: numbers[name] for name in SURFACE_COLUMNS if numbers[name] is not None}
        entries.append((pid, Profile(pid, fields.get("site"), fields.get("country"), numbers["lat"], numbers["lon"],
                                     fields.get("name"), surface, layers), []))
    return general, entries


def read_profiles(df, *, columns=None, units="percent"):
    """The table's profiles in the order they first appear, each with its
    layers sorted by depth. Raises ProfileError naming every fault of the
    table: a missing column, a value that is not a number, a layer whose
    bottom is not below its top, a gap or an overlap between layers, a first
    layer that does not start at the surface, two values of a profile's
    field."""
    general, entries = _table_profiles(df, columns, units)
    errors = general + [fault for _, _, faults in entries for fault in faults]
    if errors:
        raise ProfileError(errors)
    return [p for _, p, _ in entries]


def _depth_faults(pid, layers):
    """The faults of a profile's depths: missing, a bottom not below its top,
    a first layer not at the surface, gaps and overlaps."""
    faults = []
    for layer in layers:
        missing = [name for name in ("top", "bottom") if getattr(layer, name) is None]
        if missing:
            faults.append(f"profile {pid}, row {layer.row}: no {' and no '.join(missing)}")
        elif isinstance(layer.top, float) or isinstance(layer.bottom, float):
            faults.append(f"profile {pid}, row {layer.row}: a depth is infinite")
        elif not layer.bottom > layer.top:
            faults.append(f"profile {pid}, layer {_depth(layer)} cm: its bottom is not below its top")
    if faults or not layers:
        return faults
    placed = sorted(layers, key=lambda layer: (layer.top, layer.bottom))
    if placed[0].top != 0:
        faults.append(f"profile {pid}: the first layer starts at {_plain(placed[0].top)} cm, not at the surface (0)")
    for upper, lower in zip(placed, placed[1:]):
        if lower.top > upper.bottom:
            faults.append(f"profile {pid}: a gap between {_plain(upper.bottom)} and {_plain(lower.top)} cm")
        elif lower.top < upper.bottom:
            faults.append(f"profile {pid}: layers {_depth(upper)} and {_depth(lower)} cm overlap")
    return faults


def _depth(layer):
    return f"{_plain(layer.top)}-{_plain(layer.bottom)}"


# --- the estimate, and what leaves a layer out --------------------------------


def _reason(layer, verdict, result):
    """Why a layer cannot be written, or None: the model's verdict, a value
    no soil has, no Ksat, or a lower limit above the drained upper limit."""
    verdict = loamcalc.Verdict(int(verdict))
    if verdict == loamcalc.Verdict.missing_value:
        return "no value for " + ", ".join(_NAMES[n] for n in _MODEL_INPUTS if getattr(layer, n) is None)
    if verdict == loamcalc.Verdict.out_of_range:
        wide = [_NAMES[n] for n in _MODEL_INPUTS if not np.isfinite(nearest_float32(getattr(layer, n)))]
        return f"{', '.join(wide)} beyond the range of single precision"
    if verdict != loamcalc.Verdict.accepted:
        return _VERDICT_REASONS[verdict]
    if isinstance(layer.silt, float):
        return "silt is not a finite number"
    for name in ("sand", "silt", "clay", "cf", "oc"):
        if getattr(layer, name) < 0:
            return f"{_NAMES[name]} is below 0"
    if layer.bd <= 0:
        return "bulk density is not above 0"
    if layer.cf >= 100:
        return "coarse fragments are 100 % or more"
    if not np.isfinite(result.ksat):
        return f"the drained upper limit is {_shortest(result.dul)}, not above 0, so no Ksat exists"
    if result.ll > result.dul:
        return f"the lower limit {_shortest(result.ll)} is above the drained upper limit {_shortest(result.dul)}"
    return None


def estimate_profiles(profiles):
    """Each profile with its layers' estimates and the faults of the layers
    that cannot be written: [(profile, [Result], [fault])]."""
    layers = [layer for profile in profiles for layer in profile.layers]
    inputs = [np.array([nearest_float32(getattr(layer, name)) for layer in layers], dtype=np.float32)
              for name in _MODEL_INPUTS]
    estimate = loamcalc.estimate(*inputs)
    judged, k = [], 0
    for profile in profiles:
        results, faults = [], []
        for layer in profile.layers:
            result = Result(estimate.dul[k], estimate.ll[k], estimate.ksat[k])
            reason = _reason(layer, estimate.verdict[k], result)
            if reason:
                faults.append(f"layer {_depth(layer)} cm: {reason}")
            results.append(result)
            k += 1
        judged.append((profile, results, faults))
    return judged


def _build(df, columns, units, skip_rejected, render):
    """Each profile rendered for its file (`render(profile, results)`), and
    the messages naming the profiles left out. Raises ProfileError naming
    every fault, profile by profile: of the table, of the layers that cannot
    be written, of what the file cannot hold."""
    general, entries = _table_profiles(df, columns, units)
    estimated = {p.id: (results, faults) for p, results, faults in estimate_profiles([p for _, p, _ in entries if p])}
    errors, rendered, skipped = list(general), [], []
    for pid, p, faults in entries:
        if faults:
            errors += faults
            continue
        results, rejected = estimated[pid]
        if rejected and skip_rejected:
            skipped += [f"profile {pid} left out: {fault}" for fault in rejected]
        elif rejected:
            errors += [f"profile {pid}, {fault}" for fault in rejected]
        else:
            try:
                rendered.append(render(p, results))
            except ProfileError as error:
                errors += error.messages
    if errors:
        raise ProfileError(errors)
    if not rendered:
        raise ProfileError(skipped + ["every profile was left out: nothing to write"])
    return rendered, skipped


def _warn(skipped):
    for message in skipped:
        warnings.warn(message, ProfileSkipped, stacklevel=3)


# --- the values written -------------------------------------------------------


class Written(NamedTuple):
    """A layer's water contents as written (Decimals of 3 places)."""

    ll: Decimal
    dul: Decimal
    sat: Decimal


def written_limits(result, bd_written):
    """LL and DUL rounded to 3 decimals (to the nearest, ties to even, from
    the float32's binary value), SAT the porosity 1 - BD / 2.65 of the bulk
    density as written, rounded down to 3 decimals. Rounding to the nearest
    keeps LL <= DUL; the estimate's DUL is at most 0.92 porosity - 0.01, which
    leaves at least 0.0085 between DUL and SAT after both roundings; rounding
    down keeps SAT at or below the porosity. SAT is never taken below DUL."""
    ll = rounded(Fraction(float(result.ll)), 3)
    dul = rounded(Fraction(float(result.dul)), 3)
    sat = max(rounded(1 - Fraction(bd_written) / PARTICLE_DENSITY, 3, down=True), dul)
    return Written(ll, dul, sat)


def _mid_depth(layer):
    return (layer.top + layer.bottom) / 2


def root_growth_factor(layer):
    """SRGF: 1 for a layer whose bottom is at most 15 cm deep, else
    exp(-0.02 * mid-depth in cm), to 3 decimals."""
    if layer.bottom <= SRGF_FULL_TO:
        return Decimal("1.000")
    mid = _mid_depth(layer)
    context = Context(prec=40)  # the mid-depth, a decimal, is exact in 40 digits
    exponent = context.divide(Decimal(mid.numerator), Decimal(mid.denominator)) * Decimal(SRGF_RATE)
    return rounded(Fraction(context.exp(exponent)), 3)


# --- DSSAT -------------------------------------------------------------------

DSSAT_SITE_HEADER = "@SITE        COUNTRY          LAT     LONG SCS FAMILY"
DSSAT_SURFACE_HEADER = "@ SCOM  SALB  SLU1  SLDR  SLRO  SLNF  SLPF  SMHB  SMPX  SMKE"
DSSAT_LAYER_HEADER = ("@  SLB  SLMH  SLLL  SDUL  SSAT  SRGF  SSKS  SBDM  SLOC  SLCL  SLSI  SLCF  SLNI  SLHW"
                      "  SLHB  SCEC  SADC")
# The inputs echoed in the layer table, and the fewest decimals of each.
DSSAT_INPUTS = (("SBDM", "bd", 2), ("SLOC", "oc", 2), ("SLCL", "clay", 1), ("SLSI", "silt", 1), ("SLCF", "cf", 1))


def header_fields(header):
    """The fields of a DSSAT header line as its reader finds them: each
    header's name and the columns (from 1) its value is read from, from two
    past the end of the header before (the first from column 1) to the
    header's own last character."""
    fields, start, i = [], 1, 1  # the '@' is column 1
    while i < len(header):
        if header[i] == " ":
            i += 1
            continue
        end = header.find(" ", i)
        end = len(header) if end < 0 else end
        fields.append((header[i:end], start, end))
        start, i = end + 2, end
    return fields


def _table_line(header, values):
    """A data line under a header: each value right-aligned to end under its
    header's last character, where the reader takes it from."""
    line = ""
    for (name, first, last), text in zip(header_fields(header), values):
        if len(text) > last - first + 1:
            raise AssertionError(f"{name} {text!r} is wider than the columns DSSAT reads")
        line += text.rjust(last - len(line))
    return line


def _dssat_text(pid, what, text, width, faults):
    """A text field of the DSSAT file: printable ASCII (one byte a column) of
    at most `width` characters, or -99."""
    if text is None:
        return MISSING
    if not all(" " <= c <= "~" for c in text):
        faults.append(f"profile {pid}: the {what} {text!r} holds characters other than printable ASCII, "
                      f"which the DSSAT file's columns cannot hold")
    elif len(text) > width:
        faults.append(f"profile {pid}: the {what} {text!r} is longer than {width} characters")
    return text


def _ssks(ksat):
    """Ksat (cm/d) as SSKS, cm/h: 2 decimals, fewer where 5 characters cannot
    hold them (100 cm/h or more); None if not even the whole number fits."""
    for decimals in (2, 1, 0):
        text = format(rounded(Fraction(float(ksat)) / 24, decimals), "f")
        if len(text) <= 5:
            return text
    return None


def _dssat_profile(profile, results):
    """The lines of one profile; raises ProfileError for what the file cannot hold."""
    pid, faults = profile.id, []
    if len(pid) > 10:
        faults.append(f"profile ID {pid!r} is longer than 10 characters")
    else:
        _dssat_text(pid, "profile ID", pid, 10, faults)
    site = _dssat_text(pid, "site", profile.site, 11, faults)
    country = _dssat_text(pid, "country", profile.country, 11, faults)
    name = _dssat_text(pid, "name", profile.name, 50, faults)
    depth = _fitted(profile.layers[-1].bottom, 5, 0)
    if depth is None or Fraction(Decimal(depth)) != profile.layers[-1].bottom:
        faults.append(f"profile {pid}: its depth {_plain(profile.layers[-1].bottom)} cm does not fit "
                      f"the 5 characters of the header line")
    coordinates = []
    for what, value in (("lat", profile.lat), ("lon", profile.lon)):
        text = MISSING + ".000" if value is None else format(rounded(value, 3), "f")
        if len(text) > 8:
            faults.append(f"profile {pid}: {what} {_plain(value)} does not fit the 8 characters of its field")
        coordinates.append(text)
    top = profile.layers[0]
    texture = DSSAT_TEXTURES.get(texture_class(float(top.sand), float(top.clay)), MISSING)
    surface = []
    for field, places in SURFACE_DECIMALS.items():
        text = _fitted(profile.surface.get(field, SURFACE_DEFAULTS[field]), 5, places)
        if text is None:
            faults.append(f"profile {pid}: {field} {_plain(profile.surface[field])} does not fit "
                          f"the 5 characters DSSAT reads")
        surface.append(text or MISSING)
    rows = []
    for layer, result in zip(profile.layers, results):
        where = f"profile {pid}, layer {_depth(layer)} cm"
        slb = _fitted(layer.bottom, 6, 0)
        if slb is None or Fraction(Decimal(slb)) != layer.bottom:
            faults.append(f"{where}: its bottom does not fit the 6 characters of SLB")
        echoed = {}
        for code, name_, places in DSSAT_INPUTS:
            echoed[code] = _fitted(getattr(layer, name_), 5, places)
            if echoed[code] is None:
                faults.append(f"{where}: {code} {_plain(getattr(layer, name_))} does not fit "
                              f"the 5 characters DSSAT reads")
        ssks = _ssks(result.ksat)
        if ssks is None:
            faults.append(f"{where}: Ksat of {_shortest(result.ksat)} cm/d does not fit the 5 characters of SSKS")
        if faults:
            continue
        limits = written_limits(result, Decimal(echoed["SBDM"]))
        rows.append(_table_line(DSSAT_LAYER_HEADER, [
            slb, MISSING, str(limits.ll), str(limits.dul), str(limits.sat), str(root_growth_factor(layer)), ssks,
            *(echoed[code] for code, _, _ in DSSAT_INPUTS), MISSING, MISSING, MISSING, MISSING, MISSING]))
    if faults:
        raise ProfileError(faults)
    return [
        f"*{pid:<10}  {DSSAT_SOURCE:<11} {texture:<5} {depth:>5} {name}",
        DSSAT_SITE_HEADER,
        f" {site:<11} {country:<11} {coordinates[0]:>8} {coordinates[1]:>8} {MISSING}",
        DSSAT_SURFACE_HEADER,
        _table_line(DSSAT_SURFACE_HEADER, [MISSING, *surface, MISSING, MISSING, MISSING]),
        DSSAT_LAYER_HEADER,
        *rows,
    ]


def _dssat_file(profiles):
    """The file's text from each profile's lines."""
    lines = ["*SOILS: loamcalc soil profiles"]
    for profile_lines in profiles:
        lines += [""] + profile_lines
    return "\n".join(lines) + "\n"


def to_dssat(df, *, columns=None, units="percent", skip_rejected=False):
    """A DSSAT soil file (.SOL) of the table's profiles, as text.

    Parameters
    ----------
    df : pandas.DataFrame
        One row per layer (the columns are described in the module's help).
    columns : dict, optional
        The table's column for each name it spells otherwise, such as
        ``{"profile": "cokey"}``.
    units : str or dict, optional
        The units of sand, silt, clay, bd, cf and oc: a preset of
        :data:`loamcalc.units.PRESETS` or a unit per quantity.
    skip_rejected : bool, optional
        Leave out each profile with a layer that cannot be written (rejected
        by the model, without Ksat), with a :class:`ProfileSkipped` warning
        naming it, instead of raising.

    Returns
    -------
    str
        The file's text: the title line, then per profile its header line,
        the site line, the surface line and the layer table.

    Raises
    ------
    ProfileError
        Naming every fault: of the table, of a layer (the profile, the
        layer's depth and the reason), of a value the file cannot hold.
    """
    profiles, skipped = _build(df, columns, units, skip_rejected, _dssat_profile)
    _warn(skipped)
    return _dssat_file(profiles)


# --- APSIM -------------------------------------------------------------------


def _soil_crop_name(crop):
    return crop if crop.endswith("Soil") else crop + "Soil"


def _by_mid_depth(layer, steps, deepest):
    mid = _mid_depth(layer)
    return next((value for below, value in steps if mid < below), deepest)


def _apsim_soil(profile, results, crops):
    """One profile as a Models.Soils.Soil node. Every number is the double
    nearest its exact value, which JSON shows as its shortest decimal text."""
    arrays = {key: [] for key in ("Thickness", "ParticleSizeSand", "ParticleSizeSilt", "ParticleSizeClay", "Rocks",
                                  "Texture", "BD", "AirDry", "LL15", "DUL", "SAT", "KS")}
    kls = []
    for layer, result in zip(profile.layers, results):
        bd = Decimal(repr(float(layer.bd)))  # the bulk density as the file shows it
        limits = written_limits(result, bd)
        fraction = _by_mid_depth(layer, AIR_DRY_FRACTIONS, 1)
        values = {
            "Thickness": (layer.bottom - layer.top) * 10,  # cm to mm
            "ParticleSizeSand": layer.sand, "ParticleSizeSilt": layer.silt, "ParticleSizeClay": layer.clay,
            "Rocks": layer.cf, "BD": bd, "LL15": limits.ll, "DUL": limits.dul, "SAT": limits.sat,
            "AirDry": rounded(Fraction(limits.ll) * fraction, 3, down=True),
            "KS": _shortest(result.ksat).scaleb(1),  # cm/d to mm/day, exactly
        }
        for key, value in values.items():
            arrays[key].append(float(value))
        arrays["Texture"].append(texture_class(float(layer.sand), float(layer.clay)))
        kls.append(float(_by_mid_depth(layer, KL_BY_DEPTH, KL_DEEPEST)))
    crop_nodes = [{"$type": "Models.Soils.SoilCrop, Models", "LL": list(arrays["LL15"]), "KL": kls,
                   "XF": [float(XF)] * len(kls), "Name": _soil_crop_name(crop), "Children": []} for crop in crops]
    top = profile.layers[0]
    soil = {"$type": "Models.Soils.Soil, Models", "Name": profile.id}
    for key, value in (("SoilType", texture_class(float(top.sand), float(top.clay))), ("LocalName", profile.name),
                       ("Site", profile.site), ("Country", profile.country),
                       ("Latitude", profile.lat), ("Longitude", profile.lon)):
        if value is not None:
            soil[key] = float(value) if isinstance(value, Fraction) else value
    soil["DataSource"] = ("loamcalc: LL15, DUL and KS estimated from texture, bulk density, coarse fragments "
                          "and organic carbon")
    soil["Children"] = [{"$type": "Models.Soils.Physical, Models", **arrays, "Name": "Physical",
                         "Children": crop_nodes}]
    return soil


def _crop_names(crops):
    names, errors = [], []
    for crop in crops:
        crop = str(crop).strip()
        if not crop or not all(c.isascii() and (c.isalnum() or c == "_") for c in crop):
            errors.append(f"the crop {crop!r}: a crop's name is letters, digits and _")
        elif _soil_crop_name(crop) in map(_soil_crop_name, names):
            errors.append(f"the crop {crop!r} is named twice")
        else:
            names.append(crop)
    if errors:
        raise ProfileError(errors)
    return names


def _apsim_file(soils):
    return {
        "$type": "Models.Core.Simulations, Models",
        "Name": "Simulations",
        "Children": [{"$type": "Models.Core.Folder, Models", "Name": "Soils", "Children": soils}],
    }


def to_apsim(df, *, crops=(), columns=None, units="percent", skip_rejected=False):
    """The table's profiles as APSIM Next Generation soils, as a dict.

    The dict is an APSIM file (``Models.Core.Simulations``) holding a folder
    ``Soils`` with a ``Models.Soils.Soil`` per profile. Each soil holds a
    ``Models.Soils.Physical`` with the layers' arrays, and the Physical holds
    a ``Models.Soils.SoilCrop`` per crop of `crops`, named ``<crop>Soil``.
    The other parameters and the errors are those of :func:`to_dssat`;
    :func:`apsim_text` lays the dict out as the command writes it.
    """
    names = _crop_names(crops)
    soils, skipped = _build(df, columns, units, skip_rejected, lambda p, results: _apsim_soil(p, results, names))
    _warn(skipped)
    return _apsim_file(soils)


def apsim_text(node, indent=""):
    """JSON text of an APSIM dict: objects one member a line, arrays of
    plain values on one line."""
    inner = indent + "  "
    if isinstance(node, dict) and node:
        members = [f"{inner}{json.dumps(key, ensure_ascii=False)}: {apsim_text(value, inner)}"
                   for key, value in node.items()]
        return "{\n" + ",\n".join(members) + "\n" + indent + "}"
    if isinstance(node, list) and any(isinstance(item, (dict, list)) for item in node):
        return "[\n" + ",\n".join(inner + apsim_text(item, inner) for item in node) + "\n" + indent + "]"
    if isinstance(node, list):
        return "[" + ", ".join(json.dumps(item, ensure_ascii=False, allow_nan=False) for item in node) + "]"
    return json.dumps(node, ensure_ascii=False, allow_nan=False)


# --- the command -------------------------------------------------------------


def write_atomically(path, text):
    """Writes the whole text or nothing: into a new file beside `path`,
    renamed over it once complete, with the mode of the file it replaces (or
    the one a new file gets). What is not a regular file (a pipe, a device)
    cannot be replaced and is written into."""
    data = text.encode("utf-8")
    try:
        existing = os.stat(path)
    except FileNotFoundError:
        existing = None
    if existing is not None and not stat.S_ISREG(existing.st_mode) and not stat.S_ISDIR(existing.st_mode):
        with open(path, "wb") as out:
            out.write(data)
        return
    fd, temporary = tempfile.mkstemp(prefix=".", suffix=".part", dir=os.path.dirname(os.path.abspath(path)))
    try:
        with os.fdopen(fd, "wb") as out:
            out.write(data)
            out.flush()
            os.fsync(out.fileno())
        if existing is not None:
            mode = stat.S_IMODE(existing.st_mode)
        else:
            mask = os.umask(0)
            os.umask(mask)
            mode = 0o666 & ~mask
        os.chmod(temporary, mode)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def _parse_columns(texts):
    columns, errors = {}, []
    for text in texts:
        for item in text.split(","):
            name, equals, column = (part.strip() for part in item.partition("="))
            if not equals or not name or not column:
                errors.append(f"--columns {item!r}: give NAME=COLUMN")
            else:
                columns[name] = column
    if errors:
        raise ProfileError(errors)
    return columns


def _read_table(path):
    try:
        return pd.read_csv(path, dtype=str, skipinitialspace=True, encoding="utf-8-sig")
    except pd.errors.EmptyDataError:
        raise ProfileError(["the table is empty"]) from None
    except pd.errors.ParserError as error:
        raise ProfileError([f"not a CSV table: {str(error).strip()}"]) from None
    except UnicodeDecodeError as error:
        raise ProfileError([f"not UTF-8 text: {error.reason} at byte {error.start}"]) from None


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m loamcalc.profile", description=__doc__.split("\n\n")[0])
    parser.add_argument("table", metavar="TABLE.csv", help="one row per layer")
    parser.add_argument("--format", required=True, choices=FORMATS, help="the crop model's soil file")
    parser.add_argument("--output", required=True, metavar="FILE", help="the soil file to write")
    parser.add_argument("--crop", action="append", default=[], metavar="NAME",
                        help="APSIM: a SoilCrop for this crop (repeat for more crops)")
    parser.add_argument("--columns", action="append", default=[], metavar="NAME=COLUMN[,...]",
                        help="the table's column for a name it spells otherwise")
    parser.add_argument("--units", default="percent", choices=sorted(unit_table.PRESETS),
                        help="the units of sand, silt, clay, bd, cf and oc (percent: %%, g/cm3)")
    parser.add_argument("--skip-rejected", action="store_true",
                        help="leave out, and name, each profile with a layer that cannot be written")
    args = parser.parse_args(argv)
    if args.crop and args.format != "apsim":
        parser.error("--crop is for --format apsim")
    prefix = f"loamcalc.profile: {args.table}: "
    try:
        columns = _parse_columns(args.columns)
        crops = _crop_names(args.crop)
        df = _read_table(args.table)
        if args.format == "dssat":
            profiles, skipped = _build(df, columns, args.units, args.skip_rejected, _dssat_profile)
            text = _dssat_file(profiles)
        else:
            soils, skipped = _build(df, columns, args.units, args.skip_rejected,
                                    lambda p, results: _apsim_soil(p, results, crops))
            text = apsim_text(_apsim_file(soils)) + "\n"
    except OSError as error:
        print(f"loamcalc.profile: cannot read {args.table}: {error.strerror}", file=sys.stderr)
        return 1
    except ProfileError as error:
        for message in error.messages:
            print(prefix + message, file=sys.stderr)
        return 1
    for message in skipped:
        print(prefix + message, file=sys.stderr)
    try:
        write_atomically(args.output, text)
    except OSError as error:
        print(f"loamcalc.profile: cannot write {args.output}: {error.strerror}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
