// The runner behind the end-to-end tests: fork, set up the child's standard
// handles and limits, exec the built binary, collect everything it wrote,
// and kill it when it outlives its time.
#include "harness.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// The message takes its text from errno, so the tested call has to be the last one made before it.
// The exception is for the parent's side; a forked child that fails to set itself up leaves
// through _exit instead.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// Follows the shell's convention: an exit status is returned as it is, a death by signal as 128
// plus its number, so SIGKILL (9) gives 137. A raw status that is neither gives -1.
int decode_status(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

// Runs in the forked child and replaces it. The program sees "loamcalc" as its own name whatever
// path it is started from. When execv fails, _exit ends the child without running the exit
// handlers or flushing the stream buffers copied from the test process.
[[noreturn]] void exec_binary(const std::string& path = binary()) {
  char* const argv[] = {const_cast<char*>("loamcalc"), nullptr};
  execv(path.c_str(), argv);
  _exit(127);
}

// A copy of the built binary in a directory of its own that every user may
// enter, for a run as another user: the build tree may lie where only its
// owner can go (a home directory of mode 0700). Removed with its directory.
class ReachableBinary {
 public:
  ReachableBinary() {
    char pattern[] = "/tmp/loamcalc-bin-XXXXXX";
    check(mkdtemp(pattern) != nullptr, "mkdtemp");
    dir_ = pattern;
    // mkdtemp makes the directory with mode 0700, which would keep the other user out.
    check(chmod(dir_.c_str(), 0755) == 0, "chmod");
    path_ = dir_ + "/loamcalc";
    std::filesystem::copy_file(binary(), path_);
    check(chmod(path_.c_str(), 0755) == 0, "chmod");
  }
  ~ReachableBinary() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  ReachableBinary(const ReachableBinary&) = delete;
  ReachableBinary& operator=(const ReachableBinary&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string dir_;
  std::string path_;
};

// Soft and hard limit get the same value, so an unprivileged program cannot raise it again. A
// refusal ends the child with 123.
void limit_to(int resource, rlim_t value) {
  const rlimit limit{value, value};
  if (setrlimit(resource, &limit) != 0) _exit(123);
}

// The order matters: once setuid has given up root, the groups could no longer be changed. The
// user's number serves as the group's too.
void become(uid_t uid) {
  if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) _exit(126);
}

int redirect_flags(Redirect redirect) {
  switch (redirect) {
    case Redirect::read_write: return O_RDWR | O_CREAT;
    case Redirect::append: return O_WRONLY | O_CREAT | O_APPEND;
    case Redirect::replace: break;
  }
  return O_WRONLY | O_CREAT | O_TRUNC;
}

// Every child made a process group of its own (setsid); it goes with all it
// may have started.
void kill_group(pid_t pid) {
  // A negative pid addresses the whole group. The second call covers a child killed before its
  // setsid, when that group does not exist yet.
  if (kill(-pid, SIGKILL) != 0) kill(pid, SIGKILL);
}

// Collects the child; one still running at the deadline is killed first.
// False when it had to be killed.
bool reap(pid_t pid, Clock::time_point deadline, int& raw) {
  while (waitpid(pid, &raw, WNOHANG) == 0) {
    if (Clock::now() >= deadline) {
      kill_group(pid);
      // Waits without WNOHANG, since SIGKILL cannot be caught; this leaves no zombie, and raw then
      // holds the signal.
      waitpid(pid, &raw, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void fail_timed_out(int timeout_ms, const RunResult& so_far) {
  ADD_FAILURE() << "loamcalc was still running after " << timeout_ms
                << " ms and was killed; its standard output so far:\n"
                << so_far.out << "\nits standard error so far:\n"
                << so_far.err;
}

// Never below 0, because poll takes a negative timeout as waiting without end.
int milliseconds_until(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::max<long long>(left, 0));
}

// Reads both pipes to their end while writing the input, until the deadline;
// false when the deadline came first.
bool pump(int in_fd, const std::string& input, int out_fd, int err_fd, Clock::time_point deadline,
          RunResult& result) {
  bool in_time = true;
  std::size_t written = 0;
  // With nothing to write, the pipe is closed at once and the child reads end-of-file.
  if (in_fd >= 0 && input.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  // A descriptor that is finished becomes -1 and drops out of the next round's fds; the loop ends
  // when all three are gone.
  while (out_fd >= 0 || err_fd >= 0 || in_fd >= 0) {
    pollfd fds[3];
    int n = 0;
    if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    const int ready = poll(fds, n, milliseconds_until(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      // Zero from poll means the deadline passed; a negative result here is an error other than an
      // interruption and does not count as a timeout.
      in_time = ready < 0;
      break;
    }
    for (int i = 0; i < n; ++i) {
      // Any event counts, not just the one asked for: a pipe hung up without data is still read,
      // and that read's 0 closes it.
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_fd) {
        const ssize_t k =
            write(in_fd, input.data() + written, std::min<std::size_t>(65536, input.size() - written));
        if (k > 0) written += static_cast<std::size_t>(k);
        // A child that ends without reading its input makes the write fail. That only stops the
        // writing; the outputs are still collected.
        if (k < 0 || written == input.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      char buffer[65536];
      const ssize_t k = read(fds[i].fd, buffer, sizeof buffer);
      std::string& sink = fds[i].fd == out_fd ? result.out : result.err;
      if (k > 0) {
        sink.append(buffer, static_cast<std::size_t>(k));
        continue;
      }
      close(fds[i].fd);
      (fds[i].fd == out_fd ? out_fd : err_fd) = -1;
    }
  }
  if (in_fd >= 0) close(in_fd);
  if (out_fd >= 0) close(out_fd);
  if (err_fd >= 0) close(err_fd);
  return in_time;
}

}  // namespace

std::string binary() { return LOAMCALC_BINARY; }

TempDir::TempDir() {
  char pattern[] = "/tmp/loamcalc-e2e-XXXXXX";
  check(mkdtemp(pattern) != nullptr, "mkdtemp");
  // As the process sees its current directory, so that full paths compare.
  path_ = std::filesystem::canonical(pattern).string();
  // Lets a run as another user create loamcalc.out here, which mkdtemp's mode 0700 would forbid.
  chmod(path_.c_str(), 0777);
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::write(std::string_view name, std::string_view bytes) const {
  std::ofstream f(file(name), std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string, so telling a missing file from an empty
// one takes exists().
std::string TempDir::read(std::string_view name) const {
  std::ifstream f(file(name), std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool TempDir::exists(std::string_view name) const { return std::filesystem::exists(file(name)); }

RunResult run(const RunOptions& o) {
  // Lives until run returns, by which time the child has been collected, so the copy is not
  // removed under a running program.
  std::optional<ReachableBinary> reachable;
  if (o.uid) reachable.emplace();
  const std::string program = reachable ? reachable->path() : binary();
  int in[2], out[2], err[2];
  check(pipe(in) == 0 && pipe(out) == 0 && pipe(err) == 0, "pipe");
  const pid_t pid = fork();
  check(pid >= 0, "fork");
  if (pid == 0) {
    setsid();  // no controlling terminal: /dev/tty cannot reach the tester's own
    if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) _exit(125);
    if (o.stdin_closed) {
      close(0);
    } else if (o.stdin_path) {
      const int fd = open(o.stdin_path->c_str(), O_RDONLY);  // a named pipe waits for its writer
      if (fd < 0) _exit(125);
      // If descriptor 0 was free, open returns it directly, and closing fd would then take
      // standard input away again.
      if (fd != 0) {
        dup2(fd, 0);
        close(fd);
      }
    } else {
      dup2(in[0], 0);
    }
    if (o.stdout_path) {
      const int fd = open(o.stdout_path->c_str(), redirect_flags(o.stdout_redirect), 0666);
      dup2(fd, 1);
      close(fd);
    } else {
      dup2(out[1], 1);
    }
    if (o.stderr_path) {
      const int fd = open(o.stderr_path->c_str(), redirect_flags(o.stderr_redirect), 0666);
      dup2(fd, 2);
      close(fd);
    } else {
      dup2(err[1], 2);
    }
    // The child must not keep in[1]: while it held a write end of its own input, it would never
    // read end-of-file.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    // An ignored signal stays ignored across exec, so what the tester's environment ignores is
    // reset first; ignored_signals then applies its own choice.
    for (const int signal_number : {SIGXFSZ, SIGINT, SIGQUIT, SIGHUP}) signal(signal_number, SIG_DFL);
    for (const int signal_number : o.ignored_signals) signal(signal_number, SIG_IGN);
    if (o.file_size_limit) limit_to(RLIMIT_FSIZE, static_cast<rlim_t>(*o.file_size_limit));
    // The option is in KiB and RLIMIT_AS in bytes: 10000 becomes 10240000.
    if (o.address_space_kib) limit_to(RLIMIT_AS, static_cast<rlim_t>(*o.address_space_kib) * 1024);
    if (o.uid) become(*o.uid);
    // Comes after become, since this limit is counted per real user.
    if (o.process_limit) limit_to(RLIMIT_NPROC, static_cast<rlim_t>(*o.process_limit));
    exec_binary(program);
  }
  // The parent gives up the child's ends; with out[1] or err[1] still open here, pump would never
  // see the end of the output.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  RunResult result;
  if (o.stdout_closed_pipe) {
    close(out[0]);
    out[0] = -1;
  }
  // Without this, writing input to a child that has already ended would kill the test program. It
  // holds for the whole process from here on.
  signal(SIGPIPE, SIG_IGN);
  // One deadline covers both pump and reap, so a child that closes its outputs but keeps running
  // gets no extra time.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(o.timeout_ms);
  std::thread watcher;
  if (o.during) watcher = std::thread(o.during, pid);
  const bool no_input_pipe = o.stdin_closed || o.stdin_path;
  bool in_time = pump(no_input_pipe ? (close(in[1]), -1) : in[1], o.input, out[0], err[0], deadline, result);
  if (!in_time) kill_group(pid);  // not collected yet: the watcher may still signal it
  if (watcher.joinable()) watcher.join();
  int raw = 0;
  // reap stands on the left so that it runs even after a timeout; the other way round, && would
  // skip it and leave the child uncollected.
  in_time = reap(pid, deadline, raw) && in_time;
  result.status = decode_status(raw);
  if (!in_time) fail_timed_out(o.timeout_ms, result);
  return result;
}

TerminalRun::TerminalRun(const std::string& cwd) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  check(master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0, "posix_openpt");
  const std::string slave = ptsname(master_);
  int err[2];
  check(pipe(err) == 0, "pipe");
  pid_ = fork();
  check(pid_ >= 0, "fork");
  if (pid_ == 0) {
    // Only a session leader without a controlling terminal can take one, so setsid has to precede
    // TIOCSCTTY.
    setsid();
    const int fd = open(slave.c_str(), O_RDWR);
    if (fd < 0) _exit(124);
    ioctl(fd, TIOCSCTTY, 0);
    dup2(fd, 0);
    dup2(fd, 1);
    dup2(err[1], 2);
    close(fd);
    close(err[0]);
    close(err[1]);
    // Without the child's copy, the parent's close in hang_up is what hangs up the terminal.
    close(master_);
    if (chdir(cwd.c_str()) != 0) _exit(125);
    exec_binary();
  }
  close(err[1]);
  err_ = err[0];
}

TerminalRun::~TerminalRun() {
  if (pid_ > 0) {
    kill_group(pid_);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
  if (err_ >= 0) close(err_);
}

// Appends at most one read of 4096 bytes to screen_, so callers loop. After hang_up it returns at
// once.
void TerminalRun::drain(int timeout_ms) {
  if (master_ < 0) return;
  pollfd p{master_, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return;
  char buffer[4096];
  const ssize_t k = read(master_, buffer, sizeof buffer);
  if (k > 0) screen_.append(buffer, static_cast<std::size_t>(k));
}

bool TerminalRun::wait_for(std::string_view text, int timeout_ms) {
  return wait_until([text](const std::string& screen) { return screen.find(text) != std::string::npos; },
                    timeout_ms);
}

// The condition is tested before the clock, so text already on the screen succeeds even with no
// time left. It sees the whole screen since the start, and an earlier match counts again.
bool TerminalRun::wait_until(const std::function<bool(const std::string&)>& ready, int timeout_ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!ready(screen_)) {
    if (Clock::now() > end) return false;
    drain(50);
  }
  return true;
}

void TerminalRun::type(std::string_view bytes) {
  check(write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()), "write");
}

void TerminalRun::hang_up() {
  close(master_);
  master_ = -1;
}

// Keeps draining the screen while it waits, so the child does not block on a full terminal.
// Standard error is read to its end only after the child is gone.
RunResult TerminalRun::finish(int timeout_ms) {
  RunResult result;
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  int raw = 0;
  bool in_time = true;
  while (waitpid(pid_, &raw, WNOHANG) == 0) {
    if (Clock::now() > end) {
      kill_group(pid_);
      waitpid(pid_, &raw, 0);
      in_time = false;
      break;
    }
    drain(20);
  }
  // Tells the destructor that the child is collected; its pid may by now belong to another
  // process.
  pid_ = -1;
  drain(0);
  result.status = decode_status(raw);
  result.out = screen_;
  char buffer[65536];
  for (;;) {
    const ssize_t k = read(err_, buffer, sizeof buffer);
    if (k <= 0) break;
    result.err.append(buffer, static_cast<std::size_t>(k));
  }
  if (!in_time) fail_timed_out(timeout_ms, result);
  return result;
}

// Only root can switch users, so any other tester gets nullopt and the tests that need this skip
// or leave out the case.
std::optional<uid_t> unprivileged_user() {
  if (geteuid() != 0) return std::nullopt;
  return static_cast<uid_t>(65534);
}

}  // namespace e2e
