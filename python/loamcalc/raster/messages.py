"""How the raster command words a failure: RasterError, one line that
names the file, and GDAL's own messages, which say why a read or write
failed, caught by gdal_messages around the call that gave them."""

import contextlib
import logging
import re
import threading

PROGRAM = "loamcalc.raster"


class RasterError(Exception):
    """Bad input or a failed read or write, in one line that names the file."""


class _LogLevel:
    """rasterio's log of GDAL's messages let through at INFO (the level it
    gives GDAL's errors) while any capture is open, and as it was after the
    last one closes, however the captures of several threads overlap."""

    def __init__(self):
        self._lock = threading.Lock()
        self._open = 0
        self._saved = None

    def __enter__(self):
        logger = logging.getLogger("rasterio._env")
        with self._lock:
            if not self._open:
                self._saved = logger.level
                if logger.getEffectiveLevel() > logging.INFO:
                    logger.setLevel(logging.INFO)
            self._open += 1
        return logger

    def __exit__(self, *exc):
        with self._lock:
            self._open -= 1
            if not self._open:
                logging.getLogger("rasterio._env").setLevel(self._saved)


_LOG_LEVEL = _LogLevel()


class GdalMessages(logging.Handler):
    """GDAL's messages while it is open: the errors' texts (also of errors
    rasterio does not raise, such as a tile that fails to reach the disk
    when GDAL's cache writes it out) and the warnings' ("driver GTiff does
    not support creation option FOO"), those given on the thread that opened
    it, or on every thread when `every_thread`."""

    def __init__(self, every_thread=False):
        super().__init__(logging.INFO)
        self.errors = []
        self.warnings = []
        self._thread = None if every_thread else threading.get_ident()

    def emit(self, record):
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
    with contextlib.ExitStack() as stack:
        stack.enter_context(gdal_env())
        logger = stack.enter_context(_LOG_LEVEL)
        messages = GdalMessages(every_thread)
        logger.addHandler(messages)
        stack.callback(logger.removeHandler, messages)
        yield messages


def _without_routine(message):
    """GDAL's message without the name of the routine that says it
    ("_tiffWriteProc:File too large" is "File too large")."""
    return re.sub(r"^_?[A-Za-z]\w*:\s*", "", " ".join(message.split()))
