// Conversion of the characters of one number to a single-precision value:
// the exact decimal value rounded once, to nearest with ties to even.
#pragma once

#include <cstddef>
#include <string_view>

namespace loamcalc {

enum class RealStatus { ok, out_of_range, malformed };

struct ParsedReal {
  float value = 0;
  RealStatus status = RealStatus::ok;
};

// Accepts an optional sign, digits with at most one point (possibly none: an
// empty mantissa is 0), then an optional exponent: E, D or Q in either case
// with an optional sign and digits (no digits means 0), or a sign directly
// after the mantissa followed by digits (1.5+2 is 150). Anything left over is
// malformed. Beyond the midpoint between the largest finite value and 2^128 is
// out of range; up to it gives the largest finite value. Underflow gives a
// zero of the number's sign; subnormal results are kept. Never allocates.
ParsedReal parse_real(std::string_view text) noexcept;

// The common short form at the start of text: an optional sign, digits with
// at most one point, at most eight digits in all whose whole number is below
// 2^24 (so "45.3", "-0.125", "7."). Stores its value, exactly as parse_real
// gives it for those characters alone, and returns how many characters it
// takes, stopping at the first that continues no such form. Returns 0, and
// stores nothing, when the text does not begin so. Lets a reader that must
// find where a number ends convert it in the same pass.
std::size_t parse_short_decimal(std::string_view text, float& value) noexcept;

}  // namespace loamcalc
