// The README's examples are what the real program shows. Each terminal session
// in it is replayed on a pseudo-terminal, typing what the README shows typed
// once the screen has reached that point; the scripted example is run through
// a pipe. The screens, the input file and loamcalc.out must be exactly as
// shown, where the README leaves out the CR of each line end and may leave
// out blanks at the end of a line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kPatience = std::chrono::seconds(10);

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

class TempDir {
 public:
  TempDir() {
    std::string name = (fs::temp_directory_path() / "loamcalc-readme-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = name;
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  void write(const std::string& name, std::string_view bytes) const {
    std::ofstream(path_ / name, std::ios::binary) << bytes;
  }
  std::string read(const std::string& name) const { return read_file(path_ / name); }

 private:
  fs::path path_;
};

struct Ended {
  std::string screen;  // all the program wrote, with a terminal's echo
  int status = -1;     // exit status, or 128 + signal
};

int decode(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

[[noreturn]] void exec_in(const fs::path& dir) {
  if (chdir(dir.c_str()) != 0) _exit(125);
  execl(LOAMCALC_BINARY, "loamcalc", static_cast<char*>(nullptr));
  _exit(126);
}

// loamcalc on a pseudo-terminal of its own, with standard error on it too.
class Terminal {
 public:
  explicit Terminal(const fs::path& dir) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
      throw std::runtime_error("posix_openpt");
    const std::string slave = ptsname(master_);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      setsid();
      const int fd = open(slave.c_str(), O_RDWR);
      if (fd < 0) _exit(124);
      ioctl(fd, TIOCSCTTY, 0);
      for (int target = 0; target <= 2; ++target) dup2(fd, target);
      close(fd);
      close(master_);
      exec_in(dir);
    }
  }
  ~Terminal() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(master_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool wait_until(const std::function<bool(const std::string&)>& ready) {
    const auto deadline = Clock::now() + kPatience;
    while (!ready(screen_)) {
      if (Clock::now() > deadline) return false;
      drain(50);
    }
    return true;
  }
  void stop() { kill(pid_, SIGKILL); }
  void type(std::string_view bytes) {
    if (write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("write");
  }
  Ended finish() {
    const auto deadline = Clock::now() + kPatience;
    int raw = 0;
    while (waitpid(pid_, &raw, WNOHANG) == 0) {
      if (Clock::now() > deadline) kill(pid_, SIGKILL);
      drain(20);
    }
    pid_ = -1;
    while (drain(0)) {
    }
    return {screen_, decode(raw)};
  }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  std::string screen_;

  bool drain(int timeout_ms) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    char buffer[4096];
    const ssize_t k = read(master_, buffer, sizeof buffer);
    if (k <= 0) return false;
    screen_.append(buffer, static_cast<std::size_t>(k));
    return true;
  }
};

std::string after_banner(const std::string& screen) {
  return screen.substr(after_lines(screen, kBannerLines));
}

// Replays a session of the README on a terminal; the screen comes back with
// the banner cut off. Typing waits until the screen shows what the README
// shows before that input, as a user waits for the prompt.
Ended replay(const TempDir& dir, const std::string& session) {
  Terminal terminal(dir.path());
  for (const Typed& typed : typed_in(session)) {
    const std::string before = as_shown(session.substr(0, typed.at));
    const bool ready = terminal.wait_until(
        [&](const std::string& screen) { return as_shown(after_banner(screen)) == before; });
    if (!ready) {
      ADD_FAILURE() << "the screen never showed what comes before typing \"" << typed.text << "\"";
      terminal.stop();
      break;
    }
    terminal.type(typed.text + "\n");
  }
  return terminal.finish();
}

// loamcalc with the input on a pipe and its output and standard error on
// another, as a script runs it.
Ended run_piped(const TempDir& dir, const std::string& input) {
  int to_child[2];
  int from_child[2];
  if (pipe(to_child) != 0 || pipe(from_child) != 0) throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    dup2(to_child[0], 0);
    dup2(from_child[1], 1);
    dup2(from_child[1], 2);
    for (const int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) close(fd);
    exec_in(dir.path());
  }
  close(to_child[0]);
  close(from_child[1]);
  const bool written = write(to_child[1], input.data(), input.size()) == static_cast<ssize_t>(input.size());
  close(to_child[1]);
  Ended run;
  char buffer[4096];
  for (ssize_t k; (k = read(from_child[0], buffer, sizeof buffer)) > 0;)
    run.screen.append(buffer, static_cast<std::size_t>(k));
  close(from_child[0]);
  int raw = 0;
  waitpid(pid, &raw, 0);
  run.status = decode(raw);
  if (!written) ADD_FAILURE() << "the input could not be written";
  return run;
}

// The banner of a screen, checked against the README's.
void expect_banner(const std::string& screen) {
  EXPECT_EQ(as_shown(screen.substr(0, after_lines(screen, kBannerLines))), as_shown(example("banner")));
}

TEST(Readme, InteractiveSessionIsWhatTheTerminalShows) {
  TempDir dir;
  const std::string session = as_shown(example("session"));
  ASSERT_GE(typed_in(session).size(), 2u);
  const Ended run = replay(dir, session);
  expect_banner(run.screen);
  EXPECT_EQ(as_shown(after_banner(run.screen)), as_shown(session));
  EXPECT_EQ(run.status, 0);
}

TEST(Readme, BatchSessionAndItsOutputFileAreWhatTheProgramGives) {
  TempDir dir;
  dir.write("soil.txt", example("soil.txt"));
  const std::string session = as_shown(example("batch session"));
  ASSERT_EQ(typed_in(session).size(), 2u);
  const Ended run = replay(dir, session);
  expect_banner(run.screen);
  EXPECT_EQ(as_shown(after_banner(run.screen)), as_shown(session));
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
  const Ended run = run_piped(dir, input);
  const std::string& out = run.screen;
  EXPECT_EQ(run.status, 0);
  const auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
  const long tail = std::stol(command[2].str());
  ASSERT_EQ(lines(shown), tail);
  ASSERT_GE(lines(out), tail);
  EXPECT_EQ(as_shown(out.substr(after_lines(out, static_cast<int>(lines(out) - tail)))), as_shown(shown));
  EXPECT_EQ(dir.read("loamcalc.out"), with_crlf(example("loamcalc.out")));
}

}  // namespace
