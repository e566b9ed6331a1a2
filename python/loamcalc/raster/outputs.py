"""The raster command's results: the five GeoTIFFs written under temporary
names, a block at a time under each file's lock, checked whole after they
are closed, flushed to disk and renamed together with the interrupting
signals held, or discarded; the output directory made and checked."""

import contextlib
import math
import os
import signal
import tempfile
import threading
from concurrent.futures import ThreadPoolExecutor

import numpy as np

import loamcalc
from loamcalc.raster.blocks import TILE
from loamcalc.raster.messages import RasterError, _forget_messages, _gdal_reason, _quiet_gdal, _thread_reason

# The results: file name (without .tif), data type, unit, long name.
OUTPUTS = (
    ("dul", "float32", "m3/m3", "drained upper limit of soil water"),
    ("ll", "float32", "m3/m3", "lower limit of soil water"),
    ("pesw", "float32", "m3/m3", "plant-extractable soil water"),
    ("ksat", "float32", "cm/d", "saturated hydraulic conductivity"),
    ("verdict", "uint8", "1", "verdict of the plausibility checks on the cell"),
)
CREATION = dict(driver="GTiff", tiled=True, blockxsize=TILE, blockysize=TILE, compress="deflate", zlevel=1,
                bigtiff="IF_SAFER")


def _file_mode():
    """The mode a new file gets under the process's umask: the temporary
    files are made private, and the results get the usual mode."""
    try:
        with open("/proc/self/status", encoding="ascii") as status:
            mask = next(int(line.split()[1], 8) for line in status if line.startswith("Umask:"))
    except (OSError, StopIteration, ValueError):
        mask = os.umask(0o022)  # set and put back at once
        os.umask(mask)
    return 0o666 & ~mask


class _Output:
    """One result file, written under a temporary name by one thread at a time."""

    def __init__(self, directory, name, dtype, unit, long_name, grid, mode, threads):
        import rasterio

        self.name = name
        self.final = os.path.join(directory, f"{name}.tif")
        fd, self.temp = tempfile.mkstemp(prefix=f".{name}-", suffix=".tif.part", dir=directory)
        try:
            os.fchmod(fd, mode)
        finally:
            os.close(fd)
        self.lock = threading.Lock()
        profile = dict(CREATION, width=grid.shape[1], height=grid.shape[0], count=1, dtype=dtype,
                       transform=grid.transform, predictor=3 if dtype == "float32" else 2)
        if grid.crs:
            profile["crs"] = grid.crs
        if dtype == "float32":
            profile["nodata"] = np.nan
        if threads > 1:
            # GDAL compresses the tiles on threads of its own: one file is
            # compressed by many threads while one writes it.
            profile["num_threads"] = threads
        _forget_messages()
        try:
            self.dataset = rasterio.open(self.temp, "w", **profile)
        except Exception as error:
            os.unlink(self.temp)
            raise RasterError(f"{self.final}: cannot create: {_gdal_reason(error)}") from None
        self.dataset.set_band_description(1, long_name)
        self.dataset.set_band_unit(1, unit)
        tags = dict(units=unit, long_name=long_name)
        if name == "verdict":
            tags.update(flag_values=" ".join(str(v.value) for v in loamcalc.Verdict),
                        flag_meanings=" ".join(v.name for v in loamcalc.Verdict))
        self.dataset.update_tags(**tags)

    def write(self, window, values):
        self.dataset.write(values, 1, window=window)

    def close(self):
        dataset, self.dataset = self.dataset, None
        if dataset is not None:
            dataset.close()


def _missing_tiles(path, shape):
    """How many of the file's tiles are absent or lie beyond its end; -1
    when it cannot be opened as the grid it should be."""
    import rasterio

    size = os.path.getsize(path)
    try:
        with rasterio.open(path) as dataset:
            if (dataset.height, dataset.width) != tuple(shape):
                return -1
            missing = 0
            for i in range(math.ceil(shape[0] / TILE)):
                for j in range(math.ceil(shape[1] / TILE)):
                    offset = dataset.get_tag_item(f"BLOCK_OFFSET_{j}_{i}", "TIFF", bidx=1)
                    length = dataset.get_tag_item(f"BLOCK_SIZE_{j}_{i}", "TIFF", bidx=1)
                    if not offset or not length or int(offset) + int(length) > size:
                        missing += 1
            return missing
    except rasterio.errors.RasterioIOError:
        return -1


