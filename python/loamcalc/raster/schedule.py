"""The raster command's run: the blocks on a pool of threads or a
dask.distributed cluster (whose workers estimate and whose results are
written here), stopped cleanly however it ends, with a progress bar; and
estimate_maps, the whole run from the five paths to the five results."""

import contextlib
import os
import sys
import threading
import warnings
from concurrent.futures import FIRST_COMPLETED, ThreadPoolExecutor, as_completed, wait
from typing import NamedTuple

from loamcalc import _estimator
from loamcalc._inputs import usable_cpus
from loamcalc._plausibility import findings, warn_findings
from loamcalc.raster.blocks import TILE, block_windows, default_chunks, estimate_window
from loamcalc.raster.inputs import _Handles, extreme_warnings, open_sources
from loamcalc.raster.messages import PROGRAM, RasterError, gdal_env, gdal_messages
from loamcalc.raster.outputs import (Layout, _Outputs, _signals_held, commit_results, creation_options,
                                     lock_output_dir, prepare_output_dir, remove_directories, result_names)

# GDAL's block cache: small, so that a written tile is compressed and leaves
# memory at once, on the thread that wrote it, and memory stays bounded.
GDAL_CACHE_BYTES = 16 * 2**20
# How long to wait for a dask.distributed scheduler to answer, in seconds.
SCHEDULER_TIMEOUT = 5


class _Progress:
    """A progress bar on standard error, or nothing."""

    def __init__(self, total, shown, label=None):
        self._bar = None
        self._lock = threading.Lock()
        if shown:
            from tqdm import tqdm

            self._bar = tqdm(total=total, unit="block", desc=PROGRAM if label is None else f"{PROGRAM} {label}",
                             file=sys.stderr, dynamic_ncols=True, leave=True)

    def advance(self):
        if self._bar is not None:
            with self._lock:
                self._bar.update(1)

    def close(self):
        if self._bar is not None:
            self._bar.close()


class _Tallies:
    """The blocks' tallies and counts of extreme values, merged as they come."""

    def __init__(self):
        self.tally = _estimator.Tally()
        self.extremes = {}
        self._lock = threading.Lock()

    def add(self, block):
        with self._lock:
            self.tally.merge(block.tally)
            for key, count in block.extremes.items():
                self.extremes[key] = self.extremes.get(key, 0) + count


class _Job(NamedTuple):
    sources: list
    outputs: _Outputs
    handles: _Handles
    progress: _Progress
    cancelled: threading.Event
    tallies: _Tallies


def _block_task(job, window):
    """One block on the threaded scheduler: read, estimate and write it."""
    if job.cancelled.is_set():
        return
    with gdal_env():
        block = estimate_window(job.sources, window, job.handles)
        job.outputs.write(block.window, block.results)
    job.tallies.add(block)
    job.progress.advance()


def _write_block(job, block):
    """One block from the cluster written here."""
    with gdal_env():
        job.outputs.write(block.window, block.results)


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


def _run_threaded(job, windows, threads):
    """The blocks on a pool of `threads` threads, given out in order; the
    first failure ends the run and the blocks not begun are dropped."""
    pool = ThreadPoolExecutor(threads, thread_name_prefix=PROGRAM)
    with _until_stopped(job, lambda: pool.shutdown(cancel_futures=True)):
        for done in as_completed([pool.submit(_block_task, job, window) for window in windows]):
            done.result()


def scheduler_address(text):
    """The address of a dask.distributed scheduler, tcp://HOST:PORT or
    HOST:PORT (an IPv6 host in brackets), as given; ValueError saying what is
    wrong with another. TLS needs credentials, which the command does not take."""
    protocol, sep, rest = text.partition("://")
    if not sep:
        protocol, rest = "tcp", text
    if protocol != "tcp":
        raise ValueError(f"not a scheduler's address: tcp://HOST:PORT, such as tcp://127.0.0.1:8786"
                         f"{' (TLS needs credentials, which the command does not take)' if protocol == 'tls' else ''}")
    host, colon, port = rest.rpartition(":")
    if host.startswith("[") and host.endswith("]"):
        host = host[1:-1]
    if not colon or not host or "/" in rest or not port.isascii() or not port.isdigit() \
            or not 0 < int(port) < 65536:
        raise ValueError("not a scheduler's address: tcp://HOST:PORT, such as tcp://127.0.0.1:8786")
    return text


async def _answers(address, timeout):
    """Connects to the scheduler and leaves; OSError when it does not answer
    within `timeout` seconds."""
    from distributed.comm import connect

    comm = await connect(address, timeout=timeout)
    await comm.close()


