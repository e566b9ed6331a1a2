// Diagnostics and the end of a run. Whoever begins the ending first owns it:
// the main flow (a severe failure, the normal end) or a console event in its
// handler. The handler runs on the main thread and never returns once it owns
// the end; when it interrupts an ending the main flow already owns, it returns
// at once and that ending goes on. So a run ends exactly once, with exactly
// one diagnostic. Everything on the event's path is safe in a signal handler:
// the diagnostic is composed in static memory with our own formatting, only
// write, close and _exit reach the system, and a failure met on that path (a
// close that fails) is reported without the call-stack table.
#include "textio/diagnostics.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>

namespace loamcalc {
namespace {

static_assert(kEventEndings.size() == static_cast<std::size_t>(platform::ConsoleEvent::window_close) + 1);

constexpr int kMaxFrames = 20;

enum EndingOwner : int { kNobody, kMainFlow, kEvent };
constexpr int kNoEvent = -1;

std::atomic<int> g_ending_owner{kNobody};
std::atomic<bool> g_streams_closed{false};
std::atomic<StreamClosing> g_stream_closing{nullptr};
std::atomic<bool> g_events_held{false};
std::atomic<int> g_held_event{kNoEvent};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// The owner of the end composes one diagnostic at a time, here, so that no
// ending needs stack or heap for its 16 384 bytes.
Composition g_composition;

Composition& fresh_composition() {
  g_composition.length = 0;
  return g_composition;
}

// The main flow begins its ending, or goes on with one already begun: a close
// failing while the streams are closed, also on an event's ending. An event
// that owns the end never returns to the main flow, so the main flow never
// finds the end owned by anyone else.
void claim_ending() {
  int expected = kNobody;
  g_ending_owner.compare_exchange_strong(expected, kMainFlow);
}

// The event's ending: its diagnostic, the closing, its status. Returns only
// when the main flow already owns the end.
void end_by_event(platform::ConsoleEvent event) {
  int expected = kNobody;
  if (!g_ending_owner.compare_exchange_strong(expected, kEvent)) return;
  const EventEnding& ending = kEventEndings[static_cast<int>(event)];
  const Insert inserts[] = {Insert::of(ending.word)};
  issue_diagnostic(kConsoleEvent, inserts);
  close_all_streams();
  end_run(ending.status);
}

std::string_view severity_word(Severity s) {
  switch (s) {
    case Severity::info: return "info";
    case Severity::error: return "error";
    case Severity::severe: return "severe";
    case Severity::success: break;
  }
  return "";
}

void append_number(Composition& out, long long n) {
  char digits[24];
  const auto r = std::to_chars(digits, digits + sizeof digits, n);
  out.append(std::string_view(digits, static_cast<std::size_t>(r.ptr - digits)));
}

void append_hex8(Composition& out, std::uint64_t value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  char digits[8];
  for (int i = 7; i >= 0; --i) {
    digits[i] = kHex[value & 0xF];
    value >>= 4;
  }
  out.append(std::string_view(digits, 8));
}

void fill_template(Composition& out, std::string_view text, std::span<const Insert> inserts) {
  std::size_t next_insert = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool insert_here =
        text[i] == '%' && i + 1 < text.size() && (text[i + 1] == 'd' || text[i + 1] == 's');
    if (!insert_here) {
      out.append(text.substr(i, 1));
      continue;
    }
    if (next_insert < inserts.size()) {
      const Insert& insert = inserts[next_insert];
      if (text[i + 1] == 'd')
        append_number(out, insert.number);
      else
        out.append(insert.text);
    }
    ++next_insert;
    ++i;
  }
}

void write_to_standard_error(std::string_view text) {
  platform::calls().write(platform::kStderr, text.data(), text.size());
}

}  // namespace

void Composition::append(std::string_view text) {
  const std::size_t room = kDiagnosticCapacity - length;
  const std::size_t n = std::min(room, text.size());
  std::copy_n(text.data(), n, bytes + length);
  length += n;
}

void Composition::append_padded(std::string_view text, std::size_t width, bool right_justified) {
  text = text.substr(0, width);
  const std::string_view blanks = "                                        ";
  const std::size_t pad = width - text.size();
  if (right_justified) append(blanks.substr(0, pad));
  append(text);
  if (!right_justified) append(blanks.substr(0, pad));
}

