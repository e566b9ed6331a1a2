// The batch input file read as the calculator reads it, for the Python
// package: the file's lines cut by the calculator's line rules
// (textio/input_lines.h), each record read by its free-format reader
// (textio/free_format.h) into the values the record before left, and records
// read while the end-of-file test of the batch run says data is left: a named
// pipe, and a regular file whose size reads 0 (as those of /proc do), while a
// read ahead brings bytes; any other file (a regular file, a device) while
// fewer bytes were taken than its size, so that a device (/dev/zero,
// /dev/urandom) gives no sample, as in the calculator. The file is read in
// blocks into a buffer that grows only for a longer line, so memory follows
// the longest line and the number of samples, never what a record says (a
// repeat count of 10^13 is five values); a line that would take more than a
// quarter of the machine's memory (zeros without end through a pipe) is too
// long, as the calculator says when memory runs out.
// The stream layer ends the process on a failure, so it is not used here: a
// failure is returned, or raised as Python's own error.
#include <fcntl.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "textio/catalogue.h"
#include "textio/conditions.h"
#include "textio/free_format.h"
#include "textio/input_lines.h"
#include "textio/unit_conversion.h"

namespace py = pybind11;

namespace {

constexpr std::size_t kBlock = std::size_t{1} << 16;
// Python's signal handlers (Ctrl-C) run this often while a file is read.
constexpr unsigned kBlocksBetweenSignalChecks = 16;

// Why a file's lines stopped short of the end of its data.
enum class Stop : std::uint8_t { none, os_error, no_memory, interrupted };

// A file descriptor, closed when it goes.
struct OpenFile {
  int fd = -1;
  OpenFile() = default;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

// Runs Python's signal handlers (a KeyboardInterrupt is raised there); false
// when one raised, its exception then pending in this thread.
bool signals_let_go_on() {
  const py::gil_scoped_acquire hold;
  return PyErr_CheckSignals() == 0;
}

// The most a line's buffer may take: a quarter of the machine's memory, so
// that an endless line ends in a condition rather than the process in the
// system's out-of-memory killer.
std::size_t line_buffer_limit() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return SIZE_MAX;
  return static_cast<std::size_t>(pages) / 4 * static_cast<std::size_t>(page_size);
}

// The lines of an open file, as the calculator's input file gives them.
class FileLines {
 public:
  FileLines(int fd, const struct stat& st)
      : fd_(fd), pipe_(S_ISFIFO(st.st_mode)), regular_(S_ISREG(st.st_mode)) {}

  // The free-format reader's source of lines.
  loamcalc::LineSource source() { return {.next = &FileLines::take, .context = this}; }

  // The end-of-file test of the batch run. A named pipe, or a regular file
  // whose size reads 0, is at its end when no byte is held after the last
  // line taken and a read ahead brings none (what it reads stays for the next
  // line); any other file when the bytes taken reach its size, read anew each
  // time (a growing file is followed; a device's size is 0).
  bool at_end() {
    if (stop_ != Stop::none) return true;
    struct stat st {};
    if (!pipe_ && ::fstat(fd_, &st) != 0) {
      os_error_ = errno;
      return !stopped(Stop::os_error);
    }
    if (pipe_ || (regular_ && st.st_size == 0)) {
      if (next_ < data_end_) return false;
      return !read_more();
    }
    const std::uint64_t taken = bytes_read_ - (data_end_ - next_);
    return st.st_size < 0 || taken >= static_cast<std::uint64_t>(st.st_size);
  }

  std::size_t lines_taken() const { return lines_taken_; }
  Stop stop() const { return stop_; }
  int os_error() const { return os_error_; }

 private:
  static std::optional<std::string_view> take(void* self) {
    return static_cast<FileLines*>(self)->next_line();
  }

