// The Linux platform layer: the only file that speaks POSIX. It owns the
// table of system calls: files and the console, the steps of the output
// path's walk (the walk itself is textio/output_walk.cpp), the start-up
// settings (floating point, SIGPIPE and SIGXFSZ, standard handles, the
// console-event handlers), the stack walk and the exit.
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <fenv.h>
#include <linux/magic.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <string>

#include "textio/output_walk.h"
#include "textio/platform.h"

namespace loamcalc::platform {
namespace {

bool standard_valid[3] = {true, true, true};
ConsoleEventHandler event_handler = nullptr;
// Whether the hang-up event is taken (its signal was not ignored at start).
volatile sig_atomic_t hang_up_taken = 0;

OpenFailure sort_open_error(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return OpenFailure::not_found;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return OpenFailure::access_denied;
    case ENXIO:
    case ENODEV: return OpenFailure::no_device;
    case ENAMETOOLONG:
    case EINVAL:
    case ELOOP: return OpenFailure::bad_name;
    case EEXIST: return OpenFailure::exists;
    case EMFILE:
    case ENFILE: return OpenFailure::too_many_files;
    default: return OpenFailure::other;
  }
}

OpenResult failed_open(int error) {
  OpenResult r;
  r.failure = sort_open_error(error);
  if (r.failure == OpenFailure::other) r.os_error = error;
  return r;
}

int open_flags(Access access, Disposition disposition) {
  int flags = O_CLOEXEC | O_NOCTTY | (access == Access::read_write ? O_RDWR : O_RDONLY);
  if (disposition == Disposition::create) flags |= O_CREAT;
  return flags;
}

// Moves a new descriptor above the standard ones, so no file ever takes the
// place of a closed standard handle.
int above_standard(int fd) {
  if (fd > 2) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return moved;
}

// The kind and the identity of an open file.
void note_kind(OpenResult& r, const struct stat& st) {
  r.regular_file = S_ISREG(st.st_mode);
  r.pipe = S_ISFIFO(st.st_mode);
  r.identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

OpenResult finish_open(int fd) {
  if (fd < 0) return failed_open(errno);
  fd = above_standard(fd);
  if (fd < 0) return failed_open(errno);
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    return failed_open(error);
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return failed_open(EACCES);
  }
  OpenResult r;
  r.handle = fd;
  note_kind(r, st);
  return r;
}

// A named pipe is opened for the one way its data go; -1 when it may not be
// opened as asked (an output pipe that may only be read).
int pipe_flags(Access access, Direction direction) {
  if (direction == Direction::input) return O_RDONLY | O_CLOEXEC | O_NOCTTY;
  if (access == Access::read_only) return -1;
  return O_WRONLY | O_CLOEXEC | O_NOCTTY;
}

bool names_pipe(int dir, const char* name) {
  struct stat st {};
  return fstatat(dir, name, &st, 0) == 0 && S_ISFIFO(st.st_mode);
}

// Opens the name (relative to dir) with the flags its kind asks for: a named
// pipe with pipe_mode, anything else with file_mode. The kind is looked at
// first and checked on the opened file again, so a pipe that took a file's
// place in between is opened anew. The descriptor, or -1 and errno.
int open_by_kind(int dir, const char* name, int file_mode, int pipe_mode) {
  constexpr int kAttempts = 3;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const bool pipe = names_pipe(dir, name);
    if (pipe && pipe_mode < 0) {
      errno = EACCES;
      return -1;
    }
    const int fd = ::openat(dir, name, pipe ? pipe_mode : file_mode, 0666);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || S_ISFIFO(st.st_mode) == pipe) return fd;
    ::close(fd);
  }
  errno = EAGAIN;
  return -1;
}

OpenResult sys_open_file(const char* path, Access access, Disposition disposition, Direction direction) {
  if (path[0] == '\0') return failed_open(ENOENT);
  if (direction == Direction::output) {
    const HandleResult walked = walk_to_output(path, access, disposition);
    return walked.os_error != 0 ? failed_open(walked.os_error) : finish_open(walked.handle);
  }
  return finish_open(
      open_by_kind(AT_FDCWD, path, open_flags(access, disposition), pipe_flags(access, direction)));
}

OpenResult standard_device(Handle h) {
  OpenResult r;
  r.handle = h;
  return r;
}

