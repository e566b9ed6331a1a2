// Free-format input and output: read_free fills a list of targets (reals or
// fixed-length texts) from lines in which values are separated by blanks,
// tabs, commas or line ends, with nulls, repeat counts and slash; write_free
// writes one blank and a text as one line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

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

// Kept for one read only: no repeat count, slash or unread value carries over.
struct FreeReadState {
  std::string_view line{};
  std::size_t position = 0;
  std::int64_t repeat_left = 0;
  bool repeat_is_null = false;
  std::string repeat_value{};   // the pending repeated value's characters
  bool repeat_is_quoted = false;
  bool stopped = false;
  int failure = 0;              // the first condition met (24, 59 or 64)
};

// Fills the targets from the source's lines; returns 0, or the condition
// number that ends the read: 24 (end of data while a value is wanted), 59
// (syntax) or 64 (conversion).
int read_free_from(LineSource source, std::span<const ReadTarget> targets);

// The statement on a unit: lines come from get_line; a condition is reported
// for the unit's stream and does not return.
void read_free(int unit, std::span<const ReadTarget> targets);

// One line: a blank, then the text unchanged.
void write_free(int unit, std::string_view text);

}  // namespace loamcalc
