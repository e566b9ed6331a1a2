"""Soil maps in, soil-water maps out: five GeoTIFFs of sand, clay, bulk
density, coarse fragments and organic carbon become GeoTIFFs of DUL, LL,
PESW, Ksat and the verdict, block by block.

    python3 -m loamcalc.raster --sand S.tif --clay C.tif --bd B.tif --cf F.tif --oc O.tif
                               --output-dir DIR (--units soilgrids|percent | --sand-units U ...)
    python3 -m loamcalc.raster --soilgrids DIR --depth 0-5cm [--statistic mean] --output-dir OUT

Each block of the grid is read once from the five files, converted exactly
to the model's units, estimated and written to the five results, on Dask's
threaded scheduler or on a dask.distributed cluster (--scheduler). Memory
holds a few blocks per thread, never the grid. The results are written under
temporary names in the output directory and renamed when all five are
whole: a run that fails or is interrupted leaves nothing under a final name.
"""

import argparse
import contextlib
import logging
import math
import os
import re
import signal
import sys
import tempfile
import threading
import warnings
from concurrent.futures import FIRST_COMPLETED, ThreadPoolExecutor, wait
from typing import NamedTuple

import numpy as np

import loamcalc
from loamcalc import units as unit_table

PROGRAM = "loamcalc.raster"
INPUTS = ("sand", "clay", "bd", "cf", "oc")

# The results: file name (without .tif), data type, unit, long name.
OUTPUTS = (
    ("dul", "float32", "m3/m3", "drained upper limit of soil water"),
    ("ll", "float32", "m3/m3", "lower limit of soil water"),
    ("pesw", "float32", "m3/m3", "plant-extractable soil water"),
    ("ksat", "float32", "cm/d", "saturated hydraulic conductivity"),
    ("verdict", "uint8", "1", "verdict of the plausibility checks on the cell"),
)

# SoilGrids downloads: the file name of each input is <property>_<depth>_<statistic>.tif.
SOILGRIDS_PROPERTIES = {"sand": "sand", "clay": "clay", "bd": "bdod", "cf": "cfvo", "oc": "soc"}
SOILGRIDS_DEPTHS = ("0-5cm", "5-15cm", "15-30cm", "30-60cm", "60-100cm", "100-200cm")
SOILGRIDS_STATISTICS = ("mean", "Q0.05", "Q0.5", "Q0.95")

TILE = 256  # the results' tiles, cells per side; a block is a whole number of them
DEFAULT_CHUNKS = 1024
# GDAL's block cache: small, so that a written tile is compressed and leaves
# memory at once, on the thread that wrote it, and memory stays bounded.
GDAL_CACHE_BYTES = 16 * 2**20
CREATION = dict(driver="GTiff", tiled=True, blockxsize=TILE, blockysize=TILE, compress="deflate", zlevel=1,
                bigtiff="IF_SAFER")


class RasterError(Exception):
    """Bad input or a failed read or write, in one line that names the file."""


# ----------------------------------------------------------------------------
# The inputs


class Source(NamedTuple):
    """One input grid: its file and unit, and what was read of its header."""

    quantity: str
    path: str  # as given, for messages
    unit: str
    dtype: str
    nodata: object  # the nodata value, or None
    masked: bool  # the cells are marked valid by a mask band, not by a nodata value
    shape: tuple  # rows, columns
    crs: object
    transform: object

    @property
    def label(self):
        return f"{self.path} ({self.quantity})"


def resolve_units(preset=None, per_input=None):
    """Each input's unit: the preset's ("soilgrids" or "percent"), replaced by
    any unit given for an input in `per_input`. Raises RasterError for an
    unknown preset or unit, or an input left without a unit."""
    chosen = {}
    if preset is not None:
        if preset not in unit_table.PRESETS:
            raise RasterError(f"--units {preset}: unknown units (known: {', '.join(unit_table.PRESETS)})")
        chosen.update({q: unit_table.PRESETS[preset][q] for q in INPUTS})
    for quantity, unit in (per_input or {}).items():
        if unit is not None:
            chosen[quantity] = unit
    for quantity in INPUTS:
        if quantity not in chosen:
            missing = [q for q in INPUTS if q not in chosen]
            raise RasterError(f"no unit for {', '.join(missing)}: give --units soilgrids or --units percent, "
                              f"or --{missing[0]}-units UNIT")
        try:
            unit_table.power_of_ten(quantity, chosen[quantity])
        except ValueError as error:
            raise RasterError(f"--{quantity}-units: {error}") from None
    return chosen


