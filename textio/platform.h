// The platform seam: every operating-system call the system makes goes through
// the table of calls declared here (files, the steps of the output path's
// walk, console handles, the start-up's settings and signals, the stack walk,
// the exit). Nothing above this header includes a system header; tests
// replace entries of the table to inject failures a real machine will not
// give on demand. Outside the table stay what asks nothing of the system (the
// words for an error code, the codes kept for a sharing violation and for the
// walk's own refusals), the signal handler, which the system calls, and
// memory, had through the C++ allocator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace loamcalc::platform {

using Handle = int;
inline constexpr Handle kNoHandle = -1;
inline constexpr Handle kStdin = 0;
inline constexpr Handle kStdout = 1;
inline constexpr Handle kStderr = 2;

// Why an open failed, sorted for the open-failure table.
enum class OpenFailure { none, not_found, access_denied, no_device, bad_name, exists, too_many_files, other };

enum class Access { read_write, read_only };
enum class Disposition { existing, create };

// Which way a file's data go. A named pipe is opened for that way only: opened
// both ways, the program would be a writer of its own input and never see its
// end. The path to the output file is walked link by link (at most 40): a link
// in a world-writable sticky directory is followed only when it belongs to the
// user or to the directory's owner, and an existing named pipe or regular file
// there is opened only when it belongs to one of them (else access denied).
enum class Direction { input, output };

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct OpenResult {
  Handle handle = kNoHandle;
  OpenFailure failure = OpenFailure::none;
  int os_error = 0;  // kept only where the reason is not translated
  bool regular_file = false;
  bool pipe = false;       // a named pipe, or a pipe reached by name (/dev/stdin)
  bool appending = false;  // every write goes to the end (opened for appending, as >> does)
  FileIdentity identity{};
};

struct IoResult {
  std::int64_t bytes = 0;  // bytes moved; -1 on failure
  int os_error = 0;
  bool aborted = false;  // a read the platform reports as interrupted
};

struct QueryResult {
  std::int64_t value = 0;
  int os_error = 0;  // 0 on success
};

// ---- The steps of the output path's walk (textio/output_walk.h) ----------

// Where a relative path is walked from.
inline constexpr Handle kWorkingDirectory = -2;

// The longest text of a link the walk takes.
inline constexpr std::size_t kMaxLinkText = 4096;

// How a name is reached by a handle that opens nothing (it holds the file the
// name leads to, or the link itself).
enum class Reach {
  name,       // the name itself: a link is held, not followed
  target,     // what the name leads to, through every link
  directory,  // as target, and it must be a directory
};

enum class EntryKind { regular_file, directory, link, pipe, other };

// What the walk judges a name by.
struct EntryStatus {
  int os_error = 0;  // 0 on success
  EntryKind kind = EntryKind::other;
  std::uint32_t owner = 0;
  std::uint64_t links = 0;  // the number of names the file has
  // A directory anyone may add a name to, where only the name's owner or the
  // directory's may remove it (world-writable and sticky, as /tmp is).
  bool shared_sticky = false;
  FileIdentity identity{};
};

struct HandleResult {
  Handle handle = kNoHandle;
  int os_error = 0;  // 0 on success
};

// How the walk opens the file at the path's end: with the access asked for,
// a named pipe for writing only, and a regular file either created new (and
// never one that exists) or one that exists.
struct OpenWay {
  Access access = Access::read_write;
  bool pipe = false;
  bool create = false;
};

// The refusals of the walk, and the failures of a step it looks for.
enum class PathError {
  not_found,
  exists,
  loop,
  not_directory,
  access_denied,
  is_directory,
  name_too_long,
  try_again
};

// The error code the platform gives such a failure (a constant).
int path_error(PathError error);

// The devices a file name can stand for.
enum class Device { console_out, console_in, standard_error, null, printer, serial };

// The three console events, taken by a handler on the main thread. The
// handler runs in signal context, interrupting the main flow wherever it is:
// it may use only what is safe there (writes, closes, the exit, lock-free
// atomics; no allocation, no locks, no stack walk). While it runs the other
// two events wait.
enum class ConsoleEvent { interrupt, break_key, window_close };
using ConsoleEventHandler = void (*)(ConsoleEvent event);

