// Runs the built loamcalc as a user runs it: in a temporary directory, with
// standard input from bytes (a pipe) or from a pseudo-terminal, and gives back
// the exact bytes of standard output and standard error and the exit status.
// Every run is bounded: a child that outlives its time is killed with its
// process group, and the test fails with what the child had written so far.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

// A fresh directory, removed with everything in it at the end of its scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
  void write(std::string_view name, std::string_view bytes) const;
  std::string read(std::string_view name) const;
  bool exists(std::string_view name) const;

 private:
  std::string path_;
};

// How standard output is put on a file, as the shell's >, 1<> and >> do.
enum class Redirect { replace, read_write, append };

struct RunOptions {
  std::string cwd;
  std::string input;                             // bytes on standard input (a pipe)
  std::optional<std::string> stdin_path;         // standard input from this file instead, as < opens it
  std::optional<std::string> stdout_path;        // standard output to this file instead of a pipe
  Redirect stdout_redirect = Redirect::replace;  // how stdout_path is opened
  std::optional<std::string> stderr_path;        // standard error to this file instead of a pipe
  Redirect stderr_redirect = Redirect::replace;  // how stderr_path is opened
  bool stdout_closed_pipe = false;               // a pipe whose reading end is closed
  bool stdin_closed = false;                     // standard input not open at all
  std::optional<uid_t> uid;  // run as this user (and group), from a copy of the binary it can reach
  std::optional<long> file_size_limit;    // RLIMIT_FSIZE in bytes, SIGXFSZ at its default
  std::optional<long> address_space_kib;  // RLIMIT_AS, as `ulimit -v` gives it
  std::optional<long> process_limit;      // RLIMIT_NPROC (binds only a user other than root)
  std::vector<int> ignored_signals;       // ignored when the program starts, as nohup or trap '' does
  int timeout_ms = 60000;                 // for the whole run, from the start
  // Called with the child's process id on a thread of its own while the run
  // goes on (to watch its files and send it signals); the run is collected
  // after it returns.
  std::function<void(pid_t)> during;
};

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal
};

RunResult run(const RunOptions& options);

// A run on a pseudo-terminal: the test reads the screen and types.
class TerminalRun {
 public:
  explicit TerminalRun(const std::string& cwd);
  ~TerminalRun();
  // Waits until the screen so far contains the text (false after the timeout).
  bool wait_for(std::string_view text, int timeout_ms = 20000);
  // Waits until the screen so far satisfies the test (false after the timeout).
  bool wait_until(const std::function<bool(const std::string&)>& ready, int timeout_ms = 20000);
  void type(std::string_view bytes);
  void hang_up();  // closes the terminal, as a closed window does
  // Waits for the end; gives the terminal's bytes, standard error and the
  // status. A child still running after the timeout is killed and fails the test.
  RunResult finish(int timeout_ms = 20000);

 private:
  int master_ = -1;
  int err_ = -1;
  pid_t pid_ = -1;
  std::string screen_;
  void drain(int timeout_ms);
};

// The unprivileged user for permission tests, if one can be had (we are root).
std::optional<uid_t> unprivileged_user();

std::string binary();

}  // namespace e2e