class _GdalMessages(logging.Handler):
    """GDAL's error messages during a run, each kept for the thread it came
    on. rasterio logs the messages of GDAL's errors, also of those it does not
    raise (a tile that fails to reach the disk when GDAL's cache writes it
    out); they say why a read or write failed better than the exception."""

    def __init__(self):
        super().__init__(logging.INFO)
        self.all = []
        self._logger = logging.getLogger("rasterio._env")

    def emit(self, record):
        # The record is "GDAL signalled an error: err_no=%r, msg=%r".
        if "error" in str(record.msg) and isinstance(record.args, tuple) and len(record.args) == 2:
            message = _without_routine(str(record.args[1]))
            self.all.append(message)
            _thread_messages.__dict__.setdefault("messages", []).append(message)

    def __enter__(self):
        self._level = self._logger.level
        self._logger.addHandler(self)
        if self._logger.getEffectiveLevel() > logging.INFO:
            self._logger.setLevel(logging.INFO)
        return self

    def __exit__(self, *exc):
        self._logger.removeHandler(self)
        self._logger.setLevel(self._level)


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


def open_source(quantity, path, unit):
    """Reads the header of one input grid and checks that it can be used."""
    import rasterio
    from rasterio.enums import MaskFlags

    label = f"{path} ({quantity})"
    if not (str(path).startswith("/vsi") or "://" in str(path)):  # a file, not one of GDAL's virtual paths
        try:
            with open(path, "rb"):
                pass
        except OSError as error:
            raise RasterError(f"{label}: {error.strerror}") from None
    _forget_messages()
    try:
        with rasterio.open(path) as dataset:
            if dataset.count != 1:
                raise RasterError(f"{label}: {dataset.count} bands where one is needed")
            dtype = dataset.dtypes[0]
            if np.dtype(dtype).kind not in "iuf":
                raise RasterError(f"{label}: its cells are {dtype}, not numbers")
            if dataset.scales[0] != 1 or dataset.offsets[0] != 0:
                raise RasterError(f"{label}: its values carry a scale {dataset.scales[0]:g} and offset "
                                  f"{dataset.offsets[0]:g}: give the unit of the values as stored")
            flags = dataset.mask_flag_enums[0]
            return Source(quantity, path, unit, dtype,
                          dataset.nodata if MaskFlags.nodata in flags else None,
                          MaskFlags.per_dataset in flags or MaskFlags.alpha in flags,
                          (dataset.height, dataset.width), dataset.crs, dataset.transform)
    except rasterio.errors.RasterioIOError as error:
        raise RasterError(f"{label}: not a raster that GDAL can read ({_gdal_reason(error)})") from None


def _describe_crs(crs):
    return crs.to_string() if crs else "none"


def check_same_grid(sources):
    """Raises RasterError naming two files and what differs when the grids do
    not share CRS, transform and shape."""
    first = sources[0]
    for other in sources[1:]:
        differences = []
        if other.shape != first.shape:
            differences.append("shape {} × {} and {} × {}".format(*first.shape, *other.shape))
        if other.transform != first.transform:
            differences.append(f"transform {tuple(first.transform)[:6]} and {tuple(other.transform)[:6]}")
        if other.crs != first.crs:
            differences.append(f"CRS {_describe_crs(first.crs)} and {_describe_crs(other.crs)}")
        if differences:
            raise RasterError(f"{first.label} and {other.label} differ: {'; '.join(differences)}")


def _nodata_cell(dtype, nodata):
    """The nodata value as a cell of `dtype` holds it, or None when no cell
    can hold it (a fraction or a value beyond the range of an integer type;
    NaN is no data in a float grid without being said)."""
    dtype = np.dtype(dtype)
    if nodata is None or math.isnan(nodata):
        return None
    if dtype.kind in "iu":
        info = np.iinfo(dtype)
        return dtype.type(nodata) if float(nodata).is_integer() and info.min <= nodata <= info.max else None
    return np.array(nodata).astype(dtype)[()]


def convert(source, raw, mask=None):
    """Raw cells of `source` as float32 in the model's unit, exactly as
    loamcalc.units.to_model_units converts them, NaN where there is no data
    (the nodata value, or 0 in `mask`)."""
    # 8- and 16-bit maps go through the package's table of every value the
    # type holds, made once for each unit.
    values = unit_table.to_model_units(raw, source.unit, source.quantity)
    cell = _nodata_cell(raw.dtype, source.nodata)
    if cell is not None:
        values[raw == cell] = np.nan
    if mask is not None:
        values[mask == 0] = np.nan
    return values