def _run_distributed(job, windows, threads, address, timeout=SCHEDULER_TIMEOUT):
    """Estimates the blocks on the cluster's workers (which read the inputs
    at the same paths) and writes them here, with a bounded number of blocks
    under way."""
    import asyncio  # here, not at the start: only a cluster's run needs it

    try:
        from distributed import Client, as_completed
    except ImportError:
        raise RasterError("--scheduler needs dask.distributed (Debian: python3-distributed)") from None
    try:
        # A scheduler that is not there fails within `timeout`; the client's
        # own waits (for its calls, its close) stay Dask's.
        asyncio.run(_answers(address, timeout))
        client = Client(address, set_as_default=False)
    except (OSError, TimeoutError) as error:
        raise RasterError(f"--scheduler {address}: cannot reach the scheduler: {error}") from None
    sources = [s._replace(path=os.path.abspath(s.path)) for s in job.sources]
    writer = ThreadPoolExecutor(threads, thread_name_prefix=PROGRAM)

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
                block = future.result()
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
            job.tallies.add(block)
            writes.add(writer.submit(_write_block, job, block))
            submit_next()
        for finished in wait(writes).done:
            finished.result()
            job.progress.advance()


class Summary(NamedTuple):
    """What a run of estimate_maps gave: the count of cells of each outcome
    (a list indexed by the outcome's code) and the warnings it gave."""

    counts: list
    warnings: list


class MapSet(NamedTuple):
    """One set of five maps to estimate: each input's file, unit and
    declared nodata value (a number for all, a dict, or None), the preset
    whose conventions they follow, the suffix of the results' names
    ("_0-5cm_mean") and the label its messages carry (a depth), if any."""

    paths: dict
    units: object
    nodata: object = None
    preset: object = None
    suffix: str = ""
    label: object = None


def estimate_maps(paths, output_dir, units, *, nodata=None, preset=None, chunks=None, threads=None,
                  scheduler=None, progress=False, strict=False, warn=None, overwrite=False, creation=None,
                  overviews=False, command_line=None, scheduler_timeout=SCHEDULER_TIMEOUT):
    """Estimates every cell of five soil maps and writes the five results.

    Parameters
    ----------
    paths : dict
        The GeoTIFF (or other raster GDAL reads) of each input: keys
        ``sand``, ``clay``, ``bd``, ``cf``, ``oc``. The grids must share CRS,
        transform and shape (the transforms to a thousandth of a cell).
    output_dir : str
        Where ``dul.tif``, ``ll.tif``, ``pesw.tif``, ``ksat.tif`` and
        ``verdict.tif`` go (made if missing).
    units : str or dict
        A preset (``"soilgrids"``, ``"percent"``, in any case) or each
        input's unit, as in :data:`loamcalc.units.UNITS` (see
        :func:`resolve_units`).
    nodata : float or dict, optional
        The nodata value of every input, or of some (a dict), in place of
        what the files declare.
    preset : str, optional
        The preset whose conventions the maps follow when `units` is a dict:
        with ``"soilgrids"`` (or `units` ``"soilgrids"``), -32768 is no data
        whether or not a file declares it (:data:`loamcalc.units.PRESET_NODATA`).
        With `units` a preset's name it may only name the same preset.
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
    strict : bool
        Fail, writing nothing, when the run gives a warning.
    warn : callable, optional
        Called with each warning's line (an input without nodata holding its
        type's extreme value; most cells sharing one rejection; an input
        mostly outside what soils hold, with the likely cause); by default
        each is a :class:`loamcalc.PlausibilityWarning`.
    overwrite : bool
        Replace results that exist; by default an existing one is refused.
    creation : dict or list, optional
        GDAL creation options (``{"COMPRESS": "ZSTD"}`` or ``["COMPRESS=ZSTD"]``)
        over the defaults (:data:`CREATION`).
    overviews : bool
        Build internal overviews (average for the values, nearest for the
        verdict) into cloud-optimized GeoTIFFs.
    command_line : str, optional
        The command line, kept in the results' tags with the package's
        version and each input's path and unit.
    scheduler_timeout : float
        Seconds to wait for the scheduler to answer.

    Returns
    -------
    Summary
        The count of cells of each outcome and the warnings.

    Raises
    ------
    RasterError
        For bad input or a failed read or write, or a warning with `strict`,
        with nothing left under a final name in `output_dir`.
    """
    return estimate_map_sets([MapSet(paths, units, nodata, preset)], output_dir, chunks=chunks, threads=threads,
                             scheduler=scheduler, progress=progress, strict=strict, warn=warn, overwrite=overwrite,
                             creation=creation, overviews=overviews, command_line=command_line,
                             scheduler_timeout=scheduler_timeout)[0]


def _provenance(sources, command_line):
    """The tags of the results that say where they came from."""
    tags = {"loamcalc_version": _estimator.__version__}
    for source in sources:
        tags[f"{source.quantity}_path"] = os.path.abspath(source.path)
        tags[f"{source.quantity}_units"] = source.unit
    if command_line is not None:
        tags["command_line"] = command_line
    return tags


