// How a batch run ends when something fails: the diagnostic on standard
// error (with the platform's description line where one is due, and the
// call-stack table), the exit status, and what is left in loamcalc.out.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "expect.h"
#include "harness.h"

namespace e2e {
namespace {

const std::string kRow40 = " 40.0 20.0 1.40  0.00  1.00 0.246 0.109 0.137   31.\r\n";

RunResult batch(const TempDir& dir, const std::string& name_line, RunOptions options = {}) {
  options.cwd = dir.path();
  options.input = "n\n" + name_line + "\n";
  return run(options);
}

// ---- opening the input file ----

TEST(OpenInput, MissingFileOrDirectoryIsNotFoundAndNoOutputFileIsMade) {
  struct Case {
    std::string name_line;
    std::string shown;  // after the dir's path; empty: nothing at all
  };
  const Case cases[] = {
      {"none.txt", "/none.txt"},
      {"nodir/x.txt", "/nodir/x.txt"},
      {"in.txt/x", "/in.txt/x"},  // a file where a directory should be
      {"err.txt", "/err.txt"},    // a device's first letter with a dot part is an ordinary name
      {"  ./none", "/none"},
      {"\tin.txt", "/\tin.txt"},  // only blanks are trimmed
      {"", ""},
      {"     ", ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("in.txt", "40 20 1.4 0 1\n");
    const RunResult r = batch(dir, c.name_line);
    const std::string shown = c.shown.empty() ? "" : dir.path() + c.shown;
    EXPECT_EQ(r.out, kBatchStart) << c.name_line;
    EXPECT_TRUE(is_severe_diagnostic(r.err, severe(29, 10, shown))) << c.name_line;
    EXPECT_EQ(r.status, 29) << c.name_line;
    EXPECT_FALSE(dir.exists("loamcalc.out")) << c.name_line;
  }
}

TEST(OpenInput, AnEarlierOutputFileIsUntouchedWhenTheInputIsMissing) {
  TempDir dir;
  dir.write("loamcalc.out", "earlier run\r\n");
  const RunResult r = batch(dir, "none.txt");
  EXPECT_EQ(r.status, 29);
  EXPECT_EQ(dir.read("loamcalc.out"), "earlier run\r\n");
}

TEST(OpenInput, RefusedAndMalformedNames) {
  struct Case {
    std::string name_line;
    int condition;
    std::string shown;  // after the dir's path
  };
  const Case cases[] = {
      {"sub", 9, "/sub"},                                             // a directory
      {"loop", 43, "/loop"},                                          // a symbolic link to itself
      {std::string("a\0b.txt", 7), 43, std::string("/a\0b.txt", 8)},  // a NUL inside the name
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("sub"));
    std::filesystem::create_symlink("loop", dir.file("loop"));
    const RunResult r = batch(dir, c.name_line);
    EXPECT_EQ(r.out, kBatchStart) << c.name_line;
    EXPECT_TRUE(is_severe_diagnostic(r.err, severe(c.condition, 10, dir.path() + c.shown))) << c.name_line;
    EXPECT_EQ(r.status, c.condition) << c.name_line;
    EXPECT_FALSE(dir.exists("loamcalc.out")) << c.name_line;
  }
}

TEST(OpenInput, AFullPathOverTheLimitShowsTheNameAsTrimmed) {
  // Past 256 characters the full path gives way to the name itself, which
  // the platform then resolves against the current directory.
  TempDir dir;
  std::string deep = dir.path();
  while (deep.size() <= 256) deep += "/" + std::string(40, 'd');
  std::filesystem::create_directories(deep);
  const RunResult missing = run({.cwd = deep, .input = "n\n  none.txt\n"});
  EXPECT_TRUE(is_severe_diagnostic(missing.err, severe(29, 10, "none.txt")));
  EXPECT_EQ(missing.status, 29);
  std::ofstream(deep + "/in.txt") << "40 20 1.4 0 1\n";
  const RunResult found = run({.cwd = deep, .input = "n\nin.txt\n"});
  EXPECT_EQ(found.out, kBatchStart + kFinalNotice);
  EXPECT_EQ(found.status, 0);
  std::ifstream out(deep + "/loamcalc.out", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(out), {}), kHeaderLine + kRow40);
}

// A directory whose full path, under base, has exactly `length` characters.
std::string directory_of_length(const std::string& base, std::size_t length) {
  constexpr std::size_t kPart = 50;
  std::string path = base;
  while (length - path.size() > kPart + 2) path += "/" + std::string(kPart, 'd');
  path += "/" + std::string(length - path.size() - 1, 'e');
  return path;
}

TEST(OpenInput, TheFullPathIsTheNameUpTo256CharactersAndTheTrimmedNameBeyond) {
  const std::string name = "none.txt";
  for (const std::size_t length : {256u, 257u}) {
    TempDir dir;
    const std::string deep = directory_of_length(dir.path(), length - name.size() - 1);
    ASSERT_EQ((deep + "/" + name).size(), length);
    std::filesystem::create_directories(deep);
    const RunResult missing = run({.cwd = deep, .input = "n\n" + name + "\n"});
    EXPECT_TRUE(is_severe_diagnostic(missing.err, severe(29, 10, length <= 256 ? deep + "/" + name : name)))
        << length;
    EXPECT_EQ(missing.status, 29) << length;
    std::ofstream(deep + "/" + name) << "40 20 1.4 0 1\n";
    const RunResult found = run({.cwd = deep, .input = "n\n" + name + "\n"});
    EXPECT_EQ(found.out, kBatchStart + kFinalNotice) << length;
    EXPECT_EQ(found.status, 0) << length;
  }
}

TEST(OpenInput, PrinterThatDoesNotExistIsNoSuchDevice) {
  if (std::filesystem::exists("/dev/lp0")) GTEST_SKIP() << "this machine has a printer device";
  TempDir dir;
  const RunResult r = batch(dir, "lpt1");
  EXPECT_TRUE(is_severe_diagnostic(r.err, severe(42, 10, "lpt1")));
  EXPECT_EQ(r.status, 42);
  EXPECT_FALSE(dir.exists("loamcalc.out"));
}

TEST(OpenInput, ADeviceFailsTheEndOfFileTest) {
  for (const char* name : {"NUL", "con", "nul.txt", "Con.dat", "CONIN$", "ERR"}) {
    TempDir dir;
    const RunResult r = batch(dir, name);
    EXPECT_EQ(r.out, kBatchStart) << name;
    EXPECT_TRUE(is_severe_diagnostic(r.err, "loamcalc: severe (587): EOF illegal on terminal device\r\n"))
        << name;
    EXPECT_EQ(r.status, 75) << name;
    EXPECT_EQ(dir.read("loamcalc.out"), kHeaderLine) << name;
  }
}

TEST(OpenInput, ReadOnlyInputFileIsReadNormally) {
  const auto user = unprivileged_user();
  if (!user) GTEST_SKIP() << "needs root to run as another user";
  TempDir dir;
  dir.write("in.txt", "40 20 1.4 0 1\n");
  chmod(dir.file("in.txt").c_str(), 0444);
  const RunResult r = batch(dir, "in.txt", {.uid = user});
  EXPECT_EQ(r.out, kBatchStart + kFinalNotice);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("loamcalc.out"), kHeaderLine + kRow40);
}

