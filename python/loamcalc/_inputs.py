"""The arguments of the estimate functions, checked and read: each input as
real numbers (a masked element or a pandas NA as a missing value), in the
model's units; the threads; the names of the inputs in a frame or Dataset.
Every refusal names the argument and says what it got."""

import numbers
import operator
import sys
from collections.abc import Mapping

import numpy as np

from loamcalc import units as _units

INPUTS = ("sand", "clay", "bd", "cf", "oc")

# The numpy kinds of real numbers: booleans, signed and unsigned integers, floats.
_REAL_KINDS = "biuf"


def describe(value):
    """What a value is, in a few words: "None", "str ('forty')", "an array of
    str (dtype <U5)"."""
    if value is None:
        return "None"
    if isinstance(value, np.ndarray):
        return f"an array of {value.dtype.type.__name__.rstrip('_')} (dtype {value.dtype})"
    text = repr(value)
    if len(text) > 40:
        text = text[:37] + "..."
    return f"{type(value).__name__} ({text})"


def check_threads(threads):
    """`threads` as an int of 1 or more, or None for every CPU."""
    if threads is None:
        return None
    if isinstance(threads, (bool, np.bool_)):
        raise TypeError(f"threads must be an int of 1 or more, not {describe(threads)}")
    try:
        count = operator.index(threads)
    except TypeError:
        raise TypeError(f"threads must be an int of 1 or more, not {describe(threads)}") from None
    if count < 1:
        raise ValueError(f"threads must be 1 or more, not {count}")
    return min(count, 1 << 16)


def input_names(mapping, argument):
    """Each input's name in a frame or Dataset, from a mapping of some inputs
    to names (`argument` is what the caller calls it); the others keep their own."""
    if mapping is None:
        return {name: name for name in INPUTS}
    if not isinstance(mapping, Mapping):
        raise TypeError(f"{argument} must map inputs to names, such as {{'sand': 'sandtotal_r'}}, "
                        f"not {describe(mapping)}")
    unknown = [key for key in mapping if key not in INPUTS]
    if unknown:
        raise ValueError(f"{argument}= gives {', '.join(map(repr, unknown))}, which is no input "
                         f"(the inputs: {', '.join(INPUTS)})")
    return {name: mapping.get(name, name) for name in INPUTS}


def unit_arguments(given):
    """The `units=` argument as a dict of input to unit: None, a preset's name
    ("soilgrids", "percent") or a mapping of inputs to units. Every unit is
    checked here, so that an unknown one is refused before any work."""
    if given is None:
        return {}
    if isinstance(given, str):
        if given not in _units.PRESETS:
            raise ValueError(f"unknown units preset {given!r} (presets: {', '.join(_units.PRESETS)}; "
                             "or a dict such as {'sand': 'g/kg'})")
        chosen = {name: unit for name, unit in _units.PRESETS[given].items() if name in INPUTS}
    elif isinstance(given, Mapping):
        unknown = [key for key in given if key not in INPUTS]
        if unknown:
            raise ValueError(f"units= gives {', '.join(map(repr, unknown))}, which is no input "
                             f"(the inputs: {', '.join(INPUTS)})")
        chosen = dict(given)
    else:
        raise TypeError(f"units must be a preset's name or a dict of inputs to units, not {describe(given)}")
    for name, unit in chosen.items():
        _units.power_of_ten(name, unit)
    return chosen


def unit_of(name, argument, attribute, where):
    """The unit of one input: the `units=` argument's or the data's own
    `units` attribute (`where` names the data); both must agree."""
    if attribute is None:
        return argument
    _units.power_of_ten(name, attribute)  # an unknown unit is named
    if argument is not None and _units.power_of_ten(name, argument) != _units.power_of_ten(name, attribute):
        raise ValueError(f"{where} has units {attribute!r}, but units= gives {argument!r} for {name}")
    return attribute


def _is_na(value):
    return type(value).__name__ == "NAType"  # pandas.NA, without importing pandas


def _real(value):
    """One element of an object array as a float, or None if it is no real number."""
    if isinstance(value, (bool, np.bool_, numbers.Integral)):
        try:
            return float(value)
        except OverflowError:
            return float("inf") if value > 0 else float("-inf")
    if isinstance(value, (float, np.floating)):
        return float(value)
    if _is_na(value):
        return float("nan")
    return None


def _objects_as_floats(name, array):
    """An array of Python objects as float64: each a real number, or pandas.NA."""
    out = np.empty(array.shape, dtype=np.float64)
    flat = out.reshape(-1)
    for i, element in enumerate(array.flat):
        value = _real(element)
        if value is None:
            if array.ndim == 0:
                raise TypeError(f"{name} must be numbers, not {describe(element)}")
            where = np.unravel_index(i, array.shape) if array.ndim > 1 else i
            raise TypeError(f"{name} must be numbers; its element {where} is {describe(element)}")
        flat[i] = value
    return out


def read_numbers(name, value):
    """An input (a number, a list, a numpy or masked array) as an array of real
    numbers: a numpy array of booleans, integers or floats as they came, or a
    masked array of such, whose masked elements are missing values."""
    if isinstance(value, np.ma.MaskedArray):
        data = read_numbers(name, np.ma.getdata(value))
        return np.ma.MaskedArray(data, mask=np.ma.getmaskarray(value))
    if value is None or isinstance(value, (str, bytes)):
        raise TypeError(f"{name} must be numbers, not {describe(value)}")
    if type(value) is int and not -(1 << 63) <= value < (1 << 64):
        value = _real(value)  # beyond every numpy integer: a float, or an infinity
    try:
        array = np.asarray(value)
    except (ValueError, TypeError) as error:
        raise TypeError(f"{name} must be numbers, not {describe(value)} ({error})") from None
    kind = array.dtype.kind
    if kind in _REAL_KINDS:
        return array
    if kind == "O":
        return _objects_as_floats(name, array)
    if array.ndim == 0:
        raise TypeError(f"{name} must be numbers, not {describe(array[()])}")
    raise TypeError(f"{name} must be numbers, not {describe(array)}")


def to_model_units(name, array, unit):
    """Real numbers of one input (as read_numbers gives them) in the model's
    unit: converted exactly from `unit`, or as they are when there is none."""
    if unit is None:
        return array
    if isinstance(array, np.ma.MaskedArray):
        data = _units.to_model_units(np.ma.getdata(array), unit, name)
        return np.ma.MaskedArray(data, mask=np.ma.getmaskarray(array))
    return _units.to_model_units(array, unit, name)


def series_index(named):
    """The index of the pandas Series among the named inputs (a dict of name
    to value) and the first such input's name, or (None, None) where none is a
    Series: Series whose indexes differ are refused, never matched by position."""
    pd = sys.modules.get("pandas")
    index = first = None
    if pd is None:
        return index, first
    for name, value in named.items():
        if not isinstance(value, pd.Series):
            continue
        if index is None:
            index, first = value.index, name
        elif not value.index.equals(index):
            raise ValueError(f"the indexes of {first} and {name} differ: the samples are not "
                             "matched by position; align the Series first (for example in one DataFrame)")
    return index, first
