"""How the raster command words a failure: RasterError, one line that
names the file, and GDAL's own messages, read from rasterio's log and kept
for the thread they came on, which say why a read or write failed."""

import logging
import re
import threading

from loamcalc._errors import Error

PROGRAM = "loamcalc.raster"


class RasterError(Error):
    """Bad input or a failed read or write, in one line that names the file."""


class _RasterioLog(logging.Handler):
    """A handler on rasterio's log of GDAL's messages while it is inside:
    the log lets records of the handler's level through, and is as it was
    after."""

    def __enter__(self):
        self._logger = logging.getLogger("rasterio._env")
        self._level = self._logger.level
        self._logger.addHandler(self)
        if self._logger.getEffectiveLevel() > self.level:
            self._logger.setLevel(self.level)
        return self

    def __exit__(self, *exc):
        self._logger.removeHandler(self)
        self._logger.setLevel(self._level)


class _GdalMessages(_RasterioLog):
    """GDAL's error messages during a run, each kept for the thread it came
    on. rasterio logs the messages of GDAL's errors, also of those it does not
    raise (a tile that fails to reach the disk when GDAL's cache writes it
    out); they say why a read or write failed better than the exception."""

    def __init__(self):
        super().__init__(logging.INFO)
        self.first = None  # the run's first message, the one a failure names

    def emit(self, record):
        # The record is "GDAL signalled an error: err_no=%r, msg=%r".
        if "error" in str(record.msg) and isinstance(record.args, tuple) and len(record.args) == 2:
            message = _without_routine(str(record.args[1]))
            self.first = self.first or message
            _thread_messages.__dict__.setdefault("messages", []).append(message)



class _GdalWarnings(_RasterioLog):
    """GDAL's warnings while it is inside (on this thread), as rasterio logs
    them ("CPLE_NotSupported in driver GTiff does not support creation
    option FOO"), without the error class: GDAL's word for an option it
    ignores."""

    def __init__(self):
        super().__init__(logging.WARNING)
        self.messages = []
        self._thread = threading.get_ident()

    def emit(self, record):
        if record.levelno == logging.WARNING and record.thread == self._thread:
            self.messages.append(re.sub(r"^CPLE_\w+ in ", "", " ".join(record.getMessage().split())))



_thread_messages = threading.local()


def _without_routine(message):
    """GDAL's message without the name of the routine that says it
    ("_tiffWriteProc:File too large" is "File too large")."""
    return re.sub(r"^_?[A-Za-z]\w*:\s*", "", " ".join(message.split()))


def _forget_messages():
    _thread_messages.messages = []


def _thread_reason():
    """The first GDAL message on this thread since _forget_messages, or None."""
    messages = getattr(_thread_messages, "messages", None)
    return messages[0] if messages else None


def _gdal_reason(error):
    """Why a call into GDAL failed: GDAL's own first message on this thread
    when one was kept, or the exception's text."""
    return _thread_reason() or " ".join(str(error).split()) or type(error).__name__


def _quiet_gdal():
    """Sends GDAL's messages on this thread to rasterio's logging, not to
    standard error: for threads that the run starts."""
    import rasterio

    rasterio.Env().__enter__()  # left on for the thread's life
