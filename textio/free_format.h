// Free-format input and output over lines, knowing no units or streams:
// read_free_from fills a list of targets (reals or fixed-length texts) from
// lines in which values are separated by blanks, tabs, commas or line ends,
// with nulls, repeat counts and slash; write_free_to gives one blank and a
// text as a line of its own. A failure is returned as its condition number.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "textio/line_layout.h"

namespace loamcalc {

// One target of a read: a single-precision real, or a text of fixed length n.
// A target the read does not reach, or that takes a null value, keeps its value.
struct ReadTarget {
  float* real = nullptr;
  char* text = nullptr;
  std::size_t length = 0;
  static ReadTarget of(float& x) { return {.real = &x}; }
  static ReadTarget of_text(char* chars, std::size_t n) { return {.text = chars, .length = n}; }
};

// Gives the next line without its line end, or nothing at the end of the data.
// A line stays valid only until the next call.
struct LineSource {
  std::optional<std::string_view> (*next)(void* context);
  void* context;
};

// The longest text value free-format input may hold.
inline constexpr std::size_t kMaxFreeText = 2049;
// The longest line the free-format writer writes.
inline constexpr std::size_t kMaxFreeLine = 80;

// Fills the targets from the source's lines; returns 0, or the condition
// number that ends the read: 24 (end of data while a value is wanted), 59
// (syntax) or 64 (conversion). Takes no line beyond the one on which the last
// value ends, never allocates, and runs in time linear in what it scans.
int read_free_from(LineSource source, std::span<const ReadTarget> targets);

// One line: a blank, then the text unchanged. A text that does not fit in
// kMaxFreeLine characters goes on over further lines, each begun by a blank.
void write_free_to(LineSink sink, std::string_view text);

}  // namespace loamcalc