  std::optional<std::string_view> next_line() {
    for (;;) {
      // (Nothing to search before the first read: the buffer has no bytes yet.)
      if (const std::size_t lf =
              scan_ == data_end_ ? data_end_ : loamcalc::find_line_feed(buffer_.data(), scan_, data_end_);
          lf != data_end_) {
        const std::size_t begin = next_;
        next_ = scan_ = lf + 1;
        return deliver(begin, lf);
      }
      scan_ = data_end_;
      if (!read_more()) {
        // At the end of the data what is held is the last line, also
        // without a line end; after a failure nothing more is given.
        if (stop_ != Stop::none || next_ == data_end_) return std::nullopt;
        const std::size_t begin = next_;
        next_ = scan_ = data_end_;
        return deliver(begin, data_end_);
      }
    }
  }

  std::optional<std::string_view> deliver(std::size_t begin, std::size_t end) {
    ++lines_taken_;
    const std::string_view text = loamcalc::line_text({buffer_.data() + begin, end - begin});
    if (loamcalc::marks_end_of_data(text)) return std::nullopt;
    return text;
  }

  // Reads more bytes after those held; false at the end of the data or when
  // the reading stops (stop_ says why).
  bool read_more() {
    if (ended_ || stop_ != Stop::none) return false;
    if (!make_room()) return false;
    if (++blocks_ % kBlocksBetweenSignalChecks == 0 && !signals_let_go_on())
      return stopped(Stop::interrupted);
    for (;;) {
      const ::ssize_t n = ::read(fd_, buffer_.data() + data_end_, buffer_.size() - data_end_);
      if (n > 0) {
        data_end_ += static_cast<std::size_t>(n);
        bytes_read_ += static_cast<std::uint64_t>(n);
        return true;
      }
      if (n == 0) {
        ended_ = true;
        return false;
      }
      if (errno != EINTR) {
        os_error_ = errno;
        return stopped(Stop::os_error);
      }
      if (!signals_let_go_on()) return stopped(Stop::interrupted);
    }
  }

  // The bytes not yet taken moved to the front, and the buffer doubled when
  // they fill it (a line longer than it).
  bool make_room() {
    if (next_ > 0) {
      std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(next_),
                buffer_.begin() + static_cast<std::ptrdiff_t>(data_end_), buffer_.begin());
      data_end_ -= next_;
      scan_ -= next_;
      next_ = 0;
    }
    if (data_end_ < buffer_.size()) return true;
    const std::size_t grown = buffer_.empty() ? kBlock : buffer_.size() * 2;
    if (grown > limit_ || grown < buffer_.size()) return stopped(Stop::no_memory);
    try {
      buffer_.resize(grown);
    } catch (const std::bad_alloc&) {
      return stopped(Stop::no_memory);
    }
    return true;
  }

  bool stopped(Stop why) {
    stop_ = why;
    return false;
  }

  int fd_;
  bool pipe_;
  bool regular_;
  std::size_t limit_ = line_buffer_limit();
  std::vector<char> buffer_;
  std::size_t next_ = 0;      // the first byte not yet taken
  std::size_t scan_ = 0;      // where the search for the next LF goes on
  std::size_t data_end_ = 0;  // the end of the bytes read
  std::uint64_t bytes_read_ = 0;
  bool ended_ = false;
  std::size_t lines_taken_ = 0;
  unsigned blocks_ = 0;
  Stop stop_ = Stop::none;
  int os_error_ = 0;
};

// What a file gave: the samples read, and the condition that ended the read
// (0 for none) with the line it was met on, or the system's error.
struct BatchRead {
  std::array<std::vector<float>, 5> columns;
  int condition = 0;
  std::size_t line = 0;
  int os_error = 0;
  bool interrupted = false;
};

