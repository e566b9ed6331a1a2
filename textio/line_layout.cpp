// The line writer: interprets a layout element by element into a pending line
// and hands each line to its sink the moment it ends. It runs once per output
// row, so it reuses one line buffer instead of allocating per call,
// and it never holds back a finished line.

#include "textio/line_layout.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <new>
#include <string>

#include "textio/edit_fixed.h"

namespace loamcalc {
namespace {

// The line being built: unwritten positions hold blanks; only the first
// `length` characters are sent, so a skip at the end of a line adds nothing.
// `chars` may run on past the line (a buffer kept from longer lines); only
// blanks lie there.
struct PendingLine {
  std::string chars;
  int column = 1;
  int length = 0;
  bool no_advance = false;
};

// The writer's working state for one call: the line being built, the values
// still to be consumed and where finished lines go.
struct LayoutRun {
  PendingLine& line;
  std::span<const LayoutValue> values;
  std::size_t next_value = 0;
  LineSink sink;
};

// Only the first `length` characters of the last line can be other than
// blanks: they are blanked again, and the buffer keeps its size, so building
// a line of no more columns than an earlier one neither grows nor fills it.
void start_line(PendingLine& line) {
  std::fill_n(line.chars.begin(), line.length, ' ');
  line.column = 1;
  line.length = 0;
  line.no_advance = false;
}

void send_line(LayoutRun& run) {
  PendingLine& line = run.line;
  run.sink.put(run.sink.context, std::string_view(line.chars.data(), static_cast<std::size_t>(line.length)),
               !line.no_advance);
}

// The next value; a layout given too few values takes zeros and empty texts.
const LayoutValue& take_value(LayoutRun& run) {
  static constexpr LayoutValue kNoValue{};
  if (run.next_value >= run.values.size()) [[unlikely]]
    return kNoValue;
  return run.values[run.next_value++];
}

// Lengthens the buffer to end characters, blanks; a line whose columns would
// no longer fit in an int cannot be had either.
void grow_line(PendingLine& line, std::size_t end) {
  if (end > static_cast<std::size_t>(INT_MAX)) throw std::bad_alloc();
  line.chars.resize(end, ' ');
}

// Makes room for n characters at the current column and returns where they go.
// Positions passed over by a skip are blanks. The buffer never holds more than
// INT_MAX characters, so an end beyond that always goes through grow_line.
char* reserve_at_column(PendingLine& line, std::size_t n) {
  const std::size_t start = static_cast<std::size_t>(line.column) - 1;
  const std::size_t end = start + n;
  if (end > line.chars.size()) [[unlikely]]
    grow_line(line, end);
  return line.chars.data() + start;
}

// Moves past n columns just written and raises the length to cover them.
void advance_written(PendingLine& line, std::size_t n) {
  line.column += static_cast<int>(n);
  line.length = std::max(line.length, line.column - 1);
}

void put_text(PendingLine& line, std::string_view text) {
  if (text.empty()) return;
  char* at = reserve_at_column(line, text.size());
  text.copy(at, text.size());
  advance_written(line, text.size());
}

void put_fixed(PendingLine& line, float x, int width, int decimals) {
  if (width <= 0) return;
  const auto w = static_cast<std::size_t>(width);
  char* at = reserve_at_column(line, w);
  edit_fixed(x, width, decimals, std::span<char>(at, w));
  advance_written(line, w);
}

void skip_columns(PendingLine& line, int n) {
  if (n <= 0) return;
  if (n > INT_MAX - line.column) throw std::bad_alloc();
  line.column += n;
}

void write_elements(LayoutRun& run, LineLayout elements) {
  for (const LayoutElement& element : elements) {
    switch (element.kind) {
      case ElementKind::literal: put_text(run.line, element.literal); break;
      case ElementKind::skip: skip_columns(run.line, element.count); break;
      case ElementKind::fixed:
        put_fixed(run.line, take_value(run).real, element.width, element.decimals);
        break;
      case ElementKind::text: put_text(run.line, take_value(run).text); break;
      case ElementKind::line_end:
        send_line(run);
        start_line(run.line);
        break;
      case ElementKind::no_advance: run.line.no_advance = true; break;
      case ElementKind::group:
        for (int i = 0; i < element.count; ++i) write_elements(run, element.group);
        break;
    }
  }
}

// The run's line buffer, lent to one call at a time. A sink that writes
// another layout while it is being handed a line gets a buffer of its own.
// An unusually long line does not keep its memory after the call. The run has
// one thread, and the buffer is no thread-local object: registering the
// destructor of one needs memory, and the C library aborts the process when
// that cannot be had.
PendingLine reused_line;
bool reused_line_lent = false;
inline constexpr std::size_t kKeptLineCapacity = std::size_t{64} * 1024;

class LentLine {
 public:
  LentLine() : lent_(!reused_line_lent) {
    if (lent_) reused_line_lent = true;
  }
  ~LentLine() {
    if (!lent_) return;
    if (reused_line.chars.capacity() > kKeptLineCapacity) {
      std::string().swap(reused_line.chars);  // frees it: nothing of it is left to blank
      reused_line.length = 0;
    }
    reused_line_lent = false;
  }
  LentLine(const LentLine&) = delete;
  LentLine& operator=(const LentLine&) = delete;
  PendingLine& line() { return lent_ ? reused_line : own_; }

 private:
  bool lent_;
  PendingLine own_;
};

}  // namespace

void write_layout_to(LineSink sink, LineLayout layout, std::span<const LayoutValue> values) {
  LentLine lent;
  LayoutRun run{.line = lent.line(), .values = values, .sink = sink};
  start_line(run.line);
  write_elements(run, layout);
  send_line(run);
}

}  // namespace loamcalc