OpenResult sys_open_device(Device device, int number, Access access) {
  char path[32];
  switch (device) {
    case Device::console_out: return standard_device(kStdout);
    case Device::console_in: return standard_device(kStdin);
    case Device::standard_error: return standard_device(kStderr);
    case Device::null: std::strcpy(path, "/dev/null"); break;
    case Device::printer: std::snprintf(path, sizeof path, "/dev/lp%d", number - 1); break;
    case Device::serial: std::snprintf(path, sizeof path, "/dev/ttyS%d", number - 1); break;
  }
  const int fd = ::open(path, open_flags(access, Disposition::existing) | O_NONBLOCK);
  if (fd < 0 && errno == ENOENT) return failed_open(ENXIO);  // a device file that does not exist
  OpenResult r = finish_open(fd);
  r.regular_file = false;
  return r;
}

IoResult sys_read(Handle h, char* buffer, std::size_t size) {
  const ssize_t n = ::read(h, buffer, size);
  if (n >= 0) return {.bytes = n};
  return {.bytes = -1, .os_error = errno, .aborted = errno == EINTR};
}

// The rest of a write that the system took in part, or that a signal cut.
[[gnu::noinline]] IoResult finish_write(Handle h, const char* data, std::size_t size, ssize_t first) {
  std::size_t done = 0;
  for (ssize_t n = first;; n = ::write(h, data + done, size - done)) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {.bytes = static_cast<std::int64_t>(done), .os_error = errno};
    if (n == 0) return {.bytes = static_cast<std::int64_t>(done), .os_error = EIO};
    done += static_cast<std::size_t>(n);
    if (done == size) return {.bytes = static_cast<std::int64_t>(done)};
  }
}

// A line's one write; what is left of it, if anything, is written after.
IoResult sys_write(Handle h, const char* data, std::size_t size) {
  IoResult r{};
  if (size == 0) return r;
  r.bytes = ::write(h, data, size);
  if (r.bytes != static_cast<ssize_t>(size)) [[unlikely]]
    r = finish_write(h, data, size, r.bytes);
  return r;
}

int sys_close(Handle h) { return ::close(h) == 0 ? 0 : errno; }

int sys_truncate(Handle h, std::int64_t length) { return ::ftruncate(h, length) == 0 ? 0 : errno; }

// The size query is made before every record of a batch: fstatat on the
// handle itself is the call the C library's fstat makes, without its step.
QueryResult sys_size(Handle h) {
  struct stat st;  // NOLINT(cppcoreguidelines-pro-type-member-init): fstatat fills it
  if (fstatat(h, "", &st, AT_EMPTY_PATH) != 0) return {.value = 0, .os_error = errno};
  return {.value = static_cast<std::int64_t>(st.st_size)};
}

QueryResult sys_position(Handle h) {
  const off_t at = lseek(h, 0, SEEK_CUR);
  if (at < 0) return {.value = 0, .os_error = errno};
  return {.value = static_cast<std::int64_t>(at)};
}

int sys_lock(Handle h) {
  if (flock(h, LOCK_EX | LOCK_NB) == 0) return 0;
  return errno == EWOULDBLOCK ? sharing_violation_error() : errno;
}

OpenResult sys_inspect(Handle h) {
  struct stat st {};
  OpenResult r;
  r.handle = h;
  if (fstat(h, &st) == 0) note_kind(r, st);
  const int flags = fcntl(h, F_GETFL);
  r.appending = flags != -1 && (flags & O_APPEND) != 0;
  return r;
}

bool sys_current_directory(std::string& out) {
  char buffer[4096];
  if (getcwd(buffer, sizeof buffer) == nullptr) return false;
  out = buffer;
  return true;
}

bool sys_handle_valid(Handle h) { return h >= 0 && h <= 2 && standard_valid[h]; }

OpenResult sys_open_console(bool for_input) {
  return finish_open(::open("/dev/tty", (for_input ? O_RDONLY : O_WRONLY) | O_CLOEXEC | O_NOCTTY));
}

void sys_yield() { sched_yield(); }

// A terminal that is hung up fails reads and writes a moment before its
// hang-up signal is sent. Such a terminal answers EIO, to the operation or to
// the terminal query; then the signal is sure to come, and it is awaited here
// for up to 2 s: its handler, on this same thread, ends the run from inside
// the wait. Any other end (a typed end of input, a pipe, a file) is no event,
// nor is a hang-up whose signal is ignored.
void sys_await_console_event(Handle h, int os_error) {
  sched_yield();
  if (hang_up_taken == 0) return;
  errno = 0;
  const bool terminal = isatty(h) == 1;
  const bool hung_up = terminal ? os_error == EIO : errno == EIO;
  if (!hung_up) return;
  constexpr int kWaits = 2000;
  const timespec step{0, 1000000};  // 1 ms
  for (int i = 0; i < kWaits; ++i) nanosleep(&step, nullptr);
}

