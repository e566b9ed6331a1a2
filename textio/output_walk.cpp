// The output file's path, walked name by name through the table of calls
// (textio/platform.h): what each name is, whose it is, where its links lead.
#include "textio/output_walk.h"

#include <cstddef>
#include <string>
#include <utility>

namespace loamcalc::platform {
namespace {

// The owner of a name in a world-writable sticky directory may be trusted
// when it is the user or the directory's owner: no one else can replace that
// name there (the sticky bit keeps them from removing it).
bool trusted_in(const EntryStatus& dir, const EntryStatus& entry) {
  return !dir.shared_sticky || entry.owner == calls().user() || entry.owner == dir.owner;
}

// A handle closed when it goes out of scope.
class Held {
 public:
  explicit Held(Handle handle = kNoHandle) : handle_(handle) {}
  ~Held() { reset(); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  Handle get() const { return handle_; }
  Handle release() { return std::exchange(handle_, kNoHandle); }
  void reset(Handle handle = kNoHandle) {
    if (handle_ != kNoHandle) calls().close(handle_);
    handle_ = handle;
  }

 private:
  Handle handle_;
};

// The path to the output file, walked one name at a time from the root or the
// current directory, every link on the way read and followed here: a link in
// a world-writable sticky directory only when it belongs to the user or to
// that directory's owner, at most kMaxLinks links in all. Each directory is
// held open while the next name is looked up in it, and the last name is
// opened relative to its directory without following anything, so nothing
// can be put in between. The links of /proc (a process's open files, its
// current directory) name objects, not paths: such a link is followed by the
// system, and the walk goes on from what it reaches.
class OutputWalk {
 public:
  static constexpr int kMaxLinks = 40;

  OutputWalk(const char* path, Access access, Disposition disposition)
      : rest_(path), access_(access), creates_(disposition == Disposition::create) {}

  // The open file, or the error code.
  HandleResult open() {
    if (!start_at(rest_.starts_with('/') ? "/" : ".")) return {.os_error = error_};
    for (;;) {
      const std::size_t begin = rest_.find_first_not_of('/');
      if (begin == std::string::npos)
        rest_ = ".";  // the path ends in a slash: it names a directory
      else
        rest_.erase(0, begin);
      const std::size_t slash = rest_.find('/');
      const std::string name = rest_.substr(0, slash);
      rest_.erase(0, slash == std::string::npos ? rest_.size() : slash);  // what is left starts at its slash
      const Step step = rest_.empty() ? open_last(name) : enter(name);
      if (step == Step::done) return {.handle = opened_.release()};
      if (step == Step::failed) return {.os_error = error_};
    }
  }

 private:
  enum class Step { failed, done, onward };

  Step fail(int error) {
    error_ = error;
    return Step::failed;
  }
  Step refuse(PathError error) { return fail(path_error(error)); }

  // Holds what the result gives, or keeps its error: false then.
  bool hold(Held& held, const HandleResult& r) {
    held.reset(r.handle);
    error_ = r.os_error;
    return r.os_error == 0;
  }
  bool status_of(const Held& held, EntryStatus& st) {
    st = calls().status(held.get());
    error_ = st.os_error;
    return st.os_error == 0;
  }

  bool start_at(const char* directory) {
    return hold(dir_, calls().look_up(kWorkingDirectory, directory, Reach::directory)) &&
           status_of(dir_, dir_st_);
  }

  Step enter_directory(Held& entry) {
    dir_.reset(entry.release());
    return status_of(dir_, dir_st_) ? Step::onward : Step::failed;
  }

  // A name before a slash: a directory to go into, or a link to follow.
  Step enter(const std::string& name) {
    if (name == ".") return Step::onward;
    Held entry;
    EntryStatus st;
    if (!hold(entry, calls().look_up(dir_.get(), name.c_str(), Reach::name)) || !status_of(entry, st)) {
      return Step::failed;
    }
    if (st.kind == EntryKind::link) return follow(entry, st, name, false);
    if (st.kind != EntryKind::directory) return refuse(PathError::not_directory);
    return enter_directory(entry);
  }

  // The last name: a link to follow, or the file. A file this run creates is
  // its own; an existing one is looked at through a handle that opens nothing
  // (so a stranger's named pipe is never waited for) and judged before it is
  // opened, and what is opened must be the file judged. A name that changes
  // meanwhile is looked at again.
  Step open_last(const std::string& name) {
    constexpr int kAttempts = 3;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      Held entry;
      if (!hold(entry, calls().look_up(dir_.get(), name.c_str(), Reach::name))) {
        if (error_ != path_error(PathError::not_found) || !creates_) return Step::failed;
        if (hold(opened_, calls().open_at(dir_.get(), name.c_str(), {.access = access_, .create = true}))) {
          return Step::done;
        }
        if (error_ != path_error(PathError::exists)) return Step::failed;
        continue;
      }
      EntryStatus st;
      if (!status_of(entry, st)) return Step::failed;
      if (st.kind == EntryKind::link) return follow(entry, st, name, true);
      const Step step = open_judged(name, st);
      if (step != Step::onward) return step;
    }
    return refuse(PathError::try_again);
  }

