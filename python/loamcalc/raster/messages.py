"""How the raster command words a failure: RasterError, one line that
names the file, and GDAL's own messages, which say why a read or write
failed, caught by gdal_messages around the call that gave them."""

import contextlib
import logging
import re
import threading

from loamcalc._errors import Error

PROGRAM = "loamcalc.raster"


class RasterError(Error):
    """Bad input or a failed read or write, in one line that names the file."""


class _Captures(logging.Handler):
    """The captures open on any thread, each handed rasterio's records of
    GDAL's messages: one handler on rasterio's log while any is open (which
    lets records through at INFO, the level it gives GDAL's errors), the log
    as it was after the last one closes, however the captures of several
    threads overlap."""

    def __init__(self):
        super().__init__(logging.INFO)
        self._lock = threading.Lock()
        self._open = ()  # replaced, never changed: a record goes to the captures open as it came
        self._saved = None

    def emit(self, record):
        for capture in self._open:
            capture.take(record)

    def add(self, capture):
        logger = logging.getLogger("rasterio._env")
        with self._lock:
            if not self._open:
                self._saved = logger.level
                if logger.getEffectiveLevel() > logging.INFO:
                    logger.setLevel(logging.INFO)
                logger.addHandler(self)
            self._open += (capture,)

    def remove(self, capture):
        logger = logging.getLogger("rasterio._env")
        with self._lock:
            self._open = tuple(c for c in self._open if c is not capture)
            if not self._open:
                logger.removeHandler(self)
                logger.setLevel(self._saved)


_CAPTURES = _Captures()


class GdalMessages:
    """GDAL's messages while it is open: the errors' texts (also of errors
    rasterio does not raise, such as a tile that fails to reach the disk
    when GDAL's cache writes it out) and the warnings' ("driver GTiff does
    not support creation option FOO"), those given on the thread that opened
    it, or on every thread when `every_thread`."""

    def __init__(self, every_thread=False):
        self.errors = []
        self.warnings = []
        self._thread = None if every_thread else threading.get_ident()

    def take(self, record):
        if self._thread is not None and record.thread != self._thread:
            return
        # An error is "GDAL signalled an error: err_no=%r, msg=%r".
        if "error" in str(record.msg) and isinstance(record.args, tuple) and len(record.args) == 2:
            self.errors.append(_without_routine(str(record.args[1])))
        elif record.levelno == logging.WARNING:
            self.warnings.append(re.sub(r"^CPLE_\w+ in ", "", " ".join(record.getMessage().split())))

    @property
    def first(self):
        """The first error's message, or None."""
        return self.errors[0] if self.errors else None

    def reason(self, error):
        """Why the call failed: GDAL's own first message, or the exception's text."""
        return self.first or " ".join(str(error).split()) or type(error).__name__


@contextlib.contextmanager
def gdal_env():
    """A rasterio environment for the block on a thread that has none, left
    at its end: GDAL's messages on the thread go to rasterio's log rather
    than to standard error. Around a task, it spares each call in it
    entering one of its own."""
    import rasterio
    import rasterio.env

    if rasterio.env.hasenv():
        yield
        return
    with rasterio.Env():
        yield


@contextlib.contextmanager
def gdal_messages(every_thread=False):
    """GDAL's messages during the block (GdalMessages), in gdal_env."""
    with gdal_env():
        messages = GdalMessages(every_thread)
        _CAPTURES.add(messages)
        try:
            yield messages
        finally:
            _CAPTURES.remove(messages)


def _without_routine(message):
    """GDAL's message without the name of the routine that says it
    ("_tiffWriteProc:File too large" is "File too large")."""
    return re.sub(r"^_?[A-Za-z]\w*:\s*", "", " ".join(message.split()))
