// The units soil data comes in: for each input, every spelling of a unit and
// the power of ten that takes a value in it to the model's unit (400 g/kg is
// 400e-1 %), and the presets of named data sources with the value they mark
// no data with. Tables and look-ups only; the conversion itself, exact, is
// textio/unit_conversion.h. One table for every door: Python, R and the page.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace loamcalc {

// One unit of one input. The inputs of the table are the model's five, silt
// and om (organic matter, which becomes organic carbon).
struct UnitEntry {
  std::string_view input;
  std::string_view unit;
  int power;  // a value in this unit times 10^power is in the model's unit
};

// The unit a preset gives one input.
struct PresetUnit {
  std::string_view preset;
  std::string_view input;
  std::string_view unit;
};

struct PresetInfo {
  std::string_view name;
  std::optional<double> nodata;  // the value the source marks a cell without data with
};

// Each input of the table and its model unit, in order: sand, clay, silt, bd,
// cf, oc, om.
struct InputUnit {
  std::string_view input;
  std::string_view model_unit;
};

std::span<const InputUnit> table_inputs() noexcept;
std::span<const UnitEntry> unit_table() noexcept;
std::span<const PresetUnit> preset_units() noexcept;
std::span<const PresetInfo> presets() noexcept;

// A unit as the table spells it: spaces dropped, superscripts made digits,
// "g kg-1" made g/kg and "g cm-3" g/cm3.
std::string spelled_unit(std::string_view unit);

// The power of ten of `unit` (in any spelling spelled_unit takes) for
// `input`, or nothing when the table does not know the unit for that input.
std::optional<int> unit_power(std::string_view input, std::string_view unit);

}  // namespace loamcalc
