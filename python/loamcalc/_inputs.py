"""The arguments of the estimate functions, checked and read: each input as
real numbers (a masked element or a pandas NA as a missing value), in the
model's units; the threads; the names of the inputs in a frame or Dataset.
Every refusal names the argument and says what it got."""

import numbers
import operator
import os
import sys
from collections.abc import Mapping

import numpy as np

from loamcalc import units as _units

#: The model's five inputs, in the order every door takes them: the one
#: list of the package (the raster and profile commands and the triangle
#: take it from here).
INPUTS = ("sand", "clay", "bd", "cf", "oc")
#: The inputs a frame or Dataset may give: the five, or organic matter (om)
#: in the place of organic carbon.
GIVEN_INPUTS = INPUTS + ("om",)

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


def usable_cpus():
    """How many CPUs this process may run on (its affinity), or the
    machine's count where the system does not say: the threads of every
    call that is given none."""
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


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
    """The names given for some inputs (`argument` is what the caller calls
    the mapping), checked: a dict of inputs (the five, or om) to names."""
    if mapping is None:
        return {}
    if not isinstance(mapping, Mapping):
        raise TypeError(f"{argument} must map inputs to names, such as {{'sand': 'sandtotal_r'}}, "
                        f"not {describe(mapping)}")
    _units.refuse_other_inputs(mapping, GIVEN_INPUTS, argument, f"{', '.join(INPUTS)}, or om, organic matter, for oc")
    if "oc" in mapping and "om" in mapping:
        raise ValueError(f"{argument}= gives both oc ({mapping['oc']!r}) and om ({mapping['om']!r}): "
                         "organic carbon or organic matter, not both")
    return dict(mapping)


def find_inputs(available, mapping, argument, where, aliases=lambda name: []):
    """Which of `available` (a frame's columns, a Dataset's variables) holds
    each input: the name `mapping` gives, or the input's own name or one of
    its `aliases`. Organic carbon comes as oc, or as om (organic matter).
    Returns a dict of the five inputs, or four and om, to names; raises
    KeyError for an input that is not there and ValueError where two names
    give one input or both oc and om are there (given or found). `where` names the container
    ("the frame has no column")."""
    given = input_names(mapping, argument)
    present = set(available)
    chosen = {}
    for name, found in given.items():
        if found not in present:
            raise KeyError(f"{where} {found!r} for {name} (there: {', '.join(map(str, available))})")
        chosen[name] = found
    for name in GIVEN_INPUTS:
        if name in chosen:
            continue
        candidates = [c for c in [name] + aliases(name) if c in present and c not in chosen.values()]
        if len(candidates) > 1:
            raise ValueError(f"both {' and '.join(map(repr, candidates))} give {name}: "
                             f"choose one with {argument}={{{name!r}: ...}}")
        if candidates:
            chosen[name] = candidates[0]
    if "oc" in chosen and "om" in chosen:  # as the profile command has it: one of them, never both
        raise ValueError(f"both {chosen['oc']!r} (organic carbon) and {chosen['om']!r} (organic matter) are "
                         "given: leave one out")
    for name in INPUTS:
        if name not in chosen and not (name == "oc" and "om" in chosen):
            names = [name] + aliases(name) + (["om"] + aliases("om") if name == "oc" else [])
            what = " or ".join(map(repr, names))
            raise KeyError(f"{where} {what} for {name if name != 'oc' else 'oc (or om, organic matter)'} "
                           f"(there: {', '.join(map(str, available)) or 'none'}; {argument}= names others)")
    return {name: chosen[name] for name in GIVEN_INPUTS if name in chosen}


def unit_arguments(given):
    """The `units=` argument as a dict of input to unit: None, a preset's name
    ("soilgrids", "percent", in any case) or a mapping of inputs (the five,
    or om) to units. Every unit is checked here, so that an unknown one is
    refused before any work (TypeError for units of another kind)."""
    return _units.resolve_units(given, GIVEN_INPUTS)


def organic_unit(unit_of):
    """The unit of organic matter: its own in `units=`, or organic carbon's."""
    return unit_of.get("om", unit_of.get("oc"))


def given_units(unit_of, names):
    """The unit each of the five inputs was given in, where it is not the
    model's, as the plausibility findings name them: organic carbon's is
    organic matter's where `names` (the inputs given) hold om."""
    given = {name: unit_of.get(name) for name in INPUTS}
    if "om" in names:
        given["oc"] = organic_unit(unit_of)
    return {name: unit for name, unit in given.items() if unit is not None}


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


def numeric_fills(values):
    """The real numbers among declared no-data values (a _FillValue may be an
    array of one or more); NaN is left out, being missing already."""
    fills = []
    for value in values:
        if value is None or isinstance(value, (str, bytes)):
            continue
        array = np.asarray(value)
        if array.dtype.kind in _REAL_KINDS:
            fills.extend(v for v in array.ravel().tolist() if v == v)
    return fills


def mark_missing(raw, converted, nodata):
    """`converted` (an input in the model's units, from the values `raw`),
    NaN wherever `raw` holds one of the `nodata` values."""
    fills = numeric_fills(nodata)
    if not fills:
        return converted
    data = np.ma.getdata(raw)
    hit = np.isin(data, fills)
    if not hit.any():
        return converted
    values = np.ma.getdata(converted)
    if values.dtype.kind != "f":
        values = values.astype(np.float32)
    values = np.where(hit, values.dtype.type(np.nan), values)
    if isinstance(converted, np.ma.MaskedArray):
        return np.ma.MaskedArray(values, mask=np.ma.getmaskarray(converted))
    return values


def organic_carbon(array, unit):
    """Organic matter (real numbers as read_numbers gives them, in `unit`, by
    default %) as organic carbon in %: OM / 1.724, exactly."""
    if isinstance(array, np.ma.MaskedArray):
        data = _units.organic_carbon(np.ma.getdata(array), unit or "%")
        return np.ma.MaskedArray(data, mask=np.ma.getmaskarray(array))
    return _units.organic_carbon(array, unit or "%")


def model_values(name, raw, unit_of, nodata=()):
    """One input's real numbers (as read_numbers gives them) in the model's
    units: converted exactly from its unit in `unit_of`, organic matter
    (name "om") made organic carbon, and NaN where `raw` holds a `nodata`
    value."""
    if name == "om":
        converted = organic_carbon(raw, organic_unit(unit_of))
    else:
        converted = to_model_units(name, raw, unit_of.get(name))
    return mark_missing(raw, converted, nodata)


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
