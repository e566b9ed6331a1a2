// The message catalogue: each condition's severity and number with the
// template of its text (%d takes a number, %s a text). Data only: the
// diagnostics fill the templates; the Python module's batch reader names a
// condition in the same words.
#pragma once

#include <array>
#include <string_view>

#include "textio/conditions.h"

namespace loamcalc {

struct CatalogueEntry {
  ConditionValue value;
  std::string_view text;  // the template without its line end
};

inline constexpr ConditionValue kConsoleEvent = make_condition(Severity::error, cond::console_event);

inline constexpr std::array<CatalogueEntry, 19> kCatalogue{{
    {severe(cond::access_denied), "permission to access file denied, unit %d, file %s"},
    {severe(cond::file_exists), "cannot overwrite existing file, unit %d, file %s"},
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
    {severe(cond::unknown_unit), "unknown unit number"},
}};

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
