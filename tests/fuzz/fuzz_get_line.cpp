// Fuzzes the line stream: arbitrary bytes handed over in arbitrary read sizes,
// from a file or from standard input, against a plain model of the line rules:
// a line ends at LF, or where a file read returned fewer bytes than asked for
// without ending in LF; one CR before the end is dropped; a line of one Ctrl-Z
// is the end of the data; at the end a file's unfinished line counts, standard
// input's is dropped. The buffered bytes always end in the sentinel LF, and
// when the second bit of the first byte is set, lines whose LF is already
// buffered are taken straight from the buffer (as the batch's plain records
// are), the others by get_line: the lines are the same.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "textio/input_lines.h"
#include "textio/platform.h"
#include "textio/streams.h"
#include "textio/testing.h"

namespace {

struct Feed {
  std::string_view content;
  std::vector<std::size_t> pieces;  // 0: as many as asked
  std::size_t next_piece = 0;
  std::size_t served = 0;
  std::string seen;                       // the bytes served, with '\0' marks kept apart
  std::vector<std::size_t> implied_ends;  // offsets in seen where a short read ended a line
};
Feed* g_feed = nullptr;

loamcalc::platform::IoResult feed_read(loamcalc::platform::Handle, char* buffer, std::size_t asked) {
  Feed& f = *g_feed;
  std::size_t give = std::min(asked, f.content.size() - f.served);
  if (!f.pieces.empty()) {
    const std::size_t piece = f.pieces[f.next_piece++ % f.pieces.size()];
    if (piece != 0) give = std::min(give, piece);
  }
  std::copy_n(f.content.data() + f.served, give, buffer);
  f.served += give;
  f.seen.append(buffer, give);
  if (give > 0 && give < asked && buffer[give - 1] != '\n') f.implied_ends.push_back(f.seen.size());
  return {.bytes = static_cast<std::int64_t>(give)};
}

bool always_valid(loamcalc::platform::Handle) { return true; }
void no_event(loamcalc::platform::Handle, int) {}

std::vector<std::string> model(const Feed& f, bool from_console) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t implied = 0;
  auto end_line = [&]() {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "\x1a") return false;
    lines.push_back(line);
    line.clear();
    return true;
  };
  for (std::size_t i = 0; i < f.seen.size(); ++i) {
    if (f.seen[i] == '\n') {
      if (!end_line()) return lines;
    } else {
      line += f.seen[i];
    }
    while (!from_console && implied < f.implied_ends.size() && f.implied_ends[implied] == i + 1) {
      ++implied;
      if (f.seen[i] != '\n' && !end_line()) return lines;
    }
  }
  if (!from_console && !line.empty()) end_line();
  return lines;
}

const std::string& scratch_file() {
  static const std::string path = [] {
    std::string p = "/tmp/loamcalc-fuzz-" + std::to_string(getpid());
    std::ofstream(p) << "x";
    return p;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const bool from_console = (data[0] & 1) != 0;
  const std::size_t piece_count = std::min<std::size_t>(data[1] % 16, size - 2);
  Feed feed;
  for (std::size_t i = 0; i < piece_count; ++i) feed.pieces.push_back(data[2 + i]);
  feed.content =
      std::string_view(reinterpret_cast<const char*>(data) + 2 + piece_count, size - 2 - piece_count);
  g_feed = &feed;

  using namespace loamcalc;
  reset_streams_for_testing();
  const platform::Calls saved = platform::calls();
  platform::calls().handle_valid = always_valid;
  platform::calls().await_console_event = no_event;
  const int unit = from_console ? kConsoleIn : kInputFile;
  if (!from_console) open_existing(kInputFile, scratch_file());
  platform::calls().read = feed_read;

  const bool from_buffer = (data[0] & 2) != 0;
  const ConnectedUnit connected = connected_unit(unit);
  std::vector<std::string> delivered;
  for (;;) {
    const BufferedBytes held = buffered_bytes(connected);
    if (*held.end != kLineSentinel) std::abort();
    const auto* lf = static_cast<const char*>(
        std::memchr(held.begin, '\n', static_cast<std::size_t>(held.end - held.begin)));
    if (from_buffer && lf != nullptr) {
      const std::string_view text =
          line_text(std::string_view(held.begin, static_cast<std::size_t>(lf - held.begin)));
      if (marks_end_of_data(text)) break;
      delivered.emplace_back(text);
      take_buffered_line(connected, static_cast<std::size_t>(lf - held.begin) + 1);
      continue;
    }
    const auto line = get_line(unit);
    if (!line) break;
    delivered.emplace_back(*line);
  }
  if (delivered != model(feed, from_console)) std::abort();
  if (from_console && feed.served != feed.seen.size()) std::abort();

  platform::calls() = saved;
  reset_streams_for_testing();
  return 0;
}