def read_window(source, dataset, window):
    """One window of `source` from its open dataset, converted."""
    _forget_messages()
    try:
        raw = dataset.read(1, window=window)
        mask = dataset.read_masks(1, window=window) if source.masked else None
    except Exception as error:  # rasterio's errors have no common base with the I/O ones
        raise RasterError(f"{source.label}: cannot read: {_gdal_reason(error)}") from None
    return convert(source, raw, mask)


def _open_dataset(source):
    import rasterio

    _forget_messages()
    try:
        return rasterio.open(source.path)
    except Exception as error:
        raise RasterError(f"{source.label}: cannot open: {_gdal_reason(error)}") from None


class _Handles:
    """Open datasets of the inputs, one set per thread (a dataset is used by
    one thread at a time), closed together at the end."""

    def __init__(self):
        self._local = threading.local()
        self._opened = []
        self._lock = threading.Lock()

    def get(self, source):
        datasets = self._local.__dict__.setdefault("datasets", {})
        dataset = datasets.get(source.path)
        if dataset is None:
            dataset = datasets[source.path] = _open_dataset(source)
            with self._lock:
                self._opened.append(dataset)
        return dataset

    def close(self):
        with self._lock:
            for dataset in self._opened:
                dataset.close()
            self._opened.clear()


def estimate_window(sources, window, handles=None):
    """The five results of one window: read from the five inputs (through
    `handles`, or each opened and closed here), converted and estimated."""
    values = []
    for source in sources:
        if handles is not None:
            values.append(read_window(source, handles.get(source), window))
        else:
            with _open_dataset(source) as dataset:
                values.append(read_window(source, dataset, window))
    result = loamcalc.estimate(*values, threads=1)
    del values
    return window, (result.dul, result.ll, result.pesw, result.ksat, result.verdict.view(np.uint8))


def block_windows(shape, chunks):
    """The blocks of a grid of `shape`, chunks × chunks cells (smaller at the
    right and bottom edges), row by row."""
    from rasterio.windows import Window

    rows, columns = shape
    return [Window(c, r, min(chunks, columns - c), min(chunks, rows - r))
            for r in range(0, rows, chunks) for c in range(0, columns, chunks)]


# ----------------------------------------------------------------------------
# The results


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


# ----------------------------------------------------------------------------
# The run


class _Progress:
    """A progress bar on standard error, or nothing."""

    def __init__(self, total, shown):
        self._bar = None
        self._lock = threading.Lock()
        if shown:
            from tqdm import tqdm

            self._bar = tqdm(total=total, unit="block", desc=PROGRAM, file=sys.stderr, dynamic_ncols=True,
                             leave=True)

    def advance(self):
        if self._bar is not None:
            with self._lock:
                self._bar.update(1)

    def close(self):
        if self._bar is not None:
            self._bar.close()


class _Job(NamedTuple):
    sources: list
    outputs: _Outputs
    handles: _Handles
    progress: _Progress
    cancelled: threading.Event


def _block_task(job, window):
    """One block on the threaded scheduler: read, estimate and write it."""
    if job.cancelled.is_set():
        return
    window, results = estimate_window(job.sources, window, job.handles)
    job.outputs.write(window, results)
    job.progress.advance()


@contextlib.contextmanager
def _until_stopped(job, stop):
    """Runs the blocks; however that ends, no block is begun after it and
    `stop` waits for those under way, undisturbed by a further interrupt."""
    try:
        yield
    except BaseException:
        job.cancelled.set()
        with _signals_held():
            stop()
        raise
    job.cancelled.set()
    stop()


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


def _run_threaded(job, windows, threads):
    import dask

    tasks = [dask.delayed(_block_task, pure=False)(job, window) for window in windows]
    pool = ThreadPoolExecutor(threads, thread_name_prefix=PROGRAM, initializer=_quiet_gdal)
    with _until_stopped(job, pool.shutdown):
        dask.compute(*tasks, scheduler="threads", pool=pool, num_workers=threads)


