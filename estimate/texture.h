// The twelve USDA soil texture classes: which class a texture (sand and clay
// in %, silt the rest) belongs to, and the classes' bounds as data, so that a
// picture of the texture triangle is drawn from the rules that classify.
// Pure computation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace loamcalc {

enum class TextureClass : std::int8_t {
  none = -1,  // not a texture: a NaN, a negative part, sand + clay above 100
  sand,
  loamy_sand,
  sandy_loam,
  loam,
  silt_loam,
  silt,
  sandy_clay_loam,
  clay_loam,
  silty_clay_loam,
  sandy_clay,
  silty_clay,
  clay,
};
constexpr int kTextureClassCount = 12;

// The classes' names, indexed by class: "sand", "loamy sand", ...
std::span<const std::string_view> texture_class_names() noexcept;

// One bound of a class: sand_weight * sand + clay_weight * clay + silt_weight *
// silt compared with `limit`, all in half percents, so that "silt + 1.5 clay
// below 15" is held exactly as {0, 3, 2, less, 30}.
enum class Comparison : std::int8_t { less, less_equal, greater_equal, greater };
struct TextureBound {
  std::int8_t sand_weight, clay_weight, silt_weight;
  Comparison comparison;
  std::int16_t limit;
};

// A class is the union of its parts, each the texture where all its bounds
// hold. The bounds are half-open, so that every texture of the triangle,
// boundaries included, lies in exactly one part's class.
struct TexturePart {
  TextureClass texture;
  std::uint8_t bound_count;
  TextureBound bounds[5];
};
std::span<const TexturePart> texture_parts() noexcept;

// The class of a texture. Sand and clay are taken to the nearest millionth
// of a percent first, so that decimal textures meet the bounds as written
// (52.3 + 19.7 is 72, whatever the binary values' last bits).
TextureClass texture_class(double sand, double clay) noexcept;

// The same for n textures in two columns.
void classify_textures(std::size_t n, const double* sand, const double* clay, TextureClass* out) noexcept;

// A part of a texture held in single precision, as the decimal that its
// shortest text shows, to the nearest double: 85.1 read into a float is
// 85.09999847, and stands for 85.1. A texture of floats (a sample as the
// calculator holds it) is classified by these, so that a boundary written in
// decimals is met as written (99.9 and 0.1 sum to 100; 85.1 sand and 0.2 clay
// lie on silt + 1.5 clay = 15). NaN and infinities stay what they are.
double decimal_percent(float part) noexcept;

}  // namespace loamcalc
