// The message catalogue: each condition's severity and number with the
// template of its text (%d takes a number, %s a text), the console events'
// words and exit statuses, and the math failure's status. Data only: the
// diagnostics fill the templates; the Python module's batch reader names a
// condition in the same words; the tables of conditions in README.md and
// loamcalc.1 are checked against it (tests/install/conditions_test.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "textio/conditions.h"

namespace loamcalc {

struct CatalogueEntry {
  ConditionValue value;
  std::string_view text;   // the template without its line end
  bool documented = true;  // false: kept for the catalogue's sake, never met by the program
};

inline constexpr ConditionValue kConsoleEvent = make_condition(Severity::error, cond::console_event);

inline constexpr std::array<CatalogueEntry, 19> kCatalogue{{
    {severe(cond::access_denied), "permission to access file denied, unit %d, file %s"},
    // The output file is created only where no file is (and looked at again
    // when one came meanwhile), so an existing file is never a failure.
    {severe(cond::file_exists), "cannot overwrite existing file, unit %d, file %s", false},
    {severe(cond::record_too_long), "input record too long, unit %d, file %s"},
    {severe(cond::end_of_file), "end-of-file during read, unit %d, file %s"},
    {severe(cond::close_error), "CLOSE error, unit %d, file %s"},
    {severe(cond::file_not_found), "file not found, unit %d, file %s"},
    {severe(cond::open_failure), "open failure, unit %d, file %s"},
    {severe(cond::write_error), "error during write, unit %d, file %s"},
    {severe(cond::read_error), "error during read, unit %d, file %s"},
    {severe(cond::no_memory), "insufficient virtual memory"},
    {severe(cond::no_device), "no such device, unit %d, file %s"},
    {severe(cond::bad_name), "file name specification error, unit %d, file %s"},
    {severe(cond::read_only), "write to READONLY file, unit %d, file %s"},
    {severe(cond::syntax), "list-directed I/O syntax error, unit %d, file %s"},
    {severe(cond::conversion), "input conversion error, unit %d, file %s"},
    {severe(cond::output_overflow), "output statement overflows record, unit %d, file %s"},
    {kConsoleEvent, "program aborting due to %s event"},
    {severe(cond::eof_on_terminal), "EOF illegal on terminal device"},
    // The drivers name only the units they connected.
    {severe(cond::unknown_unit), "unknown unit number", false},
}};

// The console events' endings, in the order of platform::ConsoleEvent: the
// word put in the event's message and the exit status.
struct EventEnding {
  std::string_view word;
  std::uint32_t status;
};

inline constexpr std::array<EventEnding, 3> kEventEndings{{
    {"control-C", 130},    // interrupt key: 128 + SIGINT, so no script takes it for success
    {"control-BREAK", 1},  // break key
    {"window-CLOSE", 2},   // console window closed
}};

// The exit status after a failure of the estimator's mathematics.
inline constexpr std::uint32_t kMathFailureStatus = 3;

// The template of a condition, or "Message not found".
constexpr std::string_view message_template(ConditionValue value) {
  for (const CatalogueEntry& entry : kCatalogue) {
    if (entry.value == value) return entry.text;
  }
  return "Message not found";
}

// A condition's own words: its template without the unit and the file it is
// met on, so "list-directed I/O syntax error" for 59.
constexpr std::string_view condition_words(ConditionValue value) {
  constexpr std::string_view kOnUnit = ", unit %d, file %s";
  std::string_view text = message_template(value);
  if (text.ends_with(kOnUnit)) text.remove_suffix(kOnUnit.size());
  return text;
}

}  // namespace loamcalc
