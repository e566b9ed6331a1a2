// The batch among the files a Unix user meets: an input file that is a named
// pipe (or /dev/stdin on a pipe), loamcalc.out made a named pipe, a second run
// on the same loamcalc.out, a loamcalc.out planted as a link (or a chain of
// links) through a shared sticky directory, another user's pipe or file there,
// a hard link planted there, loamcalc.out that is standard input (a file, a
// pipe, a named pipe), standard output or standard error, standard output on a
// file with older content or appended to while another process appends, and a
// file of /proc whose size reads 0. Every pipe partner here gives up at a
// deadline, so no case can hang.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "expect.h"
#include "harness.h"
#include "record_forms.h"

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
// writer is done, or only until it has at least `leave_after` bytes, or until
// its patience ends.
std::string read_pipe(const std::string& path, milliseconds pause,
                      std::size_t leave_after = std::string::npos,
                      std::chrono::steady_clock::duration patience = kPatience) {
  std::this_thread::sleep_for(pause);
  std::string got;
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return got;
  const auto deadline = Clock::now() + patience;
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
  std::vector<std::vector<std::string>> cases = {
      {"40 20 1.4 0 1\n10 5", "0 1.3 10 2\n9", "0 5 1.6 0 0.5\n"},
      {"40 20 1.4", " 0 1"},            // the last line without a line end
      {"40 20 1.4 0 1\n", "\n"},        // a blank line after the last sample: 24
      {"40 20 1.4 0 1\n20 0 1.3 5 1"},  // a rejection echoed to the console
      {},                               // the writer opens and closes: the header only
      {std::string(20000, ' '), "40 20 1.4 0 1\n", std::string(10000, ' ') + "40", " 20 1.4 0 1\n"},
  };
  // Records of every kind, read ahead as they come, in pieces cut anywhere.
  const std::string many = records_of_every_kind(3000).plain;
  std::vector<std::string>& pieces_of_many = cases.emplace_back();
  for (std::size_t at = 0; at < many.size(); at += 9001) pieces_of_many.push_back(many.substr(at, 9001));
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

// ---- what loamcalc does not own: other users' links and files, other writers ----

// A symbolic link with the given text, given to its owner.
void plant_link(const std::string& text, const std::string& at, uid_t owner) {
  std::filesystem::create_symlink(text, at);
  ASSERT_EQ(lchown(at.c_str(), owner, owner), 0) << std::strerror(errno);
}

TEST(PlantedLink, EveryLinkOnTheWayIsJudgedInItsOwnDirectory) {
  const auto nobody = unprivileged_user();
  if (!nobody) GTEST_SKIP() << "needs root to give links another owner";
  // The run's directory is work/, where loamcalc.out is the user's own link;
  // the links it leads to lie in shared/ (root's, world-writable and sticky)
  // or open/ (world-writable, not sticky). "@" in a link's text stands for
  // the case's directory.
  struct Link {
    const char* at;
    const char* text;
    bool strangers;  // owned by someone other than the run's user and root
  };
  struct Case {
    const char* what;
    const char* first;  // the text of work/loamcalc.out
    std::vector<Link> links;
    const char* written;  // the file that receives the table; nullptr: refused
    bool as_nobody = false;
  };
  const Case cases[] = {
      {"a stranger's link, second in the chain",
       "../shared/results.txt",
       {{"shared/results.txt", "../target", true}},
       nullptr},
      {"the user's own link there",
       "../shared/results.txt",
       {{"shared/results.txt", "../target", false}},
       "target"},
      {"the directory owner's link, for another user",
       "../shared/results.txt",
       {{"shared/results.txt", "../target", false}},
       "target",
       true},
      {"a stranger's link to a directory on the way",
       "../shared/sub/results.txt",
       {{"shared/sub", "../elsewhere", true}},
       nullptr},
      {"the user's own link to a directory on the way, then ..",
       "../shared/sub/../target",
       {{"shared/sub", "../elsewhere", false}},
       "target"},
      {"absolute texts", "@/shared/results.txt", {{"shared/results.txt", "@/target", true}}, nullptr},
      {"a stranger's dangling link",
       "../shared/results.txt",
       {{"shared/results.txt", "../missing", true}},
       nullptr},
      {"a stranger's link in a directory without the sticky bit",
       "../open/results.txt",
       {{"open/results.txt", "../target", true}},
       "target"},
  };
  const auto with_dir = [](const char* text, const TempDir& dir) {
    std::string t = text;
    if (t.starts_with('@')) t = dir.path() + t.substr(1);
    return t;
  };
  for (const Case& c : cases) {
    TempDir dir;
    for (const char* sub : {"work", "shared", "open", "elsewhere"})
      std::filesystem::create_directory(dir.file(sub));
    chmod(dir.file("work").c_str(), 0777);
    chmod(dir.file("shared").c_str(), 01777);
    chmod(dir.file("open").c_str(), 0777);
    chmod(dir.file("elsewhere").c_str(), 0777);
    dir.write("target", "precious\n");
    chmod(dir.file("target").c_str(), 0666);
    dir.write("work/in.txt", "40 20 1.4 0 1\n");
    const uid_t user = c.as_nobody ? *nobody : 0;
    const uid_t stranger = c.as_nobody ? 1 : *nobody;  // neither the user nor root
    const std::string out = dir.file("work/loamcalc.out");
    plant_link(with_dir(c.first, dir), out, user);
    for (const Link& link : c.links)
      plant_link(with_dir(link.text, dir), dir.file(link.at), link.strangers ? stranger : 0);
    RunOptions options{.cwd = dir.file("work"), .input = kBatchAnswers};
    if (c.as_nobody) options.uid = user;
    const RunResult r = run(options);
    EXPECT_TRUE(std::filesystem::is_symlink(out)) << c.what;
    if (c.written != nullptr) {
      EXPECT_EQ(r.err, "") << c.what;
      EXPECT_EQ(r.status, 0) << c.what;
      EXPECT_EQ(dir.read(c.written), kHeaderLine + kRow40) << c.what;
      continue;
    }
    EXPECT_EQ(r.out, kBatchStart) << c.what;
    EXPECT_TRUE(is_severe_diagnostic(r.err, severe(9, 20, out))) << c.what;
    EXPECT_EQ(r.status, 9) << c.what;
    EXPECT_EQ(dir.read("target"), "precious\n") << c.what;
    EXPECT_FALSE(dir.exists("missing")) << c.what;
    EXPECT_FALSE(dir.exists("elsewhere/results.txt")) << c.what;
  }
}

TEST(PlantedLink, FortyLinksAreFollowedAndOneMoreIsAMalformedName) {
  for (const int links : {40, 41}) {
    TempDir dir;
    dir.write("in.txt", "40 20 1.4 0 1\n");
    // loamcalc.out -> l1 -> l2 -> ... -> target
    std::vector<std::string> names{"loamcalc.out"};
    for (int i = 1; i < links; ++i) names.push_back(std::string(1, 'l').append(std::to_string(i)));
    names.emplace_back("target");
    for (int i = 0; i < links; ++i) std::filesystem::create_symlink(names[i + 1], dir.file(names[i]));
    const RunResult r = run({.cwd = dir.path(), .input = kBatchAnswers});
    if (links == 40) {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(dir.read("target"), kHeaderLine + kRow40);
      continue;
    }
    EXPECT_TRUE(is_severe_diagnostic(r.err, severe(43, 20, dir.file("loamcalc.out"))));
    EXPECT_EQ(r.status, 43);
    EXPECT_FALSE(dir.exists("target"));
  }
}

TEST(PlantedFile, AStrangersPipeOrFileInAStickyDirectoryIsNotOpened) {
  const auto nobody = unprivileged_user();
  if (!nobody) GTEST_SKIP() << "needs root to give a file another owner";
  enum class Kind { pipe_with_reader, pipe_without_reader, file };
  struct Case {
    const char* what;
    Kind kind;
    uid_t owner;
    std::optional<uid_t> user;  // the run's user (root when none)
    mode_t directory_mode;
    uid_t directory_owner;
    bool opened;
  };
  const uid_t n = *nobody;
  const Case cases[] = {
      {"a stranger's named pipe with a reader", Kind::pipe_with_reader, n, std::nullopt, 01777, 0, false},
      {"a stranger's named pipe without a reader", Kind::pipe_without_reader, n, std::nullopt, 01777, 0,
       false},
      {"a stranger's regular file", Kind::file, n, std::nullopt, 01777, 0, false},
      {"the user's own regular file", Kind::file, 0, std::nullopt, 01777, 0, true},
      {"the user's own named pipe, not root", Kind::pipe_with_reader, n, n, 01777, 0, true},
      {"the directory owner's regular file, for another user", Kind::file, 0, n, 01777, 0, true},
      {"the directory owner's named pipe, for root", Kind::pipe_with_reader, n, std::nullopt, 01777, n, true},
      {"a stranger's regular file in a directory without the sticky bit", Kind::file, n, std::nullopt, 0777,
       0, true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string shared = dir.file("shared");
    std::filesystem::create_directory(shared);
    chmod(shared.c_str(), c.directory_mode);
    ASSERT_EQ(chown(shared.c_str(), c.directory_owner, c.directory_owner), 0);
    dir.write("shared/in.txt", "40 20 1.4 0 1\n");
    const std::string out = shared + "/loamcalc.out";
    const bool pipe = c.kind != Kind::file;
    if (pipe) {
      make_fifo(out);
    } else {
      dir.write("shared/loamcalc.out", "earlier\n");
    }
    chmod(out.c_str(), 0666);
    ASSERT_EQ(chown(out.c_str(), c.owner, c.owner), 0);
    std::string received;
    RunOptions options{.cwd = shared, .input = kBatchAnswers, .uid = c.user, .timeout_ms = 10000};
    if (c.kind == Kind::pipe_with_reader) {
      // A refused run never opens the pipe: the reader waits a while for nothing.
      const auto patience = c.opened ? kPatience : std::chrono::milliseconds(1500);
      options.during = [&received, out, patience](pid_t) {
        received = read_pipe(out, milliseconds(0), std::string::npos, patience);
      };
    }
    const RunResult r = run(options);
    const std::string file = pipe ? received : dir.read("shared/loamcalc.out");
    if (c.opened) {
      EXPECT_EQ(r.err, "") << c.what;
      EXPECT_EQ(r.status, 0) << c.what;
      EXPECT_EQ(file, kHeaderLine + kRow40) << c.what;
      continue;
    }
    EXPECT_EQ(r.out, kBatchStart) << c.what;
    EXPECT_TRUE(is_severe_diagnostic(r.err, severe(9, 20, out))) << c.what;
    EXPECT_EQ(r.status, 9) << c.what;
    EXPECT_EQ(file, pipe ? "" : "earlier\n") << c.what;
    EXPECT_EQ(std::filesystem::is_fifo(out), pipe) << c.what;
  }
}

TEST(ConsoleAsOutputFile, LoamcalcOutThatIsStandardOutputOrErrorIsBusy) {
  enum class Reach { same_name, hard_link, link_to_dev_stdout, pipe_and_dev_stdout, named_pipe };
  struct Case {
    const char* what;
    Reach reach;
    Redirect redirect;
    bool on_standard_error;
    std::string before;  // the console file's content before the run
    std::string kept;    // what is left of it before the run's console text
  };
  const std::string older(5000, 'o');
  const Case cases[] = {
      {"> loamcalc.out", Reach::same_name, Redirect::replace, false, older, ""},
      {">> loamcalc.out", Reach::same_name, Redirect::append, false, "earlier\n", "earlier\n"},
      {"1<> loamcalc.out", Reach::same_name, Redirect::read_write, false, older, ""},
      {"2> loamcalc.out", Reach::same_name, Redirect::replace, true, older, ""},
      {"2>> loamcalc.out", Reach::same_name, Redirect::append, true, "earlier\n", "earlier\n"},
      {"> console.txt, a hard link of it", Reach::hard_link, Redirect::replace, false, "", ""},
      {"> console.txt, a link to /dev/stdout", Reach::link_to_dev_stdout, Redirect::replace, false, "", ""},
      {"a pipe, a link to /dev/stdout", Reach::pipe_and_dev_stdout, Redirect::replace, false, "", ""},
      {"> loamcalc.out, a named pipe", Reach::named_pipe, Redirect::replace, false, "", ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("in.txt", "40 20 1.4 0 1\n");
    const std::string out = dir.file("loamcalc.out");
    const char* console_name =
        c.reach == Reach::hard_link || c.reach == Reach::link_to_dev_stdout ? "console.txt" : "loamcalc.out";
    const std::string console = dir.file(console_name);
    switch (c.reach) {
      case Reach::same_name: dir.write("loamcalc.out", c.before); break;
      case Reach::hard_link:
        dir.write("console.txt", c.before);
        std::filesystem::create_hard_link(console, out);
        break;
      case Reach::link_to_dev_stdout: std::filesystem::create_symlink("/dev/stdout", out); break;
      case Reach::pipe_and_dev_stdout: std::filesystem::create_symlink("/dev/stdout", out); break;
      case Reach::named_pipe: make_fifo(out); break;
    }
    RunOptions options{.cwd = dir.path(), .input = kBatchAnswers};
    std::string received;
    if (c.reach == Reach::named_pipe) {
      options.during = [&](pid_t) { received = read_pipe(out, milliseconds(0)); };
    }
    if (c.reach != Reach::pipe_and_dev_stdout) {
      if (c.on_standard_error) {
        options.stderr_path = console;
        options.stderr_redirect = c.redirect;
      } else {
        options.stdout_path = console;
        options.stdout_redirect = c.redirect;
      }
    }
    const RunResult r = run(options);
    const std::string busy = "loamcalc: Device or resource busy\r\n" + severe(30, 20, out);
    // (loamcalc.out as a link to /dev/stdout is not read here: it would be this test's own.)
    const std::string console_bytes = c.reach == Reach::named_pipe            ? received
                                      : c.reach == Reach::pipe_and_dev_stdout ? r.out
                                                                              : dir.read(console_name);
    EXPECT_EQ(r.status, 30) << c.what;
    if (c.on_standard_error) {
      EXPECT_EQ(r.out, kBatchStart) << c.what;
      EXPECT_EQ(console_bytes.substr(0, c.kept.size()), c.kept) << c.what;
      EXPECT_TRUE(is_severe_diagnostic(console_bytes.substr(c.kept.size()), busy)) << c.what;
      continue;
    }
    EXPECT_TRUE(is_severe_diagnostic(r.err, busy)) << c.what;
    EXPECT_EQ(console_bytes, c.kept + kBatchStart) << c.what;
  }
}

// The writing end held until no one reads the pipe any more (or patience
// ends), after the bytes are written.
void write_and_hold(const std::string& path, const std::string& bytes) {
  const int fd = open_writer(path);
  if (fd < 0) return;
  if (write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size())) {
    const auto deadline = Clock::now() + kPatience;
    pollfd p{fd, 0, 0};  // POLLERR comes when the last reader has gone
    while (Clock::now() < deadline && !(poll(&p, 1, 50) > 0 && (p.revents & POLLERR) != 0)) {
    }
  }
  close(fd);
}

TEST(ConsoleAsOutputFile, LoamcalcOutThatIsStandardInputIsBusy) {
  enum class Reach { link_to_dev_stdin, link_to_fd_0, same_file, hard_link, link_to_it, named_pipe };
  struct Case {
    const char* what;
    Reach reach;
    int samples;  // in in.txt: more than a pipe holds makes a run that writes into its input hang
  };
  const Case cases[] = {
      {"a pipe, a link to /dev/stdin", Reach::link_to_dev_stdin, 3},
      {"a pipe, a link to /dev/stdin, more rows than the pipe holds", Reach::link_to_dev_stdin, 3000},
      {"a pipe, a link to /proc/self/fd/0", Reach::link_to_fd_0, 3},
      {"< loamcalc.out", Reach::same_file, 3},
      {"< answers.txt, a hard link of it", Reach::hard_link, 3},
      {"< answers.txt, loamcalc.out a link to it", Reach::link_to_it, 3},
      {"< loamcalc.out, a named pipe", Reach::named_pipe, 3},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("in.txt", cycled_records(c.samples).data);
    const std::string out = dir.file("loamcalc.out");
    const std::string answers = dir.file("answers.txt");
    RunOptions options{.cwd = dir.path(), .input = kBatchAnswers, .timeout_ms = 20000};
    switch (c.reach) {
      case Reach::link_to_dev_stdin: std::filesystem::create_symlink("/dev/stdin", out); break;
      case Reach::link_to_fd_0: std::filesystem::create_symlink("/proc/self/fd/0", out); break;
      case Reach::same_file:
        dir.write("loamcalc.out", kBatchAnswers);
        options.stdin_path = out;
        break;
      case Reach::hard_link:
        dir.write("answers.txt", kBatchAnswers);
        std::filesystem::create_hard_link(answers, out);
        options.stdin_path = answers;
        break;
      case Reach::link_to_it:
        dir.write("answers.txt", kBatchAnswers);
        std::filesystem::create_symlink("answers.txt", out);
        options.stdin_path = answers;
        break;
      case Reach::named_pipe:
        make_fifo(out);
        options.stdin_path = out;
        options.during = [out](pid_t) { write_and_hold(out, kBatchAnswers); };
        break;
    }
    const RunResult r = run(options);
    EXPECT_EQ(r.status, 30) << c.what;
    EXPECT_EQ(r.out, kBatchStart) << c.what;
    EXPECT_TRUE(is_severe_diagnostic(r.err, "loamcalc: Device or resource busy\r\n" + severe(30, 20, out)))
        << c.what << "\n"
        << r.err;
    if (c.reach != Reach::named_pipe && options.stdin_path) {
      EXPECT_EQ(dir.read(std::filesystem::path(*options.stdin_path).filename().string()), kBatchAnswers)
          << c.what;  // the answers are untouched
    }
  }
}

TEST(PlantedFile, AHardLinkInAStickyDirectoryIsNotWrittenThrough) {
  const auto nobody = unprivileged_user();
  if (!nobody) GTEST_SKIP() << "needs root to give a file another owner";
  struct Case {
    const char* what;
    std::optional<uid_t> user;  // the run's user, who owns the file (root when none)
    mode_t directory_mode;
    bool opened;
  };
  const uid_t n = *nobody;
  const Case cases[] = {
      {"a link to root's world-writable file", std::nullopt, 01777, false},
      {"a link to another user's world-writable file, run by that user", n, 01777, false},
      {"a link in a directory without the sticky bit", std::nullopt, 0777, true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    chmod(dir.path().c_str(), 0755);  // the other user may enter
    const std::string shared = dir.file("shared");
    const std::string home = dir.file("home");
    std::filesystem::create_directory(shared);
    std::filesystem::create_directory(home);
    chmod(shared.c_str(), c.directory_mode);
    const uid_t owner = c.user.value_or(0);
    ASSERT_EQ(chown(home.c_str(), owner, owner), 0);
    dir.write("home/notes.txt", "the user's notes\n");
    const std::string notes = home + "/notes.txt";
    chmod(notes.c_str(), 0666);
    ASSERT_EQ(chown(notes.c_str(), owner, owner), 0);
    dir.write("shared/in.txt", "40 20 1.4 0 1\n");
    chmod(dir.file("shared/in.txt").c_str(), 0644);
    const std::string out = shared + "/loamcalc.out";
    std::filesystem::create_hard_link(notes, out);  // planted by another user in the shared directory
    const RunResult r = run({.cwd = shared, .input = kBatchAnswers, .uid = c.user, .timeout_ms = 10000});
    if (c.opened) {
      EXPECT_EQ(r.status, 0) << c.what;
      EXPECT_EQ(dir.read("home/notes.txt"), kHeaderLine + kRow40) << c.what;
      continue;
    }
    EXPECT_EQ(r.out, kBatchStart) << c.what;
    EXPECT_TRUE(is_severe_diagnostic(r.err, severe(9, 20, out))) << c.what << "\n" << r.err;
    EXPECT_EQ(r.status, 9) << c.what;
    EXPECT_EQ(dir.read("home/notes.txt"), "the user's notes\n") << c.what;
    EXPECT_EQ(std::filesystem::hard_link_count(notes), 2u) << c.what;
  }
}

// A process of its own that appends numbered lines ("#0\n", "#1\n", ...) to a
// file, each in one write, as fast as it can, until it is stopped.
class Appender {
 public:
  explicit Appender(const std::string& path) {
    int count[2];
    if (pipe(count) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(count[0]);
      append_until_stopped(path, count[1]);
    }
    close(count[1]);
    count_fd_ = count[0];
  }
  ~Appender() { stop(); }
  Appender(const Appender&) = delete;
  Appender& operator=(const Appender&) = delete;

  // Stops it; the number of lines it wrote, or -1.
  long stop() {
    if (pid_ <= 0) return count_;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    if (read(count_fd_, &count_, sizeof count_) != sizeof count_) count_ = -1;
    close(count_fd_);
    return count_;
  }

 private:
  static inline volatile sig_atomic_t stopped = 0;
  static void on_stop(int) { stopped = 1; }

  // In the child: only calls that are safe after a fork.
  [[noreturn]] static void append_until_stopped(const std::string& path, int count_fd) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    struct sigaction action {};
    action.sa_handler = on_stop;
    sigaction(SIGTERM, &action, nullptr);
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    long n = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    while (fd >= 0 && stopped == 0 && (n % 4096 != 0 || Clock::now() < deadline)) {
      char line[24] = {'#'};
      char* end = std::to_chars(line + 1, line + sizeof line - 1, n).ptr;
      *end++ = '\n';
      if (write(fd, line, static_cast<std::size_t>(end - line)) != end - line) break;
      ++n;
    }
    if (write(count_fd, &n, sizeof n) != sizeof n) _exit(1);
    _exit(0);
  }

  pid_t pid_ = -1;
  int count_fd_ = -1;
  long count_ = -1;
};

TEST(ConsoleFile, AppendingNeverCutsWhatAnotherProcessAppends) {
  // Runs with >> into a log that another process appends to all the while:
  // every one of its lines stays, in order, and so does every run's text.
  constexpr int kRuns = 20;
  TempDir dir;
  dir.write("in.txt", "40 20 1.4 0 1\n");
  dir.write("shared.log", "");
  Appender appender(dir.file("shared.log"));
  const auto deadline = Clock::now() + kPatience;
  while (file_size(dir, "shared.log") == 0 && Clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(1));
  for (int i = 0; i < kRuns; ++i) {
    const RunResult r = run({.cwd = dir.path(),
                             .input = kBatchAnswers,
                             .stdout_path = dir.file("shared.log"),
                             .stdout_redirect = Redirect::append});
    EXPECT_EQ(r.status, 0) << "run " << i;
  }
  const long appended = appender.stop();
  ASSERT_GT(appended, 0);
  // The log less the appender's lines is the runs' text; its lines are
  // numbered in order from 0.
  const std::string log = dir.read("shared.log");
  std::string runs_text;
  long expected = 0, missing = 0;
  for (std::size_t at = 0; at < log.size();) {
    const std::size_t mark = log.find('#', at);
    runs_text += log.substr(at, mark - at);
    if (mark == std::string::npos) break;
    const std::size_t end = log.find('\n', mark);
    ASSERT_NE(end, std::string::npos) << "a part line of the appender's at the end";
    const long number = std::stol(log.substr(mark + 1, end - mark - 1));
    ASSERT_GE(number, expected) << "the appender's lines out of order";
    missing += number - expected;
    expected = number + 1;
    at = end + 1;
  }
  missing += appended - expected;
  EXPECT_EQ(missing, 0) << "of " << appended << " lines the other process appended";
  std::string one_run = kBatchStart + kFinalNotice, all_runs;
  for (int i = 0; i < kRuns; ++i) all_runs += one_run;
  EXPECT_TRUE(runs_text == all_runs) << "the runs' own text is not whole";
}

// ---- a file whose size reads 0 ----

TEST(ZeroSizeFile, AFileOfProcIsReadForTheBytesItHolds) {
  // Read through a link named as the input file, it gives what the same bytes
  // in a regular file give.
  int tried = 0;
  for (const char* name : {"/proc/sys/vm/lowmem_reserve_ratio", "/proc/sys/kernel/pid_max"}) {
    std::error_code missing;
    if (std::filesystem::file_size(name, missing) != 0 || missing) continue;
    std::ifstream in(name, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    if (bytes.empty()) continue;
    TempDir dir;
    dir.write("in.txt", bytes);
    ++tried;
    const Outcome from_file{run({.cwd = dir.path(), .input = kBatchAnswers}), dir.read("loamcalc.out")};
    ASSERT_TRUE(from_file.run.status != 0 || from_file.out_file != kHeaderLine) << name << " holds " << bytes;
    std::filesystem::remove(dir.file("in.txt"));
    std::filesystem::remove(dir.file("loamcalc.out"));
    std::filesystem::create_symlink(name, dir.file("in.txt"));
    const RunResult r = run({.cwd = dir.path(), .input = kBatchAnswers});
    EXPECT_EQ(r.out, from_file.run.out) << name;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), from_file.run.err.substr(0, from_file.run.err.find('\n')))
        << name;
    EXPECT_EQ(r.status, from_file.run.status) << name;
    EXPECT_EQ(dir.read("loamcalc.out"), from_file.out_file) << name;
  }
  if (tried == 0) GTEST_SKIP() << "no file of /proc here reads as size 0 with data";
}

}  // namespace
}  // namespace e2e