class _Outputs:
    """The five result files: written block by block, then checked, made
    durable and renamed to their final names, or discarded."""

    def __init__(self, directory, grid, gdal_messages, threads):
        self.directory = directory
        self.shape = grid.shape
        self.gdal_messages = gdal_messages
        self.threads = threads
        mode = _file_mode()
        self.files = []
        try:
            for name, dtype, unit, long_name in OUTPUTS:
                self.files.append(_Output(directory, name, dtype, unit, long_name, grid, mode, threads))
        except OSError as error:
            self.discard()
            raise RasterError(f"{directory}: cannot write there: {error.strerror}") from None
        except BaseException:
            self.discard()
            raise

    def write(self, window, results):
        """Writes one block of the five results, each file as soon as no other
        thread is writing it."""
        pending = list(zip(self.files, results))
        while pending:
            index = next((i for i, (f, _) in enumerate(pending) if f.lock.acquire(blocking=False)), None)
            if index is None:
                index = 0
                pending[0][0].lock.acquire()
            output, values = pending.pop(index)
            _forget_messages()
            try:
                output.write(window, values)
                failed = _thread_reason()
            except Exception as error:
                failed = _gdal_reason(error)
            finally:
                output.lock.release()
            if failed:
                # The tile that GDAL failed to write out may be another file's.
                raise RasterError(f"{self.directory}: cannot write the results: {failed}")

    def finish(self):
        """Closes the files, checks that each is whole, flushes them to disk
        and, once all five are, gives them their final names."""
        def close(output):
            _forget_messages()
            try:
                output.close()  # the last tiles are compressed and written
            except Exception as error:
                raise RasterError(f"{output.final}: cannot write: {_gdal_reason(error)}") from None

        with ThreadPoolExecutor(min(self.threads, len(self.files)), initializer=_quiet_gdal) as closing:
            for closed in [closing.submit(close, output) for output in self.files]:
                closed.result()
        for output in self.files:
            if _missing_tiles(output.temp, self.shape):
                reason = self.gdal_messages.all[0] if self.gdal_messages.all else "the file is not whole"
                raise RasterError(f"{output.final}: cannot write: {reason}")
        for output in self.files:
            _flush_to_disk(output.temp)
        with _signals_held():  # the five renames, not cut short by an interrupt
            for output in self.files:
                os.replace(output.temp, output.final)
            _flush_to_disk(self.directory)

    def discard(self):
        """Removes the temporary files and closes what is open."""
        for output in self.files:
            try:
                os.unlink(output.temp)
            except FileNotFoundError:
                pass
            try:
                output.close()  # what GDAL still writes goes to no name
            except Exception:
                pass


def _on_main_thread():
    return threading.current_thread() is threading.main_thread()


def _flush_to_disk(path):
    fd = os.open(path, os.O_RDONLY)
    try:
        os.fsync(fd)
    finally:
        os.close(fd)


def prepare_output_dir(directory, sources):
    """Makes the output directory if it is missing and checks that no result
    would replace an input or a directory. Returns whether it was made."""
    made = False
    if os.path.exists(directory) and not os.path.isdir(directory):
        raise RasterError(f"{directory}: not a directory; the results cannot be written there")
    if not os.path.isdir(directory):
        try:
            os.makedirs(directory)
            made = True
        except OSError as error:
            raise RasterError(f"{directory}: cannot make the output directory: {error.strerror}") from None
    for name, *_ in OUTPUTS:
        final = os.path.join(directory, f"{name}.tif")
        if os.path.isdir(final):
            raise RasterError(f"{final}: is a directory; the result cannot be written there")
        for source in sources:
            if os.path.exists(final) and os.path.exists(source.path) and os.path.samefile(final, source.path):
                raise RasterError(f"{final}: is the input {source.label}; it would be replaced by a result")
    return made


@contextlib.contextmanager
def _signals_held():
    """Ignores the interrupting signals for a while on the main thread: a
    cleanup that must not be cut short."""
    if not _on_main_thread():
        yield
        return
    held = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
    saved = [signal.signal(sig, signal.SIG_IGN) for sig in held]
    try:
        yield
    finally:
        for sig, handler in zip(held, saved):
            signal.signal(sig, handler)
