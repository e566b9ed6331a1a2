"""The profile command's table: its columns and the national databases'
aliases, each cell read as an exact value in the model's units, the rows
gathered into profiles of layers sorted by depth, and every fault of the
table (columns, numbers, depths, a profile's fields) named; the errors the
command raises."""

import math
from fractions import Fraction
from typing import NamedTuple

import numpy as np
import pandas as pd

from loamcalc import units as unit_table
from loamcalc._errors import Error
from loamcalc._names import ALIASES as _INPUT_ALIASES
from loamcalc.profile.exact import _plain, read_decimal

# The table's columns and what each holds. `om` is organic matter, read as
# organic carbon.
LAYER_COLUMNS = ("top", "bottom", "sand", "silt", "clay", "bd", "cf", "oc", "om", "ph", "cec", "nitrogen")
LAYER_TEXTS = ("horizon",)
SURFACE_COLUMNS = ("salb", "slu1", "sldr", "slro", "slnf", "slpf")
# The profile's classes: DSSAT's colour code and soil family, the
# hydrologic group and the drainage class.
CLASS_COLUMNS = ("scom", "family", "hydgrp", "drainagecl")
PROFILE_COLUMNS = ("site", "country", "lat", "lon", "name") + SURFACE_COLUMNS + CLASS_COLUMNS
COLUMN_NAMES = ("profile",) + LAYER_COLUMNS + LAYER_TEXTS + PROFILE_COLUMNS
HYDROLOGIC_GROUPS = ("A", "B", "C", "D", "A/D", "B/D", "C/D")
DRAINAGE_CLASSES = ("excessively drained", "somewhat excessively drained", "well drained", "moderately well drained",
                    "somewhat poorly drained", "poorly drained", "very poorly drained")
# What each value may be, where a table's number can be no soil's.
_RANGES = {"ph": (0, 14, "a pH (0 to 14)"), "cec": (0, None, "a CEC (0 or more)"),
           "nitrogen": (0, 100, "a total nitrogen (0 to 100 %)")}
# The national databases' names: of the inputs, ALIASES (loamcalc._names,
# shared with estimate_frame), and of the columns only the profile command
# takes, PROFILE_ALIASES.
ALIASES = _INPUT_ALIASES
PROFILE_ALIASES = {
    "ph1to1h2o_r": "ph",
    "cec7_r": "cec",
    "hzname": "horizon",
    "taxclname": "family",
}
_ALL_ALIASES = {**ALIASES, **PROFILE_ALIASES}
OM_PER_OC = Fraction(unit_table.OM_PER_OC)  # organic matter per organic carbon, the one rule of every door
# The texts that mark a number's cell as holding none, as pandas reads them
# (a text column's cells are texts: a country NA is Namibia).
MISSING_NUMBERS = frozenset(("", "#N/A", "#N/A N/A", "#NA", "-1.#IND", "-1.#QNAN", "-NaN", "-nan", "1.#IND", "1.#QNAN",
                             "<NA>", "N/A", "NA", "NULL", "NaN", "None", "n/a", "nan", "null"))
_NAMES = {"sand": "sand", "silt": "silt", "clay": "clay", "bd": "bulk density", "cf": "coarse fragments",
          "oc": "organic carbon", "om": "organic matter", "top": "top", "bottom": "bottom", "ph": "pH", "cec": "CEC",
          "nitrogen": "total nitrogen"}


def _aliases(name):
    return [alias for alias, target in _ALL_ALIASES.items() if target == name]


class ProfileError(Error, ValueError):
    """A table that cannot become a soil file; `messages` holds one line per
    fault. Where layers were estimated, `counts` holds the count of each
    outcome over them and `findings` what their tally says (else None)."""

    def __init__(self, messages):
        self.messages = list(messages)
        self.counts = self.findings = None
        super().__init__("\n".join(self.messages))


class ProfileSkipped(UserWarning):
    """A profile left out by skip_rejected=True, and why."""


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
    om: Fraction = None  # the organic matter, in %, where the table gives it in place of oc
    ph: Fraction = None  # pH in water, as given
    cec: Fraction = None  # cation exchange capacity, cmol/kg, as given
    nitrogen: Fraction = None  # total nitrogen, %, as given
    horizon: str = None  # the horizon's name


class Profile(NamedTuple):
    id: str
    site: str
    country: str
    lat: Fraction
    lon: Fraction
    name: str
    surface: dict  # DSSAT's surface fields that the table gives
    layers: list  # Layer, sorted by depth
    classes: dict = {}  # of CLASS_COLUMNS, those the table gives (hydgrp upper case, drainagecl lower case)