def estimate_map_sets(map_sets, output_dir, *, chunks=None, threads=None, scheduler=None, progress=False,
                      strict=False, warn=None, overwrite=False, creation=None, overviews=False, command_line=None,
                      scheduler_timeout=SCHEDULER_TIMEOUT):
    """estimate_maps for several sets of maps (MapSet: a SoilGrids depth
    each) into one directory, all or nothing: every input is checked before
    the first block is read, and the results are renamed to their final
    names only when every set's are whole. Returns a Summary per set."""
    if chunks is not None and (chunks <= 0 or chunks % TILE):
        raise RasterError(f"--chunks {chunks}: the block size must be a positive multiple of {TILE}")
    if threads is None:
        threads = usable_cpus()
    if threads <= 0:
        raise RasterError(f"--threads {threads}: at least one thread is needed")
    if scheduler is not None and not scheduler_timeout > 0:
        raise RasterError(f"--scheduler-timeout {scheduler_timeout:g}: the wait must be longer than 0 s")
    if scheduler is not None:
        try:
            scheduler_address(scheduler)
        except ValueError as error:
            raise RasterError(f"--scheduler {scheduler}: {error}") from None
    creation = creation_options(creation)
    opened = [open_sources(m.paths, m.units, m.nodata, m.preset) for m in map_sets]
    names = [name for map_set in map_sets for name in result_names(map_set.suffix)]
    inputs = [s for sources, _ in opened for s in sources]
    made = prepare_output_dir(output_dir, inputs, names, overwrite)
    try:
        lock = lock_output_dir(output_dir)
    except BaseException:
        remove_directories(made)
        raise
    try:
        return _run_sets(map_sets, opened, output_dir, inputs, made, chunks=chunks, threads=threads,
                         scheduler=scheduler, progress=progress, strict=strict, warn=warn, overwrite=overwrite,
                         creation=creation, overviews=overviews, command_line=command_line,
                         scheduler_timeout=scheduler_timeout)
    finally:
        if lock is not None:
            os.close(lock)  # after the renames, or the removal of what the run made


def _run_sets(map_sets, opened, output_dir, inputs, made, *, chunks, threads, scheduler, progress, strict, warn,
              overwrite, creation, overviews, command_line, scheduler_timeout):
    """The blocks of every set, their results checked, then renamed all
    together; on any failure every temporary file and every directory the
    run made removed."""
    import rasterio

    summaries, finished = [], []
    # GDAL's messages of the run, on every thread: why a result is not whole
    # when no call failed (a tile GDAL's cache wrote out while another call ran).
    with rasterio.Env(GDAL_CACHEMAX=GDAL_CACHE_BYTES), gdal_messages(every_thread=True) as run_messages, \
            warnings.catch_warnings():
        # A grid without georeferencing gives results without it, unremarked.
        warnings.simplefilter("ignore", rasterio.errors.NotGeoreferencedWarning)
        outputs = bar = handles = None
        try:
            for map_set, (sources, units) in zip(map_sets, opened):
                windows = block_windows(sources[0].shape, chunks or default_chunks(sources[0].shape, threads))
                handles, tallies = _Handles(), _Tallies()
                layout = Layout(map_set.suffix, creation, overviews, _provenance(sources, command_line))
                outputs = _Outputs(output_dir, sources[0], run_messages, threads, layout)
                bar = _Progress(len(windows), progress, map_set.label)
                job = _Job(sources, outputs, handles, bar, threading.Event(), tallies)
                if scheduler is None:
                    _run_threaded(job, windows, threads)
                else:
                    _run_distributed(job, windows, threads, scheduler, scheduler_timeout)
                bar.close()
                handles.close()
                lines = extreme_warnings(sources, tallies.extremes) + findings(tallies.tally, units)
                for line in lines:
                    shown = line if map_set.label is None else f"{map_set.label}: {line}"
                    if warn is None:
                        warn_findings([shown])
                    else:
                        warn(shown)
                if strict and lines:
                    raise RasterError(f"--strict: {len(lines)} warning{'s' if len(lines) != 1 else ''}; "
                                      "nothing was written")
                outputs.close_and_check()
                finished.append(outputs)
                outputs = None
                summaries.append(Summary(tallies.tally.counts(), lines))
            commit_results(finished, output_dir, inputs, overwrite)
        except BaseException:
            with _signals_held():
                if bar is not None:
                    bar.close()
                if handles is not None:
                    handles.close()
                for unfinished in finished + ([outputs] if outputs is not None else []):
                    unfinished.discard()
                remove_directories(made)
            raise
    return summaries