TEST(OpenInput, UnreadableInputFileIsRefused) {
  const auto user = unprivileged_user();
  if (!user) GTEST_SKIP() << "needs root to run as another user";
  TempDir dir;
  dir.write("in.txt", "40 20 1.4 0 1\n");
  chmod(dir.file("in.txt").c_str(), 0);
  const RunResult r = batch(dir, "in.txt", {.uid = user});
  EXPECT_TRUE(is_severe_diagnostic(r.err, severe(9, 10, dir.file("in.txt"))));
  EXPECT_EQ(r.status, 9);
  EXPECT_FALSE(dir.exists("loamcalc.out"));
}

// ---- opening the output file ----

TEST(OpenOutput, ReadOnlyOutputFileRefusesTheHeaderAndKeepsItsContent) {
  const auto user = unprivileged_user();
  if (!user) GTEST_SKIP() << "needs root to run as another user";
  // Also when it is the input file too: held for reading on both units, it
  // is shared.
  for (const char* input : {"in.txt", "loamcalc.out"}) {
    TempDir dir;
    dir.write("in.txt", "40 20 1.4 0 1\n");
    dir.write("loamcalc.out", "earlier run\r\n");
    chmod(dir.file("loamcalc.out").c_str(), 0444);
    const RunResult r = batch(dir, input, {.uid = user});
    EXPECT_EQ(r.out, kBatchStart) << input;
    EXPECT_TRUE(is_severe_diagnostic(r.err, severe(47, 20, dir.file("loamcalc.out")))) << input;
    EXPECT_EQ(r.status, 47) << input;
    EXPECT_EQ(dir.read("loamcalc.out"), "earlier run\r\n") << input;
  }
}