// One frame of a walk of the call stack: the module's file name (no
// directory) and the code address relative to the module's load base.
struct Frame {
  char image[64];
  std::uint64_t offset;
};

struct Calls {
  OpenResult (*open_file)(const char* path, Access access, Disposition disposition, Direction direction);
  OpenResult (*open_device)(Device device, int number, Access access);  // number: LPT/COM 1..4
  IoResult (*read)(Handle handle, char* buffer, std::size_t size);
  IoResult (*write)(Handle handle, const char* data, std::size_t size);
  int (*close)(Handle handle);                          // 0 or the error code
  int (*truncate)(Handle handle, std::int64_t length);  // 0 or the error code
  QueryResult (*size)(Handle handle);
  QueryResult (*position)(Handle handle);
  // An exclusive lock on the open file, not waiting: 0, the sharing-violation
  // error when another opener holds it, or the error code.
  int (*lock)(Handle handle);
  OpenResult (*inspect)(Handle handle);  // what an open handle refers to, and how it was opened
  bool (*current_directory)(std::string& out);
  bool (*handle_valid)(Handle standard_handle);  // as found at start-up
  OpenResult (*open_console)(bool for_input);    // the terminal device itself
  void (*yield)();
  // After a failed read or write (its error code) or the end of input (0) on
  // this handle. A closed terminal fails reads and writes just before its
  // hang-up event arrives: when that is the cause, the real call waits for the
  // event, whose handler ends the run from inside the wait. It returns when no
  // event is to come (or none came), and the failure is then reported.
  void (*await_console_event)(Handle handle, int os_error);

  // The steps of the output path's walk (the open_file entry's for output).
  // A handle that opens nothing, on the name in the directory
  // (kWorkingDirectory for the current one).
  HandleResult (*look_up)(Handle directory, const char* name, Reach reach);
  EntryStatus (*status)(Handle handle);
  // The text of the link a handle holds, not terminated: its length in bytes.
  IoResult (*read_link)(Handle link, char* text, std::size_t size);
  // The links in this directory name open objects, not paths (those of /proc).
  bool (*names_objects)(Handle directory);
  // Opens the name in the directory as the way says, never through a link.
  HandleResult (*open_at)(Handle directory, const char* name, OpenWay way);
  // Opens the file that a handle which opens nothing holds (never creating).
  HandleResult (*reopen)(Handle held, OpenWay way);
  std::uint32_t (*user)();  // the user the process acts for

  // The steps of start_up, in its order.
  void (*set_up_floating_point)();  // the default environment, every exception masked
  // SIGPIPE and SIGXFSZ ignored, so a write to a closed pipe or past a
  // file-size limit fails with its reason instead of ending the process.
  void (*ignore_write_signals)();
  void (*hold_standard_handles)();  // closed ones noted and held, so no file lands on them
  void (*prepare_stack_walk)();     // loads what the walk needs, so a later walk loads nothing
  // The three events to the handler, except an event whose signal was
  // ignored when the program started (it stays ignored).
  void (*take_console_events)(ConsoleEventHandler handler);

  // Up to max frames, innermost first; the number of frames, or -1 when no
  // walk exists or none could be made. Not safe in signal context.
  int (*walk_stack)(Frame* frames, int max);
  // Ends the process at once with the status (the platform keeps the low 8
  // bits); never returns.
  void (*exit)(std::uint32_t status);
};

// The table in use; tests may replace entries and put them back.
Calls& calls();
const Calls& real_calls();

// The error code kept when a file the system already holds is asked for again
// with write access.
int sharing_violation_error();

// The platform's own description of an error code, put in the room given
// (it never allocates, and may be called from the console-event handler).
inline constexpr std::size_t kErrorTextRoom = 128;
std::string_view describe_error(int os_error, char (&room)[kErrorTextRoom]);

// Start-up, through the table: the floating-point set-up, the write signals
// ignored, the standard handles held, the stack walk made ready, the console
// events taken. Nothing in it can end the run or throw.
void start_up(ConsoleEventHandler handler);

// The exit through the table; should a replacement return, the process ends
// all the same.
[[noreturn]] void exit_process(std::uint32_t status);

}  // namespace loamcalc::platform
