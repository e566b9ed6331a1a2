// Values given in one unit, as the decimal values they are in the model's:
// a value's shortest decimal text with its point moved by a power of ten and
// read by the calculator's own number reader, and organic matter made organic
// carbon by the one rule OC = OM / 1.724, rounded once from the exact
// quotient. The one rounding there is is the reader's. Pure conversions: no
// stream, no diagnostic, nothing allocated.
#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>
#include <type_traits>

#include "textio/parse_real.h"

namespace loamcalc {

// The float32 nearest the text's decimal value, an infinity of the text's
// sign beyond single precision (as the estimator takes an input out of
// range), or nothing where the reader does not take the text.
inline std::optional<float> read_decimal(std::string_view text) noexcept {
  const ParsedReal read = parse_real(text);
  switch (read.status) {
    case RealStatus::ok: return read.value;
    case RealStatus::out_of_range:
      return !text.empty() && text[0] == '-' ? -std::numeric_limits<float>::infinity()
                                             : std::numeric_limits<float>::infinity();
    case RealStatus::malformed: break;
  }
  return std::nullopt;
}

// A value's shortest decimal text as a sign, its digits with no point and the
// power of ten they are multiplied by: 0.25 is "25" and -2. A float's text is
// the float's own (0.1f is "1" and -1), a double's the double's.
struct DecimalDigits {
  bool negative = false;
  char digits[24] = {};
  int length = 0;
  int exponent = 0;
};

template <typename T>
DecimalDigits decimal_digits(T value) noexcept {
  DecimalDigits d;
  char text[64];
  char* end;
  if constexpr (std::is_floating_point_v<T>) {
    end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific).ptr;
  } else {
    end = std::to_chars(text, text + sizeof text, value).ptr;
  }
  const char* p = text;
  if (*p == '-') d.negative = true, ++p;
  int point = -1;  // digits seen before the point, if there is one
  for (; p != end && *p != 'e'; ++p) {
    if (*p == '.') {
      point = d.length;
    } else {
      d.digits[d.length++] = *p;
    }
  }
  if (point >= 0) d.exponent -= d.length - point;
  if (p != end) {
    int own = 0;
    std::from_chars(p + 1 + (p[1] == '+'), end, own);
    d.exponent += own;
  }
  return d;
}

// The value that a number's decimal text, its point moved `shift` places to
// the right, reads as in single precision: how a value in one unit becomes
// the same decimal value in a unit a power of ten apart. NaN stays NaN; an
// infinity, or a result beyond single precision, is an infinity of its sign.
template <typename T>
float shifted_value(T value, int shift) noexcept {
  if constexpr (std::is_floating_point_v<T>) {
    if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
    if (std::isinf(value)) return static_cast<float>(value);
  }
  const DecimalDigits d = decimal_digits(value);
  char text[64];
  char* out = text;
  if (d.negative) *out++ = '-';
  out = std::copy(d.digits, d.digits + d.length, out);
  *out++ = 'e';
  out = std::to_chars(out, text + sizeof text, d.exponent + shift).ptr;
  return *read_decimal(std::string_view(text, out - text));  // a text of our own making
}

// The organic carbon of organic matter `om` given in a unit `shift` places
// from %, in %: the exact decimal value of om's shortest text, moved `shift`
// places and divided by 1.724, rounded once to the nearest float32 (as the
// reader rounds). NaN stays NaN, an infinity an infinity.
float organic_carbon_value(const DecimalDigits& om, int shift) noexcept;

template <typename T>
float organic_carbon(T om, int shift) noexcept {
  if constexpr (std::is_floating_point_v<T>) {
    if (std::isnan(om)) return std::numeric_limits<float>::quiet_NaN();
    if (std::isinf(om)) return static_cast<float>(om);
  }
  return organic_carbon_value(decimal_digits(om), shift);
}

}  // namespace loamcalc
