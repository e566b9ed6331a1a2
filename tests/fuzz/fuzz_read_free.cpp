// Fuzzes the free-format reader over arbitrary bytes delivered as lines: the
// first byte chooses the targets (five reals, or the one-character answer).
// Any input must end in 0, 24, 59 or 64, never crash or read out of bounds.
// For five reals the one-pass scanner of plain records reads the same bytes,
// and a line it takes must read as the reader reads it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/plain_lines.h"
#include "textio/free_format.h"

namespace {

struct Lines {
  std::vector<std::string> lines;
  std::size_t next = 0;
  // The line handed out, in a block of exactly its size, freed when the next
  // is taken: a read past its end or after the next call is caught.
  std::unique_ptr<char[]> current;
};

std::optional<std::string_view> next_line(void* context) {
  Lines& l = *static_cast<Lines*>(context);
  if (l.next == l.lines.size()) return std::nullopt;
  const std::string& line = l.lines[l.next++];
  l.current = std::make_unique<char[]>(line.size());
  std::copy(line.begin(), line.end(), l.current.get());
  return std::string_view(l.current.get(), line.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool answer = (data[0] & 1) != 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  Lines source;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= bytes.size(); ++i) {
    if (i == bytes.size() || bytes[i] == '\n') {
      if (i > start || i < bytes.size()) source.lines.emplace_back(bytes.substr(start, i - start));
      start = i + 1;
    }
  }
  float reals[5] = {9, 9, 9, 9, 9};
  char text = 'y';
  std::vector<loamcalc::ReadTarget> targets;
  if (answer) {
    targets.push_back(loamcalc::ReadTarget::of_text(&text, 1));
  } else {
    for (float& r : reals) targets.push_back(loamcalc::ReadTarget::of(r));
  }
  const int condition = loamcalc::read_free_from({next_line, &source}, targets);
  if (condition != 0 && condition != 24 && condition != 59 && condition != 64) std::abort();
  if (!source.lines.empty() && source.next == 0) std::abort();  // every read takes a line
  if (!answer && !loamcalc::plain_lines::compare_with_reader(bytes).agrees) std::abort();
  return 0;
}
