// Number reading checked at length: millions of random decimal texts in every
// form the syntax allows against glibc's strtof (correctly rounded); the
// underflow rules and the overflow-midpoint rule apart, with the expected
// values built with the texts rather than taken from strtof (which rounds
// the midpoint itself up to infinity); and one binary32 value in 63 printed
// and read back.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <string_view>

#include "tests/decimal_texts.h"
#include "tests/exhaustive/sweep.h"
#include "textio/parse_real.h"

namespace loamcalc {
namespace {

using test_texts::exact_decimal;
using test_texts::NumberText;
using test_texts::random_number_text;

constexpr float from_bits(std::uint32_t bits) { return std::bit_cast<float>(bits); }
constexpr std::uint32_t bits_of(float x) { return std::bit_cast<std::uint32_t>(x); }

constexpr float kLargest = std::numeric_limits<float>::max();

// One result in the terms of parse_real: a value (compared bit for bit) or
// out of range.
struct Expected {
  bool out_of_range = false;
  float value = 0;
};

bool gives(const std::string& text, Expected expected) {
  const ParsedReal result = parse_real(text);
  if (expected.out_of_range) return result.status == RealStatus::out_of_range;
  return result.status == RealStatus::ok && bits_of(result.value) == bits_of(expected.value);
}

// ---- Random texts against strtof --------------------------------------------

TEST(ParseRealExhaustive, TenMillionRandomTextsRoundLikeStrtof) {
  constexpr std::uint64_t kPerSeed = 1 << 12;  // each block of texts has a seed of its own
  constexpr std::uint64_t kBlocks = (10'000'000 + kPerSeed - 1) / kPerSeed;
  std::string first_failure;
  std::mutex mutex;
  const auto result = exhaustive::sweep(0, kBlocks, [&](std::uint64_t block) {
    std::mt19937_64 random(0x5eed0000 + block);
    for (std::uint64_t i = 0; i < kPerSeed; ++i) {
      const NumberText t = random_number_text(random);
      const float reference = std::strtof(t.for_strtof.c_str(), nullptr);
      // Infinity from strtof is out of range here: a random text never is the
      // overflow midpoint itself, the one value where the two differ.
      const Expected expected =
          std::isinf(reference) ? Expected{.out_of_range = true} : Expected{.value = reference};
      if (!gives(t.ours, expected)) {
        const std::lock_guard lock(mutex);
        if (first_failure.empty()) first_failure = t.ours + " (strtof reads " + t.for_strtof + ")";
        return false;
      }
    }
    return true;
  });
  EXPECT_EQ(result.checked, kBlocks);
  EXPECT_EQ(result.failed, 0u) << first_failure;
}

// ---- Underflow --------------------------------------------------------------

// The same text a hair above and a hair below (its last digit lowered, and
// nines after it); the text has a nonzero last digit.
std::string nudged_up(std::string text) { return text.insert(text.find('e'), "000001"); }
std::string nudged_down(std::string text) {
  const std::size_t e = text.find('e');
  --text[text.find_last_of("123456789", e)];
  return text.insert(e, "999999");
}

TEST(ParseRealExhaustive, UnderflowRoundsToTheNearestSubnormalOrAZeroOfTheSign) {
  // Every midpoint (2j + 1) * 2^-150 between the subnormals j and j + 1, and
  // between the largest subnormal and the smallest normal value: exactly on
  // it to the even one (j = 0 gives a zero of the number's sign), a hair
  // above to j + 1, a hair below to j. Every 7th j, both signs.
  constexpr std::uint64_t kSubnormals = 0x800000;
  constexpr std::uint64_t kStride = 7;
  const auto result = exhaustive::sweep(0, kSubnormals / kStride + 1, [&](std::uint64_t k) {
    const std::uint64_t j = std::min(k * kStride, kSubnormals - 1);
    const std::string mid = exact_decimal(std::ldexp(static_cast<double>(2 * j + 1), -150));
    const auto low = static_cast<std::uint32_t>(j);
    const std::uint32_t even = (low & 1) == 0 ? low : low + 1;
    for (const bool negative : {false, true}) {
      const std::string sign = negative ? "-" : "";
      const auto value = [negative](std::uint32_t bits) {
        return negative ? -from_bits(bits) : from_bits(bits);
      };
      if (!gives(sign + mid, {.value = value(even)}) ||
          !gives(sign + nudged_up(mid), {.value = value(low + 1)}) ||
          !gives(sign + nudged_down(mid), {.value = value(low)})) {
        return false;
      }
    }
    return true;
  });
  EXPECT_EQ(result.failed, 0u) << "first failing subnormal: "
                               << std::min(*result.first_failure * kStride, kSubnormals - 1);

  // Far below half the smallest subnormal, in every way of writing it.
  const float negative_zero = -0.0f;
  for (const char* text : {"7e-46", "1e-46", "1e-50", "0.0000000000000000000000000000000000000000000000001",
                           "1e-400", "1D-999999999999999999999", "1q-9223372036854775808", "123456789-60"}) {
    EXPECT_TRUE(gives(text, {.value = 0.0f})) << text;
    EXPECT_TRUE(gives(std::string("-") + text, {.value = negative_zero})) << text;
  }
}

// ---- The overflow midpoint --------------------------------------------------

// M = 2^128 - 2^103, halfway between the largest finite value and 2^128.
constexpr std::string_view kMidpoint = "340282356779733661637539395458142568448";

TEST(ParseRealExhaustive, TheOverflowMidpointIsTheLastValueThatReadsAsTheLargest) {
  std::mt19937_64 random(128);
  const auto pick = [&random](int low, int high) {
    return low + static_cast<int>(random() % static_cast<std::uint64_t>(high - low + 1));
  };
  // Random 39-digit whole numbers from the largest finite value up to twice
  // the midpoint: at most M they read as the largest finite value, above it
  // they are out of range. Then the same value in other notations: leading
  // zeros, a fraction of zeros, the point moved and the exponent with it, any
  // exponent letter or a sign alone.
  constexpr std::string_view kLargestText = "340282346638528859811704183484516925440";
  int at_most_midpoint = 0;
  for (int i = 0; i < 200000; ++i) {
    std::string digits;
    if (i % 4 == 0) {
      digits = std::string(kMidpoint);  // the midpoint itself, or a near neighbour
      const int change = pick(-3, 3);
      for (int carry = change, at = 38; carry != 0 && at >= 0; --at) {
        int d = digits[static_cast<std::size_t>(at)] - '0' + carry;
        carry = d < 0 ? -1 : d > 9 ? 1 : 0;
        digits[static_cast<std::size_t>(at)] = static_cast<char>('0' + (d + 10) % 10);
      }
    } else {
      do {
        digits = std::to_string(pick(3, 6));
        while (digits.size() < kMidpoint.size()) digits += static_cast<char>('0' + pick(0, 9));
      } while (digits < kLargestText || digits > "680564733841876926926749214863536422912");
    }
    const bool within = digits <= kMidpoint;  // equal lengths: compared as numbers
    at_most_midpoint += within ? 1 : 0;
    const int shift = pick(0, 45);  // the point moved left by shift, the exponent raised by as much
    std::string text = std::string(static_cast<std::size_t>(pick(0, 3)), '0');
    if (shift <= 39) {
      text += digits.substr(0, digits.size() - static_cast<std::size_t>(shift)) + "." +
              digits.substr(digits.size() - static_cast<std::size_t>(shift));
    } else {
      text += "0." + std::string(static_cast<std::size_t>(shift - 39), '0') + digits;
    }
    text += std::string(static_cast<std::size_t>(pick(0, 3)), '0');
    static constexpr std::string_view kExponents[] = {"E", "e+", "D", "d+", "Q", "q+", "+"};
    if (shift > 0 || pick(0, 1) == 0)
      text += std::string(kExponents[static_cast<std::size_t>(pick(0, 6))]) + std::to_string(shift);
    const bool negative = pick(0, 1) == 0;
    if (negative) text = "-" + text;
    const Expected expected =
        within ? Expected{.value = negative ? -kLargest : kLargest} : Expected{.out_of_range = true};
    ASSERT_TRUE(gives(text, expected)) << text;
  }
  EXPECT_GT(at_most_midpoint, 10000);

  // The midpoint with something nonzero far behind it is beyond it; with
  // zeros only it is not.
  const std::string m(kMidpoint);
  EXPECT_TRUE(gives(m + "." + std::string(1000, '0'), {.value = kLargest}));
  EXPECT_TRUE(gives(m + "." + std::string(1000, '0') + "1", {.out_of_range = true}));
  EXPECT_TRUE(gives(m + std::string(1000, '0') + "e-1000", {.value = kLargest}));
  EXPECT_TRUE(gives(m + std::string(999, '0') + "1e-1000", {.out_of_range = true}));
}

// ---- Every 63rd value printed and read back -----------------------------------

TEST(ParseRealExhaustive, ReadsBackEvery63rdValue) {
  // Nine significant digits tell every binary32 value from its neighbours.
  // The sign alternates; the stride is odd so that every low bit pattern
  // comes up.
  constexpr std::uint64_t kStride = 63;
  constexpr std::uint64_t kFinite = 0x7F800000;
  const auto result = exhaustive::sweep(0, kFinite / kStride, [&](std::uint64_t k) {
    const auto bits = static_cast<std::uint32_t>(k * kStride);
    const float x = (k & 1) != 0 ? -from_bits(bits) : from_bits(bits);
    std::array<char, 32> text;
    const int length = std::snprintf(text.data(), text.size(), "%.9g", static_cast<double>(x));
    const ParsedReal result = parse_real(std::string_view(text.data(), static_cast<std::size_t>(length)));
    return result.status == RealStatus::ok && bits_of(result.value) == bits_of(x);
  });
  EXPECT_EQ(result.failed, 0u) << "first failing bits 0x" << std::hex << *result.first_failure * kStride;
}

}  // namespace
}  // namespace loamcalc
