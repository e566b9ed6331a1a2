"""loamcalc.units: each value in another unit becomes exactly the float32
nearest its converted decimal value, for every kind of number; the unit
names and their errors."""

from fractions import Fraction

import numpy as np
import pytest

from loamcalc import units
from conftest import bits


@np.errstate(over="ignore")
def nearest_float32(exact):
    """The float32 nearest an exact rational, ties to even: the reference."""
    guess = np.float32(float(exact))
    if not np.isfinite(guess):
        return guess
    candidates = [np.nextafter(guess, np.float32(-np.inf)), guess, np.nextafter(guess, np.float32(np.inf))]
    return min(candidates, key=lambda c: (abs(Fraction(float(c)) - exact), int(bits(c)) & 1))


@np.errstate(over="ignore")
def expected(values, shift):
    out = []
    for v in values:
        if isinstance(v, (float, np.floating)) and not np.isfinite(v):
            out.append(np.float32(v))
            continue
        text = np.format_float_positional(v, unique=True) if isinstance(v, np.floating) else str(int(v))
        converted = nearest_float32(Fraction(text.rstrip(".")) * Fraction(10) ** shift)
        out.append(np.copysign(converted, np.float32(v)))  # a zero keeps its sign
    return np.array(out, dtype=np.float32)


def test_silt_free_textures_in_g_per_kg_sum_to_exactly_100():
    sand = np.arange(0, 1001, dtype=np.int16)
    in_percent = units.to_model_units(sand, "g/kg", "sand") + units.to_model_units(1000 - sand, "g/kg", "clay")
    assert (in_percent == 100).all()
    assert ((sand * np.float32(0.1)) + ((1000 - sand) * np.float32(0.1)) != 100).sum() > 100  # what scaling does


@pytest.mark.parametrize("dtype", [np.int8, np.uint8, np.int16, np.uint16, np.int32, np.int64, np.uint64])
def test_integers_of_every_width_are_converted_exactly(dtype):
    info = np.iinfo(dtype)
    rng = np.random.default_rng(3)
    values = np.concatenate([np.arange(max(info.min, -1000), min(info.max, 1000) + 1, dtype=dtype),
                             np.array([info.min, info.max], dtype=dtype),
                             rng.integers(info.min, info.max, 2000, dtype=dtype, endpoint=True)])
    for unit, quantity, shift in (("g/kg", "sand", -1), ("cg/cm3", "bd", -2), ("fraction", "cf", 2)):
        got = units.to_model_units(values, unit, quantity)
        assert got.dtype == np.float32 and got.shape == values.shape
        np.testing.assert_array_equal(bits(got), bits(expected(values.tolist(), shift)), err_msg=f"{dtype} {unit}")


@pytest.mark.parametrize("dtype", [np.float32, np.float64])
def test_floats_are_converted_from_their_shortest_decimal_text(dtype):
    rng = np.random.default_rng(5)
    values = np.concatenate([rng.uniform(-1000, 1000, 3000), np.round(rng.uniform(0, 1000, 3000), 1),
                             10.0 ** rng.uniform(-40, 38, 2000), [0.0, -0.0, 1e-45, 3.4e38]]).astype(dtype)
    for unit, quantity, shift in (("g/kg", "oc", -1), ("dg/kg", "oc", -2), ("kg/kg", "clay", 2),
                                  ("kg/m3", "bd", -3)):
        got = units.to_model_units(values, unit, quantity)
        np.testing.assert_array_equal(bits(got), bits(expected(list(values), shift)), err_msg=f"{dtype} {unit}")


def test_missing_and_unbounded_values():
    got = units.to_model_units(np.array([np.nan, np.inf, -np.inf, 1e39, -5e38]), "fraction", "sand")
    np.testing.assert_array_equal(got[:1], np.float32(np.nan))
    assert list(got[1:]) == [np.inf, -np.inf, np.inf, -np.inf]  # beyond single precision: an infinity


@pytest.mark.parametrize("unit", ["g/kg", "%"])  # converted through the table, and as they are
def test_missing_marks_only_cells_that_hold_the_value(unit):
    scale = 10 if unit == "g/kg" else 1
    cells = np.array([0, 5, 200, -1], dtype=np.int16)
    got = units.to_model_units(cells, unit, "sand", missing=(-1, -0.5, None, float("nan"), 10**6))
    np.testing.assert_array_equal(got, np.array([0, 5, 200, np.nan], dtype=np.float32) / scale)
    small = units.to_model_units(np.array([0, 5], dtype=np.uint8), unit, "sand", missing=(-32768,))
    np.testing.assert_array_equal(small, np.array([0, 5], dtype=np.float32) / scale)


@pytest.mark.parametrize("unit", ["g/kg", "%"])  # through the table, and as they are
def test_the_raster_command_s_conversion_into_an_array_it_keeps(unit):
    cells = np.array([[0, 5, 200], [-1, 999, 7]], dtype=np.int16)
    out = np.full((2, 3), 7, np.float32)
    got = units._model_units_into(cells, unit, "sand", (-1,), out)
    assert got is out
    np.testing.assert_array_equal(bits(out), bits(units.to_model_units(cells, unit, "sand", missing=(-1,))))
    for wrong in (np.empty((2, 3), np.float64), np.empty((3, 2), np.float32), np.empty(6, np.float32),
                  np.empty((2, 6), np.float32)[:, ::2]):
        with pytest.raises(ValueError, match="out must be"):
            units._model_units_into(cells, unit, "sand", (), wrong)


def test_model_units_are_rounded_as_they_are_and_shapes_kept():
    values = np.array([[40.3, 20.1], [1.4, 0.7]])
    got = units.to_model_units(values, "%", "sand")
    np.testing.assert_array_equal(bits(got), bits(values.astype(np.float32)))
    assert units.to_model_units(values, "g/cm3", "bd").shape == (2, 2)


@pytest.mark.parametrize("unit, quantity, shift", [
    ("g kg-1", "sand", -1), ("g/kg", "clay", -1), ("cm³/dm³", "cf", -1), ("cg/cm³", "bd", -2),
    ("dg/kg", "oc", -2), ("Mg/m3", "bd", 0), ("g cm-3", "bd", 0), ("kg/m3", "bd", -3), ("%", "cf", 0),
    ("m3/m3", "cf", 2),
])
def test_unit_spellings(unit, quantity, shift):
    assert units.power_of_ten(quantity, unit) == shift


@pytest.mark.parametrize("unit, quantity, words", [
    ("furlong", "sand", "unknown unit 'furlong' for sand"),
    ("g/kg", "bd", "unknown unit 'g/kg' for bd"),
    ("%", "ph", "no input is called 'ph'"),
])
def test_unknown_units_are_errors_naming_them(unit, quantity, words):
    with pytest.raises(ValueError, match=words):
        units.to_model_units([1.0], unit, quantity)


def test_every_preset_names_known_units():
    for preset in units.PRESETS.values():
        for quantity, unit in preset.items():
            units.power_of_ten(quantity, unit)
