// Conversion of number text to binary32: the syntax case by case, the edges
// of the range, very long texts, and the rounding checked against glibc's
// strtof (correctly rounded) on random texts, on the exact midpoints between
// neighbouring values and on a walk over the binary32 values; the short form
// read in one pass. The long versions of these checks are in tests/exhaustive.
#include "textio/parse_real.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <string_view>

#include "tests/decimal_texts.h"

namespace loamcalc {
namespace {

constexpr float from_bits(std::uint32_t bits) { return std::bit_cast<float>(bits); }
constexpr std::uint32_t bits_of(float x) { return std::bit_cast<std::uint32_t>(x); }

constexpr float kLargest = std::numeric_limits<float>::max();
constexpr float kSmallestSubnormal = from_bits(0x00000001);
constexpr float kNegativeZero = from_bits(0x80000000);

struct ParseCase {
  std::string text;
  RealStatus status;
  float value;  // compared bit for bit when the status is ok
};

void expect_parses(const ParseCase& c) {
  const ParsedReal result = parse_real(c.text);
  EXPECT_EQ(result.status, c.status) << '"' << c.text << '"';
  if (c.status == RealStatus::ok && result.status == RealStatus::ok) {
    EXPECT_EQ(bits_of(result.value), bits_of(c.value))
        << '"' << c.text << "\" gives " << result.value << ", expected " << c.value;
  }
}

constexpr RealStatus ok = RealStatus::ok;
constexpr RealStatus out_of_range = RealStatus::out_of_range;
constexpr RealStatus malformed = RealStatus::malformed;

TEST(ParseReal, ReadsEveryFormOfTheSyntax) {
  const ParseCase cases[] = {
      {"40", ok, 40.0f},
      {"+40", ok, 40.0f},
      {"-20", ok, -20.0f},
      {"1.4", ok, 1.4f},
      {".5", ok, 0.5f},
      {"5.", ok, 5.0f},
      {"007.250", ok, 7.25f},
      // An empty mantissa is 0, with the number's sign.
      {"", ok, 0.0f},
      {".", ok, 0.0f},
      {"+", ok, 0.0f},
      {"-", ok, kNegativeZero},
      {"-0", ok, kNegativeZero},
      {"-.e7", ok, kNegativeZero},
      {"E5", ok, 0.0f},
      {"++1", ok, 0.0f},  // a sign, an empty mantissa, an exponent of +1
      {"-+1", ok, kNegativeZero},
      // The exponent letters, either case, with and without a sign.
      {"1.5E+2", ok, 150.0f},
      {"1.5e-2", ok, 0.015f},
      {"1.5D2", ok, 150.0f},
      {"1.5d+2", ok, 150.0f},
      {"1.5Q2", ok, 150.0f},
      {"1.5q-2", ok, 0.015f},
      {"15e-001", ok, 1.5f},
      // A sign directly after the mantissa starts the exponent.
      {"1.5+2", ok, 150.0f},
      {"1.5-2", ok, 0.015f},
      {".5+1", ok, 5.0f},
      // An exponent letter without digits is an exponent of 0.
      {"1E", ok, 1.0f},
      {"1e+", ok, 1.0f},
      {"2.5D-", ok, 2.5f},
      // Anything left over.
      {"1+-2", malformed, 0},
      {"1.2.3", malformed, 0},
      {"..", malformed, 0},
      {"1e2e3", malformed, 0},
      {"1e2.5", malformed, 0},
      {"1.5+2.0", malformed, 0},
      {"1E+-2", malformed, 0},
      {"1ED2", malformed, 0},
      {"1+", malformed, 0},  // a sign exponent needs its digits
      {"1-", malformed, 0},
      {"+-+1", malformed, 0},
      {"--", malformed, 0},
      {" 1", malformed, 0},
      {"1 ", malformed, 0},
      {"1,", malformed, 0},
      {"abc", malformed, 0},
      {"Inf", malformed, 0},
      {"NaN", malformed, 0},
      {"0x10", malformed, 0},
      {"1x", malformed, 0},
      {"1e5x", malformed, 0},
      {std::string("1\0", 2), malformed, 0},
  };
  for (const ParseCase& c : cases) expect_parses(c);
}

TEST(ParseReal, KeepsTheRangeRules) {
  const ParseCase cases[] = {
      {"1e39", out_of_range, 0},
      {"-1e39", out_of_range, 0},
      {"3.5e38", out_of_range, 0},
      {"340282366920938463463374607431768211456", out_of_range, 0},  // 2^128
      {"3.4028235e38", ok, kLargest},
      {"-3.4028235e38", ok, -kLargest},
      // Below the smallest subnormal's half: a zero of the number's sign.
      {"1e-50", ok, 0.0f},
      {"-1e-50", ok, kNegativeZero},
      {"7e-46", ok, 0.0f},
      {"-7e-46", ok, kNegativeZero},
      {"1e-46", ok, 0.0f},
      {"1e-400", ok, 0.0f},
      // Subnormal results are kept.
      {"1e-45", ok, kSmallestSubnormal},
      {"-1e-45", ok, -kSmallestSubnormal},
      {"7.1e-46", ok, kSmallestSubnormal},
      {"1e-40", ok, from_bits(0x000116C2)},
      {"1.1754942e-38", ok, from_bits(0x007FFFFF)},
      {"1.17549435e-38", ok, from_bits(0x00800000)},
      // Half the smallest subnormal, 2^-150 exactly, ties to the even zero;
      // three halves tie to the even two.
      {"7."
       "00649232162408535461864791644958065640130970938257885878534141944895541342930300743319094181060791015"
       "625e-46",
       ok, 0.0f},
      {"7."
       "00649232162408535461864791644958065640130970938257885878534141944895541342930300743319094181060791015"
       "626e-46",
       ok, kSmallestSubnormal},
      {"2."
       "10194769648722560638559437493487419692039291281477365763560242583468662402879090222995728254318237304"
       "6875e-45",
       ok, from_bits(0x00000002)},
  };
  for (const ParseCase& c : cases) expect_parses(c);
}

TEST(ParseReal, TheOverflowMidpointGivesTheLargestValue) {
  // The midpoint between the largest finite value and 2^128.
  const ParseCase cases[] = {
      {"340282356779733661637539395458142568448", ok, kLargest},
      {"-340282356779733661637539395458142568448", ok, -kLargest},
      {"340282356779733661637539395458142568448.000", ok, kLargest},
      {"0000340282356779733661637539395458142568448.000", ok, kLargest},
      {"3.40282356779733661637539395458142568448e38", ok, kLargest},
      {"34028235677973366163753939545814256844800000e-5", ok, kLargest},
      {"0.000340282356779733661637539395458142568448Q42", ok, kLargest},
      {"340282356779733661637539395458142568447.999", ok, kLargest},
      {"340282356779733661637539395458142568447", ok, kLargest},
      {"340282356779733661637539395458142568448.001", out_of_range, 0},
      {"340282356779733661637539395458142568449", out_of_range, 0},
      {"340282356779733661637539395458142568448000000000000000001e-18", out_of_range, 0},
      {"-340282356779733661637539395458142568448.0000000000000000001", out_of_range, 0},
      {"340282356779733661637539395458142568450", out_of_range, 0},
      {"3402823567797336616375393954581425684480", out_of_range, 0},
  };
  for (const ParseCase& c : cases) expect_parses(c);
}

TEST(ParseReal, ReadsHugeExponents) {
  const ParseCase cases[] = {
      {"1e999999999999999999", out_of_range, 0},
      {"-1e99999999999999999999999999999", out_of_range, 0},
      {"1e9223372036854775807", out_of_range, 0},
      {"1e9223372036854775808", out_of_range, 0},
      {"1e-999999999999999999", ok, 0.0f},
      {"-1e-99999999999999999999999999999", ok, kNegativeZero},
      {"1e-9223372036854775809", ok, 0.0f},
      {"0e999999999999999999999", ok, 0.0f},
      {"-0.000e-999999999999999999999", ok, kNegativeZero},
      {"100000000000000000000000000000000000000000000000000e-50", ok, 1.0f},
      {"0.00000000000000000000000000000000000000000000000001e+50", ok, 1.0f},
  };
  for (const ParseCase& c : cases) expect_parses(c);
}

TEST(ParseReal, ReadsMillionsOfDigitsExactly) {
  constexpr std::size_t kMillion = 1'000'000;
  const std::string zeros(kMillion, '0');
  // 1 + 2^-24, the midpoint between 1 and the next value: ties to 1, and any
  // nonzero digit however far behind it rounds up.
  const std::string midpoint = "1.000000059604644775390625";
  const ParseCase cases[] = {
      {midpoint, ok, 1.0f},
      {midpoint + zeros, ok, 1.0f},
      {midpoint + zeros + "1", ok, from_bits(0x3F800001)},
      {midpoint + zeros + "1e0", ok, from_bits(0x3F800001)},
      {"0." + zeros + "15e1000001", ok, 1.5f},
      {"-0." + zeros + "15D+1000001", ok, -1.5f},
      {"1" + zeros + "e-1000000", ok, 1.0f},
      {"0." + std::string(kMillion, '9'), ok, 1.0f},
      {"0." + zeros + std::string(kMillion, '7'), ok, 0.0f},
      {std::string(kMillion, '9'), out_of_range, 0},
      {"1e" + zeros + "5", ok, 1e5f},
      {"1e-" + zeros + "5", ok, 1e-5f},
      {"340282356779733661637539395458142568448." + zeros, ok, kLargest},
      {"340282356779733661637539395458142568448." + zeros + "1", out_of_range, 0},
      {zeros + "." + zeros + "x", malformed, 0},
  };
  for (const ParseCase& c : cases) expect_parses(c);
}

TEST(ParseReal, NeverReadsPastTheText) {
  // The text is a prefix of a longer buffer; what follows it must not count.
  const std::string_view buffer = "12e5";
  EXPECT_EQ(parse_real(buffer.substr(0, 1)).value, 1.0f);
  EXPECT_EQ(parse_real(buffer.substr(0, 2)).value, 12.0f);
  EXPECT_EQ(parse_real(buffer.substr(0, 3)).value, 12.0f);
  EXPECT_EQ(parse_real(std::string_view("1.5+2", 4)).status, RealStatus::malformed);
  EXPECT_EQ(parse_real(std::string_view()).status, RealStatus::ok);
}

// strtof's answer in the terms of parse_real: an infinity is out of range.
// The text strtof reads may spell the same number in its own syntax.
void expect_same_as_strtof(const std::string& text, const std::string& strtof_text) {
  const float expected = std::strtof(strtof_text.c_str(), nullptr);
  const ParsedReal result = parse_real(text);
  if (std::isinf(expected)) {
    ASSERT_EQ(result.status, RealStatus::out_of_range) << text;
  } else {
    ASSERT_EQ(result.status, RealStatus::ok) << text;
    ASSERT_EQ(bits_of(result.value), bits_of(expected)) << text << " gives " << result.value;
  }
}

using test_texts::exact_decimal;

TEST(ParseReal, RoundsRandomTextsLikeStrtof) {
  std::mt19937_64 random(314159u);
  for (int i = 0; i < 200000; ++i) {
    const test_texts::NumberText t = test_texts::random_number_text(random);
    expect_same_as_strtof(t.ours, t.for_strtof);
    if (HasFatalFailure()) return;
  }
}

TEST(ParseReal, RoundsMidpointsToEvenAndTheirNeighboursAway) {
  // The midpoint between two neighbouring values is exact in double. It goes
  // to the neighbour with the even last bit; a decimal a hair above it or
  // below it goes up or down.
  std::mt19937 random(2718u);
  for (int i = 0; i < 20000; ++i) {
    const std::uint32_t low = random() % 0x7F7FFFFFu;  // its upper neighbour is finite
    const double mid = (static_cast<double>(from_bits(low)) + static_cast<double>(from_bits(low + 1))) / 2;
    const std::string text = exact_decimal(mid);
    const std::size_t e = text.find('e');
    std::string above = text;
    above.insert(e, "0001");
    std::string below = text;
    --below[below.find_last_of("123456789", e)];  // the last digit, never a 0
    below.insert(e, "999");
    const std::uint32_t even = (low & 1) == 0 ? low : low + 1;
    const ParseCase cases[] = {
        {text, ok, from_bits(even)},
        {"-" + text, ok, -from_bits(even)},
        {above, ok, from_bits(low + 1)},
        {below, ok, from_bits(low)},
    };
    for (const ParseCase& c : cases) expect_parses(c);
    if (HasFailure()) return;
  }
}

// Prints every stride-th finite binary32 value with nine significant digits,
// enough to tell it from its neighbours, and reads it back. The sign
// alternates; the stride is odd so that every low bit pattern comes up.
void expect_values_read_back(std::uint32_t stride) {
  std::array<char, 32> text;
  bool negative = false;
  for (std::uint32_t bits = 0; bits <= 0x7F7FFFFFu; bits += stride) {
    const float x = negative ? -from_bits(bits) : from_bits(bits);
    negative = !negative;
    const int length = std::snprintf(text.data(), text.size(), "%.9g", static_cast<double>(x));
    const ParsedReal result = parse_real(std::string_view(text.data(), static_cast<std::size_t>(length)));
    if (result.status != RealStatus::ok || bits_of(result.value) != bits_of(x)) {
      FAIL() << text.data() << " read back as bits 0x" << std::hex << bits_of(result.value);
    }
    if (bits > 0x7F7FFFFFu - stride) break;
  }
}

TEST(ParseReal, ReadsBackASampleOfAllValues) { expect_values_read_back(8191); }

struct ShortCase {
  std::string_view text;
  std::size_t length;  // 0: not the short form
  float value;         // compared bit for bit when the length is not 0
};

TEST(ParseReal, ShortDecimalsAreReadInOnePass) {
  const ShortCase cases[] = {
      {"45.3", 4, 45.3f},
      {"45.3 20", 4, 45.3f},  // stops where the form stops
      {"-0.125,", 6, -0.125f},
      {"7.", 2, 7.0f},
      {".5)", 2, 0.5f},
      {"1.5E3", 3, 1.5f},  // the exponent is not part of the form
      {"1.2.3", 3, 1.2f},
      {"+", 1, 0.0f},  // an empty mantissa is 0, with its sign
      {"-.", 2, kNegativeZero},
      {"00000001", 8, 1.0f},  // eight digits, leading zeros counted
      {"16777215", 8, 16777215.0f},
      {"1.6777215", 9, 1.6777215f},
      {"16777216", 0, 0},   // 2^24 is too large a whole number
      {"000000001", 0, 0},  // nine digits
      {"0.000000001", 0, 0},
      {"", 0, 0},
      {"x1", 0, 0},
      {"e5", 0, 0},
  };
  for (const ShortCase& c : cases) {
    float value = 99.0f;
    EXPECT_EQ(parse_short_decimal(c.text, value), c.length) << '"' << c.text << '"';
    if (c.length == 0) {
      EXPECT_EQ(value, 99.0f) << '"' << c.text << "\" stored a value";
    } else {
      EXPECT_EQ(bits_of(value), bits_of(c.value)) << '"' << c.text << "\" gives " << value;
      EXPECT_EQ(bits_of(value), bits_of(parse_real(c.text.substr(0, c.length)).value))
          << '"' << c.text << '"';
    }
  }
}

}  // namespace
}  // namespace loamcalc