def _column_map(table_columns, columns):
    """Which table column holds each of COLUMN_NAMES: the ones named in
    `columns` first, then a column of the name itself or of an alias."""
    present, errors = {}, []
    for c in table_columns:
        name = str(c).strip()
        if name and name in present:
            errors.append(f"the table has more than one column {name!r}")
        present[name] = c
    if errors:
        raise ProfileError(list(dict.fromkeys(errors)))
    chosen = {}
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
    used = set(chosen.values())
    unused = [str(c) for c in table_columns if c not in used]
    if "oc" in chosen and "om" in chosen:
        errors.append("both organic carbon and organic matter are given: leave one out")
    for name in ("profile", "top", "bottom", "sand", "clay", "bd", "cf"):
        if name not in chosen:
            errors.append(f"the table has no column {' or '.join([name] + _aliases(name))}")
    if "oc" not in chosen and "om" not in chosen:
        errors.append("the table has no column oc, om or om_r (organic carbon or organic matter)")
    if errors:
        raise ProfileError(errors)
    return chosen, unused


def _cell_text(cell):
    """A cell as text (a double as the shortest text that reads back as it,
    an infinity as a text beyond single precision), or None where it is
    empty or missing."""
    if isinstance(cell, str):
        return cell.strip() or None
    if cell is None or pd.isna(cell):
        return None
    if isinstance(cell, (float, np.floating)):
        value = float(cell)
        return repr(value) if math.isfinite(value) else "-1e999" if value < 0 else "1e999"
    if isinstance(cell, (int, np.integer)):
        return str(int(cell))
    return str(cell).strip() or None


def _number(text, what, where):
    """A cell's text as an exact value (None if there is none, or it holds
    one of MISSING_NUMBERS), read as the calculator reads it: beyond single
    precision an infinity, a float. Raises ProfileError for text that is
    not a number."""
    if text is None or text in MISSING_NUMBERS:
        return None
    try:
        return read_decimal(text)
    except ValueError:
        raise ProfileError([f"{where}: {what} {text!r} is not a number"]) from None


def _powers(given):
    """The power of ten that takes each quantity's column to the model's unit
    (organic matter's, where `given` names none, organic carbon's)."""
    try:
        table = unit_table.resolve_units(given, tuple(unit_table.MODEL_UNITS))
    except (TypeError, ValueError) as error:
        raise ProfileError([str(error)]) from None
    table.setdefault("om", table.get("oc", unit_table.MODEL_UNITS["oc"]))
    return {q: unit_table.power_of_ten(q, table.get(q, model)) for q, model in unit_table.MODEL_UNITS.items()}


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
    return Layer(row, value["top"], value["bottom"], value["sand"], silt, value["clay"], value["bd"], value["cf"], oc,
                 value.get("om"), value.get("ph"), value.get("cec"), value.get("nitrogen"), value.get("horizon"))


def _table_profiles(df, columns, units):
    """The table's profiles in the order they first appear, each with its
    layers sorted by depth: the faults that belong to no profile, and per
    profile (id, Profile or None, its faults). Raises ProfileError when the
    table's columns or units cannot be read."""
    if len(df.index) == 0:
        raise ProfileError(["the table has no layers"])
    where_of, unused = _column_map(df.columns, columns)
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
            value = _numbers(texts, f"profile {pid!r}, row {i + 1}", row_faults)
            row_faults += _range_faults(value, f"profile {pid!r}, row {i + 1}")
            faults += row_faults
            if not row_faults:
                value["horizon"] = cells["horizon"][i] if "horizon" in cells else None
                layers.append(_layer(i + 1, value, powers))
            for name in PROFILE_COLUMNS:
                text = cells[name][i] if name in cells else None
                if text is not None and fields.setdefault(name, text) != text:
                    faults.append(f"profile {pid!r}: two values of {name}, {fields[name]!r} and {text!r}")
        numbers = _numbers({name: fields.get(name) for name in ("lat", "lon") + SURFACE_COLUMNS},
                           f"profile {pid!r}", faults)
        faults += [f"profile {pid!r}: {name} is beyond single precision" for name, value in numbers.items()
                   if isinstance(value, float)]
        faults += _depth_faults(pid, layers)
        classes, class_faults = _classes(pid, fields)
        faults += class_faults
        if faults:
            entries.append((pid, None, faults))
            continue
        layers.sort(key=lambda layer: layer.top)
        surface = {name: numbers[name] for name in SURFACE_COLUMNS if numbers[name] is not None}
        entries.append((pid, Profile(pid, fields.get("site"), fields.get("country"), numbers["lat"], numbers["lon"],
                                     fields.get("name"), surface, layers, classes), []))
    return general, entries, unused


def _range_faults(value, where):
    """The values that are not what their column holds (a pH above 14)."""
    faults = []
    for name, (low, high, what) in _RANGES.items():
        number = value.get(name)
        if isinstance(number, float):
            faults.append(f"{where}: {_NAMES[name]} is beyond single precision")
        elif number is not None and (number < low or (high is not None and number > high)):
            faults.append(f"{where}: {_NAMES[name]} {_plain(number)} is not {what}")
    return faults