// ---- The steps of the output path's walk ------------------------------------

int at_directory(Handle directory) { return directory == kWorkingDirectory ? AT_FDCWD : directory; }

HandleResult handle_or_error(int fd) {
  if (fd < 0) return {.os_error = errno};
  return {.handle = fd};
}

HandleResult sys_look_up(Handle directory, const char* name, Reach reach) {
  int flags = O_PATH | O_CLOEXEC;
  if (reach == Reach::name) flags |= O_NOFOLLOW;
  if (reach == Reach::directory) flags |= O_DIRECTORY;
  return handle_or_error(::openat(at_directory(directory), name, flags));
}

EntryKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::regular_file;
  if (S_ISDIR(mode)) return EntryKind::directory;
  if (S_ISLNK(mode)) return EntryKind::link;
  if (S_ISFIFO(mode)) return EntryKind::pipe;
  return EntryKind::other;
}

EntryStatus sys_status(Handle h) {
  struct stat st {};
  if (fstat(h, &st) != 0) return {.os_error = errno};
  return {
      .kind = kind_of(st.st_mode),
      .owner = st.st_uid,
      .links = st.st_nlink,
      .shared_sticky = (st.st_mode & S_ISVTX) != 0 && (st.st_mode & S_IWOTH) != 0,
      .identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)},
  };
}

IoResult sys_read_link(Handle link, char* text, std::size_t size) {
  const ssize_t length = readlinkat(link, "", text, size);
  if (length < 0) return {.bytes = -1, .os_error = errno};
  return {.bytes = length};
}

