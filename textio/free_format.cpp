// The free-format reader and writer. The reader scans values straight out of
// the lines its source gives (a number is converted from a view of its line),
// so a read of plain numbers allocates nothing; it never takes a line it does
// not need, and every scan moves forward, so no input can make it loop.
//
// Rules the reader settles for itself:
// - A value ends at a blank, tab, comma, slash or line end; a number or truth
//   word also before ')'. What follows a quoted text or a pair directly, with
//   no separator, begins the next value, as ')' after a number does.
// - A repeat count is a value's leading digits (with an optional sign) when a
//   '*' follows the run of number characters they start; a run that is not a
//   whole number, as in 1.5*, is a count that is not whole (64). A value that
//   begins with '*' has no count (59).
// - r* followed by a slash is r nulls; the slash then ends the read.
// - The value after r* is scanned for the target that takes it first and is
//   converted once: a number, truth word or pair stays that real for further
//   real targets and is an undelimited text, not repeatable, for text targets
//   (59); a quoted text is 64 for real targets.
// - A repeated value is not searched for a count of its own: in 2*3*4 the
//   value is "3*4", which no target can take (59).
// - A pair may go on over line ends, which add nothing to it; each of its two
//   numbers must be non-empty and is checked and converted (b is dropped). A
//   number split by a line end holds at most kMaxFreeText characters (59).
// - A quoted text's closing quote at the end of a line closes it: a doubled
//   quote is two quotes on the same line.
// - A quoted text longer than kMaxFreeText is 59 for a text target; for a real
//   target any quoted text is 64.

#include "textio/free_format.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

#include "textio/char_classes.h"
#include "textio/conditions.h"
#include "textio/parse_real.h"

