// The units' tables, and the spelling rules that find a unit in them.
#include "estimate/units.h"

#include <array>
#include <cctype>

namespace loamcalc {
namespace {

constexpr std::array<InputUnit, 7> kInputs{{
    {"sand", "%"},
    {"clay", "%"},
    {"silt", "%"},
    {"bd", "Mg/m3"},
    {"cf", "%"},
    {"oc", "%"},
    {"om", "%"},
}};

// The units of a mass fraction (sand, clay, silt, oc, om), of a density (bd)
// and of a volume fraction (cf), each with its power of ten.
struct Unit {
  std::string_view unit;
  int power;
};
constexpr Unit kMassFraction[] = {{"%", 0},     {"percent", 0},  {"g/100g", 0}, {"g/kg", -1}, {"dg/kg", -2},
                                  {"mg/g", -1}, {"fraction", 2}, {"g/g", 2},    {"kg/kg", 2}, {"1", 2}};
constexpr Unit kDensity[] = {{"Mg/m3", 0}, {"g/cm3", 0},  {"kg/dm3", 0}, {"t/m3", 0},
                             {"g/cc", 0},  {"kg/m3", -3}, {"cg/cm3", -2}};
constexpr Unit kVolumeFraction[] = {{"%", 0},        {"percent", 0}, {"cm3/dm3", -1}, {"cm3/100cm3", 0},
                                    {"fraction", 2}, {"m3/m3", 2},   {"cm3/cm3", 2},  {"1", 2}};

struct InputUnits {
  std::string_view input;
  std::span<const Unit> units;
};
constexpr InputUnits kInputUnits[] = {
    {"sand", kMassFraction}, {"clay", kMassFraction}, {"silt", kMassFraction}, {"bd", kDensity},
    {"cf", kVolumeFraction}, {"oc", kMassFraction},   {"om", kMassFraction}};

constexpr std::size_t kUnitCount = [] {
  std::size_t n = 0;
  for (const InputUnits& in : kInputUnits) n += in.units.size();
  return n;
}();

// The table row by row: each input's units in turn.
constexpr std::array<UnitEntry, kUnitCount> kUnits = [] {
  std::array<UnitEntry, kUnitCount> rows{};
  std::size_t at = 0;
  for (const InputUnits& in : kInputUnits)
    for (const Unit& u : in.units) rows[at++] = {in.input, u.unit, u.power};
  return rows;
}();

constexpr std::array<PresetInfo, 2> kPresets{{
    {"soilgrids", -32768.0},  // the maps' int16 fill value
    {"percent", std::nullopt},
}};

constexpr PresetUnit kPresetUnits[] = {
    {"soilgrids", "sand", "g/kg"}, {"soilgrids", "clay", "g/kg"},  {"soilgrids", "silt", "g/kg"},
    {"soilgrids", "bd", "cg/cm3"}, {"soilgrids", "cf", "cm3/dm3"}, {"soilgrids", "oc", "dg/kg"},
    {"soilgrids", "om", "dg/kg"},  {"percent", "sand", "%"},       {"percent", "clay", "%"},
    {"percent", "silt", "%"},      {"percent", "bd", "g/cm3"},     {"percent", "cf", "%"},
    {"percent", "oc", "%"},        {"percent", "om", "%"},
};

// UTF-8 superscripts and what they stand for.
struct Superscript {
  std::string_view utf8;
  char plain;
};
constexpr Superscript kSuperscripts[] = {{"\u00b3", '3'}, {"\u00b9", '1'}, {"\u207b", '-'}};

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The text with its superscripts made plain.
std::string plain_digits(std::string_view unit) {
  std::string text;
  for (std::size_t i = 0; i < unit.size();) {
    bool replaced = false;
    for (const Superscript& s : kSuperscripts) {
      if (unit.substr(i).starts_with(s.utf8)) {
        text += s.plain;
        i += s.utf8.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) text += unit[i++];
  }
  return text;
}

}  // namespace

std::span<const InputUnit> table_inputs() noexcept { return kInputs; }
std::span<const UnitEntry> unit_table() noexcept { return kUnits; }
std::span<const PresetUnit> preset_units() noexcept { return kPresetUnits; }
std::span<const PresetInfo> presets() noexcept { return kPresets; }

std::string spelled_unit(std::string_view unit) {
  const std::string text = plain_digits(unit);
  // The words, split at white space.
  std::string words[3];
  int count = 0;
  for (std::size_t i = 0; i < text.size();) {
    while (i < text.size() && is_space(text[i])) ++i;
    if (i == text.size()) break;
    const std::size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    if (count < 3) words[count] = text.substr(start, i - start);
    ++count;
  }
  // "g kg-1" is g/kg, "g cm-3" is g/cm3.
  const std::string& second = words[1];
  if (count == 2 && second.size() > 2 && second[second.size() - 2] == '-' &&
      (second.back() == '1' || second.back() == '2' || second.back() == '3')) {
    const char power = second.back();
    return words[0] + "/" + second.substr(0, second.size() - 2) + (power == '1' ? "" : std::string(1, power));
  }
  std::string joined;
  for (char c : text)
    if (!is_space(c)) joined += c;
  return joined;
}

std::optional<int> unit_power(std::string_view input, std::string_view unit) {
  const std::string spelled = spelled_unit(unit);
  for (const UnitEntry& entry : kUnits)
    if (entry.input == input && entry.unit == spelled) return entry.power;
  return std::nullopt;
}

}  // namespace loamcalc