void read_records(FileLines& lines, BatchRead& out) {
  // One sample for the whole file, as the batch run keeps it: a value a
  // record does not set keeps the one before, 0 at the start.
  std::array<float, 5> sample{};
  const std::array<loamcalc::ReadTarget, 5> targets{
      loamcalc::ReadTarget::of(sample[0]), loamcalc::ReadTarget::of(sample[1]),
      loamcalc::ReadTarget::of(sample[2]), loamcalc::ReadTarget::of(sample[3]),
      loamcalc::ReadTarget::of(sample[4])};
  while (!lines.at_end()) {
    const int condition = loamcalc::read_free_from(lines.source(), targets);
    if (lines.stop() != Stop::none) break;
    if (condition != 0) {
      out.condition = condition;
      out.line = lines.lines_taken();
      return;
    }
    for (std::size_t k = 0; k < 5; ++k) out.columns[k].push_back(sample[k]);
  }
  switch (lines.stop()) {
    case Stop::none: break;
    case Stop::os_error: out.os_error = lines.os_error(); break;
    case Stop::no_memory:  // as the calculator says it: the line being read is too long
      out.condition = static_cast<int>(loamcalc::cond::record_too_long);
      out.line = lines.lines_taken() + 1;
      break;
    case Stop::interrupted: out.interrupted = true; break;
  }
}

py::array_t<float> to_array(std::vector<float>&& values) {
  auto* held = new std::vector<float>(std::move(values));
  const py::capsule owner(held, [](void* p) { delete static_cast<std::vector<float>*>(p); });
  return py::array_t<float>(static_cast<py::ssize_t>(held->size()), held->data(), owner);
}

// (sand, clay, bd, cf, oc, condition, its words, line, errno): the samples as
// float32 arrays; condition 0 and errno 0 when the whole file was read.
py::tuple read_batch_file(const py::bytes& path_bytes) {
  const std::string path = path_bytes;
  if (path.find('\0') != std::string::npos) throw py::value_error("embedded null byte");
  BatchRead read;
  {
    const py::gil_scoped_release release;
    OpenFile file;
    for (;;) {
      file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (file.fd >= 0 || errno != EINTR) break;
      if (!signals_let_go_on()) {
        read.interrupted = true;
        break;
      }
    }
    if (file.fd < 0 && !read.interrupted) read.os_error = errno;
    struct stat st {};
    if (file.fd >= 0 && ::fstat(file.fd, &st) != 0) read.os_error = errno;
    if (file.fd >= 0 && read.os_error == 0) {
      FileLines lines(file.fd, st);
      read_records(lines, read);
    }
  }
  if (read.interrupted) throw py::error_already_set();
  const std::string_view words =
      read.condition != 0
          ? loamcalc::condition_words(loamcalc::severe(static_cast<std::uint32_t>(read.condition)))
          : std::string_view{};
  return py::make_tuple(to_array(std::move(read.columns[0])), to_array(std::move(read.columns[1])),
                        to_array(std::move(read.columns[2])), to_array(std::move(read.columns[3])),
                        to_array(std::move(read.columns[4])), read.condition,
                        py::str(words.data(), words.size()), read.line, read.os_error);
}

// Decimal texts read by the calculator's number reader to the nearest
// float32, with no rounding but that one; one beyond single precision is an
// infinity of its sign, one the reader does not take a ValueError.
py::array_t<float> decimal_values(const std::vector<std::string>& texts) {
  py::array_t<float> values(static_cast<py::ssize_t>(texts.size()));
  float* out = values.mutable_data();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::optional<float> read = loamcalc::read_decimal(texts[i]);
    if (!read) throw py::value_error("not a number: " + texts[i]);
    out[i] = *read;
  }
  return values;
}

}  // namespace

void bind_batch_reader(py::module_& m) {
  m.def(
      "read_batch_file", &read_batch_file, py::arg("path"),
      "Reads a batch input file (its path as bytes) as the calculator does; returns (sand, clay, bd, cf, oc, "
      "condition, condition's words, line, errno), condition and errno 0 when the whole file was read.");
  m.def("decimal_values", &decimal_values, py::arg("texts"),
        "Decimal texts read to the nearest float32 by the calculator's number reader (an infinity beyond "
        "single precision).");
}