bool sys_names_objects(Handle directory) {
  struct statfs fs {};
  return fstatfs(directory, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// The flags of the walk's last open: a named pipe for writing only, a file as
// asked for (created new: never one that exists).
int way_flags(OpenWay way) {
  if (way.pipe) return pipe_flags(way.access, Direction::output);
  int flags = open_flags(way.access, way.create ? Disposition::create : Disposition::existing);
  if (way.create) flags |= O_EXCL;
  return flags;
}

HandleResult sys_open_at(Handle directory, const char* name, OpenWay way) {
  const int flags = way_flags(way);
  if (flags < 0) return {.os_error = EACCES};
  return handle_or_error(::openat(at_directory(directory), name, flags | O_NOFOLLOW, 0666));
}

// Through the handle's own link in /proc, which reaches the file it holds.
HandleResult sys_reopen(Handle held, OpenWay way) {
  way.create = false;
  const int flags = way_flags(way);
  if (flags < 0) return {.os_error = EACCES};
  char again[32];
  std::snprintf(again, sizeof again, "/proc/self/fd/%d", held);
  return handle_or_error(::open(again, flags));
}

std::uint32_t sys_user() { return geteuid(); }

static_assert(kMaxLinkText == PATH_MAX);

struct EventSignal {
  int signal_number;
  ConsoleEvent event;
};

constexpr EventSignal kEventSignals[] = {
    {SIGINT, ConsoleEvent::interrupt},
    {SIGQUIT, ConsoleEvent::break_key},
    {SIGHUP, ConsoleEvent::window_close},
};

void take_console_event(int signal_number) {
  const int saved = errno;
  for (const EventSignal& s : kEventSignals) {
    if (s.signal_number == signal_number) event_handler(s.event);
  }
  errno = saved;  // the handler returns only when the main flow owns the end
}

// Each event's signal goes to the handler unless it was ignored at start.
// While the handler runs, the other event signals wait; interrupted system
// calls resume, so a handler that returns leaves the main flow as it was.
void sys_take_console_events(ConsoleEventHandler handler) {
  event_handler = handler;
  struct sigaction action {};
  action.sa_handler = take_console_event;
  action.sa_flags = SA_RESTART;
  sigset_t events;
  sigemptyset(&events);
  for (const EventSignal& s : kEventSignals) sigaddset(&events, s.signal_number);
  action.sa_mask = events;
  for (const EventSignal& s : kEventSignals) {
    struct sigaction before {};
    if (sigaction(s.signal_number, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
    if (sigaction(s.signal_number, &action, nullptr) == 0 && s.signal_number == SIGHUP) hang_up_taken = 1;
  }
  sigprocmask(SIG_UNBLOCK, &events, nullptr);  // a mask inherited from the parent would hide them
}

void ignore_signal(int signal_number) {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

void sys_ignore_write_signals() {
  ignore_signal(SIGPIPE);
  ignore_signal(SIGXFSZ);
}

void sys_set_up_floating_point() {
  fesetenv(FE_DFL_ENV);
  fedisableexcept(FE_ALL_EXCEPT);
}

// Notes which standard handles were closed at start and holds their places
// with the null device.
void sys_hold_standard_handles() {
  for (int h = 0; h <= 2; ++h) {
    if (fcntl(h, F_GETFD) != -1 || errno != EBADF) continue;
    standard_valid[h] = false;
    const int fd = ::open("/dev/null", O_RDWR);
    if (fd >= 0 && fd != h) {
      dup2(fd, h);
      ::close(fd);
    }
  }
}

// The first walk loads what the walk needs; later ones then neither load
// nor allocate.
void sys_prepare_stack_walk() {
  void* first[1];
  backtrace(first, 1);
}

int sys_walk_stack(Frame* frames, int max) {
  void* addresses[64];
  if (max > 64) max = 64;
  const int count = backtrace(addresses, max);
  // No frame at all: the walk could not be made (what it needs could not be
  // loaded, for want of memory), so there is no table to show.
  if (count <= 0) return -1;
  for (int i = 0; i < count; ++i) {
    Dl_info info{};
    const char* image = "Unknown";
    std::uint64_t base = 0;
    if (dladdr(addresses[i], &info) != 0 && info.dli_fname != nullptr && info.dli_fname[0] != '\0') {
      image = info.dli_fname;
      if (const char* slash = std::strrchr(image, '/')) image = slash + 1;
      base = reinterpret_cast<std::uint64_t>(info.dli_fbase);
    }
    const std::size_t length = std::min(std::strlen(image), sizeof frames[i].image - 1);
    std::memcpy(frames[i].image, image, length);
    frames[i].image[length] = '\0';
    frames[i].offset = reinterpret_cast<std::uint64_t>(addresses[i]) - base;
  }
  return count;
}

[[noreturn]] void sys_exit(std::uint32_t status) { _exit(static_cast<int>(status & 0xFFu)); }

const Calls kRealCalls{
    .open_file = sys_open_file,
    .open_device = sys_open_device,
    .read = sys_read,
    .write = sys_write,
    .close = sys_close,
    .truncate = sys_truncate,
    .size = sys_size,
    .position = sys_position,
    .lock = sys_lock,
    .inspect = sys_inspect,
    .current_directory = sys_current_directory,
    .handle_valid = sys_handle_valid,
    .open_console = sys_open_console,
    .yield = sys_yield,
    .await_console_event = sys_await_console_event,
    .look_up = sys_look_up,
    .status = sys_status,
    .read_link = sys_read_link,
    .names_objects = sys_names_objects,
    .open_at = sys_open_at,
    .reopen = sys_reopen,
    .user = sys_user,
    .set_up_floating_point = sys_set_up_floating_point,
    .ignore_write_signals = sys_ignore_write_signals,
    .hold_standard_handles = sys_hold_standard_handles,
    .prepare_stack_walk = sys_prepare_stack_walk,
    .take_console_events = sys_take_console_events,
    .walk_stack = sys_walk_stack,
    .exit = sys_exit,
};

Calls calls_in_use = kRealCalls;

}  // namespace

Calls& calls() { return calls_in_use; }
const Calls& real_calls() { return kRealCalls; }

int sharing_violation_error() { return EBUSY; }

int path_error(PathError error) {
  switch (error) {
    case PathError::not_found: return ENOENT;
    case PathError::exists: return EEXIST;
    case PathError::loop: return ELOOP;
    case PathError::not_directory: return ENOTDIR;
    case PathError::access_denied: return EACCES;
    case PathError::is_directory: return EISDIR;
    case PathError::name_too_long: return ENAMETOOLONG;
    case PathError::try_again: break;
  }
  return EAGAIN;
}

std::string_view describe_error(int os_error, char (&room)[kErrorTextRoom]) {
  if (const char* text = strerrordesc_np(os_error)) return text;
  // As the C library words a code it does not know.
  static constexpr std::string_view kUnknown = "Unknown error ";
  char* p = std::copy(kUnknown.begin(), kUnknown.end(), room);
  p = std::to_chars(p, room + kErrorTextRoom, os_error).ptr;
  return {room, static_cast<std::size_t>(p - room)};
}

void start_up(ConsoleEventHandler handler) {
  const Calls& c = calls();
  c.set_up_floating_point();
  c.ignore_write_signals();
  c.hold_standard_handles();
  c.prepare_stack_walk();
  c.take_console_events(handler);
}

void exit_process(std::uint32_t status) {
  calls().exit(status);
  sys_exit(status);
}

}  // namespace loamcalc::platform
