// The console events: the interrupt key, the break key and the closing of the
// terminal, at each place where the program waits for the keyboard, and the
// interrupt arriving while a long batch run writes its rows or waits for a
// named pipe's writer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "expect.h"
#include "harness.h"

namespace e2e {
namespace {

struct Event {
  const char* word;
  int status;
  std::function<void(TerminalRun&)> send;
  int signal_number;
};

const Event kEvents[] = {
    {"control-C", 130, [](TerminalRun& t) { t.type("\x03"); }, SIGINT},
    {"control-BREAK", 1, [](TerminalRun& t) { t.type("\x1c"); }, SIGQUIT},
    {"window-CLOSE", 2, [](TerminalRun& t) { t.hang_up(); }, SIGHUP},
};

struct Place {
  const char* name;
  const char* answers;    // typed first, each line after its question shows
  const char* prompt;     // the end of the prompt at which the program then waits
  const char* at_prompt;  // typed there before the event
  const char* echoed;     // how the terminal echoes it
};

const Place kPlaces[] = {
    {"the mode question", "", "interactive mode? (y/n)", "", ""},
    {"a sample prompt", "y\n", "separated by spaces: \r\r\n", "", ""},
    {"a sample half typed", "y\n", "separated by spaces: \r\r\n", "40 20", "40 20"},
    {"a sample on its second line", "y\n", "separated by spaces: \r\r\n", "40 20\n", "40 20\r\n"},
    {"the file-name prompt", "n\n", "up to 12 characters: ", "", ""},
    {"a file name half typed", "n\n", "up to 12 characters: ", "in.t", "in.t"},
};

TEST(ConsoleEvents, EachEventAtEachPromptEndsWithItsOneDiagnosticAndStatus) {
  for (const Place& place : kPlaces) {
    for (const Event& event : kEvents) {
      TempDir dir;
      TerminalRun t(dir.path());
      ASSERT_TRUE(t.wait_for("interactive mode? (y/n)")) << place.name;
      t.type(place.answers);
      ASSERT_TRUE(t.wait_for(place.prompt)) << place.name;
      t.type(place.at_prompt);
      ASSERT_TRUE(t.wait_for(std::string(place.prompt) + place.echoed)) << place.name;
      event.send(t);
      const RunResult r = t.finish();
      EXPECT_EQ(r.err, console_event(event.word)) << place.name << ", " << event.word;
      EXPECT_EQ(r.status, event.status) << place.name << ", " << event.word;
      EXPECT_FALSE(dir.exists("loamcalc.out")) << place.name << ", " << event.word;
    }
  }
}

TEST(ConsoleEvents, TheTerminalClosingUnderAWaitingReadIsAlwaysTheEvent) {
  // The read that the closing ends races the event; the event must win every
  // time, so the closing is repeated to catch a loss.
  int lost = 0;
  std::string example;
  const int closings = 300;
  for (int i = 0; i < closings; ++i) {
    TempDir dir;
    TerminalRun t(dir.path());
    if (!t.wait_for("interactive mode? (y/n)")) {
      const RunResult stuck = t.finish();
      FAIL() << "no prompt at closing " << i << ": status " << stuck.status << ", screen " << stuck.out
             << ", error " << stuck.err;
    }
    t.hang_up();
    const RunResult r = t.finish();
    if (r.err != console_event("window-CLOSE") || r.status != 2) {
      ++lost;
      example = "status " + std::to_string(r.status) + ", " + r.err.substr(0, r.err.find('\n'));
    }
  }
  EXPECT_EQ(lost, 0) << "of " << closings << " closings, e.g. " << example;
}

// What a batch run has left in loamcalc.out when it was ended early: the
// header and only whole rows, each of them this one.
::testing::AssertionResult whole_rows_of(const std::string& out, const std::string& row) {
  if (out.compare(0, kHeaderLine.size(), kHeaderLine) != 0)
    return ::testing::AssertionFailure() << "no header";
  const std::size_t body = out.size() - kHeaderLine.size();
  if (body % row.size() != 0)
    return ::testing::AssertionFailure() << "a row cut short: " << out.size() << " bytes";
  for (std::size_t at = kHeaderLine.size(); at < out.size(); at += row.size())
    if (out.compare(at, row.size(), row) != 0)
      return ::testing::AssertionFailure() << "a wrong row at " << at;
  return ::testing::AssertionSuccess() << body / row.size() << " rows";
}

TEST(ConsoleEvents, AnEventWhileRejectionsAreEchoedToTheTerminal) {
  // The program is writing to the terminal when the event comes.
  const std::string reject = "  0.0 20.0 1.40  0.0  1.0 Sand cannot be 0";
  std::string data;
  for (int i = 0; i < 100000; ++i) data += "0 20 1.4 0 1\n";
  for (const Event& event : kEvents) {
    TempDir dir;
    dir.write("in.txt", data);
    TerminalRun t(dir.path());
    ASSERT_TRUE(t.wait_for("interactive mode? (y/n)"));
    t.type("n\n");
    ASSERT_TRUE(t.wait_for("up to 12 characters: "));
    t.type("in.txt\n");
    ASSERT_TRUE(t.wait_for(reject + "\r\r\n" + reject + "\r\r\n" + reject));
    event.send(t);
    const RunResult r = t.finish();
    EXPECT_EQ(r.err, console_event(event.word)) << event.word;
    EXPECT_EQ(r.status, event.status) << event.word;
    EXPECT_TRUE(whole_rows_of(dir.read("loamcalc.out"), reject + "\r\n")) << event.word;
  }
}

// Waits until the file holds at least this many bytes (false after a while).
bool grows_to(const std::string& path, off_t size) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (struct stat s{}; std::chrono::steady_clock::now() < end;
       std::this_thread::sleep_for(std::chrono::milliseconds(1))) {
    if (stat(path.c_str(), &s) == 0 && s.st_size >= size) return true;
  }
  return false;
}

const std::string kRow = " 40.0 20.0 1.40  0.00  1.00 0.246 0.109 0.137   31.\r\n";

// A batch file of this many copies of the sample 40 20 1.4 0 1.
std::string batch_of(int records) {
  std::string data;
  data.reserve(static_cast<std::size_t>(records) * 14);
  for (int i = 0; i < records; ++i) data += "40 20 1.4 0 1\n";
  return data;
}

// Waits for the first thousand rows of a batch run's output file.
bool rows_appear(const TempDir& dir) { return grows_to(dir.file("loamcalc.out"), 52 + 1000 * 53); }

TEST(ConsoleEvents, AnEventDuringALongBatchKeepsEveryWrittenRowWhole) {
  const std::string& row = kRow;
  const int records = 1000000;
  const std::string data = batch_of(records);
  for (const Event& event : kEvents) {
    TempDir dir;
    dir.write("in.txt", data);
    bool grew = false;
    const RunResult r = run({.cwd = dir.path(), .input = "n\nin.txt\n", .during = [&](pid_t pid) {
                               grew = rows_appear(dir);
                               kill(pid, event.signal_number);
                             }});
    ASSERT_TRUE(grew) << "no rows appeared";
    EXPECT_EQ(r.out, kBatchStart) << event.word;
    EXPECT_EQ(r.err, console_event(event.word));
    EXPECT_EQ(r.status, event.status) << event.word;
    const std::string out = dir.read("loamcalc.out");
    EXPECT_TRUE(whole_rows_of(out, row)) << event.word;
    EXPECT_LT(out.size(), kHeaderLine.size() + records * row.size()) << "the run ended before the event";
  }
}

TEST(ConsoleEvents, SignalsIgnoredWhenTheRunStartsStayIgnored) {
  // As under nohup, a parent's trap '' INT or in a background job of a
  // non-interactive shell: the events' signals come and the batch goes on.
  const int records = 200000;
  TempDir dir;
  dir.write("in.txt", batch_of(records));
  bool grew = false;
  const RunResult r = run({.cwd = dir.path(),
                           .input = "n\nin.txt\n",
                           .ignored_signals = {SIGHUP, SIGINT, SIGQUIT},
                           .during = [&](pid_t pid) {
                             grew = rows_appear(dir);
                             for (const Event& event : kEvents) kill(pid, event.signal_number);
                           }});
  ASSERT_TRUE(grew) << "no rows appeared";
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBatchStart + kFinalNotice);
  std::string whole = kHeaderLine;
  for (int i = 0; i < records; ++i) whole += kRow;
  EXPECT_TRUE(dir.read("loamcalc.out") == whole) << "the output file is not whole";
}

