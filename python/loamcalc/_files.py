"""Files written whole or not at all, by the commands that write one file
(the profile's soil file, the triangle's picture), and the mode a new file of
the commands gets: what the process's umask leaves of 0o666, read without
changing the umask (which is the whole process's, its other threads' too)."""

import os
import secrets
import stat
import tempfile


def new_file_mode(directory):
    """The mode a file made now would get: from the process's umask as
    Linux shows it (/proc/self/status), or, where that cannot be read, from a
    file made and removed in `directory`."""
    try:
        with open("/proc/self/status", encoding="ascii") as status:
            mask = next(int(line.split()[1], 8) for line in status if line.startswith("Umask:"))
        return 0o666 & ~mask
    except (OSError, StopIteration, ValueError, IndexError):
        pass
    probe = os.path.join(directory, f".mode-{os.getpid()}-{secrets.token_hex(4)}")
    fd = os.open(probe, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o666)
    try:
        return os.fstat(fd).st_mode & 0o777
    finally:
        os.close(fd)
        os.unlink(probe)


def write_atomically(path, text):
    """Writes the whole text or nothing: into a new file beside `path`,
    renamed over it once complete, with the mode of the file it replaces (or
    the one a new file gets). What is not a regular file (a pipe, a device)
    cannot be replaced and is written into."""
    data = text if isinstance(text, bytes) else text.encode("utf-8")
    try:
        existing = os.stat(path)
    except (FileNotFoundError, NotADirectoryError):  # nothing there to replace: the write below says why not
        existing = None
    if existing is not None and not stat.S_ISREG(existing.st_mode) and not stat.S_ISDIR(existing.st_mode):
        with open(path, "wb") as out:
            out.write(data)
        return
    fd, temporary = tempfile.mkstemp(prefix=".", suffix=".part", dir=os.path.dirname(os.path.abspath(path)))
    try:
        with os.fdopen(fd, "wb") as out:
            out.write(data)
            out.flush()
            if existing is not None:
                os.fchmod(out.fileno(), stat.S_IMODE(existing.st_mode))
            else:
                os.fchmod(out.fileno(), new_file_mode(os.path.dirname(temporary)))
            os.fsync(out.fileno())
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise
