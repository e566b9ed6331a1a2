"""The units soil data comes in, and their exact conversion to the model's.

The estimator takes sand, clay, coarse fragments and organic carbon in % and
bulk density in Mg/m3. Every other unit here is a power of ten away from
those, so a value is converted by moving its decimal point: the result is the
single-precision number that the decimal text of the converted value reads
as, with no rounding but that one. A sand of 400 g/kg is exactly the float32
of 40.0, so textures that sum to 100 in g/kg still sum to 100 in %;
multiplying by 0.1 in single precision would not give that.
"""

import math
from collections.abc import Mapping

import numpy as np

from loamcalc import _estimator

__all__ = ["MODEL_UNITS", "OM_PER_OC", "PRESETS", "PRESET_NODATA", "UNITS", "organic_carbon", "power_of_ten",
           "preset_name", "preset_nodata", "refuse_other_inputs", "resolve_units", "to_model_units"]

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


def preset_nodata(units):
    """The value the data of the preset `units` (a name in any case) marks a
    cell without data with, such as SoilGrids' -32768; None for a preset
    without one and for units that name no preset (None, a dict). Raises
    ValueError for a name that is no preset's."""
    return PRESET_NODATA.get(preset_name(units)) if isinstance(units, str) else None


def refuse_other_inputs(mapping, inputs, argument, listed=None):
    """Raises ValueError naming the keys of `mapping` (the argument called
    `argument`) that are none of `inputs`, and the inputs (`listed`, by
    default `inputs` joined)."""
    unknown = [key for key in mapping if key not in inputs]
    if unknown:
        raise ValueError(f"{argument}= gives {', '.join(map(repr, unknown))}, which is no input "
                         f"(the inputs: {listed or ', '.join(inputs)})")


def resolve_units(units, inputs):
    """The unit `units` gives each of `inputs`, checked: None gives none (the
    model's units), a preset's name (in any case) the preset's unit of each
    input it has, a mapping of inputs to units those. The one resolver of
    every door. Raises ValueError for an unknown preset, a key of the
    mapping that is none of `inputs` or an unknown unit, and TypeError for
    units of another kind."""
    if units is None:
        return {}
    if isinstance(units, str):
        table = PRESETS[preset_name(units)]
        return {name: table[name] for name in inputs if name in table}
    if not isinstance(units, Mapping):
        raise TypeError(f"units must be a preset's name ({', '.join(PRESETS)}) or a dict of inputs to units, "
                        f"not {type(units).__name__}")
    refuse_other_inputs(units, inputs, "units")
    for name, unit in units.items():
        power_of_ten(name, unit)
    return dict(units)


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


def to_model_units(values, unit, quantity, *, missing=()):
    """Values of `quantity` given in `unit`, as float32 in the model's unit.

    Each value's decimal text has its point moved by the power of ten between
    the units and is read to the nearest float32; NaN stays NaN and a value
    beyond single precision becomes an infinity. Values already in the
    model's unit are rounded to float32 as they are. A value equal to one of
    `missing` (no data) becomes NaN, in the same pass; one that no value of
    the array's type can equal (a fraction for integers, a number beyond the
    type's range, None or NaN) marks nothing. The result has the shape of `values`.
    """
    return _model_units_into(values, unit, quantity, missing, None)


def _model_units_into(values, unit, quantity, missing, out):
    """to_model_units, written into `out` (a C contiguous float32 array of
    the values' shape) when it is given, as the raster command converts each
    block into an array it reuses."""
    shift = power_of_ten(quantity, unit)
    array = np.asarray(values)
    if out is not None and not (isinstance(out, np.ndarray) and out.dtype == np.float32
                                and out.shape == array.shape and out.flags.c_contiguous):
        raise ValueError("out must be a C contiguous float32 array of the values' shape")
    cells = [c for c in (_cell_value(array.dtype, v) for v in missing) if c is not None]
    if shift == 0 or array.dtype.kind not in "biuf":
        with np.errstate(over="ignore"):
            if out is None:
                result = array.astype(np.float32)
            else:
                result = out
                np.copyto(result, array, casting="unsafe")
        for cell in cells:
            result[array == cell] = np.nan
        return result
    flat = np.ascontiguousarray(array).reshape(-1)
    if out is not None:
        _estimator.shift_decimal(flat, shift, [c.item() for c in cells], out.reshape(-1))
        return out
    return _estimator.shift_decimal(flat, shift, [c.item() for c in cells]).reshape(array.shape)


def _cell_value(dtype, value):
    """`value` as a cell of `dtype` holds it, or None when no cell can hold
    it (None, NaN, a fraction or a value beyond the range of an integer type;
    NaN is no data in a float grid without being said)."""
    dtype = np.dtype(dtype)
    if value is None or math.isnan(value):
        return None
    if dtype.kind not in "biuf":  # compared as it is
        return value
    if dtype.kind == "b":
        return dtype.type(value) if value in (0, 1) else None
    if dtype.kind in "iu":
        info = np.iinfo(dtype)
        return dtype.type(value) if float(value).is_integer() and info.min <= value <= info.max else None
    return np.array(value).astype(dtype)[()]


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
