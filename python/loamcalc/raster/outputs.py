"""The raster command's results: the five GeoTIFFs written under temporary
names, a block at a time under each file's lock, checked whole after they
are closed, flushed to disk and renamed together with the interrupting
signals held (every set of a run, all or none: a rename that fails puts the
earlier results back), or discarded; the output directory made (with its
missing parents), locked for the run and checked."""

import contextlib
import errno
import fcntl
import math
import os
import signal
import stat
import tempfile
import threading
from concurrent.futures import ThreadPoolExecutor
from typing import NamedTuple

import numpy as np

from loamcalc._arrays import RESULTS, Verdict
from loamcalc._files import new_file_mode
from loamcalc.raster.blocks import TILE
from loamcalc.raster.messages import RasterError, gdal_messages

# The results' files: name (without .tif), data type, unit and long name,
# from the package's one table of results; the verdict's codes in bytes.
OUTPUTS = tuple((name, "uint8" if name == "verdict" else "float32", unit, long_name)
                for name, unit, long_name in RESULTS)
CREATION = dict(driver="GTiff", tiled=True, blockxsize=TILE, blockysize=TILE, compress="deflate", zlevel=1,
                bigtiff="IF_SAFER")
# Creation options the results' layout depends on: the blocks are whole tiles.
_FIXED = ("driver", "tiled", "blockxsize", "blockysize", "copy_src_overviews")
_IMAGE_CODECS = ("JPEG", "WEBP")
_GDAL_FALSE = ("NO", "FALSE", "OFF", "0")  # how GDAL spells a boolean option left off


def creation_options(given):
    """GDAL's creation options of the results: the defaults, replaced and
    added to by `given` (KEY=VALUE texts, or a dict), keys in any case.
    Raises RasterError for a malformed option or one the tiling depends on."""
    options = {}
    items = given.items() if isinstance(given, dict) else (_key_value(text) for text in given or ())
    for key, value in items:
        key = str(key).lower()
        if key in _FIXED:
            raise RasterError(f"--co {key.upper()}: the results are GeoTIFFs tiled in {TILE} × {TILE} cells, "
                              "which the blocks depend on")
        if key == "sparse_ok" and str(value).strip().upper() not in _GDAL_FALSE:
            raise RasterError(f"--co {key.upper()}={value}: every tile of the results is written and checked "
                              "once the file is closed, so that a tile that failed to be written cannot pass "
                              "for an empty one")
        if key == "compress" and str(value).upper() in _IMAGE_CODECS:
            raise RasterError(f"--co COMPRESS={value}: a codec of photographs (8-bit colour), not of one band "
                              "of float32 values")
        options[key] = value
    return options


def _key_value(text):
    key, sep, value = str(text).partition("=")
    if not sep or not key.strip():
        raise RasterError(f"--co {text}: a creation option is KEY=VALUE, as ZSTD's --co COMPRESS=ZSTD")
    return key.strip(), value


