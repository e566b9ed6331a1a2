// The texture classes' bounds as a table, and the classification by exact
// integer arithmetic on millionths of a percent.
#include "estimate/texture.h"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

namespace loamcalc {
namespace {

using C = TextureClass;
constexpr auto lt = Comparison::less;
constexpr auto le = Comparison::less_equal;
constexpr auto ge = Comparison::greater_equal;
constexpr auto gt = Comparison::greater;

// {sand, clay, silt weights, comparison, limit}, all doubled: {0, 2, 0, ge, 14}
// reads "clay at least 7".
constexpr std::array<TexturePart, 14> kParts{{
    {C::sand, 1, {{0, 3, 2, lt, 30}}},
    {C::loamy_sand, 2, {{0, 3, 2, ge, 30}, {0, 4, 2, lt, 60}}},
    {C::sandy_loam, 4, {{0, 2, 0, ge, 14}, {0, 2, 0, lt, 40}, {2, 0, 0, gt, 104}, {0, 4, 2, ge, 60}}},
    {C::sandy_loam, 3, {{0, 2, 0, lt, 14}, {0, 0, 2, lt, 100}, {0, 4, 2, ge, 60}}},
    {C::loam,
     5,
     {{0, 2, 0, ge, 14}, {0, 2, 0, lt, 54}, {0, 0, 2, ge, 56}, {0, 0, 2, lt, 100}, {2, 0, 0, le, 104}}},
    {C::silt_loam, 3, {{0, 0, 2, ge, 100}, {0, 2, 0, ge, 24}, {0, 2, 0, lt, 54}}},
    {C::silt_loam, 3, {{0, 0, 2, ge, 100}, {0, 0, 2, lt, 160}, {0, 2, 0, lt, 24}}},
    {C::silt, 2, {{0, 0, 2, ge, 160}, {0, 2, 0, lt, 24}}},
    {C::sandy_clay_loam, 4, {{0, 2, 0, ge, 40}, {0, 2, 0, lt, 70}, {0, 0, 2, lt, 56}, {2, 0, 0, gt, 90}}},
    {C::clay_loam, 4, {{0, 2, 0, ge, 54}, {0, 2, 0, lt, 80}, {2, 0, 0, gt, 40}, {2, 0, 0, le, 90}}},
    {C::silty_clay_loam, 3, {{0, 2, 0, ge, 54}, {0, 2, 0, lt, 80}, {2, 0, 0, le, 40}}},
    {C::sandy_clay, 2, {{0, 2, 0, ge, 70}, {2, 0, 0, gt, 90}}},
    {C::silty_clay, 2, {{0, 2, 0, ge, 80}, {0, 0, 2, ge, 80}}},
    {C::clay, 3, {{0, 2, 0, ge, 80}, {2, 0, 0, le, 90}, {0, 0, 2, lt, 80}}},
}};

// Indexed by the class code, so the order must follow the enumerators of TextureClass; a name left
// out would shift the ones after it and leave an empty text at the end.
constexpr std::array<std::string_view, kTextureClassCount> kNames{
    "sand",      "loamy sand",      "sandy loam", "loam",       "silt loam", "silt", "sandy clay loam",
    "clay loam", "silty clay loam", "sandy clay", "silty clay", "clay",
};

constexpr std::int64_t kMillion = 1'000'000;

// The weights and the limit are both doubled, so the factor cancels: clay of 7% against {0, 2, 0,
// ge, 14} gives 2 * 7,000,000 = 14 * 1,000,000, and the bound holds exactly.
bool holds(const TextureBound& b, std::int64_t sand, std::int64_t clay, std::int64_t silt) {
  const std::int64_t side = b.sand_weight * sand + b.clay_weight * clay + b.silt_weight * silt;
  const std::int64_t limit = b.limit * kMillion;
  switch (b.comparison) {
    case Comparison::less: return side < limit;
    case Comparison::less_equal: return side <= limit;
    case Comparison::greater_equal: return side >= limit;
    case Comparison::greater: return side > limit;
  }
  return false;
}

// A part of a texture in millionths of a percent, or -1 where it is none.
std::int64_t millionths(double percent) {
  // Written as a negation so that a NaN, which fails both comparisons, is turned away too.
  if (!(percent >= 0 && percent <= 100)) return -1;
  return std::llround(percent * kMillion);
}

}  // namespace

std::span<const std::string_view> texture_class_names() noexcept { return kNames; }

std::span<const TexturePart> texture_parts() noexcept { return kParts; }

TextureClass texture_class(double sand, double clay) noexcept {
  const std::int64_t s = millionths(sand), c = millionths(clay);
  // The sum is tested after the rounding: 99.9 and 0.1 give exactly 100,000,000 and pass, with
  // silt 0.
  if (s < 0 || c < 0 || s + c > 100 * kMillion) return TextureClass::none;
  // Taken as the remainder, so the three parts always sum to exactly 100% and silt is never
  // negative here.
  const std::int64_t silt = 100 * kMillion - s - c;
  for (const TexturePart& part : kParts) {
    bool inside = true;
    // Stops at bound_count because an unused slot is all zeros and would read as 0 < 0, which
    // fails. Sand 40, clay 20 (silt 40) fails both sandy loam parts on clay, then meets all five
    // loam bounds.
    for (std::uint8_t i = 0; i < part.bound_count && inside; ++i) inside = holds(part.bounds[i], s, c, silt);
    if (inside) return part.texture;
  }
  return TextureClass::none;  // not reached: the parts cover the triangle
}

void classify_textures(std::size_t n, const double* sand, const double* clay, TextureClass* out) noexcept {
  for (std::size_t i = 0; i < n; ++i) out[i] = texture_class(sand[i], clay[i]);
}

double decimal_percent(float part) noexcept {
  if (!std::isfinite(part)) return part;
  char text[32];
  // The float overload gives the shortest digits that identify the float, "85.1"; widened to
  // double first, the text would show the float's binary error.
  const std::to_chars_result written = std::to_chars(text, text + sizeof text, part);
  // The plain widened value stays as the result if either conversion fails.
  double value = part;
  if (written.ec == std::errc{}) std::from_chars(text, written.ptr, value);
  return value;
}

}  // namespace loamcalc
