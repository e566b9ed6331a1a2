// What an input line is, as bytes: the run of bytes up to a LF, the LF not
// part of it; one CR just before the LF dropped (any other CR is an ordinary
// character); a line of one Ctrl-Z marks the end of the data. The stream layer
// and the Python module's batch reader cut their lines by these functions.
// Pure, on bytes only.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace loamcalc {

inline constexpr char kEndOfDataMark = 26;  // Ctrl-Z

// The byte a buffer of input keeps just after its data, so that a scan for
// the end of a line stops there without testing for the data's end at every
// byte: a LF, which is no data.
inline constexpr char kLineSentinel = '\n';

// The offset of the first LF in bytes[from, end), or `end` when there is none.
inline std::size_t find_line_feed(const char* bytes, std::size_t from, std::size_t end) noexcept {
  const void* lf = std::memchr(bytes + from, '\n', end - from);
  return lf == nullptr ? end : static_cast<std::size_t>(static_cast<const char*>(lf) - bytes);
}

// A line's text, from the bytes before its LF (or, for a file's last line,
// before the end of the data): without one CR at its end.
constexpr std::string_view line_text(std::string_view bytes) noexcept {
  if (!bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
  return bytes;
}

// A line's text that marks the end of the data: one Ctrl-Z alone.
constexpr bool marks_end_of_data(std::string_view text) noexcept {
  return text.size() == 1 && text[0] == kEndOfDataMark;
}

}  // namespace loamcalc
