// The row editor (textio/edit_row.h) against edit_fixed, the layout writer's
// editing, for the shapes of the batch's rows: chosen values at the edges of
// each field, and a sample of every binary32 (the exhaustive checks take
// every value in the fields' ranges).
#include "textio/edit_row.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "textio/edit_fixed.h"

namespace loamcalc {
namespace {

// The row editor's field of x, and edit_fixed's, as texts.
template <int W, int D>
std::string row_field(float x) {
  std::array<char, 16> out;
  out.fill('#');
  edit_row_field<W, D>(x, out.data());
  return std::string(out.data(), W);
}

std::string fixed_field(float x, int w, int d) {
  std::array<char, 16> out{};
  edit_fixed(x, w, d, std::span<char>(out.data(), static_cast<std::size_t>(w)));
  return std::string(out.data(), static_cast<std::size_t>(w));
}

template <int W, int D>
bool agrees(float x) {
  return row_field<W, D>(x) == fixed_field(x, W, D);
}

// The shapes of the result row and of the warning row (F5.1), and a narrow one.
template <typename Check>
bool for_every_shape(Check check) {
  return check.template operator()<4, 1>() && check.template operator()<4, 2>() &&
         check.template operator()<5, 0>() && check.template operator()<5, 1>() &&
         check.template operator()<5, 2>() && check.template operator()<5, 3>() &&
         check.template operator()<2, 0>();
}

constexpr float kEdges[] = {
    0.0f,
    -0.0f,
    1e-40f,
    -1e-40f,
    std::numeric_limits<float>::min(),
    0.05f,
    0.04999f,
    0.15f,
    0.25f,
    0.0005f,
    0.0015f,
    0.9995f,
    9.995f,
    9.9949f,
    99.95f,
    99.949f,
    999.5f,
    999.4f,
    9999.5f,
    9999.4f,
    1.0f,
    10.0f,
    100.0f,
    1000.0f,
    8388607.0f,
    8388608.0f,
    1e30f,
    -1.0f,
    -0.04f,
    -999.0f,
    std::numeric_limits<float>::infinity(),
    -std::numeric_limits<float>::infinity(),
    std::numeric_limits<float>::quiet_NaN(),
};

TEST(EditRowField, AgreesWithEditFixedAtTheEdges) {
  for (const float x : kEdges) {
    EXPECT_TRUE(for_every_shape([x]<int W, int D>() { return agrees<W, D>(x); })) << x;
    // Every value next to the edge too.
    EXPECT_TRUE(for_every_shape([x]<int W, int D>() { return agrees<W, D>(std::nextafter(x, 0.0f)); })) << x;
    EXPECT_TRUE(for_every_shape([x]<int W, int D>() { return agrees<W, D>(std::nextafter(x, 1e30f)); })) << x;
  }
}

TEST(EditRowField, WritesTheFieldThenBlanks) {
  std::array<char, 8> out;
  out.fill('#');
  edit_row_field<5, 2>(3.14159f, out.data());
  EXPECT_EQ(std::string_view(out.data(), 8), " 3.14   ");
  out.fill('#');
  edit_row_field<5, 0>(7.0f, out.data());
  EXPECT_EQ(std::string_view(out.data(), 8), "   7.   ");
}

TEST(EditRowField, AgreesWithEditFixedOnASampleOfEveryValue) {
  // Every 4099th bit pattern, of either sign.
  for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 4099) {
    const float x = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
    ASSERT_TRUE(for_every_shape([x]<int W, int D>() { return agrees<W, D>(x); })) << std::hex << bits;
  }
}

}  // namespace
}  // namespace loamcalc