TEST(OpenOutput, TheOutputFileHeldAsInputIsBusy) {
  // Named directly, through a symbolic link and through a second hard link.
  for (const char* name : {"loamcalc.out", "soft", "hard"}) {
    TempDir dir;
    dir.write("loamcalc.out", "40 20 1.4 0 1\n");
    std::filesystem::create_symlink("loamcalc.out", dir.file("soft"));
    std::filesystem::create_hard_link(dir.file("loamcalc.out"), dir.file("hard"));
    const RunResult r = batch(dir, name);
    EXPECT_EQ(r.out, kBatchStart) << name;
    EXPECT_TRUE(is_severe_diagnostic(
        r.err, "loamcalc: Device or resource busy\r\n" + severe(30, 20, dir.file("loamcalc.out"))))
        << name;
    EXPECT_EQ(r.status, 30) << name;
    EXPECT_EQ(dir.read("loamcalc.out"), "40 20 1.4 0 1\n") << name;
  }
}

// ---- reading the records ----

TEST(Records, AWordOrABadNumberEndsTheRunAfterTheEarlierRows) {
  struct Case {
    const char* record;
    int condition;
  };
  for (const Case c :
       {Case{"abc 20 1.4 0 1", 59}, Case{"sand clay bd cf oc", 59}, Case{"1.2.3 20 1.4 0 1", 59},
        Case{"40 20 1.4 0 1e39", 64}, Case{"40 20 1.4 0 '1'", 64}}) {
    TempDir dir;
    dir.write("in.txt", std::string("40 20 1.4 0 1\n") + c.record + "\n40 20 1.4 0 1\n");
    const RunResult r = batch(dir, "in.txt");
    EXPECT_EQ(r.out, kBatchStart) << c.record;
    EXPECT_TRUE(is_severe_diagnostic(r.err, severe(c.condition, 10, dir.file("in.txt")))) << c.record;
    EXPECT_EQ(r.status, c.condition) << c.record;
    EXPECT_EQ(dir.read("loamcalc.out"), kHeaderLine + kRow40) << c.record;
  }
}

TEST(Records, TheDataEndingInsideARecordEndsTheRunAfterAllRows) {
  // The end-of-file test looks at bytes: whatever follows the last sample
  // starts another record, which then meets the end of the data.
  for (const char* tail :
       {"40 20 1.4 0\n", "40 20 1.4 0 ,", "\n", "   \n", "\r\n", "\x1a\n", "\x1a", "\x1a\n40 20 1.4 0 1\n"}) {
    TempDir dir;
    dir.write("in.txt", std::string("40 20 1.4 0 1\n40 20 1.4 0 1\n") + tail);
    const RunResult r = batch(dir, "in.txt");
    EXPECT_EQ(r.out, kBatchStart) << tail;
    EXPECT_TRUE(is_severe_diagnostic(r.err, severe(24, 10, dir.file("in.txt")))) << tail;
    EXPECT_EQ(r.status, 24) << tail;
    EXPECT_EQ(dir.read("loamcalc.out"), kHeaderLine + kRow40 + kRow40) << tail;
  }
}

TEST(Records, ConsoleInputEndingBeforeTheNameIsTheEndOfConsoleData) {
  struct Case {
    const char* input;
    std::string console;
  };
  // Text after the last line end of standard input is dropped.
  const Case cases[] = {{"n\n", kBatchStart}, {"n\nin.txt", kBatchStart}, {"n", kBanner + kModeQuestion}};
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("in.txt", "40 20 1.4 0 1\n");
    const RunResult r = run({.cwd = dir.path(), .input = c.input});
    EXPECT_EQ(r.out, c.console) << c.input;
    EXPECT_TRUE(is_severe_diagnostic(r.err, severe(24, 5, "CONIN$"))) << c.input;
    EXPECT_EQ(r.status, 24) << c.input;
    EXPECT_FALSE(dir.exists("loamcalc.out")) << c.input;
  }
}

TEST(Records, ExponentialOverflowEndsTheRunWithoutARowForItsSample) {
  TempDir dir;
  dir.write("in.txt", "40 20 1.4 0 1\n6760 -6700 1.3 0 1\n40 20 1.4 0 1\n");
  const RunResult r = batch(dir, "in.txt");
  EXPECT_EQ(r.out, kBatchStart);
  EXPECT_TRUE(is_severe_diagnostic(r.err, kExpOverflow));
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(dir.read("loamcalc.out"), kHeaderLine + kRow40);
}

