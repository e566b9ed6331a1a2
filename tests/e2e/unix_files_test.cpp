// The batch among the files a Unix user meets: an input file that is a named
// pipe (or /dev/stdin on a pipe), loamcalc.out made a named pipe, a second run
// on the same loamcalc.out, a loamcalc.out planted as a link in a shared
// sticky directory, and standard output on a file with older content. Every
// pipe partner here gives up at a deadline, so no case can hang.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "expect.h"
#include "harness.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr auto kPatience = std::chrono::seconds(20);
const std::string kBatchAnswers = "n\nin.txt\n";

const std::string kRow40 = " 40.0 20.0 1.40  0.00  1.00 0.246 0.109 0.137   31.\r\n";
const std::string kRow10 = " 10.0 50.0 1.30 10.00  2.00 0.308 0.173 0.135   16.\r\n";
const std::string kRow90 = " 90.0  5.0 1.60  0.00  0.50 0.203 0.100 0.103   34.\r\n";

// Records of three samples in turn, and the rows loamcalc.out then holds.
struct Records {
  std::string data;
  std::string out_file;
};

Records cycled_records(int count) {
  static const char* const kSamples[] = {"40 20 1.4 0 1\n", "10 50 1.3 10 2\n", "90 5 1.6 0 0.5\n"};
  static const std::string* const kRows[] = {&kRow40, &kRow10, &kRow90};
  Records r{"", kHeaderLine};
  for (int i = 0; i < count; ++i) {
    r.data += kSamples[i % 3];
    r.out_file += *kRows[i % 3];
  }
  return r;
}

void make_fifo(const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0666), 0) << std::strerror(errno); }

// The writing end of a named pipe, once its reader has opened it; -1 when no
// reader came in time.
int open_writer(const std::string& path) {
  const auto deadline = Clock::now() + kPatience;
  for (;;) {
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      fcntl(fd, F_SETFL, 0);
      return fd;
    }
    if (errno != ENXIO || Clock::now() > deadline) return -1;
    std::this_thread::sleep_for(milliseconds(2));
  }
}

// A writer that hands the pieces over one by one, with a pause between them.
void write_pieces(const std::string& path, const std::vector<std::string>& pieces) {
  const int fd = open_writer(path);
  if (fd < 0) return;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) std::this_thread::sleep_for(milliseconds(100));
    if (write(fd, pieces[i].data(), pieces[i].size()) != static_cast<ssize_t>(pieces[i].size())) break;
  }
  close(fd);
}

// A reader of a named pipe that opens it after a pause and reads until its
// writer is done, or only until it has at least `leave_after` bytes.
std::string read_pipe(const std::string& path, milliseconds pause,
                      std::size_t leave_after = std::string::npos) {
  std::this_thread::sleep_for(pause);
  std::string got;
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return got;
  const auto deadline = Clock::now() + kPatience;
  while (got.size() < leave_after && Clock::now() < deadline) {
    // Hang-up shows only once a writer has come and gone.
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char buffer[65536];
    const ssize_t k = read(fd, buffer, sizeof buffer);
    if (k > 0) got.append(buffer, static_cast<std::size_t>(k));
    if (k == 0 && (p.revents & POLLHUP) != 0) break;
  }
  close(fd);
  return got;
}

// 0 while the file does not exist.
std::uintmax_t file_size(const TempDir& dir, const char* name) {
  std::error_code missing;
  const std::uintmax_t size = std::filesystem::file_size(dir.file(name), missing);
  return missing ? 0 : size;
}

struct Outcome {
  RunResult run;
  std::string out_file;
};

// ---- an input file that is a named pipe ----

TEST(PipeInput, ANamedPipeGivesWhatTheSameBytesInAFileGive) {
  // The writer pauses between pieces; a piece that ends inside a line (even
  // inside a number) does not end that line.
  const std::vector<std::vector<std::string>> cases = {
      {"40 20 1.4 0 1\n10 5", "0 1.3 10 2\n9", "0 5 1.6 0 0.5\n"},
      {"40 20 1.4", " 0 1"},            // the last line without a line end
      {"40 20 1.4 0 1\n", "\n"},        // a blank line after the last sample: 24
      {"40 20 1.4 0 1\n20 0 1.3 5 1"},  // a rejection echoed to the console
      {},                               // the writer opens and closes: the header only
      {std::string(20000, ' '), "40 20 1.4 0 1\n", std::string(10000, ' ') + "40", " 20 1.4 0 1\n"},
  };
  for (const std::vector<std::string>& pieces : cases) {
    std::string bytes;
    for (const std::string& piece : pieces) bytes += piece;
    TempDir dir;
    dir.write("in.txt", bytes);
    const Outcome from_file{run({.cwd = dir.path(), .input = kBatchAnswers}), dir.read("loamcalc.out")};
    std::filesystem::remove(dir.file("in.txt"));
    std::filesystem::remove(dir.file("loamcalc.out"));
    make_fifo(dir.file("in.txt"));
    const std::string fifo = dir.file("in.txt");
    const RunResult r = run(
        {.cwd = dir.path(), .input = kBatchAnswers, .during = [&](pid_t) { write_pieces(fifo, pieces); }});
    EXPECT_EQ(r.out, from_file.run.out) << bytes;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), from_file.run.err.substr(0, from_file.run.err.find('\n')))
        << bytes;
    EXPECT_EQ(r.status, from_file.run.status) << bytes;
    EXPECT_EQ(dir.read("loamcalc.out"), from_file.out_file) << bytes;
  }
}

