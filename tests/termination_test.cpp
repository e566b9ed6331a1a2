// The failures a real machine will not give on demand, injected through the
// platform seam: a close that fails while the run ends (also while an event
// ends it), a read that fails, a write refused on a read-only stream, a
// console file that another process appends to just after a part line, a step
// of the output path's walk that fails, and the status the platform's exit is
// given. Each ends the process, so each
// runs in a death test that checks standard error and the exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "textio/diagnostics.h"
#include "textio/streams.h"
#include "textio/testing.h"

namespace loamcalc {
namespace {

// Every close fails, and says so on standard error so a second one would show.
int failing_close(platform::Handle) {
  static const char kMark[] = "[close]";
  platform::real_calls().write(platform::kStderr, kMark, sizeof kMark - 1);
  return EIO;
}

platform::IoResult failing_read(platform::Handle, char*, std::size_t) {
  return {.bytes = -1, .os_error = EIO};
}

void no_event(platform::Handle, int) {}

// The interrupt key pressed while the main flow closes the streams at its end.
int close_meeting_an_event(platform::Handle) {
  raise(SIGINT);
  return 0;
}

// A write to the output file that takes half of the line, during which the
// interrupt key is pressed, and then finds the disk full.
platform::IoResult write_half_then_interrupted(platform::Handle h, const char* data, std::size_t size) {
  if (h == platform::kStderr) return platform::real_calls().write(h, data, size);
  const platform::IoResult half = platform::real_calls().write(h, data, size / 2);
  raise(SIGINT);
  return {.bytes = half.bytes, .os_error = ENOSPC};
}

// The exit, showing on standard error the status it was given.
void exit_showing_status(std::uint32_t status) {
  char text[] = "[exit 00000000]";
  for (int i = 0; i < 8; ++i) text[13 - i] = "0123456789ABCDEF"[(status >> (4 * i)) & 0xF];
  platform::real_calls().write(platform::kStderr, text, sizeof text - 1);
  platform::real_calls().exit(status);
}

// The console's file that another process appends to, or empty.
std::string g_appended_by_another;

// A write to the console that takes half of the line and then finds the disk
// full; meanwhile another process has appended a line of its own after it.
platform::IoResult write_part_then_another_appends(platform::Handle h, const char* data, std::size_t size) {
  if (h != platform::kStdout) return platform::real_calls().write(h, data, size);
  const platform::IoResult part = platform::real_calls().write(h, data, size / 2);
  if (!g_appended_by_another.empty()) {
    std::ofstream(g_appended_by_another, std::ios::app) << "other\n";
  }
  return {.bytes = part.bytes, .os_error = ENOSPC};
}

// The steps of the output path's walk, each failing with an error of its own
// where the walk is sure to take it.
platform::HandleResult look_up_failing_at_link(platform::Handle dir, const char* name,
                                               platform::Reach reach) {
  if (std::string(name) == "link") return {.os_error = EIO};
  return platform::real_calls().look_up(dir, name, reach);
}

platform::EntryStatus status_failing_on_a_link(platform::Handle h) {
  const platform::EntryStatus st = platform::real_calls().status(h);
  if (st.kind == platform::EntryKind::link) return {.os_error = ENOMEM};
  return st;
}

// Which status of the file the walk opened fails, with which error: the first
// (is it the file judged?) or the second (its links counted again).
struct OpenedStatusFailure {
  int call;
  int error;
} g_opened_status_failing;

platform::EntryStatus status_failing_on_the_opened_file(platform::Handle h) {
  static int calls = 0;
  const platform::EntryStatus st = platform::real_calls().status(h);
  const bool opened = st.kind == platform::EntryKind::regular_file && (fcntl(h, F_GETFL) & O_PATH) == 0;
  if (opened && ++calls == g_opened_status_failing.call) return {.os_error = g_opened_status_failing.error};
  return st;
}

platform::IoResult read_link_failing(platform::Handle, char*, std::size_t) {
  return {.bytes = -1, .os_error = EOVERFLOW};
}

platform::HandleResult open_at_failing(platform::Handle, const char*, platform::OpenWay) {
  return {.os_error = ESTALE};
}

platform::HandleResult reopen_failing(platform::Handle, platform::OpenWay) { return {.os_error = ENOLINK}; }

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Termination : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/loamcalc-end-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    input_ = dir_ + "/in.txt";
    std::ofstream(input_) << "40 20 1.4 0 1\n";
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
  std::string dir_;
  std::string input_;
};

// The diagnostic line after its description line; the table follows.
std::string expected_start(const std::string& description, const std::string& line) {
  return "^loamcalc: " + description + "\r\nloamcalc: " + line + "\r\nImage +PC +Routine";
}

TEST_F(Termination, FailingCloseAtTheEndGivesOneDiagnosticAndNoSecondClosing) {
  EXPECT_EXIT(
      {
        open_existing(kInputFile, input_);
        open_or_create(kOutputFile, dir_ + "/loamcalc.out");
        platform::calls().close = failing_close;
        end_normally();
      },
      testing::ExitedWithCode(28),
      "^\\[close\\]loamcalc: Input/output error\r\nloamcalc: severe \\(28\\): CLOSE error, unit 10, file " +
          input_ + "\r\nImage[^[]*$");
}

TEST_F(Termination, FailingCloseUnitReportsItsOwnStream) {
  EXPECT_EXIT(
      {
        open_or_create(kOutputFile, dir_ + "/loamcalc.out");
        platform::calls().close = failing_close;
        close_unit(kOutputFile);
      },
      testing::ExitedWithCode(28),
      "^\\[close\\]loamcalc: Input/output error\r\nloamcalc: severe \\(28\\): CLOSE error, unit 20, file " +
          dir_ + "/loamcalc.out\r\n");
}

TEST_F(Termination, FailingReadIsErrorDuringReadWithTheDescription) {
  EXPECT_EXIT(
      {
        open_existing(kInputFile, input_);
        platform::calls().read = failing_read;
        platform::calls().await_console_event = no_event;
        get_line(kInputFile);
      },
      testing::ExitedWithCode(39),
      expected_start("Input/output error", "severe \\(39\\): error during read, unit 10, file " + input_));
}

// The event's ending closes the streams in the signal handler, where no
// stack walk is safe: the close's failure is reported without the table.
TEST_F(Termination, AFailingCloseOnAnEventsEndingIsReportedWithoutTheTable) {
  EXPECT_EXIT(
      {
        platform::start_up(on_console_event);
        open_existing(kInputFile, input_);
        platform::calls().close = failing_close;
        raise(SIGINT);
      },
      testing::ExitedWithCode(28),
      "^loamcalc: error \\(200\\): program aborting due to control-C event\r\n"
      "\\[close\\]loamcalc: Input/output error\r\nloamcalc: severe \\(28\\): CLOSE error, unit 10, file " +
          input_ + "\r\n$");
}

TEST_F(Termination, TheWholeConditionValueGoesToTheExitWhichKeepsItsLowEightBits) {
  EXPECT_EXIT(
      {
        platform::calls().exit = exit_showing_status;
        open_existing(kInputFile, dir_ + "/missing.txt");
      },
      testing::ExitedWithCode(29), "\\[exit C000001D\\]$");
}

TEST_F(Termination, AnEventDuringTheMainFlowsOwnEndingLeavesItThatEnding) {
  EXPECT_EXIT(
      {
        platform::start_up(on_console_event);
        open_existing(kInputFile, input_);
        platform::calls().close = close_meeting_an_event;
        end_normally();
      },
      testing::ExitedWithCode(0), "^$");
}

TEST_F(Termination, AnEventDuringAWriteToAFileEndsTheRunOnceTheFileHoldsWholeLines) {
  const std::string out = dir_ + "/loamcalc.out";
  EXPECT_EXIT(
      {
        platform::start_up(on_console_event);
        open_or_create(kOutputFile, out);
        put_line(kOutputFile, "first", true);
        platform::calls().write = write_half_then_interrupted;
        put_line(kOutputFile, "second", true);
      },
      testing::ExitedWithCode(130),
      "^loamcalc: error \\(200\\): program aborting due to control-C event\r\n$");
  EXPECT_EQ(contents(out), "first\r\n");
}

TEST_F(Termination, AConsoleAppendingToAFileCutsItsPartLineOnlyWhileThatIsTheFilesEnd) {
  const std::string console = dir_ + "/console.txt";
  for (const bool another : {false, true}) {
    std::ofstream(console, std::ios::trunc) << "earlier\n";
    EXPECT_EXIT(
        {
          reset_streams_for_testing();
          const int fd = open(console.c_str(), O_WRONLY | O_APPEND);
          dup2(fd, platform::kStdout);
          g_appended_by_another = another ? console : "";
          platform::calls().write = write_part_then_another_appends;
          put_line(kConsoleOut, "a line of the console", true);
        },
        testing::ExitedWithCode(38),
        expected_start("No space left on device",
                       "severe \\(38\\): error during write, unit 6, file CONOUT\\$"));
    EXPECT_EQ(contents(console), another ? "earlier\na line of tother\n" : "earlier\n") << another;
  }
}

// The output file is named through a link to a directory (so the walk reads
// and follows it, then creates the file or opens the one there), or, for the
// reopening, as a link of /proc to a file open in the process.
enum class Named { new_file, existing_file, through_proc };

struct WalkFailure {
  const char* step;
  void (*inject)();
  const char* description;
  Named named;
};

TEST_F(Termination, AFailingStepOfTheOutputPathsWalkIsAnOpenFailureWithItsReason) {
  const WalkFailure failures[] = {
      {"look_up", [] { platform::calls().look_up = look_up_failing_at_link; }, "Input/output error",
       Named::new_file},
      {"status", [] { platform::calls().status = status_failing_on_a_link; }, "Cannot allocate memory",
       Named::new_file},
      {"status of the opened file",
       [] {
         g_opened_status_failing = {1, EIO};
         platform::calls().status = status_failing_on_the_opened_file;
       },
       "Input/output error", Named::existing_file},
      {"status of the opened file, its links counted again",
       [] {
         g_opened_status_failing = {2, ENOMEM};
         platform::calls().status = status_failing_on_the_opened_file;
       },
       "Cannot allocate memory", Named::existing_file},
      {"read_link", [] { platform::calls().read_link = read_link_failing; },
       "Value too large for defined data type", Named::new_file},
      {"open_at", [] { platform::calls().open_at = open_at_failing; }, "Stale file handle", Named::new_file},
      {"reopen", [] { platform::calls().reopen = reopen_failing; }, "Link has been severed",
       Named::through_proc},
  };
  ASSERT_EQ(mkdir((dir_ + "/sub").c_str(), 0700), 0);
  ASSERT_EQ(symlink("sub", (dir_ + "/link").c_str()), 0);
  const std::string target = dir_ + "/sub/held.out";
  std::ofstream(target) << "";
  for (const WalkFailure& f : failures) {
    const bool through_proc = f.named == Named::through_proc;
    const int held = through_proc ? open(target.c_str(), O_RDWR | O_CLOEXEC) : -1;
    const std::string path = through_proc                      ? "/proc/self/fd/" + std::to_string(held)
                             : f.named == Named::existing_file ? dir_ + "/link/held.out"
                                                               : dir_ + "/link/loamcalc.out";
    EXPECT_EXIT(
        {
          f.inject();
          open_or_create(kOutputFile, path);
        },
        testing::ExitedWithCode(30),
        expected_start(f.description, "severe \\(30\\): open failure, unit 20, file " + path))
        << f.step;
    if (held >= 0) close(held);
    EXPECT_FALSE(std::ifstream(dir_ + "/sub/loamcalc.out")) << f.step;
  }
}

TEST_F(Termination, EndOfFileTestOnAnUnconnectedUnit) {
  EXPECT_EXIT(at_end_of_file(kInputFile), testing::ExitedWithCode(0x5E),
              "^loamcalc: severe \\(606\\): unknown unit number\r\nImage");
}

}  // namespace
}  // namespace loamcalc