  // Opens the existing file whose status is st; onward when the name no
  // longer names it. In a world-writable sticky directory a named pipe or a
  // regular file is opened only when it belongs to the user or to the
  // directory's owner, and a regular file only when it has one link: a hard
  // link planted there can name any file of the user's. The links are counted
  // again on the open file, since one may be made in between.
  Step open_judged(const std::string& name, const EntryStatus& st) {
    if (st.kind == EntryKind::directory) return refuse(PathError::is_directory);
    const bool pipe = st.kind == EntryKind::pipe;
    if ((pipe || st.kind == EntryKind::regular_file) && !trusted_in(dir_st_, st)) {
      return refuse(PathError::access_denied);
    }
    if (linked_elsewhere(st)) return refuse(PathError::access_denied);
    if (pipe && access_ == Access::read_only) return refuse(PathError::access_denied);
    if (!hold(opened_, calls().open_at(dir_.get(), name.c_str(), {.access = access_, .pipe = pipe}))) {
      const bool changed =
          error_ == path_error(PathError::not_found) || error_ == path_error(PathError::loop);
      return changed ? Step::onward : Step::failed;
    }
    const Step same = opened_is(st);
    if (same != Step::done) return same;
    EntryStatus now;
    if (!status_of(opened_, now)) return Step::failed;
    if (linked_elsewhere(now)) {
      opened_.reset();
      return refuse(PathError::access_denied);
    }
    return Step::done;
  }

  // A regular file in a world-writable sticky directory that has another name
  // besides this one.
  bool linked_elsewhere(const EntryStatus& st) const {
    return dir_st_.shared_sticky && st.kind == EntryKind::regular_file && st.links > 1;
  }

  // Done when the open file is the one judged; onward, the file closed, when
  // the name has come to name another meanwhile; failed when its status fails.
  Step opened_is(const EntryStatus& judged) {
    EntryStatus st;
    if (!status_of(opened_, st)) return Step::failed;
    if (st.identity == judged.identity) return Step::done;
    opened_.reset();
    return Step::onward;
  }

  // Follows the link held by entry: its text takes its place in what is left
  // of the path, and the walk goes on from the root for an absolute one.
  Step follow(Held& entry, const EntryStatus& link, const std::string& name, bool last) {
    if (++links_ > kMaxLinks) return refuse(PathError::loop);
    if (!trusted_in(dir_st_, link)) return refuse(PathError::access_denied);
    if (calls().names_objects(dir_.get())) return follow_by_system(name, last);
    char text[kMaxLinkText];
    const IoResult length = calls().read_link(entry.get(), text, sizeof text);
    if (length.os_error != 0) return fail(length.os_error);
    if (length.bytes == 0) return refuse(PathError::not_found);
    if (static_cast<std::size_t>(length.bytes) == sizeof text) return refuse(PathError::name_too_long);
    rest_.insert(0, text, static_cast<std::size_t>(length.bytes));
    if (text[0] == '/' && !start_at("/")) return Step::failed;
    return Step::onward;
  }

  // A link of /proc, followed by the system: a directory it reaches is where
  // the walk goes on; a file it reaches as the last name is opened anew
  // through the handle that reached it.
  Step follow_by_system(const std::string& name, bool last) {
    Held target;
    EntryStatus st;
    if (!hold(target, calls().look_up(dir_.get(), name.c_str(), Reach::target)) || !status_of(target, st)) {
      return Step::failed;
    }
    if (st.kind == EntryKind::directory)
      return last ? refuse(PathError::is_directory) : enter_directory(target);
    if (!last) return refuse(PathError::not_directory);
    const bool pipe = st.kind == EntryKind::pipe;
    if (pipe && access_ == Access::read_only) return refuse(PathError::access_denied);
    if (!hold(opened_, calls().reopen(target.get(), {.access = access_, .pipe = pipe}))) return Step::failed;
    const Step same = opened_is(st);
    return same == Step::onward ? refuse(PathError::try_again) : same;
  }

  std::string rest_;
  Access access_;
  bool creates_;
  Held dir_;
  EntryStatus dir_st_{};
  Held opened_;
  int links_ = 0;
  int error_ = 0;
};

}  // namespace

HandleResult walk_to_output(const char* path, Access access, Disposition disposition) {
  return OutputWalk(path, access, disposition).open();
}

}  // namespace loamcalc::platform
