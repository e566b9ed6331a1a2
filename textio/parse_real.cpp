// Conversion of the characters of one number to binary32. A short decimal is
// converted in the pass that reads it, with one exact binary32 operation; any
// other text is scanned once and its significant digits, capped without
// losing exactness, are handed with one folded exponent to std::from_chars,
// which rounds correctly. Never allocates, never reads outside the text,
// never goes through double.
#include "textio/parse_real.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <system_error>

#include "textio/char_classes.h"

namespace loamcalc {
namespace {

// The parts of a number as they stand in the text.
struct NumberParts {
  bool negative = false;
  std::string_view whole;     // the digits before the point
  std::string_view fraction;  // the digits after the point
  std::int64_t exponent = 0;  // saturated at +-kExponentLimit
};

// An exponent this large already puts every value far outside the range;
// saturating there keeps every exponent sum well inside 64 bits for any text
// that fits in memory.
constexpr std::int64_t kExponentLimit = 1'000'000'000'000'000'000;

// Every rounding boundary of binary32 (a midpoint between neighbours) has at
// most 113 significant decimal digits. Keeping more than that, and one
// nonzero digit in place of any nonzero rest, leaves the rounding unchanged.
constexpr std::size_t kKeptDigits = 120;

// Decimal exponents (of the first significant digit) outside this range are
// settled without rounding: below 10^-46 is less than half the smallest
// subnormal, 10^39 is more than the overflow midpoint.
constexpr std::int64_t kLowestExponent = -46;
constexpr std::int64_t kHighestExponent = 38;

// Short decimals: at most this many digits, forming a whole number below 2^24.
constexpr std::size_t kMaxShortDigits = 8;
constexpr std::uint32_t kShortMantissaLimit = 1u << 24;
constexpr bool kFloatArithmeticIsBinary32 = FLT_EVAL_METHOD == 0;
constexpr std::array<float, kMaxShortDigits + 1> kExactPowersOfTen = {
    1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f,
};

// The midpoint between the largest finite value and 2^128: up to it a value
// gives the largest finite value, beyond it the value is out of range.
constexpr std::string_view kOverflowMidpoint = "340282356779733661637539395458142568448";

using chars::is_digit;
using chars::is_exponent_letter;
using chars::is_sign;

const char* skip_digits(const char* p, const char* end) noexcept {
  while (p != end && is_digit(*p)) ++p;
  return p;
}

std::int64_t saturated_value(const char* p, const char* end) noexcept {
  std::int64_t value = 0;
  for (; p != end; ++p) {
    if (value >= kExponentLimit / 10) return kExponentLimit;
    value = value * 10 + (*p - '0');
  }
  return value;
}

// The exponent after the mantissa, from p on: a letter with an optional sign
// and digits, or a sign with digits. Advances p past it; false when a sign
// without a letter has no digits.
bool scan_exponent(const char*& p, const char* end, std::int64_t& exponent) noexcept {
  const bool has_letter = p != end && is_exponent_letter(*p);
  if (has_letter) ++p;
  const bool has_sign = p != end && is_sign(*p);
  if (!has_letter && !has_sign) return true;  // no exponent at all
  const bool negative = has_sign && *p == '-';
  if (has_sign) ++p;
  const char* const digits = p;
  p = skip_digits(p, end);
  if (!has_letter && p == digits) return false;
  const std::int64_t value = saturated_value(digits, p);
  exponent = negative ? -value : value;
  return true;
}

// Splits the text into its parts; false when anything is left over.
bool scan_number(std::string_view text, NumberParts& parts) noexcept {
  const char* p = text.data();
  const char* const end = p + text.size();
  if (p != end && is_sign(*p)) parts.negative = *p++ == '-';
  const char* const whole = p;
  p = skip_digits(p, end);
  parts.whole = {whole, static_cast<std::size_t>(p - whole)};
  if (p != end && *p == '.') {
    const char* const fraction = ++p;
    p = skip_digits(p, end);
    parts.fraction = {fraction, static_cast<std::size_t>(p - fraction)};
  }
  return scan_exponent(p, end, parts.exponent) && p == end;
}

// The significant digits of a number, leading and trailing zeros removed:
// those of head (from before the point) followed by those of tail (from after
// it). The value is d1.d2d3... * 10^exponent.
struct SignificantDigits {
  std::string_view head;
  std::string_view tail;
  std::int64_t exponent = 0;

