// The one-pass scanner of plain records. Each byte is looked at once: digits
// build the value's whole number as they go, and the decimal is converted by
// the one correctly rounded binary32 division parse_short_decimal makes.
#include "textio/plain_record.h"

#include <array>
#include <cfloat>
#include <cstdint>

#include "textio/char_classes.h"
#include "textio/input_lines.h"

namespace loamcalc {
namespace {

using chars::ends_number;
using chars::is_blank;
using chars::is_sign;

// The short form of parse_short_decimal (textio/parse_real.h).
constexpr std::size_t kMaxShortDigits = 8;
constexpr std::uint32_t kShortMantissaLimit = 1u << 24;
constexpr bool kFloatArithmeticIsBinary32 = FLT_EVAL_METHOD == 0;
constexpr std::array<float, kMaxShortDigits + 1> kExactPowersOfTen = {
    1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f,
};

// The digit a byte stands for, or 10 or more for any other byte.
constexpr unsigned digit_of(char c) { return static_cast<unsigned>(static_cast<unsigned char>(c)) - '0'; }

// Digits from p on into m; p moves past them. The sentinel ends the run.
[[gnu::always_inline]] inline const char* take_digits(const char* p, std::uint32_t& m) {
  for (unsigned d = digit_of(*p); d < 10; d = digit_of(*++p)) m = m * 10 + d;
  return p;
}

[[gnu::always_inline]] inline const char* skip_blanks(const char* p) {
  while (is_blank(*p)) ++p;
  return p;
}

}  // namespace

std::size_t scan_plain_record(const char* begin, const char* end, std::span<float> values) noexcept {
  if (!kFloatArithmeticIsBinary32 || values.empty() || values.size() > kMaxPlainValues) return 0;
  const char* p = skip_blanks(begin);
  for (std::size_t i = 0;;) {
    const bool negative = *p == '-';
    if (is_sign(*p)) ++p;
    const char* const whole = p;
    std::uint32_t m = 0;  // wraps only with more than kMaxShortDigits digits, which are refused
    p = take_digits(p, m);
    std::size_t digits = static_cast<std::size_t>(p - whole);
    std::size_t decimals = 0;
    if (*p == '.') {
      const char* const fraction = ++p;
      p = take_digits(p, m);
      decimals = static_cast<std::size_t>(p - fraction);
      digits += decimals;
    }
    // At least one digit, at most kMaxShortDigits (digits - 1 wraps for none).
    if (digits - 1 >= kMaxShortDigits || m >= kShortMantissaLimit) return 0;
    const float magnitude = static_cast<float>(m) / kExactPowersOfTen[decimals];
    values[i] = negative ? -magnitude : magnitude;
    if (++i == values.size()) break;
    // Blanks, at most one comma, blanks: at least one of them, and then a
    // value's first character (which the next scan requires).
    const char* const after = p;
    p = skip_blanks(p);
    if (*p == ',') p = skip_blanks(p + 1);
    if (p == after) return 0;
  }
  // After the last value: the line's end, or what ends a number and then
  // anything up to the line's end.
  if (*p == '\r' && p + 1 < end && p[1] == kLineSentinel) {
    ++p;
  } else if (*p != kLineSentinel) {
    if (!ends_number(*p)) return 0;
    while (*p != kLineSentinel) ++p;
  }
  if (p >= end) return 0;  // the sentinel: the line's LF is not among the bytes
  return static_cast<std::size_t>(p - begin) + 1;
}

}  // namespace loamcalc
