// The four text streams, addressed by unit number (5 console input, 6 console
// output, 10 input file, 20 output file): bytes into lines and lines into
// bytes, connection of the console, the file-name line, the two opens, the
// end-of-file test and closing. Every failure is handed to the diagnostics;
// none of these operations returns after one.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "textio/platform.h"

namespace loamcalc {

inline constexpr int kConsoleIn = 5;
inline constexpr int kConsoleOut = 6;
inline constexpr int kInputFile = 10;
inline constexpr int kOutputFile = 20;

inline constexpr std::size_t kReadBlock = 8192;
inline constexpr std::size_t kNameLength = 12;

struct UnitStream {
  int unit = 0;
  std::string display_name;
  platform::Handle handle = platform::kNoHandle;
  bool is_terminal = false;
  bool is_disk_file = false;
  bool is_pipe = false;  // no size: the end-of-file test reads ahead
  bool read_only = false;
  bool truncate_after_next_write = false;
  bool standard_handle = false;     // never closed by the system
  bool reads_byte_by_byte = false;  // standard input: take no byte beyond the line
  platform::FileIdentity identity{};

  // The read buffer: the current line is [line_start, line_end); the bytes
  // after its terminator up to data_end are unconsumed.
  std::vector<char> buffer;
  std::size_t line_start = 0;
  std::size_t line_end = 0;
  std::size_t next = 0;
  std::size_t data_end = 0;
  bool line_end_implied = false;  // a short file read ended without LF
  bool input_ended = false;       // a pipe's writer has finished
  std::int64_t position = 0;      // the platform's position (only the stream moves it)

  std::string out;  // scratch for one output line and its CR LF
  int os_error = 0;

  std::size_t unconsumed() const { return data_end - next; }
};

// Unit number to stream; a unit without an entry is unconnected.
struct StreamTable {
  static constexpr int kSlots = 4;
  UnitStream slots[kSlots];
  bool connected[kSlots] = {};
};

StreamTable& stream_table();

// The connected stream of a unit, or null. Units 5 and 6 connect on first use
// through console_stream.
UnitStream* find_stream(int unit);
UnitStream& console_stream(int unit);
// The stream of a unit the system uses: the console streams connect on first
// use; any other unit must be connected, else the run ends with condition 606.
UnitStream& stream_of(int unit);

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

// True when the input file's bytes are all delivered; nothing is read.
bool at_end_of_file(int unit);

void close_unit(int unit);

// The unit the main flow is in the middle of a statement on (0 for none): the
// closing at the end of a run skips it. A statement begun after the ending
// started waits for the process to end.
class Statement {
 public:
  explicit Statement(int unit);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

 private:
  int previous_;
};
int unit_in_statement();

// The closing at the end of a run: every connected stream but the one the main
// flow is in, and from then on no statement begins.
void close_streams_for_ending();

// Releases every connection, closing the files; used between tests.
void reset_streams_for_testing();

}  // namespace loamcalc
