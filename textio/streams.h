// The four text streams, addressed by unit number (5 console input, 6 console
// output, 10 input file, 20 output file): bytes into lines and lines into
// bytes, connection of the console, the file-name line, the two opens, the
// end-of-file test and closing. Every failure is handed to the diagnostics;
// none of these operations returns after one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "textio/conditions.h"

namespace loamcalc {

inline constexpr int kConsoleIn = 5;
inline constexpr int kConsoleOut = 6;
inline constexpr int kInputFile = 10;
inline constexpr int kOutputFile = 20;

inline constexpr std::size_t kReadBlock = 8192;
inline constexpr std::size_t kNameLength = 12;

// Reports a failure on the unit's stream, with its name and the system's
// reason for the failure when one is pending, and ends the run.
[[noreturn]] void report_stream_failure(ConditionValue value, int unit);

// The next line of the unit without its line end (valid until the next call),
// or nothing at the end of the data. A read failure (39) or a lack of memory
// (22) is reported here.
std::optional<std::string_view> get_line(int unit);

// Writes the text, followed by CR LF when advance is true, in one write.
void put_line(int unit, std::string_view text, bool advance);

// The next console line, cut or blank-padded to 12 characters.
std::string read_name_line();

// Both opens take the name as the caller holds it, trailing blanks included.
void open_existing(int unit, std::string_view name);
void open_or_create(int unit, std::string_view name);

// True when the unit's bytes are all delivered as lines. A regular file
// compares what it has delivered with its size, reading nothing. A pipe, and
// a regular file whose size reads 0 (as those of /proc and /sys do), are read
// ahead when nothing is left unconsumed: they are at their end when that read
// brings nothing, and what it brings stays for the next line. The console's
// units and the devices by name have no end to test: that is reported.
bool at_end_of_file(int unit);

void close_unit(int unit);

// ---- A unit found once ----------------------------------------------------
//
// A loop of many statements on the same units (the batch run's) finds each
// unit's stream once: the operations below are those by unit number, without
// the search. The caller holds a Statement on the unit around each, as the
// operations by number do for themselves.

struct UnitStream;  // the stream of a connected unit (textio/streams.cpp)

struct ConnectedUnit {
  int unit = 0;
  UnitStream* stream = nullptr;  // valid until the unit is closed
};

// The unit's stream (the console's connected on first use); an unknown unit
// is reported as for any statement on it.
ConnectedUnit connected_unit(int unit);

// at_end_of_file(unit.unit), with its own Statement.
bool at_end_of_file(ConnectedUnit unit);

// The unit's input read but not yet delivered as lines. The byte at end is
// always a LF that is no data (kLineSentinel, textio/input_lines.h), so a
// scan for a line's end needs no test of its bound at every byte.
struct BufferedBytes {
  const char* begin;
  const char* end;
};
BufferedBytes buffered_bytes(ConnectedUnit unit);

// Delivers the first length buffered bytes, one line through its LF, as if
// get_line had given it.
void take_buffered_line(ConnectedUnit unit, std::size_t length);

// Writes the bytes of a line that already end in CR LF in one write, as
// put_line(unit.unit, text, true) writes the text before them.
void put_line_with_end(ConnectedUnit unit, std::string_view line);

// The unit the main flow is in the middle of a statement on (0 for none): the
// closing at the end of a run skips it, also when a console event's handler
// closes the streams while the statement is interrupted.
class Statement {
 public:
  explicit Statement(int unit);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

 private:
  int previous_;
};

// An exception nothing caught; in this system only memory that cannot be had
// throws. The run ends before any stack is unwound, so the statement under way
// is known: condition 66 for its stream, or 41 (insufficient virtual memory)
// when the stream is still being connected or no statement is under way. Set
// as the terminate handler.
[[noreturn]] void report_uncaught_failure();

// The closing at the end of a run: every connected stream but the one the main
// flow is in.
void close_streams_for_ending();

}  // namespace loamcalc
