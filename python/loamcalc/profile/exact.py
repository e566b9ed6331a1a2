"""The profile command's numbers: a table's decimal text read, bounded, as
the calculator reads it, exact values (Fraction) and their one rounding each,
the float32 nearest a table's decimal, and a value's text in a field of a
given width or in a message."""

import math
import re
from decimal import Decimal
from fractions import Fraction

import numpy as np

from loamcalc import _estimator

# Values are exact rationals (Fraction): a table's decimal, organic matter /
# 1.724, a float32's binary value, the porosity. Each is rounded once, where
# it is written.

_FLOAT32_MAX = Fraction(float(np.finfo(np.float32).max))
_FLOAT32_OVERFLOW = _FLOAT32_MAX + Fraction(2) ** 103  # half an ulp above the largest
_HALF = Fraction(1, 2)
# A table's number: ASCII digits with at most one point, an optional sign and
# an optional exponent (E or e); the calculator's reader takes these, and
# gives their value.
_DECIMAL = re.compile(r"([+-]?)([0-9]*)(?:\.([0-9]*))?(?:[eE]([+-]?[0-9]+))?", re.ASCII)
# Significant digits kept exactly; a text's further digits, where any is not
# 0, leave one 1 after them. Far more than any rounding of the command looks
# at (a float32's midpoints need 112, a field's decimals fewer), so every
# rounding of the value is that of the text's own.
_KEPT_DIGITS = 200


def read_decimal(text):
    """A table's decimal text as the calculator's reader takes it: an exact
    value (Fraction), 0 where the calculator reads a zero (far below single
    precision, as 1e-50000), an infinity of its sign (a float) beyond single
    precision. Raises ValueError for a text that is not such a number. Time
    linear in the text's length, and no arithmetic on far-out exponents."""
    form = _DECIMAL.fullmatch(text)
    if form is None or not (form[2] or form[3]):
        raise ValueError(f"not a number: {text!r}")
    single = float(_estimator.decimal_values([text])[0])
    if math.isinf(single):
        return single
    if single == 0:
        return Fraction(0)
    whole, decimals, exponent = form[2], form[3] or "", form[4] or "0"
    digits = (whole + decimals).lstrip("0")
    # A value the calculator reads as a finite float32 other than 0 has an
    # exponent within the text's length of 0: its text is short.
    power = int(exponent.lstrip("+-").lstrip("0") or "0") * (-1 if exponent.startswith("-") else 1) - len(decimals)
    if len(digits) > _KEPT_DIGITS:
        rest = digits[_KEPT_DIGITS:]
        power += len(rest)
        digits = digits[:_KEPT_DIGITS] + ("1" if rest.strip("0") else "0")
        power -= 1
    value = Fraction(int(digits)) * Fraction(10) ** power
    return -value if form[1] == "-" else value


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
        return np.float32(math.inf if exact > 0 else -math.inf)
    # Between the largest and the midpoint above it a double's float32 is an
    # infinity: start from the largest.
    guess = np.float32(float(max(-_FLOAT32_MAX, min(exact, _FLOAT32_MAX))))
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