namespace loamcalc {
namespace {

constexpr int kEndOfData = static_cast<int>(cond::end_of_file);
constexpr int kSyntax = static_cast<int>(cond::syntax);
constexpr int kConversion = static_cast<int>(cond::conversion);

constexpr float kTrue = -1.0f;
constexpr float kFalse = 0.0f;

// ---- Characters -----------------------------------------------------------

using chars::ends_number;
using chars::ends_value;
using chars::is_blank;
using chars::is_digit;
using chars::is_exponent_letter;
using chars::is_number_char;
using chars::is_sign;

constexpr bool is_quote(char c) { return c == '\'' || c == '"'; }
constexpr bool is_truth_letter(char c) { return c == 'T' || c == 't' || c == 'F' || c == 'f'; }

// ---- The state of one read ------------------------------------------------

// What a pending repeat gives each further target: nothing (r*), a number,
// truth word or pair converted once, or the quoted text held in `assembled`.
enum class RepeatedKind : std::uint8_t { null, real, quoted };

// Kept for one read only: no repeat count, slash or unread value carries over.
struct FreeReadState {
  LineSource source{};
  std::string_view line{};  // the current line, valid until the next line is taken
  std::size_t position = 0;
  std::int64_t repeat_left = 0;  // further targets that take the pending repeated value
  RepeatedKind repeat_kind = RepeatedKind::null;
  float repeat_real = 0;
  bool stopped = false;  // a slash has been read
  // The characters of a value that cannot be a view of one line: a quoted
  // text with its doubled quotes made single (also while it is repeated), or
  // a pair's number that goes on over a line end. The first kMaxFreeText
  // characters are kept; `assembled_length` counts them all.
  std::size_t assembled_length = 0;
  char assembled[kMaxFreeText];
};

// ---- The current line -----------------------------------------------------

bool at_line_end(const FreeReadState& st) { return st.position >= st.line.size(); }
char current(const FreeReadState& st) { return st.line[st.position]; }

bool take_line(FreeReadState& st) {
  const std::optional<std::string_view> next = st.source.next(st.source.context);
  if (!next) return false;
  st.line = *next;
  st.position = 0;
  return true;
}

void skip_blanks(FreeReadState& st) {
  while (!at_line_end(st) && is_blank(current(st))) ++st.position;
}

// Up to the first character of a value, taking further lines as needed.
int skip_to_value(FreeReadState& st) {
  for (;;) {
    skip_blanks(st);
    if (!at_line_end(st)) return 0;
    if (!take_line(st)) return kEndOfData;
  }
}

// Blanks and tabs, then at most one comma and the blanks and tabs after it.
// The line end ends a separator: no line is taken here.
void consume_separator(FreeReadState& st) {
  skip_blanks(st);
  if (!at_line_end(st) && current(st) == ',') {
    ++st.position;
    skip_blanks(st);
  }
}

// The characters from the current position up to the first one for which
// `ends` holds (or the line end); the position moves past them.
template <typename Ends>
std::string_view take_run(FreeReadState& st, Ends ends) {
  const std::size_t start = st.position;
  while (!at_line_end(st) && !ends(current(st))) ++st.position;
  return st.line.substr(start, st.position - start);
}

// ---- Assembled values ------------------------------------------------------

void clear_assembled(FreeReadState& st) { st.assembled_length = 0; }

void append_assembled(FreeReadState& st, std::string_view chars) {
  const std::size_t kept = std::min(st.assembled_length, kMaxFreeText);
  const std::size_t room = kMaxFreeText - kept;
  const std::size_t n = std::min(room, chars.size());
  if (n > 0) std::memcpy(st.assembled + kept, chars.data(), n);
  st.assembled_length += chars.size();
}

bool assembled_too_long(const FreeReadState& st) { return st.assembled_length > kMaxFreeText; }

std::string_view assembled_view(const FreeReadState& st) {
  return {st.assembled, std::min(st.assembled_length, kMaxFreeText)};
}

// ---- Numbers ---------------------------------------------------------------

// Only number characters, at most one point, at most one exponent letter and
// not as the first character.
bool is_valid_number(std::string_view chars) {
  int points = 0;
  int exponents = 0;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char c = chars[i];
    if (!is_number_char(c)) return false;
    if (c == '.' && ++points > 1) return false;
    if (is_exponent_letter(c) && (i == 0 || ++exponents > 1)) return false;
  }
  return true;
}

// Characters that are not a valid number are a syntax failure (59) before
// they are a conversion failure (64). A text that parse_real accepts has only
// number characters, one point and one exponent letter at most, so it is
// valid unless that letter comes first; the full check is needed only when
// the conversion fails.
int convert_number(std::string_view chars, float& out) {
  const ParsedReal parsed = parse_real(chars);
  if (parsed.status != RealStatus::ok) return is_valid_number(chars) ? kConversion : kSyntax;
  if (!chars.empty() && is_exponent_letter(chars[0])) return kSyntax;
  out = parsed.value;
  return 0;
}

// ---- Values ----------------------------------------------------------------

// One scanned value, before a target stores it.
struct Value {
  enum class Kind { real, quoted, unquoted } kind = Kind::real;
  float real = 0;           // real
  std::string_view text{};  // unquoted: its characters in the line
};

bool is_text_target(const ReadTarget& target) { return target.real == nullptr; }

// A quoted text: runs to the next lone occurrence of its opening quote, over
// line ends, which add nothing; its characters go to `assembled`.
int scan_quoted(FreeReadState& st, Value& value) {
  const char quote = current(st);
  ++st.position;
  clear_assembled(st);
  for (;;) {
    const std::size_t found = st.line.find(quote, st.position);
    if (found == std::string_view::npos) {
      append_assembled(st, st.line.substr(st.position));
      if (!take_line(st)) return kEndOfData;
      continue;
    }
    append_assembled(st, st.line.substr(st.position, found - st.position));
    st.position = found + 1;
    if (at_line_end(st) || current(st) != quote) break;
    append_assembled(st, std::string_view(&quote, 1));  // a doubled quote stands for one
    ++st.position;
  }
  value.kind = Value::Kind::quoted;
  return 0;
}

// One number of a pair, up to `closing`, which is consumed. The pair may go
// on over line ends; a number split by one is assembled.
int scan_pair_number(FreeReadState& st, char closing, float& out) {
  std::size_t start = st.position;
  bool split = false;
  for (;;) {
    if (at_line_end(st)) {
      if (!split) clear_assembled(st);
      split = true;
      append_assembled(st, st.line.substr(start));
      if (assembled_too_long(st)) return kSyntax;
      if (!take_line(st)) return kEndOfData;
      start = 0;
      continue;
    }
    const char c = current(st);
    if (c == closing) break;
    if (!is_number_char(c)) return kSyntax;  // a blank, a separator or anything else
    ++st.position;
  }
  std::string_view chars = st.line.substr(start, st.position - start);
  if (split) {
    append_assembled(st, chars);
    if (assembled_too_long(st)) return kSyntax;
    chars = assembled_view(st);
  }
  ++st.position;
  if (chars.empty()) return kSyntax;
  return convert_number(chars, out);
}

// (a,b): a is the value, b is read and dropped.
int scan_pair(FreeReadState& st, Value& value) {
  ++st.position;
  float a = 0;
  float b = 0;
  if (const int failure = scan_pair_number(st, ',', a)) return failure;
  if (const int failure = scan_pair_number(st, ')', b)) return failure;
  value.real = a;
  return 0;
}

// A value for a real target, by its first character.
int scan_real(FreeReadState& st, Value& value) {
  const char first = current(st);
  const char second = st.position + 1 < st.line.size() ? st.line[st.position + 1] : ' ';
  value.kind = Value::Kind::real;
  if (first == '(') return scan_pair(st, value);
  if (is_truth_letter(first) || (first == '.' && is_truth_letter(second))) {
    const char letter = first == '.' ? second : first;
    take_run(st, ends_number);
    value.real = (letter == 'T' || letter == 't') ? kTrue : kFalse;
    return 0;
  }
  if (is_digit(first) || is_sign(first) || first == '.')
    return convert_number(take_run(st, ends_number), value.real);
  return kSyntax;
}

// The value at the current position (not a blank, comma or slash) for the
// target: a quoted text for either kind, else by the target's kind.
int scan_value(FreeReadState& st, const ReadTarget& target, Value& value) {
  if (is_quote(current(st))) {
    if (const int failure = scan_quoted(st, value)) return failure;
    return is_text_target(target) ? 0 : kConversion;
  }
  if (!is_text_target(target)) return scan_real(st, value);
  value.kind = Value::Kind::unquoted;
  value.text = take_run(st, ends_value);
  return 0;
}

// ---- Storing ---------------------------------------------------------------

int store_text(const ReadTarget& target, std::string_view chars, bool too_long) {
  if (too_long || chars.size() > kMaxFreeText) return kSyntax;
  const std::size_t n = std::min(chars.size(), target.length);
  if (n > 0) std::memcpy(target.text, chars.data(), n);
  if (target.length > n) std::memset(target.text + n, ' ', target.length - n);
  return 0;
}

int store(const FreeReadState& st, const Value& value, const ReadTarget& target) {
  switch (value.kind) {
    case Value::Kind::real: *target.real = value.real; return 0;
    case Value::Kind::quoted: return store_text(target, assembled_view(st), assembled_too_long(st));
    case Value::Kind::unquoted: return store_text(target, value.text, false);
  }
  return 0;
}

// ---- Repeat counts ---------------------------------------------------------

bool is_whole_count(std::string_view chars) {
  std::size_t i = is_sign(chars[0]) ? 1 : 0;
  if (i == chars.size()) return false;
  for (; i < chars.size(); ++i) {
    if (!is_digit(chars[i])) return false;
  }
  return true;
}

// Sign and digits, whole by is_whole_count; saturates instead of overflowing,
// and a count of 0 or less counts as 1.
std::int64_t count_value(std::string_view chars) {
  constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 10 - 9;
  const bool negative = chars[0] == '-';
  std::int64_t count = 0;
  for (const char c : chars) {
    if (!is_digit(c)) continue;
    count = count * 10 + (c - '0');
    if (count > kLimit) count = kLimit;
  }
  return (negative || count <= 0) ? 1 : count;
}

// The run of number characters at the start of a value.
std::size_t number_run(std::string_view rest) {
  std::size_t n = 0;
  while (n < rest.size() && is_number_char(rest[n])) ++n;
  return n;
}

// Reads a repeat count and its '*' when the value carries one; `count` stays
// 0 when it does not. `run` is the number_run of the value.
int scan_repeat_count(FreeReadState& st, std::size_t run, std::int64_t& count) {
  const std::string_view rest = st.line.substr(st.position);
  if (rest[0] == '*') return kSyntax;
  const bool starts_count = is_digit(rest[0]) || (is_sign(rest[0]) && rest.size() > 1 && is_digit(rest[1]));
  if (!starts_count) return 0;
  if (run == rest.size() || rest[run] != '*') return 0;
  const std::string_view digits = rest.substr(0, run);
  if (!is_whole_count(digits)) return kConversion;
  count = count_value(digits);
  st.position += run + 1;
  return 0;
}

// r* gives r nulls when nothing that can begin a value follows the asterisk.
bool follows_null_repeat(const FreeReadState& st) { return at_line_end(st) || ends_value(current(st)); }

// ---- Targets ---------------------------------------------------------------

int take_repeated(FreeReadState& st, const ReadTarget& target) {
  --st.repeat_left;
  switch (st.repeat_kind) {
    case RepeatedKind::null: return 0;
    case RepeatedKind::real:
      if (is_text_target(target)) return kSyntax;
      *target.real = st.repeat_real;
      return 0;
    case RepeatedKind::quoted:
      if (!is_text_target(target)) return kConversion;
      return store_text(target, assembled_view(st), assembled_too_long(st));
  }
  return 0;
}

// r*value: the target takes the value now, the next r - 1 targets later.
int take_repeating(FreeReadState& st, const ReadTarget& target, std::int64_t count) {
  st.repeat_left = count - 1;
  if (follows_null_repeat(st)) {
    st.repeat_kind = RepeatedKind::null;
    consume_separator(st);
    return 0;
  }
  Value value;
  if (const int failure = scan_value(st, target, value)) return failure;
  if (value.kind == Value::Kind::unquoted) return kSyntax;  // an undelimited text is not repeated
  if (const int failure = store(st, value, target)) return failure;
  st.repeat_kind = value.kind == Value::Kind::quoted ? RepeatedKind::quoted : RepeatedKind::real;
  st.repeat_real = value.real;
  consume_separator(st);
  return 0;
}

int take_next(FreeReadState& st, const ReadTarget& target) {
  if (const int failure = skip_to_value(st)) return failure;
  const char first = current(st);
  if (first == '/') {
    st.stopped = true;
    return 0;
  }
  if (first == ',') {  // a null value, and its own separator
    ++st.position;
    return 0;
  }
  const std::string_view rest = st.line.substr(st.position);
  if (!is_text_target(target)) {
    float value = 0;
    const std::size_t length = parse_short_decimal(rest, value);
    if (length > 0 && (length == rest.size() || ends_number(rest[length]))) {
      // A number, and the whole of its run of number characters: it carries
      // no repeat count (no '*' follows the run) and is no truth word (a
      // point before T or F ends the run on a character that ends no
      // number), so it is what scan_value would read and convert.
      *target.real = value;
      st.position += length;
      consume_separator(st);
      return 0;
    }
  }
  std::int64_t count = 0;
  if (const int failure = scan_repeat_count(st, number_run(rest), count)) return failure;
  if (count > 0) return take_repeating(st, target, count);
  Value value;
  if (const int failure = scan_value(st, target, value)) return failure;
  if (const int failure = store(st, value, target)) return failure;
  consume_separator(st);
  return 0;
}

}  // namespace

int read_free_from(LineSource source, std::span<const ReadTarget> targets) {
  FreeReadState st;
  st.source = source;
  if (!take_line(st)) return kEndOfData;
  for (const ReadTarget& target : targets) {
    if (st.stopped) break;
    const int failure = st.repeat_left > 0 ? take_repeated(st, target) : take_next(st, target);
    if (failure != 0) return failure;
  }
  return 0;
}

void write_free_to(LineSink sink, std::string_view text) {
  char line[kMaxFreeLine];
  line[0] = ' ';
  constexpr std::size_t kRoom = kMaxFreeLine - 1;
  do {
    const std::size_t n = std::min(text.size(), kRoom);
    text.copy(line + 1, n);
    sink.put(sink.context, std::string_view(line, n + 1), true);
    text.remove_prefix(n);
  } while (!text.empty());
}

}  // namespace loamcalc