def _run_distributed(job, windows, threads, address):
    """Estimates the blocks on the cluster's workers (which read the inputs
    at the same paths) and writes them here, with a bounded number of blocks
    under way."""
    try:
        from distributed import Client, as_completed
    except ImportError:
        raise RasterError("--scheduler needs dask.distributed (Debian: python3-distributed)") from None
    try:
        # Waits as long as Dask's distributed.comm.timeouts.connect says (30 s).
        client = Client(address, set_as_default=False)
    except (OSError, TimeoutError) as error:
        raise RasterError(f"--scheduler {address}: cannot reach the scheduler: {error}") from None
    sources = [s._replace(path=os.path.abspath(s.path)) for s in job.sources]
    writer = ThreadPoolExecutor(threads, thread_name_prefix=PROGRAM, initializer=_quiet_gdal)

    def stop():
        writer.shutdown(wait=True, cancel_futures=True)
        client.close()

    with _until_stopped(job, stop):
        limit = 2 * max(1, sum(client.nthreads().values()))
        queue = iter(windows)
        running = as_completed(loop=client.loop)

        def submit_next():
            window = next(queue, None)
            if window is not None:
                running.add(client.submit(estimate_window, sources, window, pure=False))

        for _ in range(limit):
            submit_next()
        writes = set()
        for future in running:
            try:
                window, results = future.result()
            except RasterError:
                raise
            except Exception as error:
                raise RasterError(f"--scheduler {address}: a block failed on the cluster: "
                                  f"{type(error).__name__}: {error}") from None
            future.release()
            while len(writes) >= threads:
                done, writes = wait(writes, return_when=FIRST_COMPLETED)
                for finished in done:
                    finished.result()
                    job.progress.advance()
            writes.add(writer.submit(job.outputs.write, window, results))
            submit_next()
        for finished in wait(writes).done:
            finished.result()
            job.progress.advance()


def default_chunks(shape, threads):
    """The block size when none is given: 1024, or less (down to 256) while
    the grid would have fewer than two blocks for each thread."""
    chunks = DEFAULT_CHUNKS
    while chunks > TILE and math.ceil(shape[0] / chunks) * math.ceil(shape[1] / chunks) < 2 * threads:
        chunks //= 2
    return chunks


def estimate_maps(paths, output_dir, units, *, chunks=None, threads=None, scheduler=None, progress=False):
    """Estimates every cell of five soil maps and writes the five results.

    Parameters
    ----------
    paths : dict
        The GeoTIFF (or other raster GDAL reads) of each input: keys
        ``sand``, ``clay``, ``bd``, ``cf``, ``oc``. The grids must share CRS,
        transform and shape.
    output_dir : str
        Where ``dul.tif``, ``ll.tif``, ``pesw.tif``, ``ksat.tif`` and
        ``verdict.tif`` go (made if missing); files of those names are replaced.
    units : dict
        Each input's unit, as in :data:`loamcalc.units.UNITS` (see
        :func:`resolve_units`).
    chunks : int, optional
        Cells per side of a block, a multiple of 256; by default 1024, or
        less on a grid too small for two blocks per thread.
    threads : int, optional
        Threads that read, estimate and write blocks; by default every CPU the
        process may use.
    scheduler : str, optional
        The address of a dask.distributed scheduler whose workers estimate the
        blocks (reading the inputs at the same paths); the results are written here.
    progress : bool
        Show a progress bar on standard error.

    Raises
    ------
    RasterError
        For bad input or a failed read or write, with nothing left under a
        final name in `output_dir`.
    """
    if chunks is not None and (chunks <= 0 or chunks % TILE):
        raise RasterError(f"--chunks {chunks}: the block size must be a positive multiple of {TILE}")
    if threads is None:
        threads = len(os.sched_getaffinity(0))
    if threads <= 0:
        raise RasterError(f"--threads {threads}: at least one thread is needed")
    import rasterio

    with warnings.catch_warnings():
        warnings.simplefilter("ignore", rasterio.errors.NotGeoreferencedWarning)
        sources = [open_source(q, paths[q], units[q]) for q in INPUTS]
    check_same_grid(sources)
    made = prepare_output_dir(output_dir, sources)
    windows = block_windows(sources[0].shape, chunks or default_chunks(sources[0].shape, threads))
    handles = _Handles()
    with rasterio.Env(GDAL_CACHEMAX=GDAL_CACHE_BYTES), _GdalMessages() as gdal_messages, \
            warnings.catch_warnings():
        # A grid without georeferencing gives results without it, unremarked.
        warnings.simplefilter("ignore", rasterio.errors.NotGeoreferencedWarning)
        outputs = bar = None
        try:
            outputs = _Outputs(output_dir, sources[0], gdal_messages, threads)
            bar = _Progress(len(windows), progress)
            job = _Job(sources, outputs, handles, bar, threading.Event())
            if scheduler is None:
                _run_threaded(job, windows, threads)
            else:
                _run_distributed(job, windows, threads, scheduler)
            bar.close()
            handles.close()
            outputs.finish()
        except BaseException:
            with _signals_held():
                if bar is not None:
                    bar.close()
                handles.close()
                if outputs is not None:
                    outputs.discard()
                if made:
                    try:
                        os.rmdir(output_dir)
                    except OSError:
                        pass
            raise