TEST(Records, NaNAndUnderflowInBatchAreSilent) {
  TempDir dir;
  dir.write("in.txt", "-10 20 1.3 0 0\n-7000 7020 1.3 0 0\n");
  const RunResult r = batch(dir, "in.txt");
  EXPECT_EQ(r.out, kBatchStart + kFinalNotice);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("loamcalc.out"), kHeaderLine +
                                          " **** 20.0 1.30  0.00  0.00 0.459 0.010 0.449    0.\r\n"
                                          " **** **** 1.30  0.00  0.00 0.459 0.010 0.449    0.\r\n");
}

// ---- writing ----

TEST(Writing, StandardOutputOnAFullDevice) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  const RunResult r = batch(dir, "in.txt", {.stdout_path = "/dev/full"});
  EXPECT_TRUE(
      is_severe_diagnostic(r.err, "loamcalc: No space left on device\r\n" + severe(38, 6, "CONOUT$")));
  EXPECT_EQ(r.status, 38);
}

TEST(Writing, StandardOutputAClosedPipe) {
  TempDir dir;
  const RunResult r = batch(dir, "in.txt", {.stdout_closed_pipe = true});
  EXPECT_TRUE(is_severe_diagnostic(r.err, "loamcalc: Broken pipe\r\n" + severe(38, 6, "CONOUT$")));
  EXPECT_EQ(r.status, 38);
}

TEST(Writing, OutputFileOverTheFileSizeLimitKeepsOnlyWholeLines) {
  // The header is 52 bytes, every row 53.
  struct Case {
    long limit;
    int rows_kept;
    bool header_kept;
  };
  for (const Case c : {Case{52 + 3 * 53 + 20, 3, true}, Case{52 + 3 * 53, 3, true}, Case{52 + 1, 0, true},
                       Case{30, 0, false}, Case{0, 0, false}}) {
    TempDir dir;
    // The rejected sample after the row that fails is never shown.
    std::string data;
    for (int i = 0; i < 4; ++i) data += "40 20 1.4 0 1\n";
    dir.write("in.txt", data + "0 20 1.4 0 1\n");
    const RunResult r = batch(dir, "in.txt", {.file_size_limit = c.limit});
    std::string kept = c.header_kept ? kHeaderLine : "";
    for (int i = 0; i < c.rows_kept; ++i) kept += kRow40;
    EXPECT_EQ(r.out, kBatchStart) << c.limit;
    EXPECT_TRUE(is_severe_diagnostic(
        r.err, "loamcalc: File too large\r\n" + severe(38, 20, dir.file("loamcalc.out"))))
        << c.limit;
    EXPECT_EQ(r.status, 38) << c.limit;
    EXPECT_EQ(dir.read("loamcalc.out"), kept) << c.limit;
  }
}

TEST(Writing, ConsoleFailingOnARejectionComesBeforeItsRowInTheFile) {
  // Standard output to a file under the same size limit as loamcalc.out: the
  // dialogue fits, the first rejection echoed to the console does not.
  TempDir dir;
  dir.write("in.txt", "40 20 1.4 0 1\n0 20 1.4 0 1\n40 20 1.4 0 1\n");
  const RunResult r = batch(
      dir, "in.txt",
      {.stdout_path = dir.file("console"), .file_size_limit = static_cast<long>(kBatchStart.size()) + 10});
  EXPECT_TRUE(is_severe_diagnostic(r.err, "loamcalc: File too large\r\n" + severe(38, 6, "CONOUT$")));
  EXPECT_EQ(r.status, 38);
  EXPECT_EQ(dir.read("console").substr(0, kBatchStart.size()), kBatchStart);
  EXPECT_EQ(dir.read("loamcalc.out"), kHeaderLine + kRow40);
}

TEST(Writing, ClosedStandardInputEndsWithADiagnostic) {
  // The console input is then sought on the terminal device, which a run
  // without a controlling terminal does not have.
  TempDir dir;
  const RunResult r = run({.cwd = dir.path(), .stdin_closed = true});
  EXPECT_EQ(r.out, kBanner + kModeQuestion);
  EXPECT_TRUE(is_severe_diagnostic(r.err, severe(42, 5, "CONIN$")));
  EXPECT_EQ(r.status, 42);
  EXPECT_FALSE(dir.exists("loamcalc.out"));
}

