// The one-pass scanner of plain records. Each byte is looked at once: digits
// build the value's whole number as they go, and the decimal is converted by
// the one correctly rounded binary32 division parse_short_decimal makes.
#include "textio/plain_record.h"

#include <algorithm>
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
constexpr unsigned digit_of(unsigned c) { return c - '0'; }

constexpr bool blank(unsigned c) { return is_blank(static_cast<char>(c)); }

// The byte scan of one value at p, in its general form: a sign, a point
// before any digit. Returns the byte after the value, or nullptr for what is
// no short decimal. Out of line, and given the cursor by value, so that the
// common scan keeps its cursor in a register.
[[gnu::noinline]] const unsigned char* read_other_value(const unsigned char* p, float& value) noexcept {
  unsigned c = *p;
  bool negative = false;
  if (is_sign(static_cast<char>(c))) {
    negative = c == '-';
    c = *++p;
  }
  // The digits build m, a whole number; the point only marks how many of
  // them are decimals.
  const unsigned char* const whole = p;
  std::uint32_t m = 0;  // wraps only with more than kMaxShortDigits digits, which are refused
  for (unsigned d = digit_of(c); d < 10; d = digit_of(c)) {
    m = m * 10 + d;
    c = *++p;
  }
  std::size_t digits = static_cast<std::size_t>(p - whole);
  std::size_t decimals = 0;
  if (c == '.') {
    const unsigned char* const fraction = ++p;
    c = *p;
    for (unsigned d = digit_of(c); d < 10; d = digit_of(c)) {
      m = m * 10 + d;
      c = *++p;
    }
    decimals = static_cast<std::size_t>(p - fraction);
    digits += decimals;
  }
  // At least one digit (digits - 1 wraps for none), at most
  // kMaxShortDigits, a whole number below 2^24.
  if (digits - 1 >= kMaxShortDigits || (digits == kMaxShortDigits && m >= kShortMantissaLimit))
    return nullptr;
  const float magnitude = static_cast<float>(m) / kExactPowersOfTen[decimals];
  value = negative ? -magnitude : magnitude;
  return p;
}

// The rest of a value that begins with a digit, its first kDigits digits in
// m (kDecimals of them after the point, or kDecimals < 0 before any point),
// from the value's first byte p: the bytes read so far are known where the
// code is, so that each further byte costs its load and its test. Returns
// the byte after the value, that byte in c, or nullptr for what is no short
// decimal: a ninth digit, or eight whose whole number is 2^24 or more.
template <int kDigits, int kDecimals>
[[gnu::always_inline]] inline const unsigned char* rest_of_value(const unsigned char* p, std::uint32_t m,
                                                                 float& value, unsigned& c) noexcept {
  constexpr int kBytes = kDigits + (kDecimals >= 0 ? 1 : 0);
  c = p[kBytes];
  if (const unsigned d = digit_of(c); d < 10) {
    if constexpr (kDigits == kMaxShortDigits) {
      return nullptr;
    } else {
      constexpr int kNextDecimals = kDecimals < 0 ? kDecimals : kDecimals + 1;
      return rest_of_value<kDigits + 1, kNextDecimals>(p, m * 10 + d, value, c);
    }
  }
  if constexpr (kDecimals < 0) {
    if (c == '.') return rest_of_value<kDigits, 0>(p, m, value, c);
  }
  if constexpr (kDigits == kMaxShortDigits) {
    if (m >= kShortMantissaLimit) return nullptr;
  }
  value = static_cast<float>(m) / kExactPowersOfTen[std::max(kDecimals, 0)];
  return p + kBytes;
}

}  // namespace

// The scan keeps the byte under the cursor, c, in hand: each byte is loaded
// once and tested for what it may be at that place. A value that begins
// with a digit, the common one, is read inline by rest_of_value; any other
// by read_other_value.
std::size_t scan_plain_record(const char* begin, const char* end, std::span<float> values) noexcept {
  if (!kFloatArithmeticIsBinary32 || values.empty() || values.size() > kMaxPlainValues) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(begin);
  unsigned c = *p;
  while (blank(c)) c = *++p;
  unsigned d = digit_of(c);
  for (std::size_t i = 0;;) {
    if (d < 10) [[likely]] {
      p = rest_of_value<1, -1>(p, d, values[i], c);
      if (p == nullptr) return 0;
    } else {
      p = read_other_value(p, values[i]);
      if (p == nullptr) return 0;
      c = *p;
    }
    if (++i == values.size()) break;
    // Blanks, at most one comma, blanks: at least one of them; the next
    // value's first character is for the next turn to test (a second comma
    // begins no value). One blank and a digit, the common separator, is
    // tested first.
    if (blank(c)) {
      c = *++p;
      d = digit_of(c);
      if (d < 10) continue;
      while (blank(c)) c = *++p;
      if (c == ',') {
        do c = *++p;
        while (blank(c));
      }
    } else if (c == ',') {
      do c = *++p;
      while (blank(c));
    } else {
      return 0;
    }
    d = digit_of(c);
  }
  // After the last value: the line's end, or what ends a number and then
  // anything up to the line's end.
  if (c == '\r' && p + 1 < reinterpret_cast<const unsigned char*>(end) && p[1] == kLineSentinel) {
    ++p;
  } else if (c != kLineSentinel) {
    if (!ends_number(static_cast<char>(c))) return 0;
    while (*p != kLineSentinel) ++p;
  }
  const auto* const stop = reinterpret_cast<const unsigned char*>(end);
  if (p >= stop) return 0;  // the sentinel: the line's LF is not among the bytes
  return static_cast<std::size_t>(p - reinterpret_cast<const unsigned char*>(begin)) + 1;
}

}  // namespace loamcalc