void compose_diagnostic(Composition& out, ConditionValue value, std::span<const Insert> inserts) {
  out.append(kTagWord);
  out.append(": ");
  out.append(severity_word(severity_of(value)));
  out.append(" (");
  append_number(out, number_of(value));
  out.append("): ");
  fill_template(out, message_template(value), inserts);
  out.append("\r\n");
}

void compose_math_error(Composition& out, const char* function, int kind, std::string_view kind_word) {
  out.append("\r\nrun-time error M");
  append_number(out, 6200 + kind);
  out.append(": MATH\r\n- ");
  out.append(function);
  out.append(": ");
  out.append(kind_word);
  out.append(" error\r\n");
}

void compose_stack_row(Composition& out, const platform::Frame& frame) {
  out.append_padded(frame.image, 17, false);
  out.append("  ");
  append_hex8(out, frame.offset & 0xFFFFFFFFu);
  out.append("  ");
  out.append_padded("Unknown", 17, false);
  out.append("  ");
  out.append_padded("Unknown", 10, true);
  out.append("  Unknown\r\n");
}

void write_stack_trace(Composition& out) {
  // A console event's ending may run in the signal handler, where the walk
  // (the loader's module lookup, the unwinder) is not safe: the interrupted
  // flow may hold their locks. Its diagnostics come without the table, as
  // where no walk exists.
  if (g_ending_owner.load() == kEvent) return;
  platform::Frame frames[kMaxFrames];
  const int count = platform::calls().walk_stack(frames, kMaxFrames);
  if (count < 0) return;
  out.append_padded("Image", 19, false);
  out.append_padded("PC", 10, false);
  out.append_padded("Routine", 19, false);
  out.append_padded("Line", 12, false);
  out.append_padded("Source", 19, false);
  out.append("\r\n");
  for (int i = 0; i < count; ++i) compose_stack_row(out, frames[i]);
}

void issue_diagnostic(ConditionValue value, std::span<const Insert> inserts) {
  const bool is_severe = severity_of(value) == Severity::severe;
  if (is_severe) claim_ending();
  Composition& out = fresh_composition();
  compose_diagnostic(out, value, inserts);
  if (is_severe) write_stack_trace(out);
  write_to_standard_error(out.view());
  if (!is_severe) return;
  close_all_streams();
  end_run(value);
}

void report_unit_failure(ConditionValue value, int unit, std::string_view display_name, int os_error) {
  claim_ending();
  if (os_error != 0) {
    char room[platform::kErrorTextRoom];
    Composition& line = fresh_composition();
    line.append(kTagWord);
    line.append(": ");
    line.append(platform::describe_error(os_error, room));
    line.append("\r\n");
    write_to_standard_error(line.view());
  }
  const Insert inserts[] = {Insert::of(unit), Insert::of(display_name)};
  issue_diagnostic(value, inserts);
  close_all_streams();
  end_run(value);
}

void report_math_error(const char* function, int kind, std::string_view kind_word) {
  claim_ending();
  Composition& out = fresh_composition();
  compose_math_error(out, function, kind, kind_word);
  write_stack_trace(out);
  write_to_standard_error(out.view());
  close_all_streams();
  end_run(kMathFailureStatus);
}

void set_stream_closing(StreamClosing closing) { g_stream_closing.store(closing); }

void close_all_streams() {
  if (g_streams_closed.exchange(true)) return;
  if (const StreamClosing closing = g_stream_closing.load()) closing();
}

void end_run(std::uint32_t status) { platform::exit_process(status); }

void on_console_event(platform::ConsoleEvent event) {
  if (g_events_held.load(std::memory_order_relaxed)) {
    int none = kNoEvent;
    g_held_event.compare_exchange_strong(none, static_cast<int>(event), std::memory_order_relaxed);
    return;
  }
  end_by_event(event);
}

void hold_console_events() {
  g_events_held.store(true, std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

void resume_console_events() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_events_held.store(false, std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  const int held = g_held_event.load(std::memory_order_relaxed);
  if (held != kNoEvent) [[unlikely]]
    end_by_event(static_cast<platform::ConsoleEvent>(held));
}

void end_normally() {
  claim_ending();
  close_all_streams();
  end_run(0);
}

}  // namespace loamcalc