def overview_factors(shape):
    """The overviews' reduction factors: 2, 4, 8, … down to the first level
    that fits in one tile."""
    factors, factor = [], 2
    while max(shape) / (factor // 2) > TILE:
        factors.append(factor)
        factor *= 2
    return factors


def result_names(suffix=""):
    """The five results' file names, with the suffix of a SoilGrids depth and
    statistic ("_0-5cm_mean") when there is one."""
    return [f"{name}{suffix}.tif" for name, *_ in OUTPUTS]


def verdict_tags():
    """The verdict's codes and names, CF's flag_values and flag_meanings, from
    the estimator's table of outcomes, with each outcome's meaning."""
    tags = dict(flag_values=" ".join(str(code.value) for code in Verdict),
                flag_meanings=" ".join(code.name for code in Verdict))
    tags.update((f"flag_{code.name}", code.meaning) for code in Verdict)
    return tags


class _Output:
    """One result file, written under a temporary name by one thread at a time."""

    def __init__(self, directory, name, dtype, unit, long_name, grid, mode, threads, layout):
        import rasterio

        self.name = name
        self.suffix = layout.suffix
        self.final = os.path.join(directory, f"{name}{layout.suffix}.tif")
        self.directory = directory
        self.mode = mode
        self.temp = _temporary(directory, f".{name}{layout.suffix}-", mode)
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
        profile.update(layout.creation)
        self.profile = profile
        with gdal_messages() as messages:
            try:
                self.dataset = rasterio.open(self.temp, "w", **profile)
            except Exception as error:
                os.unlink(self.temp)
                raise RasterError(f"{self.final}: cannot create: {messages.reason(error)}") from None
        if messages.warnings and layout.creation:
            # GDAL ignores a creation option it does not take, with a warning only.
            self.close()
            os.unlink(self.temp)
            raise RasterError(f"--co: GDAL does not take the creation options: {messages.warnings[0]}")
        self.dataset.set_band_description(1, long_name)
        self.dataset.set_band_unit(1, unit)
        tags = dict(units=unit, long_name=long_name)
        if name == "verdict":
            tags.update(verdict_tags())
        tags.update(layout.tags)
        self.dataset.update_tags(**tags)
        self.resampling = "nearest" if name == "verdict" else "average"

    def write(self, window, values):
        # As the file's one band in a three-dimensional view: rasterio copies a
        # two-dimensional array given with its band number before writing it.
        self.dataset.write(values[np.newaxis], window=window)

    def close(self):
        dataset, self.dataset = self.dataset, None
        if dataset is not None:
            dataset.close()

    def add_overviews(self, factors):
        """Builds the overviews into the closed file and copies it into a
        cloud-optimized GeoTIFF (the overviews and the headers ahead of the
        full-resolution tiles), which takes the temporary file's place."""
        import rasterio
        import rasterio.shutil
        from rasterio.enums import Resampling

        with gdal_messages() as messages:
            try:
                with rasterio.open(self.temp, "r+") as dataset:
                    dataset.build_overviews(factors, Resampling[self.resampling])
                    dataset.update_tags(ns="rio_overview", resampling=self.resampling)
                optimized = _temporary(self.directory, f".{self.name}{self.suffix}-", self.mode)
                options = {k: v for k, v in self.profile.items()
                           if k not in ("driver", "width", "height", "count", "dtype", "transform", "crs", "nodata")}
                try:
                    rasterio.shutil.copy(self.temp, optimized, driver="GTiff", copy_src_overviews=True, **options)
                except BaseException:
                    os.unlink(optimized)
                    raise
            except Exception as error:
                raise RasterError(f"{self.final}: cannot write the overviews: {messages.reason(error)}") from None
        os.replace(optimized, self.temp)


def _temporary(directory, prefix, mode):
    """A new temporary file of a result in `directory`, of `mode` (set on its
    descriptor): its path."""
    fd, path = tempfile.mkstemp(prefix=prefix, suffix=".tif.part", dir=directory)
    try:
        os.fchmod(fd, mode)
    except BaseException:
        os.unlink(path)
        raise
    finally:
        os.close(fd)
    return path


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


class Layout(NamedTuple):
    """How the results of one set of maps are made: their names' suffix,
    GDAL's creation options over the defaults, whether they get overviews,
    and the tags each carries (the provenance)."""

    suffix: str = ""
    creation: dict = {}
    overviews: bool = False
    tags: dict = {}


class _Outputs:
    """The five result files: written block by block, then checked, made
    durable and renamed to their final names, or discarded."""

    def __init__(self, directory, grid, run_messages, threads, layout=Layout()):
        self.directory = directory
        self.shape = grid.shape
        self.run_messages = run_messages  # GDAL's messages of the whole run, on every thread
        self.threads = threads
        self.layout = layout
        mode = new_file_mode(directory)  # the results' and the temporary files': the usual one
        self.files = []
        try:
            for name, dtype, unit, long_name in OUTPUTS:
                self.files.append(_Output(directory, name, dtype, unit, long_name, grid, mode, threads, layout))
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
            try:
                with gdal_messages() as messages:
                    try:
                        output.write(window, values)
                        failed = messages.first
                    except Exception as error:
                        failed = messages.reason(error)
            finally:
                output.lock.release()
            if failed:
                # The tile that GDAL failed to write out may be another file's.
                raise RasterError(f"{self.directory}: cannot write the results: {failed}")

    def close_and_check(self):
        """Closes the files (with their overviews, if asked), checks that each
        is whole and flushes it to disk."""
        def close(output):
            with gdal_messages() as messages:
                try:
                    output.close()  # the last tiles are compressed and written
                except Exception as error:
                    raise RasterError(f"{output.final}: cannot write: {messages.reason(error)}") from None

        with ThreadPoolExecutor(min(self.threads, len(self.files))) as closing:
            for closed in [closing.submit(close, output) for output in self.files]:
                closed.result()
        for output in self.files:
            if _missing_tiles(output.temp, self.shape):
                reason = self.run_messages.first or "the file is not whole"
                raise RasterError(f"{output.final}: cannot write: {reason}")
        if self.layout.overviews:
            factors = overview_factors(self.shape)
            with ThreadPoolExecutor(min(self.threads, len(self.files))) as building:
                for built in [building.submit(output.add_overviews, factors) for output in self.files]:
                    built.result()
        with ThreadPoolExecutor(min(self.threads, len(self.files))) as flushing:  # the disk's waits overlap
            for flushed in [flushing.submit(_flush_to_disk, output.temp) for output in self.files]:
                flushed.result()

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


def prepare_output_dir(directory, sources, names=None, overwrite=True):
    """Makes the output directory, and any of its parents, if it is missing
    and checks that no result (`names`, by default the five plain ones)
    would replace an input or a directory, nor, unless `overwrite`, an
    existing file, nor a file another user owns in a shared (sticky)
    directory. Returns the directories it made, the deepest last (empty
    when the directory was there)."""
    if os.path.exists(directory) and not os.path.isdir(directory):
        raise RasterError(f"{directory}: not a directory; the results cannot be written there")
    made = _make_directories(directory)
    try:
        check_result_names(directory, names or result_names(), sources, overwrite)
    except BaseException:
        remove_directories(made)
        raise
    return made


def _make_directories(directory):
    missing, head = [], os.path.normpath(directory)
    while head not in ("", os.sep, os.curdir, os.pardir) and not os.path.isdir(head):
        missing.append(head)
        head = os.path.dirname(head)
    made = []
    try:
        for path in reversed(missing):
            try:
                os.mkdir(path)
                made.append(path)
            except FileExistsError:
                if not os.path.isdir(path):  # a file where a directory is needed
                    raise NotADirectoryError(errno.ENOTDIR, os.strerror(errno.ENOTDIR), path) from None
    except OSError as error:
        remove_directories(made)
        raise RasterError(f"{directory}: cannot make the output directory: {error.strerror}") from None
    return made


def remove_directories(made):
    """Removes the directories a run made, the deepest first, as far as they
    are empty."""
    for path in reversed(made):
        try:
            os.rmdir(path)
        except OSError:
            return


def check_result_names(directory, names, sources, overwrite):
    """Raises RasterError for the first result name that may not be
    replaced: a directory, an input, an existing file unless `overwrite`, or
    a file another user owns in a sticky directory, which only its owner or
    the directory's may replace."""
    try:
        folder = os.stat(directory)
    except OSError as error:
        raise RasterError(f"{directory}: cannot write there: {error.strerror}") from None
    user = os.geteuid()
    for name in names:
        final = os.path.join(directory, name)
        try:
            earlier = os.lstat(final)
        except FileNotFoundError:
            continue
        except OSError as error:
            raise RasterError(f"{final}: cannot replace: {error.strerror}") from None
        if os.path.isdir(final):
            raise RasterError(f"{final}: is a directory; the result cannot be written there")
        for source in sources:
            if os.path.exists(final) and os.path.exists(source.path) and os.path.samefile(final, source.path):
                raise RasterError(f"{final}: is the input {source.label}; it would be replaced by a result")
        if not overwrite:
            raise RasterError(f"{final}: exists; --overwrite replaces it")
        if folder.st_mode & stat.S_ISVTX and user not in (0, earlier.st_uid, folder.st_uid):
            raise RasterError(f"{final}: belongs to another user in a shared directory, where only its owner "
                              "may replace it")


def lock_output_dir(directory):
    """Locks the output directory for the run (flock, exclusive, not
    waiting): the descriptor to close at its end, or None. Another run that
    holds it is refused; a directory that may be written but not read (a
    drop box) and a file system that does not lock directories (NFS) are
    written unlocked."""
    try:
        fd = os.open(directory, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
    except PermissionError:
        return None
    except OSError as error:
        raise RasterError(f"{directory}: cannot write there: {error.strerror}") from None
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError as error:
        if error.errno in (errno.EWOULDBLOCK, errno.EAGAIN):
            os.close(fd)
            raise RasterError(f"{directory}: another run is writing its results there") from None
    return fd


class _Renamed(NamedTuple):
    output: _Output
    earlier: object  # the name the earlier result is kept under, or None
    moved: bool  # the earlier result was moved there, not linked


def _keep_earlier(output):
    """Keeps the earlier result under a name of its own (a hard link, or the
    file moved when it cannot be linked) so that it can be put back."""
    if not os.path.lexists(output.final):
        return None, False
    earlier = output.temp[:-len(".part")] + ".earlier"
    try:
        os.link(output.final, earlier, follow_symlinks=False)
        return earlier, False
    except OSError:
        os.rename(output.final, earlier)
        return earlier, True


def _put_back(renamed):
    """Gives a result's name back to the earlier file (or to none)."""
    if renamed.earlier is not None:
        os.replace(renamed.earlier, renamed.output.final)
    else:
        os.unlink(renamed.output.final)


def commit_results(sets, directory, sources=(), overwrite=True):
    """Renames every set's closed and checked files to their final names,
    all or none: the names are checked first, and when a rename fails the
    ones made before it are undone and the earlier results put back."""
    files = [output for outputs in sets for output in outputs.files]
    with _signals_held():  # the renames, not cut short by an interrupt
        check_result_names(directory, [os.path.basename(f.final) for f in files], sources, overwrite)
        renamed = []
        try:
            for output in files:
                earlier, moved = _keep_earlier(output)
                try:
                    os.replace(output.temp, output.final)
                except BaseException:
                    if moved:
                        os.rename(earlier, output.final)
                    elif earlier is not None:
                        os.unlink(earlier)
                    raise
                renamed.append(_Renamed(output, earlier, moved))
        except OSError as error:
            raise RasterError(f"{output.final}: cannot replace: {error.strerror}; "
                              f"{_undo(renamed)}") from None
        try:
            _flush_to_disk(directory)
        except OSError as error:
            raise RasterError(f"{directory}: cannot flush the renames to disk: {error.strerror}; "
                              f"{_undo(renamed)}") from None
        for done in renamed:
            if done.earlier is not None:
                with contextlib.suppress(OSError):
                    os.unlink(done.earlier)


def _undo(renamed):
    """Undoes the renames made; what the results' names now hold."""
    for done in reversed(renamed):
        try:
            _put_back(done)
        except OSError as error:
            return f"{done.output.final} could not be put back: {error.strerror}"
    return "the earlier results are as they were"


@contextlib.contextmanager
def signals_set(signals, handler, *, keep_ignored=False):
    """`handler` for each of `signals` while the block lasts, on the main
    thread (elsewhere nothing changes), each signal's own handler put back
    after it; with `keep_ignored`, a signal the process ignores stays
    ignored."""
    saved = []
    try:
        if _on_main_thread():
            for sig in signals:
                old = signal.getsignal(sig)
                if old is None or (keep_ignored and old is signal.SIG_IGN):
                    continue  # None: a handler Python cannot put back
                saved.append((sig, old))  # before it is changed: an interrupt raised on the way is undone too
                signal.signal(sig, handler)
        yield
    finally:
        for sig, old in reversed(saved):
            signal.signal(sig, old)


def _signals_held():
    """Ignores the interrupting signals for a while on the main thread: a
    cleanup that must not be cut short."""
    return signals_set((signal.SIGINT, signal.SIGTERM, signal.SIGHUP), signal.SIG_IGN)
