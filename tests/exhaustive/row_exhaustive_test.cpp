// The batch's fast ways against the full ones: the row editor
// (textio/edit_row.h) against edit_fixed, which the checks of
// edit_fixed_exhaustive_test.cpp hold to printf, on every binary32 value in
// the fields' ranges in every shape of the batch's rows; and the one-pass
// scanner of plain records against the free-format reader on 10^8 random
// lines of every separator and form.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "tests/exhaustive/sweep.h"
#include "tests/plain_lines.h"
#include "textio/edit_fixed.h"
#include "textio/edit_row.h"

namespace loamcalc {
namespace {

template <int W, int D>
bool row_field_agrees(float x) {
  std::array<char, 16> row;
  std::array<char, 16> fixed;
  edit_row_field<W, D>(x, row.data());
  edit_fixed(x, W, D, std::span<char>(fixed.data(), W));
  return std::string_view(row.data(), W) == std::string_view(fixed.data(), W);
}

// F4.1, F4.2, F5.2, F5.3 and F5.0 of the result row, F5.1 of the warning row.
bool every_row_shape_agrees(float x) {
  return row_field_agrees<4, 1>(x) && row_field_agrees<4, 2>(x) && row_field_agrees<5, 0>(x) &&
         row_field_agrees<5, 1>(x) && row_field_agrees<5, 2>(x) && row_field_agrees<5, 3>(x);
}

std::string describe(std::uint32_t bits) {
  char text[96];
  std::snprintf(text, sizeof text, "bits 0x%08X (%.9g)", bits,
                static_cast<double>(std::bit_cast<float>(bits)));
  return text;
}

// Every positive value up to 2^14, beyond which every field is asterisks:
// zeros, subnormals (asterisks) and every value that rounds to zero included.
constexpr std::uint32_t kFirstAllAsterisks = 0x46800000;  // 2^14
constexpr std::uint32_t kSignBit = 0x80000000;

TEST(RowEditorExhaustive, EveryPositiveValueTheFieldsShowMatchesEditFixed) {
  const auto result = exhaustive::sweep(0, kFirstAllAsterisks, [](std::uint64_t i) {
    return every_row_shape_agrees(std::bit_cast<float>(static_cast<std::uint32_t>(i)));
  });
  EXPECT_EQ(result.checked, kFirstAllAsterisks);
  EXPECT_EQ(result.failed, 0u) << "first failure: "
                               << describe(static_cast<std::uint32_t>(*result.first_failure));
}

TEST(RowEditorExhaustive, EveryOtherValueSampledMatchesEditFixed) {
  // Every 61st bit pattern from 2^14 on, of either sign, NaNs and the
  // infinities among them, and every 61st negative value below 2^14.
  constexpr std::uint64_t kStride = 61;
  const std::uint64_t count = (0x100000000u - kFirstAllAsterisks) / kStride + kFirstAllAsterisks / kStride;
  const auto bits_of_index = [](std::uint64_t k) {
    const std::uint64_t above = (0x100000000u - kFirstAllAsterisks) / kStride;
    return static_cast<std::uint32_t>(k < above ? kFirstAllAsterisks + k * kStride
                                                : kSignBit | ((k - above) * kStride));
  };
  const auto result = exhaustive::sweep(0, count, [&](std::uint64_t k) {
    return every_row_shape_agrees(std::bit_cast<float>(bits_of_index(k)));
  });
  EXPECT_EQ(result.failed, 0u) << "first failure: " << describe(bits_of_index(*result.first_failure));
}

TEST(PlainRecordExhaustive, TenToTheEightRandomLinesReadAsTheReaderReadsThem) {
  constexpr std::uint64_t kLines = 100'000'000;
  std::atomic<std::uint64_t> scanned{0};
  const auto result = exhaustive::sweep(0, kLines, [&](std::uint64_t i) {
    plain_lines::SplitMix random{i};
    const plain_lines::Comparison c = plain_lines::compare_with_reader(plain_lines::random_line(random));
    if (c.scanned) scanned.fetch_add(1, std::memory_order_relaxed);
    return c.agrees;
  });
  EXPECT_EQ(result.checked, kLines);
  ASSERT_EQ(result.failed, 0u) << "first failure: line " << *result.first_failure;
  EXPECT_GT(scanned.load(), kLines / 10);
}

}  // namespace
}  // namespace loamcalc