// The value of a field of /proc/PID/status, such as "Threads".
std::string process_status(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) != 0) continue;
    const std::size_t value = line.find_first_not_of(" \t", field.size() + 1);
    return value == std::string::npos ? "" : line.substr(value);
  }
  return "";
}

TEST(ConsoleEvents, ABatchRunsOnOneThread) {
  TempDir dir;
  dir.write("in.txt", batch_of(1000000));
  std::string threads;
  std::string state;
  const RunResult r = run({.cwd = dir.path(), .input = "n\nin.txt\n", .during = [&](pid_t pid) {
                             if (rows_appear(dir)) {
                               threads = process_status(pid, "Threads");
                               state = process_status(pid, "State");
                             }
                             kill(pid, SIGINT);
                           }});
  EXPECT_EQ(threads, "1");
  EXPECT_NE(state.substr(0, 1), "Z") << "the run had ended";
  EXPECT_EQ(r.status, 130);
  EXPECT_EQ(r.err, console_event("control-C"));
}

TEST(ConsoleEvents, AnEventWhileTheRunWaitsForANamedPipesWriter) {
  // The input file is a named pipe whose writer has given two records and
  // then waits: the run is blocked in its read ahead when the event comes.
  TempDir dir;
  const std::string fifo = dir.file("in.txt");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  bool grew = false;
  const RunResult r = run({.cwd = dir.path(), .input = "n\nin.txt\n", .during = [&](pid_t pid) {
                             int fd = -1;
                             const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                             while (fd < 0 && std::chrono::steady_clock::now() < end) {
                               fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                               if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
                             }
                             const std::string records = "40 20 1.4 0 1\n40 20 1.4 0 1\n";
                             if (fd >= 0 && write(fd, records.data(), records.size()) > 0)
                               grew = grows_to(dir.file("loamcalc.out"), 52 + 2 * 53);
                             std::this_thread::sleep_for(std::chrono::milliseconds(50));
                             kill(pid, SIGINT);
                             // The writer stays until the run has ended, so only the event can end it.
                             const auto gone = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                             while (process_status(pid, "State").substr(0, 1) != "Z" &&
                                    std::chrono::steady_clock::now() < gone)
                               std::this_thread::sleep_for(std::chrono::milliseconds(2));
                             if (fd >= 0) close(fd);
                           }});
  ASSERT_TRUE(grew) << "the two rows did not appear";
  EXPECT_EQ(r.out, kBatchStart);
  EXPECT_EQ(r.err, console_event("control-C"));
  EXPECT_EQ(r.status, 130);
  EXPECT_EQ(dir.read("loamcalc.out"), kHeaderLine + kRow + kRow);
}

}  // namespace
}  // namespace e2e