// Under tight limits the small batch runs, or ends with a diagnostic of ours;
// it is never aborted by the runtime.
TEST(Limits, TightLimitsRunTheBatchOrEndWithOurDiagnostic) {
  struct Case {
    const char* name;
    RunOptions limits;
  };
  std::vector<Case> cases;
#if !defined(__SANITIZE_ADDRESS__)  // the address sanitizer cannot start in 10 000 KiB
  cases.push_back({"an address space of 10 000 KiB", {.address_space_kib = 10000}});
#endif
  if (const std::optional<uid_t> user = unprivileged_user())
    cases.push_back({"one process for the user", {.uid = *user, .process_limit = 1}});
  if (cases.empty()) GTEST_SKIP() << "no limit can be set in this build";
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("in.txt", "40 20 1.4 0 1\n0 20 1.4 0 1\n40 20 1.4 0 1\n");
    const RunResult r = batch(dir, "in.txt", c.limits);
    if (r.status != 0) {
      EXPECT_TRUE(r.err.rfind("loamcalc: severe (", 0) == 0 || r.err.rfind("loamcalc: ", 0) == 0)
          << c.name << ": status " << r.status << ", standard error " << r.err;
      EXPECT_NE(r.status, 128 + SIGABRT) << c.name;
      continue;
    }
    const std::string reject = "  0.0 20.0 1.40  0.0  1.0 Sand cannot be 0\r\n";
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.out, kBatchStart + reject + kFinalNotice) << c.name;
    EXPECT_EQ(dir.read("loamcalc.out"), kHeaderLine + kRow40 + reject + kRow40) << c.name;
  }
}

// The dynamic loader's own failure, before the program starts: it writes
// nothing on standard output and ends with 127, a status no diagnostic of ours
// has; its text is none of ours.
bool loader_failed(const RunResult& r) {
  return r.status == 127 && r.out.empty() && r.err.find("loamcalc: severe (") == std::string::npos;
}

// Standard error holds one diagnostic of ours, after a description line or
// not, then the call-stack table (none when not even the walk of the stack
// could be had), and the status is its number's low 8 bits.
::testing::AssertionResult is_our_diagnostic(const RunResult& r) {
  static const std::regex line("(loamcalc: [^\r\n]+\r\n)?loamcalc: severe \\(([0-9]+)\\): [^\r\n]+\r\n");
  std::smatch m;
  if (!std::regex_search(r.err, m, line, std::regex_constants::match_continuous))
    return ::testing::AssertionFailure() << "status " << r.status << ", standard error " << r.err;
  if (std::stoi(m[2]) % 256 != r.status)
    return ::testing::AssertionFailure() << "status " << r.status << " after " << m[0];
  const std::string_view table = std::string_view(r.err).substr(static_cast<std::size_t>(m.length(0)));
  return table.empty() ? ::testing::AssertionSuccess() : is_stack_table(table);
}

TEST(Limits, EveryAddressSpaceLimitRunsTheBatchOrEndsWithOurDiagnostic) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer cannot start in so little address space";
#endif
  // From where the program cannot even be loaded to where it always runs, a
  // page or two at a time.
  constexpr long kFrom = 4000, kTo = 16000, kStep = 8;
  const std::string reject = "  0.0 20.0 1.40  0.0  1.0 Sand cannot be 0\r\n";
  const std::string console = kBatchStart + reject + kFinalNotice;
  const std::string table = kHeaderLine + kRow40 + reject + kRow40;
  TempDir dir;
  dir.write("in.txt", "40 20 1.4 0 1\n0 20 1.4 0 1\n40 20 1.4 0 1\n");
  int complete = 0, ours = 0, not_loaded = 0;
  for (long limit = kFrom; limit <= kTo; limit += kStep) {
    std::filesystem::remove(dir.file("loamcalc.out"));
    const RunResult r = batch(dir, "in.txt", {.address_space_kib = limit});
    const std::string table_written = dir.read("loamcalc.out");
    if (loader_failed(r)) {
      ++not_loaded;
      continue;
    }
    // What was written before an end is the start of what a whole run writes.
    ASSERT_EQ(r.out, console.substr(0, r.out.size())) << limit << " KiB";
    ASSERT_EQ(table_written, table.substr(0, table_written.size())) << limit << " KiB";
    if (r.status == 0) {
      ++complete;
      ASSERT_EQ(r.err, "") << limit << " KiB";
      ASSERT_EQ(r.out, console) << limit << " KiB";
      ASSERT_EQ(table_written, table) << limit << " KiB";
      continue;
    }
    ++ours;
    ASSERT_TRUE(is_our_diagnostic(r)) << limit << " KiB";
  }
  // The sweep reaches from below the least the program needs to above it.
  EXPECT_GT(not_loaded, 0);
  EXPECT_GT(complete, 0);
  RecordProperty("complete", complete);
  RecordProperty("our_diagnostic", ours);
  RecordProperty("not_loaded", not_loaded);
}

}  // namespace
}  // namespace e2e
