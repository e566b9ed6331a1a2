"""The mode a new file of the commands gets: what the process's umask
leaves of 0o666, read without changing the umask (which is the whole
process's, its other threads' too)."""

import os
import secrets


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
