// The stream layer: lines from bytes (standard input one byte per read, files
// in blocks of 8192 into a buffer that doubles), lines to bytes (one write per
// line or piece, nothing held back), the opens, the end-of-file test and
// closing. It never returns after a failure: each goes to the diagnostics.
#include "textio/streams.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

#include "textio/conditions.h"
#include "textio/diagnostics.h"
#include "textio/file_names.h"
#include "textio/input_lines.h"

namespace loamcalc {
namespace {

using platform::calls;

// What a stream is connected to, as far as reading, writing and the
// end-of-file test differ; found once, when the stream is connected.
enum class StreamKind {
  console_input,      // the console's input (unit 5, or CONIN$ by name), whatever it comes from
  terminal,           // the console's output on a terminal or pipe, or a device by name (CON, NUL, LPT1, ...)
  console_file,       // the console's output redirected to a regular file (>)
  console_appending,  // the console's output appended to a regular file (>>)
  regular_file,       // a regular file by name
  pipe,               // a named pipe, or a pipe reached by name (/dev/stdin)
  other,              // anything else by name (a character device, a socket)
};

// What each kind asks of reading and writing. The end-of-file test has its
// own switch on the kind (stream_at_end): tests of the row's flags there cost
// the batch's loop an instruction or more per record.
struct KindRules {
  StreamKind kind;  // the row's own kind: the rows are in the order of the kinds
  // The console's units and the devices by name: files of another program's
  // choosing, which have no end-of-file test and are never the same file as
  // a unit opened by name.
  bool console;
  // A read asks for one byte, so that nothing beyond a line is taken from a
  // console whose rest another program reads.
  bool byte_at_a_time;
  // The writer's end is final, and a short read only means that the writer
  // has not written more yet (a pipe). Elsewhere a short read has met the
  // end for now, and its last bytes end a line.
  bool writer_ends;
  // A regular file: console events wait while a line is written, so the
  // file keeps whole lines, and a part line a failed write left is cut off.
  bool whole_lines;
  // What the file held after the first line this run writes is cut off, so
  // an earlier file is replaced only once the run has written to it.
  bool cut_after_first_write;
  // Others may append to the file too: a part line is cut only while it is
  // still the file's end.
  bool shared_end;
};

constexpr KindRules kKindRules[] = {
    // kind, console, byte_at_a_time, writer_ends, whole_lines, cut_after_first_write, shared_end
    {StreamKind::console_input, true, true, false, false, false, false},
    {StreamKind::terminal, true, false, false, false, false, false},
    {StreamKind::console_file, true, false, false, true, true, false},
    {StreamKind::console_appending, true, false, false, true, false, true},
    {StreamKind::regular_file, false, false, false, true, true, false},
    {StreamKind::pipe, false, false, true, false, false, false},
    {StreamKind::other, false, false, false, false, false, false},
};

constexpr bool rows_in_order() {
  for (std::size_t i = 0; i < std::size(kKindRules); ++i) {
    if (static_cast<std::size_t>(kKindRules[i].kind) != i) return false;
  }
  return std::size(kKindRules) == static_cast<std::size_t>(StreamKind::other) + 1;
}
static_assert(rows_in_order());

constexpr KindRules rules_of(StreamKind kind) { return kKindRules[static_cast<std::size_t>(kind)]; }

}  // namespace

struct UnitStream {
  int unit = 0;
  std::string display_name;
  platform::Handle handle = platform::kNoHandle;
  // The stream's kind and what it asks, its row of kKindRules: a copy, so
  // that a line's write reads its rule from the stream itself.
  KindRules rules = rules_of(StreamKind::other);
  bool read_only = false;    // opened for reading only: a write is refused
  bool cut_pending = false;  // the cut after the first write is still to come
  platform::FileIdentity identity{};

  void connect_as(StreamKind kind) {
    rules = rules_of(kind);
    cut_pending = rules.cut_after_first_write;
  }

  // The read buffer: the bytes from next up to data_end are unconsumed, and
  // one byte after them, a LF that is no data, ends any scan for a line's
  // end (kLineSentinel): the buffer holds room() bytes of data and the LF.
  std::vector<char> buffer;
  std::size_t next = 0;
  std::size_t data_end = 0;
  bool line_end_implied = false;  // a short file read ended without LF
  bool input_ended = false;       // a pipe's writer has finished
  std::int64_t position = 0;      // the platform's position (only the stream moves it)

  std::string out;  // room for an output line too long for the stack, with its CR LF
  int os_error = 0;

  std::size_t unconsumed() const { return data_end - next; }
  std::size_t room() const { return buffer.size() - 1; }
  void mark_data_end() { buffer[data_end] = kLineSentinel; }
};

namespace {

// Unit number to stream; a unit without an entry is unconnected.
struct StreamTable {
  static constexpr int kSlots = 4;
  UnitStream slots[kSlots];
  bool connected[kSlots] = {};
};

StreamTable& stream_table() {
  static StreamTable table;
  return table;
}

constexpr int kUnits[StreamTable::kSlots] = {kConsoleIn, kConsoleOut, kInputFile, kOutputFile};
constexpr std::size_t kShortLine = 256;

// Read by the console-event handler, which runs on this same thread: plain
// loads and stores, kept in order around it by signal fences.
std::atomic<int> g_unit_in_statement{0};

int slot_of(int unit) {
  for (int i = 0; i < StreamTable::kSlots; ++i) {
    if (kUnits[i] == unit) return i;
  }
  return -1;
}

[[noreturn]] void report_failure(ConditionValue value, UnitStream& s) {
  const int os_error = s.os_error;
  s.os_error = 0;
  report_unit_failure(value, s.unit, s.display_name, os_error);
}

[[noreturn]] void fail(UnitStream& s, std::uint32_t number, int os_error = 0) {
  s.os_error = os_error;
  report_failure(severe(number), s);
}

UnitStream& connect_slot(int unit) {
  StreamTable& table = stream_table();
  const int slot = slot_of(unit);
  UnitStream& s = table.slots[slot];
  s = UnitStream{};
  s.unit = unit;
  try {
    s.buffer.resize(kReadBlock + 1);
  } catch (const std::bad_alloc&) {
    report_unit_failure(severe(cond::no_memory), unit, "", 0);
  }
  s.mark_data_end();
  table.connected[slot] = true;
  // From the first connection on, the end of a run closes what is connected.
  set_stream_closing(close_streams_for_ending);
  return s;
}

// Gives the line [begin, end) of the buffer, without one CR before its end;
// a line of one Ctrl-Z is the end of the data.
std::optional<std::string_view> deliver(const UnitStream& s, std::size_t begin, std::size_t end) {
  const std::string_view text = line_text(std::string_view(s.buffer.data() + begin, end - begin));
  if (marks_end_of_data(text)) return std::nullopt;
  return text;
}

// Moves the unconsumed bytes to the front and makes room for more.
void make_room(UnitStream& s, std::size_t& scan) {
  if (s.next > 0) {
    const std::size_t kept = s.data_end - s.next;
    std::memmove(s.buffer.data(), s.buffer.data() + s.next, kept);
    scan -= s.next;
    s.data_end = kept;
    s.next = 0;
    s.mark_data_end();
  }
  if (s.data_end < s.room()) return;
  try {
    s.buffer.resize(s.room() * 2 + 1);
  } catch (const std::bad_alloc&) {
    fail(s, cond::record_too_long);
  }
}

// The end of the input, or a failed read or write: a console event that
// caused it ends the run itself, with its own diagnostic and status.
void let_console_event_win(const UnitStream& s, int os_error) {
  calls().await_console_event(s.handle, os_error);
}

// Reads more bytes after those held (from standard input one, else as many as
// there is room for, up to a block) and gives how many; 0 at the end of the
// input. A pipe's end is final, since its writer is gone; a file may still
// grow. A short read from a file has met its end for now and ends a line; one
// from a pipe only means that the writer has not written more yet.
std::size_t read_more(UnitStream& s, std::size_t& scan) {
  if (s.input_ended) return 0;
  make_room(s, scan);
  const KindRules& rules = s.rules;
  const std::size_t want = rules.byte_at_a_time ? 1 : std::min(s.room() - s.data_end, kReadBlock);
  const platform::IoResult r = calls().read(s.handle, s.buffer.data() + s.data_end, want);
  if (r.bytes < 0) {
    if (r.aborted) calls().yield();
    let_console_event_win(s, r.os_error);
    fail(s, cond::read_error, r.os_error);
  }
  if (r.bytes == 0) {
    let_console_event_win(s, 0);
    s.input_ended = rules.writer_ends;
    return 0;
  }
  s.data_end += static_cast<std::size_t>(r.bytes);
  s.mark_data_end();
  s.position += r.bytes;
  if (!rules.byte_at_a_time && !rules.writer_ends && static_cast<std::size_t>(r.bytes) < want &&
      s.buffer[s.data_end - 1] != '\n') {
    s.line_end_implied = true;
  }
  return static_cast<std::size_t>(r.bytes);
}

// Leaves only whole lines in a file: a line the platform took in part is cut
// off, where the file's position shows that part began (a console file need
// not have been at its start). A file written at its end (>>) is cut only
// while that part is still its end: what others appended after it stays.
void cut_part_line(UnitStream& s, std::int64_t part) {
  const platform::QueryResult at = calls().position(s.handle);
  if (at.os_error != 0) return;
  if (s.rules.shared_end) {
    const platform::QueryResult size = calls().size(s.handle);
    if (size.os_error != 0 || size.value != at.value) return;
  }
  calls().truncate(s.handle, at.value - part);
}

// The bytes of a line, its CR LF after it when it advances: formed in the
// room given (the caller's frame), or in the stream's scratch when too long
// for it. Inline, so that put_line stays one frame (docs/performance.md).
[[gnu::always_inline]] inline std::string_view form_line(UnitStream& s, std::string_view text, bool advance,
                                                         char (&room)[kShortLine]) {
  const std::size_t size = text.size() + (advance ? 2 : 0);
  char* bytes = room;
  if (size > sizeof room) [[unlikely]] {
    try {
      s.out.resize(size);
    } catch (const std::bad_alloc&) {
      fail(s, cond::output_overflow);
    }
    bytes = s.out.data();
  }
  if (!text.empty()) std::memcpy(bytes, text.data(), text.size());
  if (advance) {
    bytes[text.size()] = '\r';
    bytes[text.size() + 1] = '\n';
  }
  return {bytes, size};
}

// A write that failed: a console event that caused it ends the run itself;
// otherwise the part of the line it took is cut off a disk file, held events
// resume, and the failure is reported.
[[noreturn, gnu::noinline, gnu::cold]] void fail_write(UnitStream& s, const platform::IoResult& r,
                                                       bool events_held) {
  let_console_event_win(s, r.os_error);
  if (r.bytes > 0 && s.rules.whole_lines) cut_part_line(s, r.bytes);
  if (events_held) resume_console_events();
  fail(s, cond::write_error, r.os_error);
}

// After the first write on a regular file: what the file held after that
// line is cut off, so an earlier file is replaced only once this run has
// written to it. 0 or the error code.
int cut_after_first_write(UnitStream& s) {
  s.cut_pending = false;
  const platform::QueryResult at = calls().position(s.handle);
  return at.os_error != 0 ? at.os_error : calls().truncate(s.handle, at.value);
}

std::optional<std::string_view> next_line(UnitStream& s) {
  std::size_t scan = s.next;
  for (;;) {
    if (const std::size_t at = find_line_feed(s.buffer.data(), scan, s.data_end); at != s.data_end) {
      const std::size_t begin = s.next;
      s.next = at + 1;
      return deliver(s, begin, at);
    }
    scan = s.data_end;
    if (s.line_end_implied) {
      s.line_end_implied = false;
      if (s.data_end > s.next) {
        const std::size_t begin = s.next;
        s.next = s.data_end;
        return deliver(s, begin, s.data_end);
      }
    }
    if (read_more(s, scan) == 0) {
      const std::size_t begin = s.next;
      s.next = s.data_end;
      if (s.rules.byte_at_a_time || begin == s.data_end) return std::nullopt;
      return deliver(s, begin, s.data_end);
    }
  }
}

// A pipe has no size, and a file whose size reads 0 (as those of /proc and
// /sys do) may still hold data: it is at its end when nothing is left
// unconsumed and a read ahead finds nothing more (a pipe's writer gone). What
// that read brings stays unconsumed. A truly empty file ends at the first read.
bool reads_more(UnitStream& s) {
  if (s.unconsumed() > 0) return true;
  std::size_t scan = s.next;
  return read_more(s, scan) > 0;
}

std::uint32_t condition_of(platform::OpenFailure failure) {
  using platform::OpenFailure;
  switch (failure) {
    case OpenFailure::not_found: return cond::file_not_found;
    case OpenFailure::access_denied: return cond::access_denied;
    case OpenFailure::no_device: return cond::no_device;
    case OpenFailure::bad_name: return cond::bad_name;
    case OpenFailure::exists: return cond::file_exists;
    case OpenFailure::none:
    case OpenFailure::too_many_files:
    case OpenFailure::other: break;
  }
  return cond::open_failure;
}

bool is_standard(platform::Handle h) {
  return h == platform::kStdin || h == platform::kStdout || h == platform::kStderr;
}

platform::OpenResult open_named(const PreparedName& name, platform::Access access,
                                platform::Disposition disposition, platform::Direction direction) {
  if (name.is_device) return calls().open_device(name.device, name.device_number, access);
  return calls().open_file(name.open_name.c_str(), access, disposition, direction);
}

// Another unit holds the same file, and one of the two may write it.
bool shared_for_writing(int unit, const platform::OpenResult& r, bool read_only) {
  if (!r.regular_file) return false;
  StreamTable& table = stream_table();
  for (int i = 0; i < StreamTable::kSlots; ++i) {
    const UnitStream& other = table.slots[i];
    if (!table.connected[i] || other.unit == unit || other.rules.console) continue;
    if (other.identity == r.identity && !(read_only && other.read_only)) return true;
  }
  return false;
}

// The console streams are connected files too: an output file that is the
// same file or pipe as the console's input would overwrite the answers still
// to be read, or feed the table into the pipe the answers come from; as its
// output or standard error it would mix the table with the console's lines.
// It is refused before anything is written to it.
bool held_by_console(const platform::OpenResult& r) {
  if (!(r.regular_file || r.pipe)) return false;
  for (const platform::Handle h : {platform::kStdin, platform::kStdout, platform::kStderr}) {
    const platform::OpenResult console = calls().inspect(h);
    if ((console.regular_file || console.pipe) && console.identity == r.identity) return true;
  }
  return false;
}

// One run per output file: a file or pipe that another run is writing is
// refused before anything is written to it or cut.
void hold_for_this_run(int unit, const PreparedName& name, const platform::OpenResult& r) {
  if (name.is_device || !(r.regular_file || r.pipe)) return;
  const int error = calls().lock(r.handle);
  if (error == 0) return;
  calls().close(r.handle);
  report_unit_failure(severe(cond::open_failure), unit, name.display_name, error);
}

// The kind of a stream opened by name. A device's name stands for the
// console's input (CONIN$), whose handle is standard input, or for the
// console's output or another device.
StreamKind kind_by_name(const PreparedName& name, const platform::OpenResult& r) {
  if (name.is_device) return r.handle == platform::kStdin ? StreamKind::console_input : StreamKind::terminal;
  if (r.regular_file) return StreamKind::regular_file;
  if (r.pipe) return StreamKind::pipe;
  return StreamKind::other;
}

// The kind of the console's output, from what its handle is connected to.
StreamKind console_output_kind(platform::Handle handle) {
  const platform::OpenResult r = calls().inspect(handle);
  if (!r.regular_file) return StreamKind::terminal;
  return r.appending ? StreamKind::console_appending : StreamKind::console_file;
}

void open_unit(int unit, std::string_view name, platform::Disposition disposition,
               platform::Direction direction) {
  Statement statement(unit);
  const PreparedName prepared = prepare_name(name);
  if (prepared.has_nul) report_unit_failure(severe(cond::bad_name), unit, prepared.display_name, 0);
  if (!prepared.is_device && prepared.open_name.empty()) {
    report_unit_failure(severe(cond::file_not_found), unit, "", 0);
  }
  bool read_only = false;
  platform::OpenResult r = open_named(prepared, platform::Access::read_write, disposition, direction);
  if (r.failure == platform::OpenFailure::access_denied) {
    r = open_named(prepared, platform::Access::read_only, disposition, direction);
    read_only = true;
  }
  if (r.failure != platform::OpenFailure::none) {
    report_unit_failure(severe(condition_of(r.failure)), unit, prepared.display_name, r.os_error);
  }
  if (direction == platform::Direction::output && !prepared.is_device && held_by_console(r)) {
    calls().close(r.handle);
    report_unit_failure(severe(cond::open_failure), unit, prepared.display_name,
                        platform::sharing_violation_error());
  }
  if (direction == platform::Direction::output) hold_for_this_run(unit, prepared, r);
  if (shared_for_writing(unit, r, read_only)) {
    calls().close(r.handle);
    report_unit_failure(severe(cond::open_failure), unit, prepared.display_name,
                        platform::sharing_violation_error());
  }
  UnitStream& s = connect_slot(unit);
  s.display_name = prepared.display_name;
  s.handle = r.handle;
  s.connect_as(kind_by_name(prepared, r));
  s.read_only = read_only;
  s.identity = r.identity;
}

// Closes a stream's handle (never a standard one) and releases its entry.
void close_stream(int slot) {
  StreamTable& table = stream_table();
  if (!table.connected[slot]) return;
  UnitStream& s = table.slots[slot];
  table.connected[slot] = false;
  if (!is_standard(s.handle)) {
    const int error = calls().close(s.handle);
    if (error != 0) fail(s, cond::close_error, error);
  }
}

UnitStream* find_stream(int unit) {
  const int slot = slot_of(unit);
  if (slot < 0 || !stream_table().connected[slot]) return nullptr;
  return &stream_table().slots[slot];
}

UnitStream& console_stream(int unit) {
  if (UnitStream* s = find_stream(unit)) return *s;
  const bool input = unit == kConsoleIn;
  UnitStream& s = connect_slot(unit);
  s.display_name = input ? "CONIN$" : "CONOUT$";
  s.handle = input ? platform::kStdin : platform::kStdout;
  if (!calls().handle_valid(s.handle)) {
    const platform::OpenResult r = calls().open_console(input);
    if (r.failure != platform::OpenFailure::none) {
      stream_table().connected[slot_of(unit)] = false;
      report_unit_failure(severe(condition_of(r.failure)), unit, s.display_name, r.os_error);
    }
    s.handle = r.handle;
  }
  // A console redirected to a regular file is cut after its first write too,
  // unless it appends (>>): others may be appending to the same file.
  s.connect_as(input ? StreamKind::console_input : console_output_kind(s.handle));
  return s;
}

UnitStream& stream_of(int unit) {
  if (unit == kConsoleIn || unit == kConsoleOut) return console_stream(unit);
  UnitStream* s = find_stream(unit);
  if (s == nullptr) report_unit_failure(severe(cond::unknown_unit), unit, "", 0);
  return *s;
}

}  // namespace

void report_stream_failure(ConditionValue value, int unit) { report_failure(value, stream_of(unit)); }

std::optional<std::string_view> get_line(int unit) { return next_line(stream_of(unit)); }

namespace {

// The bytes of one line, its line end included, in one write. Inline, so
// that each caller stays one frame (docs/performance.md).
[[gnu::always_inline]] inline void write_line(UnitStream& s, std::string_view line) {
  // A console event waits while a line goes to a disk file, so the file never
  // keeps part of a line.
  const bool whole_lines = s.rules.whole_lines;
  if (whole_lines) hold_console_events();
  const platform::IoResult r = calls().write(s.handle, line.data(), line.size());
  if (r.os_error != 0) [[unlikely]]
    fail_write(s, r, whole_lines);
  s.position += r.bytes;
  const int error = s.cut_pending ? cut_after_first_write(s) : 0;
  if (whole_lines) resume_console_events();
  if (error != 0) fail(s, cond::write_error, error);
}

}  // namespace

void put_line(int unit, std::string_view text, bool advance) {
  UnitStream& s = stream_of(unit);
  if (s.read_only) fail(s, cond::read_only);
  char short_line[kShortLine];
  write_line(s, form_line(s, text, advance, short_line));
}

ConnectedUnit connected_unit(int unit) { return {unit, &stream_of(unit)}; }

void put_line_with_end(ConnectedUnit unit, std::string_view line) {
  UnitStream& s = *unit.stream;
  if (s.read_only) fail(s, cond::read_only);
  write_line(s, line);
}

BufferedBytes buffered_bytes(ConnectedUnit unit) {
  const UnitStream& s = *unit.stream;
  return {s.buffer.data() + s.next, s.buffer.data() + s.data_end};
}

void take_buffered_line(ConnectedUnit unit, std::size_t length) { unit.stream->next += length; }

std::string read_name_line() {
  Statement statement(kConsoleIn);
  const std::optional<std::string_view> line = get_line(kConsoleIn);
  if (!line) fail(console_stream(kConsoleIn), cond::end_of_file);
  std::string name(line->substr(0, kNameLength));
  name.resize(kNameLength, ' ');
  return name;
}

void open_existing(int unit, std::string_view name) {
  open_unit(unit, name, platform::Disposition::existing, platform::Direction::input);
}

void open_or_create(int unit, std::string_view name) {
  open_unit(unit, name, platform::Disposition::create, platform::Direction::output);
}

namespace {

// Whether every byte the file's size counts has been delivered as lines.
// Where the size reads 0, a regular file (as those of /proc and /sys are)
// may still hold data and is read ahead.
bool delivered_to_size(UnitStream& s, bool empty_reads_ahead) {
  const platform::QueryResult size = calls().size(s.handle);
  if (size.os_error != 0) fail(s, cond::read_error, size.os_error);
  if (size.value == 0 && empty_reads_ahead) return !reads_more(s);
  const std::int64_t delivered = s.position - static_cast<std::int64_t>(s.unconsumed());
  return delivered >= size.value;
}

bool stream_at_end(UnitStream* s) {
  switch (s->rules.kind) {
    case StreamKind::console_input:
    case StreamKind::terminal:
    case StreamKind::console_file:
    case StreamKind::console_appending: fail(*s, cond::eof_on_terminal);
    case StreamKind::pipe: return !reads_more(*s);
    case StreamKind::regular_file: return delivered_to_size(*s, true);
    case StreamKind::other: break;
  }
  return delivered_to_size(*s, false);
}

}  // namespace

bool at_end_of_file(int unit) {
  Statement statement(unit);
  UnitStream* s = find_stream(unit);
  if (s == nullptr) report_unit_failure(severe(cond::unknown_unit), unit, "", 0);
  return stream_at_end(s);
}

bool at_end_of_file(ConnectedUnit unit) {
  Statement statement(unit.unit);
  return stream_at_end(unit.stream);
}

void close_unit(int unit) {
  Statement statement(unit);
  const int slot = slot_of(unit);
  if (slot < 0) return;
  close_stream(slot);
  UnitStream& s = stream_table().slots[slot];
  s.display_name.clear();
  std::vector<char>().swap(s.buffer);
}

Statement::Statement(int unit) : previous_(g_unit_in_statement.load(std::memory_order_relaxed)) {
  g_unit_in_statement.store(unit, std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

Statement::~Statement() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_unit_in_statement.store(previous_, std::memory_order_relaxed);
}

void close_streams_for_ending() {
  const int busy = g_unit_in_statement.load(std::memory_order_relaxed);
  for (int slot = 0; slot < StreamTable::kSlots; ++slot) {
    if (kUnits[slot] != busy) close_stream(slot);
  }
}

void report_uncaught_failure() {
  const int unit = g_unit_in_statement.load(std::memory_order_relaxed);
  UnitStream* stream = unit != 0 ? find_stream(unit) : nullptr;
  if (stream == nullptr) report_unit_failure(severe(cond::no_memory), unit, "", 0);
  report_failure(severe(cond::output_overflow), *stream);
}

std::optional<std::string> connected_name_for_testing(int unit) {
  const UnitStream* s = find_stream(unit);
  if (s == nullptr) return std::nullopt;
  return s->display_name;
}

void reset_streams_for_testing() {
  StreamTable& table = stream_table();
  for (int slot = 0; slot < StreamTable::kSlots; ++slot) {
    if (table.connected[slot] && !is_standard(table.slots[slot].handle))
      calls().close(table.slots[slot].handle);
    table.connected[slot] = false;
    table.slots[slot] = UnitStream{};
  }
  g_unit_in_statement.store(0);
}

}  // namespace loamcalc
