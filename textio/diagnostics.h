// The one channel for failures and the end of every run: the message
// catalogue, the composing of a diagnostic with its call-stack table, the
// unit and math failures, the console events, the closing of all streams
// (through the hook the stream layer installs) and the exit status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "textio/catalogue.h"
#include "textio/conditions.h"
#include "textio/platform.h"

namespace loamcalc {

inline constexpr std::size_t kDiagnosticCapacity = 16384;
inline constexpr char kTagWord[] = "loamcalc";

// One insert for a template: %d takes a number, %s a text.
struct Insert {
  long long number = 0;
  std::string_view text{};
  static Insert of(long long n) { return {.number = n}; }
  static Insert of(std::string_view s) { return {.text = s}; }
};

// A diagnostic under composition, bounded to 16 384 bytes; what does not fit
// is cut.
struct Composition {
  char bytes[kDiagnosticCapacity];
  std::size_t length = 0;
  void append(std::string_view text);
  void append_padded(std::string_view text, std::size_t width, bool right_justified);
  std::string_view view() const { return {bytes, length}; }
};

// The diagnostic line: tag word, severity word, number, filled template.
void compose_diagnostic(Composition& out, ConditionValue value, std::span<const Insert> inserts);
// The math diagnostic's three lines, for the failure of the kind numbered
// kind (shown as 6200 + kind) whose word is kind_word.
void compose_math_error(Composition& out, const char* function, int kind, std::string_view kind_word);
// Appends the call-stack table (header and up to 20 rows) when a walk exists
// and may be made: never on a console event's ending, which may run in the
// signal handler.
void write_stack_trace(Composition& out);
// One row of the table, for a frame.
void compose_stack_row(Composition& out, const platform::Frame& frame);

// Composes and writes one diagnostic in one write; for severe conditions it
// appends the table, closes the streams and ends the run.
void issue_diagnostic(ConditionValue value, std::span<const Insert> inserts);

// A failure on a unit: the system's reason first when os_error is set, then
// the condition with the unit and its name.
[[noreturn]] void report_unit_failure(ConditionValue value, int unit, std::string_view display_name,
                                      int os_error);
[[noreturn]] void report_math_error(const char* function, int kind, std::string_view kind_word);

// The closing of the streams at the end of a run, installed by the stream
// layer when it connects its first stream; the diagnostics call it at most
// once, whichever way the run ends.
using StreamClosing = void (*)();
void set_stream_closing(StreamClosing closing);
void close_all_streams();
[[noreturn]] void end_run(std::uint32_t status);

// The console events' handler, called in signal context on the main thread:
// the event's diagnostic, the closing and its status (130 for the interrupt
// key, 1 for the break key, 2 for the closed terminal). It returns only where
// the run must not end at once: when the main flow already owns the end, or
// while events are held (the event then ends the run when they resume).
void on_console_event(platform::ConsoleEvent event);

// Held while a line goes to a disk file, so that the file never keeps part of
// a line: an event that comes meanwhile waits, and resuming ends the run with
// it once the file again holds whole lines.
void hold_console_events();
void resume_console_events();

// The normal end of a run: streams closed, status 0.
[[noreturn]] void end_normally();

}  // namespace loamcalc