# ----------------------------------------------------------------------------
# The Python form: the five maps as a lazy xarray Dataset


class _LazyGrid:
    """An input grid that Dask reads window by window, converted."""

    def __init__(self, source):
        self.source = source
        self.shape = source.shape
        self.dtype = np.dtype(np.float32)
        self.ndim = 2

    def __getitem__(self, key):
        from rasterio.windows import Window

        rows, columns = (k.indices(n) for k, n in zip(key, self.shape))
        if rows[2] != 1 or columns[2] != 1:
            raise IndexError("only whole windows can be read")
        height, width = max(rows[1] - rows[0], 0), max(columns[1] - columns[0], 0)
        if not height or not width:
            return np.empty((height, width), dtype=np.float32)
        with _open_dataset(self.source) as dataset:
            return read_window(self.source, dataset, Window(columns[0], rows[0], width, height))


def open_soil_maps(paths, units, *, chunks=DEFAULT_CHUNKS):
    """The five soil maps as an xarray Dataset, lazily, in the model's units.

    Parameters
    ----------
    paths : dict
        The raster of each input: keys ``sand``, ``clay``, ``bd``, ``cf``, ``oc``.
    units : str or dict
        A preset (``"soilgrids"``, ``"percent"``) or each input's unit.
    chunks : int
        Cells per side of a Dask chunk.

    Returns
    -------
    xarray.Dataset
        The variables ``sand``, ``clay``, ``bd``, ``cf``, ``oc`` as float32 Dask
        arrays on ``y`` and ``x`` (the cells' centres), each value converted
        exactly as :func:`loamcalc.units.to_model_units` converts it and NaN
        where the input has no data; the CRS and transform are set through
        rioxarray. Made for :func:`loamcalc.estimate_dataset`, on any Dask
        scheduler.

    Raises
    ------
    RasterError
        As the command does for bad input.
    """
    import dask.array as da
    import rioxarray  # noqa: F401  (the .rio accessor)
    import xarray as xr
    from dask.base import tokenize

    units = resolve_units(units, None) if isinstance(units, str) else resolve_units(None, units)
    sources = [open_source(q, paths[q], units[q]) for q in INPUTS]
    check_same_grid(sources)
    grid = sources[0]
    rows, columns = grid.shape
    t = grid.transform
    variables = {}
    for source in sources:
        source = source._replace(path=os.path.abspath(source.path))
        # The same name for the same file, unit and chunks, another once the file changes.
        stat = os.stat(source.path) if os.path.exists(source.path) else None
        changed = (stat.st_mtime_ns, stat.st_size) if stat else None
        name = f"loamcalc-{source.quantity}-" + tokenize(source.path, changed, source.unit, chunks)
        array = da.from_array(_LazyGrid(source), chunks=chunks, asarray=False, lock=False, name=name,
                              meta=np.empty((0, 0), np.float32))
        variables[source.quantity] = (("y", "x"), array,
                                      {"units": unit_table.MODEL_UNITS[source.quantity], "source": source.path})
    coords = {}
    if t.b == 0 and t.d == 0:
        coords = {"y": t.f + t.e * (np.arange(rows) + 0.5), "x": t.c + t.a * (np.arange(columns) + 0.5)}
    ds = xr.Dataset(variables, coords=coords)
    if grid.crs:
        ds = ds.rio.write_crs(grid.crs)
    return ds.rio.write_transform(t)


# ----------------------------------------------------------------------------
# The command


class _Interrupted(BaseException):
    def __init__(self, signum):
        super().__init__(signum)
        self.signum = signum


def _raise_interrupted(signum, frame):
    raise _Interrupted(signum)


