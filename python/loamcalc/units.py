"""The units soil data comes in, and their exact conversion to the model's.

The estimator takes sand, clay, coarse fragments and organic carbon in % and
bulk density in Mg/m3. Every other unit here is a power of ten away from
those, so a value is converted by moving its decimal point: the result is the
single-precision number that the decimal text of the converted value reads
as, with no rounding but that one. A sand of 400 g/kg is exactly the float32
of 40.0, so textures that sum to 100 in g/kg still sum to 100 in %;
multiplying by 0.1 in single precision would not give that.
"""

import numpy as np

from loamcalc import _estimator

__all__ = ["MODEL_UNITS", "OM_PER_OC", "PRESETS", "PRESET_NODATA", "UNITS", "organic_carbon", "power_of_ten",
           "preset_name", "to_model_units"]

#: The model's unit of each input of the units' table (``om``, organic
#: matter, becomes organic carbon).
MODEL_UNITS = dict(_estimator.model_units())

#: Each input's units, as the power of ten that takes a value in that unit
#: to the model's unit: 400 g/kg is 400e-1 %. The one table of every door,
#: held by the estimator's library.
UNITS = {name: {} for name in MODEL_UNITS}
for _input, _unit, _power in _estimator.unit_table():
    UNITS[_input][_unit] = _power

#: The units of named data sources, per input.
PRESETS = {}
for _preset, _input, _unit in _estimator.preset_units():
    PRESETS.setdefault(_preset, {})[_input] = _unit

#: The value each preset's data marks a cell without data with (SoilGrids'
#: maps: -32768), whether or not a file declares it.
PRESET_NODATA = {name: value for name, value in _estimator.preset_nodata().items() if value is not None}

#: Organic matter per organic carbon: OC = OM / 1.724.
OM_PER_OC = "1.724"

def preset_name(name):
    """The preset called `name`, matched without regard to case ("SoilGrids"
    is "soilgrids"). Units are matched as spelled: the case of a prefix is
    part of the unit (Mg/m3 is not mg/m3). Raises ValueError naming the
    presets if there is none of that name."""
    found = [preset for preset in PRESETS if preset.casefold() == str(name).casefold()]
    if not found:
        raise ValueError(f"unknown units preset {name!r} (presets: {', '.join(PRESETS)})")
    return found[0]


def power_of_ten(quantity, unit):
    """The power of ten that takes a value of `quantity` in `unit` to the
    model's unit. A unit may be spelled with spaces, superscripts or as
    "g kg-1" ("cm³/dm³" is cm3/dm3, "g cm-3" g/cm3). Raises ValueError naming
    the unit if it is not known."""
    if quantity not in UNITS:
        raise ValueError(f"no input is called {quantity!r} (inputs: {', '.join(UNITS)})")
    power = _estimator.unit_power(quantity, str(unit))
    if power is None:
        raise ValueError(f"unknown unit {unit!r} for {quantity} (known: {', '.join(UNITS[quantity])})")
    return power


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


def organic_carbon(values, unit="%"):
    """Organic matter values given in `unit`, as organic carbon in % (float32).

    The one rule of every door: OC = OM / 1.724, the exact quotient of the
    value's decimal text (its point moved for the unit) rounded once to the
    nearest float32. NaN stays NaN. The result has the shape of `values`.
    """
    shift = power_of_ten("om", unit)
    array = np.asarray(values)
    if array.dtype.kind not in "biuf":
        raise TypeError(f"organic matter must be numbers, not an array of dtype {array.dtype}")
    flat = np.ascontiguousarray(array).reshape(-1)
    return _estimator.organic_carbon(flat, shift).reshape(array.shape)
