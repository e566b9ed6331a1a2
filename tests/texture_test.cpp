// The USDA texture classes: every texture in exactly one class, the classes
// on their boundaries, and what is no texture.
#include "estimate/texture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace loamcalc {
namespace {

// Whether a part's bounds all hold, read from the table as data, in tenths
// of a percent (the lattice the coverage test walks).
bool inside(const TexturePart& part, int sand, int clay) {
  const int silt = 1000 - sand - clay;
  for (int i = 0; i < part.bound_count; ++i) {
    const TextureBound& b = part.bounds[i];
    const int side = b.sand_weight * sand + b.clay_weight * clay + b.silt_weight * silt;
    const int limit = b.limit * 10;
    const bool holds = b.comparison == Comparison::less            ? side < limit
                       : b.comparison == Comparison::less_equal    ? side <= limit
                       : b.comparison == Comparison::greater_equal ? side >= limit
                                                                   : side > limit;
    if (!holds) return false;
  }
  return true;
}

TEST(TextureClasses, EveryTextureOfTheTriangleLiesInExactlyOnePart) {
  for (int sand = 0; sand <= 1000; ++sand) {
    for (int clay = 0; sand + clay <= 1000; ++clay) {
      int parts = 0;
      TextureClass found = TextureClass::none;
      for (const TexturePart& part : texture_parts()) {
        if (inside(part, sand, clay)) {
          ++parts;
          found = part.texture;
        }
      }
      ASSERT_EQ(parts, 1) << sand / 10.0 << " sand, " << clay / 10.0 << " clay";
      ASSERT_EQ(texture_class(sand / 10.0, clay / 10.0), found) << sand / 10.0 << " " << clay / 10.0;
    }
  }
}

// A sample as the calculator holds it is a pair of floats: each stands for the
// decimal its shortest text shows, and that decimal is classified. 99.9 and
// 0.1 as floats sum to a little over 100 in double, 85.1 is 85.09999847.
TEST(TextureClasses, FloatsAreClassifiedAsTheDecimalsTheyStandFor) {
  for (int sand = 0; sand <= 1000; ++sand) {
    for (int clay = 0; sand + clay <= 1000; ++clay) {
      const float s = static_cast<float>(sand / 10.0), c = static_cast<float>(clay / 10.0);
      ASSERT_EQ(texture_class(decimal_percent(s), decimal_percent(c)),
                texture_class(sand / 10.0, clay / 10.0))
          << sand / 10.0 << " sand, " << clay / 10.0 << " clay";
    }
  }
  EXPECT_EQ(decimal_percent(85.1f), 85.1);
  EXPECT_EQ(decimal_percent(1e-45f), 1e-45);  // the least subnormal's shortest text
  EXPECT_EQ(decimal_percent(100.00001f), 100.00001);
  EXPECT_EQ(decimal_percent(-0.0f), 0.0);
  EXPECT_TRUE(std::signbit(decimal_percent(-0.0f)));
  EXPECT_TRUE(std::isnan(decimal_percent(std::numeric_limits<float>::quiet_NaN())));
  EXPECT_EQ(decimal_percent(-std::numeric_limits<float>::infinity()),
            -std::numeric_limits<double>::infinity());
}

struct TextureCase {
  double sand, clay;
  const char* name;  // nullptr: no texture
};

std::string name_of(TextureClass c) {
  return c == TextureClass::none ? "(none)" : std::string(texture_class_names()[static_cast<int>(c)]);
}

class Boundaries : public testing::TestWithParam<TextureCase> {};

TEST_P(Boundaries, TheHalfOpenBoundsDecide) {
  const TextureCase& c = GetParam();
  EXPECT_EQ(name_of(texture_class(c.sand, c.clay)), c.name ? c.name : "(none)") << c.sand << " " << c.clay;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Each boundary of the triangle from both sides (silt = 100 - sand - clay).
INSTANTIATE_TEST_SUITE_P(
    Table, Boundaries,
    testing::Values(
        TextureCase{85, 10, "loamy sand"}, TextureCase{90, 6, "sand"},   // silt + 1.5 clay = 15: 4 + 9 = 13
        TextureCase{85, 0, "loamy sand"}, TextureCase{85.5, 0, "sand"},  // silt + 1.5 clay at 15
        TextureCase{70, 0, "sandy loam"}, TextureCase{70.5, 0, "loamy sand"},  // silt + 2 clay at 30
        TextureCase{52, 20, "loam"}, TextureCase{53, 20, "sandy clay loam"},   // sand 52, clay 20
        TextureCase{53, 19, "sandy loam"}, TextureCase{52, 19, "loam"}, TextureCase{45, 7, "loam"},
        TextureCase{45, 6, "sandy loam"},  // clay 7
        TextureCase{43, 7, "silt loam"}, TextureCase{46, 6, "sandy loam"},
        TextureCase{44, 6, "silt loam"},                                // silt 50
        TextureCase{26, 27, "clay loam"}, TextureCase{26, 26, "loam"},  // clay 27
        TextureCase{22, 28, "clay loam"}, TextureCase{23, 27.5, "clay loam"},
        TextureCase{20, 27, "silty clay loam"}, TextureCase{21, 27, "clay loam"},  // sand 20
        TextureCase{24, 26, "silt loam"}, TextureCase{25, 26, "loam"},             // silt 50
        TextureCase{45, 35, "clay loam"}, TextureCase{46, 35, "sandy clay"},       // sand 45, clay 35
        TextureCase{46, 34, "sandy clay loam"}, TextureCase{45, 34, "clay loam"}, TextureCase{45, 40, "clay"},
        TextureCase{45, 39, "clay loam"}, TextureCase{20, 40, "silty clay"}, TextureCase{21, 40, "clay"},
        TextureCase{10, 40, "silty clay"}, TextureCase{19, 39, "silty clay loam"},
        TextureCase{8, 12, "silt loam"}, TextureCase{9, 11, "silt"},
        TextureCase{10, 11, "silt loam"},                                     // clay 12
        TextureCase{20, 0, "silt"}, TextureCase{20.5, 0, "silt loam"},        // silt 80
        TextureCase{49, 24, "sandy clay loam"}, TextureCase{48, 24, "loam"},  // silt 28
        TextureCase{47.3, 24.7, "loam"},  // silt 28 in decimals, whatever the binary values' last bits
        TextureCase{0, 100, "clay"}, TextureCase{100, 0, "sand"}, TextureCase{0, 0, "silt"},
        TextureCase{60, 40.5, nullptr}, TextureCase{-1, 20, nullptr}, TextureCase{20, -0.5, nullptr},
        TextureCase{kNaN, 20, nullptr}, TextureCase{20, kNaN, nullptr},
        TextureCase{std::numeric_limits<double>::infinity(), 0, nullptr}),
    [](const testing::TestParamInfo<TextureCase>& info) { return "Case" + std::to_string(info.index); });

}  // namespace
}  // namespace loamcalc