def _classes(pid, fields):
    """The profile's classes, each checked: a hydrologic group of
    HYDROLOGIC_GROUPS, a drainage class of DRAINAGE_CLASSES."""
    classes, faults = {name: fields[name] for name in CLASS_COLUMNS if fields.get(name) is not None}, []
    if "hydgrp" in classes:
        classes["hydgrp"] = classes["hydgrp"].upper()
        if classes["hydgrp"] not in HYDROLOGIC_GROUPS:
            faults.append(f"profile {pid!r}: hydgrp {fields['hydgrp']!r} is not a hydrologic group "
                          f"({', '.join(HYDROLOGIC_GROUPS)})")
    if "drainagecl" in classes:
        classes["drainagecl"] = " ".join(classes["drainagecl"].lower().split())
        if classes["drainagecl"] not in DRAINAGE_CLASSES:
            faults.append(f"profile {pid!r}: drainagecl {fields['drainagecl']!r} is not a drainage class "
                          f"({', '.join(DRAINAGE_CLASSES)})")
    return classes, faults


def read_profiles(df, *, columns=None, units="percent"):
    """The table's profiles in the order they first appear, each with its
    layers sorted by depth. Raises ProfileError naming every fault of the
    table: a missing column, a value that is not a number, a layer whose
    bottom is not below its top, a gap or an overlap between layers, a first
    layer that does not start at the surface, two values of a profile's
    field."""
    general, entries, _ = _table_profiles(df, columns, units)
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
            faults.append(f"profile {pid!r}, row {layer.row}: no {' and no '.join(missing)}")
        elif isinstance(layer.top, float) or isinstance(layer.bottom, float):
            faults.append(f"profile {pid!r}, row {layer.row}: a depth is beyond single precision")
        elif not layer.bottom > layer.top:
            faults.append(f"profile {pid!r}, layer {_depth(layer)} cm: its bottom is not below its top")
    if faults or not layers:
        return faults
    placed = sorted(layers, key=lambda layer: (layer.top, layer.bottom))
    if placed[0].top != 0:
        faults.append(f"profile {pid!r}: the first layer starts at {_plain(placed[0].top)} cm, not at the surface (0)")
    for upper, lower in zip(placed, placed[1:]):
        if lower.top > upper.bottom:
            faults.append(f"profile {pid!r}: a gap between {_plain(upper.bottom)} and {_plain(lower.top)} cm")
        elif lower.top < upper.bottom:
            faults.append(f"profile {pid!r}: layers {_depth(upper)} and {_depth(lower)} cm overlap")
    return faults


def _depth(layer):
    return f"{_plain(layer.top)}-{_plain(layer.bottom)}"


# What a joined layer takes of its two layers: the contents of its mass by
# the mass of each (thickness times bulk density), the bulk density and pH
# by thickness.
_BY_MASS = ("sand", "silt", "clay", "cf", "oc", "om", "cec", "nitrogen")
_BY_THICKNESS = ("bd", "ph")


def _mean(a, b, wa, wb):
    if a is None or b is None:
        return None
    if isinstance(a, float) or isinstance(b, float):
        return a if isinstance(a, float) else b  # an infinity stays, to be named as the layer's fault
    return (a * wa + b * wb) / (wa + wb)


def _joined(upper, lower):
    """Two neighbouring layers as one, exactly; the upper one's row and horizon name."""
    ta, tb = upper.bottom - upper.top, lower.bottom - lower.top
    value = {name: _mean(getattr(upper, name), getattr(lower, name), ta, tb) for name in _BY_THICKNESS}
    dense = all(isinstance(layer.bd, Fraction) and layer.bd > 0 for layer in (upper, lower))
    wa, wb = (ta * upper.bd, tb * lower.bd) if dense else (ta, tb)
    value.update({name: _mean(getattr(upper, name), getattr(lower, name), wa, wb) for name in _BY_MASS})
    return upper._replace(bottom=lower.bottom, horizon=upper.horizon, **value)


def merged_layers(layers, limit):
    """A profile's layers, sorted by depth, joined until at most `limit` are
    left: each time the two neighbours of the least combined thickness (the
    shallowest of equals). Returns the layers and a line per join."""
    layers, joins = list(layers), []
    while len(layers) > limit:
        k = min(range(len(layers) - 1), key=lambda i: (layers[i + 1].bottom - layers[i].top, i))
        joins.append(f"layers {_depth(layers[k])} and {_depth(layers[k + 1])} cm joined")
        layers[k:k + 2] = [_joined(layers[k], layers[k + 1])]
    return layers, joins