TEST(PipeInput, StandardInputOnAPipeNamedAsTheInputFile) {
  struct Case {
    std::string data;
    std::string rows;
  };
  const Case cases[] = {
      {"40 20 1.4 0 1\n", kRow40},
      {"40 20 1.4 0 1\n10 50 1.3 10 2", kRow40 + kRow10},
      {"", ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const RunResult r = run({.cwd = dir.path(), .input = "n\n/dev/stdin\n" + c.data});
    EXPECT_EQ(r.out, kBatchStart + kFinalNotice) << c.data;
    EXPECT_EQ(r.err, "") << c.data;
    EXPECT_EQ(r.status, 0) << c.data;
    EXPECT_EQ(dir.read("loamcalc.out"), kHeaderLine + c.rows) << c.data;
  }
}

// ---- loamcalc.out that is a named pipe ----

TEST(PipeOutput, AReaderThatComesLateReceivesEveryRow) {
  // The run waits for its reader: rows that fit in the pipe are not left in
  // it unread, and rows far more than it holds all pass through.
  for (const int count : {3, 6000}) {
    const Records records = cycled_records(count);
    TempDir dir;
    dir.write("in.txt", records.data);
    make_fifo(dir.file("loamcalc.out"));
    std::string received;
    const RunResult r = run({.cwd = dir.path(), .input = kBatchAnswers, .during = [&](pid_t) {
                               received = read_pipe(dir.file("loamcalc.out"), milliseconds(300));
                             }});
    EXPECT_EQ(r.out, kBatchStart + kFinalNotice) << count;
    EXPECT_EQ(r.err, "") << count;
    EXPECT_EQ(r.status, 0) << count;
    EXPECT_TRUE(received == records.out_file)
        << count << " records, " << received.size() << " bytes received";
    EXPECT_TRUE(std::filesystem::is_fifo(dir.file("loamcalc.out"))) << count;
  }
}

TEST(PipeOutput, AReaderThatLeavesIsAWriteError) {
  const Records records = cycled_records(20000);
  TempDir dir;
  dir.write("in.txt", records.data);
  make_fifo(dir.file("loamcalc.out"));
  std::string received;
  const RunResult r = run({.cwd = dir.path(), .input = kBatchAnswers, .during = [&](pid_t) {
                             received = read_pipe(dir.file("loamcalc.out"), milliseconds(0), 1);
                           }});
  EXPECT_EQ(r.out, kBatchStart);
  EXPECT_TRUE(
      is_severe_diagnostic(r.err, "loamcalc: Broken pipe\r\n" + severe(38, 20, dir.file("loamcalc.out"))));
  EXPECT_EQ(r.status, 38);
  EXPECT_EQ(received, records.out_file.substr(0, received.size()));
  EXPECT_LT(received.size(), records.out_file.size());
}

// ---- a second run on the same loamcalc.out ----

TEST(SecondRun, IsRefusedWhileTheFirstWritesAndTheFirstFileIsWhole) {
  const Records records = cycled_records(300000);
  TempDir dir;
  dir.write("in.txt", records.data);
  dir.write("one.txt", "40 20 1.4 0 1\n");
  RunResult second;
  std::uintmax_t size_when_stopped = 0;
  const RunResult first =
      run({.cwd = dir.path(), .input = kBatchAnswers, .during = [&](pid_t pid) {
             // Once the header is in the file, the first run holds it; it is
             // stopped there so that the second surely meets it at work.
             const auto deadline = Clock::now() + kPatience;
             while (file_size(dir, "loamcalc.out") < kHeaderLine.size() && Clock::now() < deadline)
               std::this_thread::sleep_for(milliseconds(1));
             kill(pid, SIGSTOP);
             size_when_stopped = file_size(dir, "loamcalc.out");
             second = run({.cwd = dir.path(), .input = "n\none.txt\n"});
             kill(pid, SIGCONT);
           }});
  EXPECT_GE(size_when_stopped, kHeaderLine.size());
  EXPECT_LT(size_when_stopped, records.out_file.size()) << "the first run ended before it could be stopped";
  EXPECT_EQ(second.out, kBatchStart);
  EXPECT_TRUE(is_severe_diagnostic(
      second.err, "loamcalc: Device or resource busy\r\n" + severe(30, 20, dir.file("loamcalc.out"))));
  EXPECT_EQ(second.status, 30);
  EXPECT_EQ(first.out, kBatchStart + kFinalNotice);
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(first.status, 0);
  EXPECT_TRUE(dir.read("loamcalc.out") == records.out_file) << "the first run's file is not whole";
}

// ---- loamcalc.out as a symbolic link ----

TEST(PlantedLink, InAStickyDirectoryOnlyTheUsersOrTheOwnersLinkIsFollowed) {
  const auto nobody = unprivileged_user();
  if (!nobody) GTEST_SKIP() << "needs root to give a link another owner";
  struct Case {
    const char* what;
    bool sticky;                // the run's directory is 1777, else 0777 without the sticky bit
    uid_t link_owner;           // root owns the directory
    std::optional<uid_t> user;  // the run's user (root when none)
    bool target_exists;
    bool followed;
  };
  const Case cases[] = {
      {"another user's link", true, *nobody, std::nullopt, true, false},
      {"another user's dangling link", true, *nobody, std::nullopt, false, false},
      {"the user's own link", true, 0, std::nullopt, true, true},
      {"the user's own link, not root", true, *nobody, nobody, true, true},
      {"the directory owner's link", true, 0, nobody, true, true},
      {"another user's link in an ordinary directory", false, *nobody, std::nullopt, true, true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string shared = dir.file("shared");
    std::filesystem::create_directory(shared);
    chmod(shared.c_str(), c.sticky ? 01777 : 0777);
    const std::string target = dir.file("target");
    if (c.target_exists) {
      dir.write("target", "precious\n");
      chmod(target.c_str(), 0666);
    }
    dir.write("shared/in.txt", "40 20 1.4 0 1\n");
    const std::string link = shared + "/loamcalc.out";
    std::filesystem::create_symlink(target, link);
    ASSERT_EQ(lchown(link.c_str(), c.link_owner, c.link_owner), 0);
    const RunResult r = run({.cwd = shared, .input = kBatchAnswers, .uid = c.user});
    EXPECT_TRUE(std::filesystem::is_symlink(link)) << c.what;
    if (c.followed) {
      EXPECT_EQ(r.status, 0) << c.what;
      EXPECT_EQ(dir.read("target"), kHeaderLine + kRow40) << c.what;
      continue;
    }
    EXPECT_EQ(r.out, kBatchStart) << c.what;
    EXPECT_TRUE(is_severe_diagnostic(r.err, severe(9, 20, link))) << c.what;
    EXPECT_EQ(r.status, 9) << c.what;
    EXPECT_EQ(dir.exists("target"), c.target_exists) << c.what;
    if (c.target_exists) {
      EXPECT_EQ(dir.read("target"), "precious\n") << c.what;
    }
  }
}

// ---- standard output on a file ----

TEST(ConsoleFile, OlderContentAfterTheOutputIsCutAndAppendingKeepsWhatWasBefore) {
  struct Case {
    Redirect redirect;
    std::string before;
    std::string after;  // the whole file after the run, less the run's console
  };
  const Case cases[] = {
      {Redirect::read_write, std::string(5000, 'o') + "\n", ""},
      {Redirect::read_write, "", ""},
      {Redirect::append, "earlier\n", "earlier\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("in.txt", "40 20 1.4 0 1\n");
    dir.write("console.txt", c.before);
    const RunResult r = run({.cwd = dir.path(),
                             .input = kBatchAnswers,
                             .stdout_path = dir.file("console.txt"),
                             .stdout_redirect = c.redirect});
    EXPECT_EQ(r.status, 0) << c.before.size();
    EXPECT_EQ(dir.read("console.txt"), c.after + kBatchStart + kFinalNotice) << c.before.size();
  }
}

TEST(ConsoleFile, ALinePartlyWrittenIsCutOffWhereItBegan) {
  // Appended to older content and stopped by the file-size limit inside the
  // first rejection's line: the older content and the whole lines stay.
  TempDir dir;
  dir.write("in.txt", "0 20 1.4 0 1\n");
  const std::string before = "earlier\n";
  dir.write("console.txt", before);
  const RunResult r = run({.cwd = dir.path(),
                           .input = kBatchAnswers,
                           .stdout_path = dir.file("console.txt"),
                           .stdout_redirect = Redirect::append,
                           .file_size_limit = static_cast<long>(before.size() + kBatchStart.size()) + 10});
  EXPECT_TRUE(is_severe_diagnostic(r.err, "loamcalc: File too large\r\n" + severe(38, 6, "CONOUT$")));
  EXPECT_EQ(r.status, 38);
  EXPECT_EQ(dir.read("console.txt"), before + kBatchStart);
}

}  // namespace
}  // namespace e2e
