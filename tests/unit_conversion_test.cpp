// Exact conversion between units: a value's decimal text moved by a power of
// ten and read once, and organic matter made organic carbon by OM / 1.724
// rounded once from the exact quotient.
#include "textio/unit_conversion.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "estimate/units.h"

namespace loamcalc {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kLargest = std::numeric_limits<float>::max();

std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

TEST(ShiftedValue, MovesTheDecimalPointOfTheValuesOwnText) {
  struct Case {
    double value;
    int shift;
    float expected;
  };
  const Case kCases[] = {
      {400, -1, 40.0f},  // 400 g/kg is exactly the float of 40
      {864, -1, 86.4f},  // not 864 * 0.1f
      {136, -1, 13.6f},  // and the two still sum to 100
      {-32768, -1, -3276.8f},
      {140, -2, 1.4f},    // cg/cm3
      {0.25, 2, 25.0f},   // a fraction
      {1e-50, -1, 0.0f},  // far below single precision: zero
      {-1e-50, -1, -0.0f},
      {3.4e38, 1, kInf},             // beyond it: out of range
      {3.40282356e37, 1, kLargest},  // just below the overflow midpoint: the largest value
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(bits(shifted_value(c.value, c.shift)), bits(c.expected));
  }
  EXPECT_EQ(shifted_value(864.0f, -1) + shifted_value(136.0f, -1), 100.0f);
  EXPECT_EQ(bits(shifted_value(0.1f, 1)), bits(1.0f));  // a float's own text, not its double's
  EXPECT_EQ(bits(shifted_value(std::int16_t{-32768}, -1)), bits(-3276.8f));
  EXPECT_TRUE(std::isnan(shifted_value(std::nan(""), 2)));
  EXPECT_EQ(shifted_value(-kInf, -1), -kInf);
}

// Whether f is the float nearest n / 10^k / 1.724 (ties to even), by exact
// integer comparison of the quotient with the midpoints around f.
bool nearest_to_quotient(float f, std::int64_t n, int k) {
  int e = 0;
  const double m = std::frexp(static_cast<double>(f), &e);            // f = m * 2^e, 0.5 <= m < 1
  const auto significand = static_cast<__int128>(std::ldexp(m, 24));  // f = significand * 2^(e - 24)
  const int twos = e - 24;                                            // negative for every value of this test
  // q = n * 1000 / (1724 * 10^k); compare q with (2 * significand +- 1) * 2^(twos - 1).
  __int128 scale = 1724;
  for (int i = 0; i < k; ++i) scale *= 10;
  const __int128 left = static_cast<__int128>(n) * 1000 * (static_cast<__int128>(1) << (1 - twos));
  const __int128 above = (2 * significand + 1) * scale;
  const __int128 below = (2 * significand - 1) * scale;
  const bool even = (significand & 1) == 0;
  return (left < above || (left == above && even)) && (left > below || (left == below && even));
}

TEST(OrganicCarbon, IsTheNearestFloatOfTheExactQuotientForEveryTwoDecimalValue) {
  for (std::int64_t n = 1; n <= 200'000; ++n) {
    const double om = static_cast<double>(n) / 100;  // 0.01 % to 2000 %, as laboratories give it
    const float oc = organic_carbon(om, 0);
    ASSERT_TRUE(nearest_to_quotient(oc, n, 2)) << om << " gave " << oc;
    ASSERT_EQ(bits(organic_carbon(static_cast<double>(n), -2)), bits(oc)) << n << " dg/kg";
  }
}

TEST(OrganicCarbon, KeepsTheSpecialValuesAndExactQuotients) {
  EXPECT_EQ(bits(organic_carbon(1.724, 0)), bits(1.0f));
  EXPECT_EQ(bits(organic_carbon(17.24, -1)), bits(1.0f));   // g/kg
  EXPECT_EQ(bits(organic_carbon(172.4f, -2)), bits(1.0f));  // a float's own text
  EXPECT_EQ(bits(organic_carbon(0.0, 0)), bits(0.0f));
  EXPECT_EQ(bits(organic_carbon(-0.0, 0)), bits(-0.0f));
  EXPECT_EQ(bits(organic_carbon(-3.448, 0)), bits(-2.0f));
  EXPECT_EQ(bits(organic_carbon(1e-60, 0)), bits(0.0f));
  EXPECT_EQ(organic_carbon(1e300, 0), kInf);
  EXPECT_TRUE(std::isnan(organic_carbon(std::nan(""), 0)));
  EXPECT_EQ(organic_carbon(-kInf, 0), -kInf);
}

TEST(UnitTable, TakesEachUnitInTheSpellingsSoilDataUses) {
  struct Case {
    const char* input;
    const char* unit;
    std::optional<int> power;
  };
  const Case kCases[] = {
      {"sand", "g/kg", -1},   {"sand", " g kg-1 ", -1}, {"oc", "dg/kg", -2},   {"om", "g/100g", 0},
      {"bd", "g cm-3", 0},    {"bd", "cg/cm3", -2},     {"bd", "kg/m3", -3},   {"cf", "cm³/dm³", -1},
      {"cf", "cm3 dm-3", -1}, {"clay", "fraction", 2},  {"sand", "kg/m3", {}}, {"bd", "%", {}},
      {"depth", "%", {}},
  };
  for (const Case& c : kCases) EXPECT_EQ(unit_power(c.input, c.unit), c.power) << c.input << " " << c.unit;
}

TEST(UnitTable, EveryPresetUnitIsInTheTable) {
  for (const PresetUnit& u : preset_units())
    EXPECT_TRUE(unit_power(u.input, u.unit)) << u.preset << " " << u.input;
  for (const InputUnit& in : table_inputs()) EXPECT_EQ(unit_power(in.input, in.model_unit), 0) << in.input;
}

}  // namespace
}  // namespace loamcalc