  bool empty() const noexcept { return head.empty() && tail.empty(); }
  std::size_t size() const noexcept { return head.size() + tail.size(); }
  char operator[](std::size_t i) const noexcept { return i < head.size() ? head[i] : tail[i - head.size()]; }
};

std::string_view without_leading_zeros(std::string_view digits) noexcept {
  std::size_t first = 0;
  while (first < digits.size() && digits[first] == '0') ++first;
  return digits.substr(first);
}

std::string_view without_trailing_zeros(std::string_view digits) noexcept {
  std::size_t length = digits.size();
  while (length > 0 && digits[length - 1] == '0') --length;
  return digits.substr(0, length);
}

SignificantDigits significant_digits(const NumberParts& parts) noexcept {
  const std::string_view head = without_leading_zeros(parts.whole);
  if (head.empty()) {  // the first significant digit, if any, is after the point
    const std::string_view tail = without_leading_zeros(parts.fraction);
    const auto zeros = static_cast<std::int64_t>(parts.fraction.size() - tail.size());
    return {{}, without_trailing_zeros(tail), parts.exponent - zeros - 1};
  }
  const std::int64_t exponent = parts.exponent + static_cast<std::int64_t>(head.size()) - 1;
  const std::string_view tail = without_trailing_zeros(parts.fraction);
  return {tail.empty() ? without_trailing_zeros(head) : head, tail, exponent};
}

// Exactly: does the magnitude lie beyond the overflow midpoint?
bool beyond_overflow_midpoint(const SignificantDigits& digits) noexcept {
  const auto midpoint_exponent = static_cast<std::int64_t>(kOverflowMidpoint.size()) - 1;
  if (digits.exponent != midpoint_exponent) return digits.exponent > midpoint_exponent;
  for (std::size_t i = 0; i < kOverflowMidpoint.size(); ++i) {
    const char digit = i < digits.size() ? digits[i] : '0';
    if (digit != kOverflowMidpoint[i]) return digit > kOverflowMidpoint[i];
  }
  return digits.size() > kOverflowMidpoint.size();  // the midpoint has no trailing zero
}

// The normalised text of a magnitude: at most kKeptDigits digits, a sticky
// '1' for a nonzero rest, and one exponent ("12345e-7"). The decimal exponent
// of the first digit is within [kLowestExponent, kHighestExponent].
using NormalisedText = std::array<char, kKeptDigits + 1 + 8>;

std::size_t normalise(const SignificantDigits& digits, NormalisedText& out) noexcept {
  const std::size_t from_head = std::min(digits.head.size(), kKeptDigits);
  const std::size_t from_tail = std::min(digits.tail.size(), kKeptDigits - from_head);
  char* p = std::copy_n(digits.head.data(), from_head, out.data());
  p = std::copy_n(digits.tail.data(), from_tail, p);
  if (from_head + from_tail < digits.size()) *p++ = '1';  // the dropped rest is nonzero
  const std::int64_t exponent = digits.exponent - (p - out.data()) + 1;
  *p++ = 'e';
  return static_cast<std::size_t>(std::to_chars(p, out.data() + out.size(), exponent).ptr - out.data());
}

ParsedReal with_sign(float magnitude, bool negative) noexcept {
  return {negative ? -magnitude : magnitude, RealStatus::ok};
}

// Kept out of line: short numbers never come here, and their path stays small.
[[gnu::noinline]] ParsedReal convert(const SignificantDigits& digits, bool negative) noexcept {
  if (digits.empty() || digits.exponent < kLowestExponent) return with_sign(0.0f, negative);
  if (digits.exponent > kHighestExponent) return {0.0f, RealStatus::out_of_range};
  NormalisedText text;
  const std::size_t length = normalise(digits, text);
  float magnitude = 0.0f;
  const auto result = std::from_chars(text.data(), text.data() + length, magnitude);
  if (result.ec != std::errc::result_out_of_range) return with_sign(magnitude, negative);
  // Out of range for from_chars: either rounded to zero, or at or beyond the
  // overflow midpoint, where ties go to the largest finite value.
  if (digits.exponent < 0) return with_sign(0.0f, negative);
  if (beyond_overflow_midpoint(digits)) return {0.0f, RealStatus::out_of_range};
  return with_sign(std::numeric_limits<float>::max(), negative);
}

}  // namespace

// The one binary32 division of m by 10^k, both exact binary32 values (m has
// at most eight digits and is below 2^24, k is at most eight, and 10^8 =
// 2^8 * 5^8 with 5^8 < 2^24), is the exact quotient rounded once, to nearest
// with ties to even: the correctly rounded value. This needs float arithmetic
// carried out in binary32 itself, which FLT_EVAL_METHOD 0 promises, and the
// default rounding, which the system never changes; without the first, every
// number takes the general way.
std::size_t parse_short_decimal(std::string_view text, float& value) noexcept {
  if (!kFloatArithmeticIsBinary32) return 0;
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* p = begin;
  const bool negative = p != end && *p == '-';
  if (p != end && is_sign(*p)) ++p;
  std::uint32_t m = 0;  // wraps only with more than kMaxShortDigits digits, which are refused
  std::size_t digits = 0;
  for (; p != end && is_digit(*p); ++p, ++digits) m = m * 10 + static_cast<std::uint32_t>(*p - '0');
  std::size_t decimals = 0;
  if (p != end && *p == '.') {
    for (++p; p != end && is_digit(*p); ++p, ++decimals) m = m * 10 + static_cast<std::uint32_t>(*p - '0');
  }
  if (p == begin || digits + decimals > kMaxShortDigits || m >= kShortMantissaLimit) return 0;
  const float magnitude = static_cast<float>(m) / kExactPowersOfTen[decimals];
  value = negative ? -magnitude : magnitude;
  return static_cast<std::size_t>(p - begin);
}

ParsedReal parse_real(std::string_view text) noexcept {
  NumberParts parts;
  if (float value = 0.0f; !text.empty() && parse_short_decimal(text, value) == text.size())
    return {value, RealStatus::ok};
  if (!scan_number(text, parts)) return {0.0f, RealStatus::malformed};
  return convert(significant_digits(parts), parts.negative);
}

}  // namespace loamcalc
