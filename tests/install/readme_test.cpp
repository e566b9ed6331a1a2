// The README's examples are what the real program shows. Each terminal session
// in it is replayed on a pseudo-terminal, typing what the README shows typed
// once the screen has reached that point; the scripted example is run through
// a pipe. The screens, the input file and loamcalc.out must be exactly as
// shown, where the README leaves out the CR of each line end and may leave
// out blanks at the end of a line, and nothing may come on standard error.
// The runs go through the end-to-end harness, in a temporary directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "harness.h"

namespace {

namespace fs = std::filesystem;
using e2e::RunResult;
using e2e::TempDir;

constexpr int kPatienceMs = 10000;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The body of the fenced block after the README's "<!-- example: NAME -->".
std::string example(std::string_view name) {
  static const std::string readme = read_file(LOAMCALC_README);
  const std::string marker = "<!-- example: " + std::string(name) + " -->";
  const std::size_t at = readme.find(marker);
  const std::size_t fence = readme.find("```", at);
  if (at == std::string::npos || fence == std::string::npos) {
    ADD_FAILURE() << "the README has no example " << name;
    return {};
  }
  const std::size_t start = readme.find('\n', fence) + 1;
  const std::size_t end = readme.find("\n```", start - 1);
  return readme.substr(start, end + 1 - start);
}

// Text as the README shows it: no CR, no blanks at the end of a line.
std::string as_shown(std::string_view text) {
  std::string shown;
  const auto trim = [&] {
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
  };
  for (const char c : text) {
    if (c == '\r') continue;
    if (c == '\n') trim();
    shown += c;
  }
  trim();
  return shown;
}

std::string with_crlf(std::string_view text) {
  std::string out;
  for (const char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// The first n lines of a text, and the rest.
std::size_t after_lines(std::string_view text, int n) {
  std::size_t at = 0;
  for (int i = 0; i < n; ++i) {
    at = text.find('\n', at);
    if (at == std::string_view::npos) return text.size();
    ++at;
  }
  return at;
}

constexpr int kBannerLines = 5;

// What the user types in a session as the README shows it (as_shown): the
// rest of the line after a question or the file-name prompt, and the line
// after the sample prompt. Each comes with the offset where it begins.
struct Typed {
  std::size_t at;
  std::string text;
};

std::vector<Typed> typed_in(const std::string& session) {
  static constexpr std::string_view kPromptEnds[] = {"(y/n)", "separated by spaces:\n",
                                                     "up to 12 characters: "};
  std::vector<Typed> typed;
  std::size_t from = 0;
  for (;;) {
    std::size_t start = std::string::npos;
    for (const std::string_view end : kPromptEnds) {
      const std::size_t found = session.find(end, from);
      if (found != std::string::npos) start = std::min(start, found + end.size());
    }
    if (start == std::string::npos) return typed;
    from = std::min(session.find('\n', start), session.size());
    typed.push_back({start, session.substr(start, from - start)});
  }
}

std::string after_banner(const std::string& screen) {
  return screen.substr(after_lines(screen, kBannerLines));
}

// Replays a session of the README on a terminal; the screen comes back whole
// (a terminal's echo included). Typing waits until the screen shows what the
// README shows before that input, as a user waits for the prompt; a screen
// that never gets there ends the run at once, with what it showed.
RunResult replay(const TempDir& dir, const std::string& session) {
  e2e::TerminalRun terminal(dir.path());
  for (const Typed& typed : typed_in(session)) {
    const std::string before = as_shown(session.substr(0, typed.at));
    const bool ready = terminal.wait_until(
        [&](const std::string& screen) { return as_shown(after_banner(screen)) == before; }, kPatienceMs);
    if (!ready) {
      ADD_FAILURE() << "the screen never showed what comes before typing \"" << typed.text << "\"";
      return terminal.finish(0);
    }
    terminal.type(typed.text + "\n");
  }
  return terminal.finish(kPatienceMs);
}

// The banner of a screen, checked against the README's.
void expect_banner(const std::string& screen) {
  EXPECT_EQ(as_shown(screen.substr(0, after_lines(screen, kBannerLines))), as_shown(example("banner")));
}

TEST(Readme, InteractiveSessionIsWhatTheTerminalShows) {
  TempDir dir;
  const std::string session = as_shown(example("session"));
  ASSERT_GE(typed_in(session).size(), 2u);
  const RunResult run = replay(dir, session);
  expect_banner(run.out);
  EXPECT_EQ(as_shown(after_banner(run.out)), as_shown(session));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
}

TEST(Readme, BatchSessionAndItsOutputFileAreWhatTheProgramGives) {
  TempDir dir;
  dir.write("soil.txt", example("soil.txt"));
  const std::string session = as_shown(example("batch session"));
  ASSERT_EQ(typed_in(session).size(), 2u);
  const RunResult run = replay(dir, session);
  expect_banner(run.out);
  EXPECT_EQ(as_shown(after_banner(run.out)), as_shown(session));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(dir.read("loamcalc.out"), with_crlf(example("loamcalc.out")));
}

// "$ printf 'INPUT' | loamcalc | tail -n N", then the N lines it prints.
TEST(Readme, ScriptedBatchPrintsTheLinesShown) {
  const std::string script = example("script");
  const std::size_t first_end = script.find('\n');
  std::smatch command;
  const std::string first = script.substr(0, first_end);
  ASSERT_TRUE(
      std::regex_match(first, command, std::regex(R"(\$ printf '([^']*)' \| loamcalc \| tail -n ([0-9]+))")))
      << first;
  const std::string input = std::regex_replace(command[1].str(), std::regex(R"(\\n)"), "\n");
  const std::string shown = script.substr(first_end + 1);

  TempDir dir;
  dir.write("soil.txt", example("soil.txt"));
  const RunResult run = e2e::run({.cwd = dir.path(), .input = input, .timeout_ms = kPatienceMs});
  const std::string& out = run.out;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  const auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
  const long tail = std::stol(command[2].str());
  ASSERT_EQ(lines(shown), tail);
  ASSERT_GE(lines(out), tail);
  EXPECT_EQ(as_shown(out.substr(after_lines(out, static_cast<int>(lines(out) - tail)))), as_shown(shown));
  EXPECT_EQ(dir.read("loamcalc.out"), with_crlf(example("loamcalc.out")));
}

}  // namespace
