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

// Whether the digits of a value that begins with one, [whole, end) with at
// most one point among them, are few enough: at most kMaxShortDigits, their
// whole number m below 2^24. Only a value of that many bytes or more asks.
[[gnu::noinline]] bool short_enough(const unsigned char* whole, const unsigned char* end,
                                    std::uint32_t m) noexcept {
  std::size_t digits = static_cast<std::size_t>(end - whole);
  for (const unsigned char* q = whole; q != end; ++q) digits -= *q == '.';
  return digits < kMaxShortDigits || (digits == kMaxShortDigits && m < kShortMantissaLimit);
}

}  // namespace

// The scan keeps the byte under the cursor, c, in hand: each byte is loaded
// once and tested for what it may be at that place. A value that begins
// with a digit, the common one, is read here; any other by read_other_value.
std::size_t scan_plain_record(const char* begin, const char* end, std::span<float> values) noexcept {
  if (!kFloatArithmeticIsBinary32 || values.empty() || values.size() > kMaxPlainValues) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(begin);
  unsigned c = *p;
  while (blank(c)) c = *++p;
  for (std::size_t i = 0;;) {
    if (unsigned d = digit_of(c); d < 10) [[likely]] {
      // The digits build m, a whole number; the point only marks how many
      // of them are decimals.
      const unsigned char* const whole = p;
      std::uint32_t m = d;  // wraps only with more than kMaxShortDigits digits, which are refused
      c = *++p;
      for (d = digit_of(c); d < 10; d = digit_of(c)) {
        m = m * 10 + d;
        c = *++p;
      }
      std::size_t decimals = 0;
      if (c == '.') {
        const unsigned char* const fraction = ++p;
        c = *p;
        for (d = digit_of(c); d < 10; d = digit_of(c)) {
          m = m * 10 + d;
          c = *++p;
        }
        decimals = static_cast<std::size_t>(p - fraction);
      }
      // Fewer bytes than kMaxShortDigits hold fewer digits.
      if (static_cast<std::size_t>(p - whole) >= kMaxShortDigits) [[unlikely]] {
        if (!short_enough(whole, p, m)) return 0;
      }
      values[i] = static_cast<float>(m) / kExactPowersOfTen[decimals];
    } else {
      p = read_other_value(p, values[i]);
      if (p == nullptr) return 0;
      c = *p;
    }
    if (++i == values.size()) break;
    // Blanks, at most one comma, blanks: at least one of them; the next
    // value's first character is for the next turn to test (a second comma
    // begins no value).
    const unsigned separator = c;
    if (!blank(separator) && separator != ',') return 0;
    c = *++p;
    while (blank(c)) c = *++p;
    if (c == ',' && separator != ',') {
      do c = *++p;
      while (blank(c));
    }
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
