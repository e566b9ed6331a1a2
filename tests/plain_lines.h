// The one-pass scanner of plain records (textio/plain_record.h) checked
// against the free-format reader on the same bytes, and random lines of every
// separator and form to check it on: shared by the unit tests, the
// exhaustive checks and the reader's fuzz target.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "textio/free_format.h"
#include "textio/input_lines.h"
#include "textio/plain_record.h"

namespace loamcalc::plain_lines {

inline constexpr std::size_t kValues = 5;

// Lines cut from bytes by the stream layer's rules.
struct ByteLines {
  std::string_view bytes;
  std::size_t next = 0;
  int taken = 0;
  static std::optional<std::string_view> take(void* context) {
    auto& self = *static_cast<ByteLines*>(context);
    if (self.next >= self.bytes.size()) return std::nullopt;
    const std::size_t at = find_line_feed(self.bytes.data(), self.next, self.bytes.size());
    const std::string_view text = line_text(self.bytes.substr(self.next, at - self.next));
    self.next = at == self.bytes.size() ? at : at + 1;
    ++self.taken;
    if (marks_end_of_data(text)) return std::nullopt;
    return text;
  }
};

struct Comparison {
  bool scanned = false;  // the scanner took the line
  bool agrees = true;    // and then the reader read the same from it
};

// The scanner over the bytes (with the sentinel after them), and, when it
// takes a line, the reader over the same bytes cut into lines: the reader
// must succeed on that one line alone, with the same values bit for bit.
inline Comparison compare_with_reader(std::string_view bytes) {
  std::string buffer(bytes);
  buffer += kLineSentinel;
  std::array<float, kValues> scanned{};
  const std::size_t length = scan_plain_record(buffer.data(), buffer.data() + bytes.size(), scanned);
  if (length == 0) return {};
  std::array<float, kValues> read{9, 9, 9, 9, 9};
  ReadTarget targets[kValues];
  for (std::size_t i = 0; i < kValues; ++i) targets[i] = ReadTarget::of(read[i]);
  ByteLines lines{bytes};
  const int condition = read_free_from({ByteLines::take, &lines}, targets);
  const std::size_t first_lf = bytes.find('\n');
  bool agrees =
      condition == 0 && lines.taken == 1 && first_lf != std::string_view::npos && length == first_lf + 1;
  for (std::size_t i = 0; i < kValues; ++i) {
    agrees = agrees && std::bit_cast<std::uint32_t>(scanned[i]) == std::bit_cast<std::uint32_t>(read[i]);
  }
  return {true, agrees};
}

// ---- Random lines ---------------------------------------------------------

// A generator cheap to seed, one per line where lines are made on many
// threads (SplitMix64).
struct SplitMix {
  using result_type = std::uint64_t;
  std::uint64_t state;
  static constexpr result_type min() { return 0; }
  static constexpr result_type max() { return ~result_type{0}; }
  result_type operator()() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
};

// A number in one of the forms a file may hold, mostly plain short decimals.
template <typename Random>
std::string random_number(Random& random) {
  static constexpr std::string_view kOdd[] = {
      ".",     "-",     "+",     "-.",    "1e5",  "2.5E-3", "1.5d2",     "3q1",         "1+2",
      "7-1",   "1.2.3", "T",     ".F.",   "3*4",  "2*",     "*",         "'ab'",        "\"",
      "(1,2)", "1)",    "1.5*2", "4*'x'", "1E",   "0x10",   "--1",       "1..",         "nan",
      "9a",    "1,,",   "1/",    "/",     "\x1a", "1\r2",   "123456789", "0.000000001", "16777216",
  };
  std::uniform_int_distribution<int> pick(0, 99);
  const int kind = pick(random);
  if (kind < 6) return std::string(kOdd[static_cast<std::size_t>(pick(random)) % std::size(kOdd)]);
  std::string number;
  if (kind < 12) number += (kind % 2 == 0) ? '-' : '+';
  const int whole = pick(random) % (kind < 90 ? 4 : 10);
  const int fraction = pick(random) % (kind < 90 ? 4 : 10);
  const bool point = pick(random) % 3 != 0 || whole == 0;
  for (int i = 0; i < whole; ++i) number += static_cast<char>('0' + pick(random) % 10);
  if (point) number += '.';
  if (point) {
    for (int i = 0; i < fraction; ++i) number += static_cast<char>('0' + pick(random) % 10);
  }
  if (kind >= 97) {
    number += 'E';
    number.append(std::to_string(pick(random) % 80 - 40));
  }
  return number;
}

// What goes between two values: mostly blanks, tabs or a comma.
template <typename Random>
std::string random_separator(Random& random) {
  static constexpr std::string_view kSeparators[] = {
      " ", " ", "  ", "\t", ",", ", ", " ,", " , ", "\t,\t", ",,", " / ", "\n", "", "\r", "\v", ";",
  };
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kSeparators) * 4 - 1);
  const std::size_t k = pick(random);
  return std::string(kSeparators[k < std::size(kSeparators) * 3 ? k % 6 : k % std::size(kSeparators)]);
}

// One or two lines (a record may go on over a line end) of 0 to 7 values,
// with a line end of LF, CR LF, none, or a lone CR, and now and then
// something after the values.
template <typename Random>
std::string random_line(Random& random) {
  std::uniform_int_distribution<int> pick(0, 99);
  std::string line;
  if (pick(random) < 10) line += pick(random) < 50 ? " " : "\t ";
  const int roll = pick(random);
  const int values = roll < 85 ? 5 : roll % 8;
  for (int i = 0; i < values; ++i) {
    if (i > 0) line += random_separator(random);
    line += random_number(random);
  }
  const int tail = pick(random);
  if (tail < 5)
    line += " 7 8";
  else if (tail < 8)
    line += ",";
  else if (tail < 10)
    line += " /x";
  else if (tail < 11)
    line += ")";
  else if (tail < 12)
    line += "x";
  const int end = pick(random);
  if (end < 80)
    line += "\n";
  else if (end < 92)
    line += "\r\n";
  else if (end < 95)
    line += "\r";
  if (pick(random) < 8) line += "1 2 3 4 5\n";  // a following line
  return line;
}

}  // namespace loamcalc::plain_lines
