// Condition values: a 32-bit value naming one condition, its severity in
// bits 31-30 and its number in bits 15-0. Every failure the system meets is
// named by one of these.
#pragma once

#include <cstdint>

namespace loamcalc {

enum class Severity : std::uint32_t { success = 0, info = 1, error = 2, severe = 3 };

using ConditionValue = std::uint32_t;

constexpr ConditionValue make_condition(Severity severity, std::uint32_t number) {
  return (static_cast<std::uint32_t>(severity) << 30) | (number & 0xFFFFu);
}
constexpr Severity severity_of(ConditionValue value) { return static_cast<Severity>(value >> 30); }
constexpr std::uint32_t number_of(ConditionValue value) { return value & 0xFFFFu; }
constexpr ConditionValue severe(std::uint32_t number) { return make_condition(Severity::severe, number); }

// The numbers of the conditions the stream layer raises.
namespace cond {
inline constexpr std::uint32_t access_denied = 9;
inline constexpr std::uint32_t file_exists = 10;
inline constexpr std::uint32_t record_too_long = 22;
inline constexpr std::uint32_t end_of_file = 24;
inline constexpr std::uint32_t close_error = 28;
inline constexpr std::uint32_t file_not_found = 29;
inline constexpr std::uint32_t open_failure = 30;
inline constexpr std::uint32_t write_error = 38;
inline constexpr std::uint32_t read_error = 39;
inline constexpr std::uint32_t no_memory = 41;
inline constexpr std::uint32_t no_device = 42;
inline constexpr std::uint32_t bad_name = 43;
inline constexpr std::uint32_t read_only = 47;
inline constexpr std::uint32_t syntax = 59;
inline constexpr std::uint32_t conversion = 64;
inline constexpr std::uint32_t output_overflow = 66;
inline constexpr std::uint32_t console_event = 200;
inline constexpr std::uint32_t eof_on_terminal = 587;
inline constexpr std::uint32_t unknown_unit = 606;
}  // namespace cond

}  // namespace loamcalc
