// Every unit of the units' table against the factor that its meaning gives:
// each unit worked out from its parts (grams with their prefix, a metre,
// decimetre or centimetre cubed, a count before them, a percent), the model's
// unit the same way, and the power of ten between the two. The units users
// are told of are listed here apart from the table, so that a unit missing
// from it, or one it has beyond them, is seen too.
#include "estimate/units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace loamcalc {
namespace {

// A quantity in grams and cubic metres: its size and the powers of both.
struct Quantity {
  double size = 1;
  int mass = 0;
  int volume = 0;
};

Quantity divided(Quantity a, Quantity b) { return {a.size / b.size, a.mass - b.mass, a.volume - b.volume}; }

// One side of a unit: an optional count, then grams with a prefix, a tonne,
// a length cubed or a cubic centimetre written cc.
std::optional<Quantity> part_of_unit(std::string_view text) {
  double count = 1;
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits > 0 && digits < text.size()) {
    count = std::stod(std::string(text.substr(0, digits)));
    text.remove_prefix(digits);
  }
  if (text == "1") return Quantity{};
  if (text == "t") return Quantity{count * 1e6, 1, 0};
  if (text == "cc") return Quantity{count * 1e-6, 0, 1};
  struct Prefix {
    std::string_view name;
    double size;
  };
  const Prefix kGramPrefixes[] = {{"", 1}, {"M", 1e6}, {"k", 1e3}, {"d", 1e-1}, {"c", 1e-2}, {"m", 1e-3}};
  const Prefix kLengths[] = {{"m", 1}, {"dm", 1e-1}, {"cm", 1e-2}};
  for (const Prefix& p : kGramPrefixes)
    if (text.size() == p.name.size() + 1 && text.starts_with(p.name) && text.back() == 'g')
      return Quantity{count * p.size, 1, 0};
  for (const Prefix& length : kLengths)
    if (text.size() == length.name.size() + 1 && text.starts_with(length.name) && text.back() == '3')
      return Quantity{count * length.size * length.size * length.size, 0, 1};
  return std::nullopt;
}

std::optional<Quantity> meaning(std::string_view unit) {
  if (unit == "%" || unit == "percent") return Quantity{0.01, 0, 0};
  if (unit == "fraction" || unit == "1") return Quantity{};
  const std::size_t slash = unit.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto over = part_of_unit(unit.substr(0, slash));
  const auto under = part_of_unit(unit.substr(slash + 1));
  if (!over || !under) return std::nullopt;
  return divided(*over, *under);
}

// What each input is: a mass fraction, a density or a volume fraction, and
// the units users are told of for it.
struct InputKind {
  std::string_view input;
  int mass, volume;  // the powers of its dimension
  std::set<std::string_view> units;
};

const std::set<std::string_view> kMassFractions = {"%",     "percent",  "g/100g", "g/kg",  "mg/g",
                                                   "dg/kg", "fraction", "g/g",    "kg/kg", "1"};
const InputKind kKinds[] = {
    {"sand", 0, 0, kMassFractions},
    {"clay", 0, 0, kMassFractions},
    {"silt", 0, 0, kMassFractions},
    {"oc", 0, 0, kMassFractions},
    {"om", 0, 0, kMassFractions},
    {"bd", 1, -1, {"Mg/m3", "g/cm3", "kg/dm3", "t/m3", "g/cc", "cg/cm3", "kg/m3"}},
    {"cf", 0, 0, {"%", "percent", "cm3/100cm3", "cm3/dm3", "fraction", "m3/m3", "cm3/cm3", "1"}},
};

TEST(UnitTable, EveryUnitHasThePowerOfTenItsMeaningGives) {
  std::size_t rows = 0;
  for (const InputKind& kind : kKinds) {
    std::string_view model_unit;
    for (const InputUnit& in : table_inputs())
      if (in.input == kind.input) model_unit = in.model_unit;
    const auto model = meaning(model_unit);
    ASSERT_TRUE(model) << kind.input << " " << model_unit;
    std::set<std::string_view> seen;
    for (const UnitEntry& entry : unit_table()) {
      if (entry.input != kind.input) continue;
      ++rows;
      seen.insert(entry.unit);
      SCOPED_TRACE(std::string(entry.input) + " in " + std::string(entry.unit));
      const auto unit = meaning(entry.unit);
      ASSERT_TRUE(unit);
      // A fraction may be given as a plain number; otherwise the dimensions agree.
      if (unit->mass != 0 || unit->volume != 0) {
        EXPECT_EQ(unit->mass, kind.mass);
        EXPECT_EQ(unit->volume, kind.volume);
      }
      const double factor = unit->size / model->size;
      const double power = std::round(std::log10(factor));
      EXPECT_NEAR(factor / std::pow(10.0, power), 1.0, 1e-12);
      EXPECT_EQ(entry.power, static_cast<int>(power));
      EXPECT_EQ(unit_power(entry.input, entry.unit), static_cast<int>(power));
    }
    EXPECT_EQ(seen, kind.units) << kind.input;
  }
  EXPECT_EQ(rows, unit_table().size());  // no row of an input not named here
}

}  // namespace
}  // namespace loamcalc
