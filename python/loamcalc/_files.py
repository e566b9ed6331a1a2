"""Files written whole or not at all, by the commands that write one file
(the profile's soil file, the triangle's picture)."""

import os
import stat
import tempfile


def write_atomically(path, text):
    """Writes the whole text or nothing: into a new file beside `path`,
    renamed over it once complete, with the mode of the file it replaces (or
    the one a new file gets). What is not a regular file (a pipe, a device)
    cannot be replaced and is written into."""
    data = text if isinstance(text, bytes) else text.encode("utf-8")
    try:
        existing = os.stat(path)
    except FileNotFoundError:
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
            os.fsync(out.fileno())
        if existing is not None:
            mode = stat.S_IMODE(existing.st_mode)
        else:
            mask = os.umask(0)
            os.umask(mask)
            mode = 0o666 & ~mask
        os.chmod(temporary, mode)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise
