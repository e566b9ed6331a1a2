"""The units soil data comes in, and their exact conversion to the model's.

The estimator takes sand, clay, coarse fragments and organic carbon in % and
bulk density in Mg/m3. Every other unit here is a power of ten away from
those, so a value is converted by moving its decimal point: the result is the
single-precision number that the decimal text of the converted value reads
as, with no rounding but that one. A sand of 400 g/kg is exactly the float32
of 40.0, so textures that sum to 100 in g/kg still sum to 100 in %; scaling
by 0.1 in floating point would not give that.
"""

import numpy as np

from loamcalc import _estimator

#: The model's unit of each input.
MODEL_UNITS = {"sand": "%", "clay": "%", "silt": "%", "bd": "Mg/m3", "cf": "%", "oc": "%"}

_MASS_FRACTION = {"%": 0, "percent": 0, "g/100g": 0, "g/kg": -1, "dg/kg": -2, "mg/g": -1,
                  "fraction": 2, "g/g": 2, "kg/kg": 2, "1": 2}
_DENSITY = {"Mg/m3": 0, "g/cm3": 0, "kg/dm3": 0, "t/m3": 0, "g/cc": 0, "kg/m3": -3, "cg/cm3": -2}
_VOLUME_FRACTION = {"%": 0, "percent": 0, "cm3/dm3": -1, "cm3/100cm3": 0, "fraction": 2, "m3/m3": 2,
                    "cm3/cm3": 2, "1": 2}

#: Each input's units, as the power of ten that takes a value in that unit
#: to the model's unit: 400 g/kg is 400e-1 %.
UNITS = {
    "sand": _MASS_FRACTION,
    "clay": _MASS_FRACTION,
    "silt": _MASS_FRACTION,
    "oc": _MASS_FRACTION,
    "bd": _DENSITY,
    "cf": _VOLUME_FRACTION,
}

#: The units of named data sources, per input.
PRESETS = {
    "soilgrids": {"sand": "g/kg", "clay": "g/kg", "silt": "g/kg", "bd": "cg/cm3", "cf": "cm3/dm3",
                  "oc": "dg/kg"},
    "percent": {"sand": "%", "clay": "%", "silt": "%", "bd": "g/cm3", "cf": "%", "oc": "%"},
}

_SUPERSCRIPTS = str.maketrans({"³": "3", "⁻": "-", "¹": "1"})


def _spelled(unit):
    """A unit as the table spells it: "cm³/dm³" is cm3/dm3, "g kg-1" is g/kg
    and "g cm-3" g/cm3."""
    text = str(unit).strip().translate(_SUPERSCRIPTS)
    words = text.split()
    if len(words) == 2 and len(words[1]) > 2 and words[1][-2] == "-" and words[1][-1] in "123":
        power = words[1][-1]
        text = words[0] + "/" + words[1][:-2] + ("" if power == "1" else power)
    return "".join(text.split())


def power_of_ten(quantity, unit):
    """The power of ten that takes a value of `quantity` in `unit` to the
    model's unit. Raises ValueError naming the unit if it is not known."""
    if quantity not in UNITS:
        raise ValueError(f"no input is called {quantity!r} (inputs: {', '.join(UNITS)})")
    table = UNITS[quantity]
    spelled = _spelled(unit)
    if spelled not in table:
        raise ValueError(f"unknown unit {unit!r} for {quantity} (known: {', '.join(table)})")
    return table[spelled]


def to_model_units(values, unit, quantity):
    """Values of `quantity` given in `unit`, as float32 in the model's unit.

    Each value's decimal text has its point moved by the power of ten between
    the units and is read to the nearest float32; NaN stays NaN and a value
    beyond single precision becomes an infinity. Values already in the
    model's unit are rounded to float32 as they are. The result has the
    shape of `values`.
    """
    shift = power_of_ten(quantity, unit)
    array = np.asarray(values)
    if shift == 0 or array.dtype.kind not in "biuf":
        with np.errstate(over="ignore"):
            return array.astype(np.float32)
    flat = np.ascontiguousarray(array).reshape(-1)
    return _estimator.shift_decimal(flat, shift).reshape(array.shape)