def _parser():
    parser = argparse.ArgumentParser(
        prog=f"python3 -m {PROGRAM}",
        description="Estimates DUL, LL, PESW and Ksat on every cell of five soil maps and writes them, with "
                    "each cell's verdict, as GeoTIFFs.")
    files = parser.add_argument_group("the inputs: five files, or a SoilGrids directory")
    for quantity, meaning in zip(INPUTS, ("sand content", "clay content", "bulk density", "coarse fragments",
                                          "organic carbon")):
        files.add_argument(f"--{quantity}", metavar="FILE", help=f"the map of {meaning}")
    files.add_argument("--soilgrids", metavar="DIR",
                       help="take the five maps from a directory of SoilGrids downloads "
                            "(sand_, clay_, bdod_, cfvo_, soc_<depth>_<statistic>.tif), in SoilGrids units")
    files.add_argument("--depth", help=f"with --soilgrids: {', '.join(SOILGRIDS_DEPTHS)}")
    files.add_argument("--statistic", default="mean",
                       help=f"with --soilgrids: {', '.join(SOILGRIDS_STATISTICS)} (default mean)")
    given = parser.add_argument_group("units")
    given.add_argument("--units", metavar="PRESET",
                       help="soilgrids (sand, clay g/kg, bd cg/cm3, cf cm3/dm3, oc dg/kg) or percent (%%, g/cm3)")
    for quantity in INPUTS:
        given.add_argument(f"--{quantity}-units", metavar="UNIT", help=f"the unit of the {quantity} map")
    parser.add_argument("--output-dir", required=True, metavar="DIR",
                        help="where dul.tif, ll.tif, pesw.tif, ksat.tif and verdict.tif are written")
    parser.add_argument("--chunks", type=int, metavar="N",
                        help=f"cells per side of a block, a multiple of {TILE} (default {DEFAULT_CHUNKS}, less on "
                             "a small grid)")
    parser.add_argument("--threads", type=int, metavar="N", help="threads (default: every CPU)")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="estimate on a dask.distributed cluster, such as tcp://host:8786")
    parser.add_argument("--quiet", "-q", action="store_true", help="no progress bar")
    return parser


def _inputs_from(args, parser):
    """The five paths and the units the command line names."""
    per_input = {q: getattr(args, f"{q}_units") for q in INPUTS}
    files = {q: getattr(args, q) for q in INPUTS}
    if args.soilgrids is not None:
        named = [f"--{q}" for q, path in files.items() if path is not None]
        if named:
            parser.error(f"--soilgrids takes the five maps from its directory: leave out {' '.join(named)}")
        if args.units is not None or any(per_input.values()):
            parser.error("--soilgrids implies SoilGrids units: leave out --units and --…-units")
        if args.depth is None:
            parser.error("--soilgrids needs --depth")
        if args.depth not in SOILGRIDS_DEPTHS:
            raise RasterError(f"--depth {args.depth}: not a SoilGrids depth ({', '.join(SOILGRIDS_DEPTHS)})")
        if args.statistic not in SOILGRIDS_STATISTICS:
            raise RasterError(f"--statistic {args.statistic}: not a SoilGrids statistic of the properties "
                              f"({', '.join(SOILGRIDS_STATISTICS)})")
        files = {q: os.path.join(args.soilgrids, f"{p}_{args.depth}_{args.statistic}.tif")
                 for q, p in SOILGRIDS_PROPERTIES.items()}
        return files, resolve_units("soilgrids")
    missing = [f"--{q}" for q, path in files.items() if path is None]
    if missing:
        parser.error(f"missing {' '.join(missing)} (or --soilgrids DIR --depth DEPTH)")
    if args.depth is not None:
        parser.error("--depth goes with --soilgrids")
    return files, resolve_units(args.units, per_input)


def main(argv=None):
    parser = _parser()
    args = parser.parse_args(argv)
    for sig in (signal.SIGTERM, signal.SIGHUP):
        if signal.getsignal(sig) is not signal.SIG_IGN:
            signal.signal(sig, _raise_interrupted)
    try:
        files, units = _inputs_from(args, parser)
        estimate_maps(files, args.output_dir, units, chunks=args.chunks, threads=args.threads,
                      scheduler=args.scheduler, progress=not args.quiet and sys.stderr.isatty())
    except RasterError as error:
        print(f"{PROGRAM}: {error}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print(f"{PROGRAM}: interrupted; nothing was written under a final name", file=sys.stderr)
        return 128 + signal.SIGINT
    except _Interrupted as interrupted:
        print(f"{PROGRAM}: ended by signal {interrupted.signum}; nothing was written under a final name",
              file=sys.stderr)
        return 128 + interrupted.signum
    return 0


if __name__ == "__main__":
    # Run as the module loamcalc.raster, not as this copy named __main__, so
    # that the blocks sent to a cluster's workers name functions they can import.
    from loamcalc.raster import main as module_main

    sys.exit(module_main())
