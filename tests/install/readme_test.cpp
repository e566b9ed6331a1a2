// The examples of the README and the manual (docs/) are what the real program
// shows. Each terminal session in them is replayed on a pseudo-terminal,
// typing what the text shows typed once the screen has reached that point;
// the scripted examples are run through a pipe. The screens, the input files
// and loamcalc.out must be exactly as shown, where the text leaves out the CR
// of each line end and may leave out blanks at the end of a line, and nothing
// may come on standard error. The runs go through the end-to-end harness, in
// a temporary directory. The README's CMake lines are those of the example
// project the install test builds.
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

// The README and every page of the manual, each with its path.
struct Document {
  fs::path path;
  std::string text;
};

const std::vector<Document>& documents() {
  static const std::vector<Document> all = [] {
    const fs::path source = LOAMCALC_SOURCE_DIR;
    std::vector<Document> found{{source / "README.md", read_file(source / "README.md")}};
    for (const auto& entry : fs::recursive_directory_iterator(source / "docs")) {
      if (entry.is_regular_file() && entry.path().extension() == ".md") {
        found.push_back({entry.path(), read_file(entry.path())});
      }
    }
    return found;
  }();
  return all;
}

// The body of the fenced block after "<!-- example: NAME -->", which one
// document holds, once.
std::string example(std::string_view name) {
  const std::string marker = "<!-- example: " + std::string(name) + " -->";
  std::vector<std::string> bodies;
  std::vector<std::string> places;
  for (const Document& document : documents()) {
    const std::string& text = document.text;
    for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
      const std::size_t fence = text.find("```", at);
      if (fence == std::string::npos) break;
      const std::size_t start = text.find('\n', fence) + 1;
      const std::size_t end = text.find("\n```", start - 1);
      bodies.push_back(text.substr(start, end + 1 - start));
      places.push_back(document.path.string());
    }
  }
  if (bodies.size() != 1) {
    std::string where;
    for (const std::string& place : places) where += " " + place;
    ADD_FAILURE() << "the example " << name << " is not in one place but in " << bodies.size() << ":"
                  << where;
    return {};
  }
  return bodies.front();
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

class Session : public testing::TestWithParam<const char*> {};

TEST_P(Session, IsWhatTheTerminalShows) {
  TempDir dir;
  const std::string session = as_shown(example(GetParam()));
  ASSERT_GE(typed_in(session).size(), 2u);
  const RunResult run = replay(dir, session);
  expect_banner(run.out);
  EXPECT_EQ(as_shown(after_banner(run.out)), as_shown(session));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
}

INSTANTIATE_TEST_SUITE_P(Docs, Session, testing::Values("session", "readme session"), [](const auto& info) {
  return std::string(info.param).find("readme") == 0 ? "Readme" : "Manual";
});

TEST(Manual, BatchSessionAndItsOutputFileAreWhatTheProgramGives) {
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

// A scripted batch: "$ printf 'INPUT' | loamcalc | tail -n N", then the N
// lines it prints, on the input file of one example, writing the
// loamcalc.out of another.
struct Script {
  const char* name;
  const char* file;
  const char* output;
};

void PrintTo(const Script& script, std::ostream* out) { *out << script.name; }

class ScriptedBatch : public testing::TestWithParam<Script> {};

TEST_P(ScriptedBatch, PrintsTheLinesShown) {
  const Script& example_of = GetParam();
  const std::string script = example(example_of.name);
  const std::size_t first_end = script.find('\n');
  std::smatch command;
  const std::string first = script.substr(0, first_end);
  ASSERT_TRUE(
      std::regex_match(first, command, std::regex(R"(\$ printf '([^']*)' \| loamcalc \| tail -n ([0-9]+))")))
      << first;
  const std::string input = std::regex_replace(command[1].str(), std::regex(R"(\\n)"), "\n");
  const std::string shown = script.substr(first_end + 1);

  TempDir dir;
  dir.write(example_of.file, example(example_of.file));
  const RunResult run = e2e::run({.cwd = dir.path(), .input = input, .timeout_ms = kPatienceMs});
  const std::string& out = run.out;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  const auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
  const long tail = std::stol(command[2].str());
  ASSERT_EQ(lines(shown), tail);
  ASSERT_GE(lines(out), tail);
  EXPECT_EQ(as_shown(out.substr(after_lines(out, static_cast<int>(lines(out) - tail)))), as_shown(shown));
  EXPECT_EQ(dir.read("loamcalc.out"), with_crlf(example(example_of.output)));
}

INSTANTIATE_TEST_SUITE_P(Docs, ScriptedBatch,
                         testing::Values(Script{"script", "soil.txt", "loamcalc.out"},
                                         Script{"readme batch", "samples.txt", "samples.out"}),
                         [](const auto& info) {
                           return std::string(info.param.output) == "samples.out" ? "Readme" : "Manual";
                         });

// Each line of the README's CMake example is a line of the example project's
// CMakeLists.txt, which the install test builds against an install.
TEST(Readme, CMakeLinesAreThoseOfTheExampleProject) {
  const std::string project =
      read_file(fs::path(LOAMCALC_SOURCE_DIR) / "tests/install/consumer/CMakeLists.txt");
  std::istringstream lines(example("readme cmake"));
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    EXPECT_NE(project.find("\n" + line + "\n"), std::string::npos) << line;
  }
  EXPECT_GE(count, 2);
}

}  // namespace
