// Fixed-point editing of every binary32 value in the range the output
// layouts show, in every field shape of the layouts, against glibc's
// printf("%.*f") of the value as a double, which is exact with ties to even.
// Outside that range, where every field is all zeros or all asterisks, a
// sample of values is checked the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "tests/exhaustive/sweep.h"
#include "textio/edit_fixed.h"

namespace loamcalc {
namespace {

constexpr float from_bits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

// The widths and decimals of the layouts' fields: F4.1, F4.2, F5.0, F5.1,
// F5.2, F5.3; with 4 and 5 columns for every d from 0 to 3, all eight are
// checked, since each printf serves both widths.
constexpr int kWidths[] = {4, 5};
constexpr int kMaxDecimals = 3;

// The field the editing rules give for the printed text of a value: no sign
// for a value that rounds to zero, the leading zero only with a column to
// spare, the point always, asterisks when too wide.
std::string_view expected_field(std::string_view printed, int w, int d, std::array<char, 8>& out) {
  const bool minus_sign = printed.front() == '-';
  if (minus_sign) printed.remove_prefix(1);
  const bool all_zero = printed.find_first_not_of("0.") == std::string_view::npos;
  const std::size_t point = d == 0 ? printed.size() : printed.size() - static_cast<std::size_t>(d) - 1;
  std::string_view whole = printed.substr(0, point);
  const std::string_view fraction = printed.substr(std::min(point + 1, printed.size()));
  if (whole == "0") whole = {};
  const bool negative = minus_sign && !all_zero;
  const int needed = static_cast<int>(whole.size()) + 1 + d + (negative ? 1 : 0);
  char* const begin = out.data();
  if (needed > w) {
    std::fill(begin, begin + w, '*');
    return {begin, static_cast<std::size_t>(w)};
  }
  char* p = std::copy_backward(fraction.begin(), fraction.end(), begin + w);
  *--p = '.';
  p = std::copy_backward(whole.begin(), whole.end(), p);
  if (whole.empty() && w > needed) *--p = '0';
  if (negative) *--p = '-';
  std::fill(begin, p, ' ');
  return {begin, static_cast<std::size_t>(w)};
}

// Every field shape for one value; false on the first mismatch.
bool fields_match_printf(float x) {
  std::array<char, 64> printed;
  std::array<char, 8> expected;
  std::array<char, 8> actual;
  for (int d = 0; d <= kMaxDecimals; ++d) {
    const int length = std::snprintf(printed.data(), printed.size(), "%.*f", d, static_cast<double>(x));
    const std::string_view text(printed.data(), static_cast<std::size_t>(length));
    for (const int w : kWidths) {
      const std::string_view want = expected_field(text, w, d, expected);
      edit_fixed(x, w, d, actual);
      if (std::string_view(actual.data(), static_cast<std::size_t>(w)) != want) return false;
    }
  }
  return true;
}

std::string describe(std::uint32_t bits) {
  char text[96];
  std::snprintf(text, sizeof text, "bits 0x%08X (%.9g)", bits, static_cast<double>(from_bits(bits)));
  return text;
}

// Every value with a magnitude from 2^-11 (below 0.0005, the least that any
// field shows as nonzero) up to 2^14 (above 9999.5, the least that every
// field shows as asterisks), of both signs: 2 x 25 binades of 2^23 values.
constexpr std::uint32_t kLowestShown = 0x3A000000;        // 2^-11
constexpr std::uint32_t kFirstAllAsterisks = 0x46800000;  // 2^14
constexpr std::uint32_t kSignBit = 0x80000000;

TEST(EditFixedExhaustive, EveryValueTheLayoutsShowMatchesPrintf) {
  const std::uint64_t count = kFirstAllAsterisks - kLowestShown;
  const auto result = exhaustive::sweep(0, 2 * count, [&](std::uint64_t i) {
    const auto bits = static_cast<std::uint32_t>(kLowestShown + i / 2) | ((i & 1) != 0 ? kSignBit : 0);
    return fields_match_printf(from_bits(bits));
  });
  EXPECT_EQ(result.checked, 2 * count);
  EXPECT_EQ(result.failed, 0u) << "first failure: "
                               << describe(
                                      static_cast<std::uint32_t>(kLowestShown + *result.first_failure / 2) |
                                      ((*result.first_failure & 1) != 0 ? kSignBit : 0));
}

TEST(EditFixedExhaustive, ValuesOutsideThatRangeMatchPrintf) {
  // Every 61st finite value below 2^-11 (zeros, subnormals, which are
  // asterisks, and normals that round to zero) and from 2^14 to the largest,
  // of both signs.
  constexpr std::uint64_t kStride = 61;
  constexpr std::uint32_t kLargest = 0x7F7FFFFF;
  const std::uint64_t below = kLowestShown / kStride;
  const std::uint64_t above = (kLargest - kFirstAllAsterisks) / kStride + 1;
  const auto bits_of_index = [&](std::uint64_t i) {
    const std::uint64_t k = i / 2;
    const auto magnitude =
        static_cast<std::uint32_t>(k < below ? k * kStride : kFirstAllAsterisks + (k - below) * kStride);
    return magnitude | ((i & 1) != 0 ? kSignBit : 0);
  };
  const auto result = exhaustive::sweep(0, 2 * (below + above), [&](std::uint64_t i) {
    const std::uint32_t bits = bits_of_index(i);
    // A subnormal is asterisks in every field, which printf does not know.
    if ((bits & 0x7F800000) == 0 && (bits & 0x007FFFFF) != 0) {
      std::array<char, 8> actual;
      for (const int w : kWidths) {
        for (int d = 0; d <= kMaxDecimals; ++d) {
          edit_fixed(from_bits(bits), w, d, actual);
          if (std::string_view(actual.data(), static_cast<std::size_t>(w)) !=
              std::string_view("*****", static_cast<std::size_t>(w))) {
            return false;
          }
        }
      }
      return true;
    }
    return fields_match_printf(from_bits(bits));
  });
  EXPECT_EQ(result.failed, 0u) << "first failure: " << describe(bits_of_index(*result.first_failure));
}

}  // namespace
}  // namespace loamcalc
