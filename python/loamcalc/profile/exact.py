"""The profile command's numbers: exact values (Fraction) and their one
rounding each, the float32 nearest a table's decimal, and a value's text in a
field of a given width or in a message."""

import math
from decimal import Decimal
from fractions import Fraction

import numpy as np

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
