"""The raster command's run: the blocks on Dask's threaded scheduler or
a dask.distributed cluster (whose workers estimate and whose results are
written here), stopped cleanly however it ends, with a progress bar; and
estimate_maps, the whole run from the five paths to the five results."""

import contextlib
import os
import sys
import threading
import warnings
from concurrent.futures import FIRST_COMPLETED, ThreadPoolExecutor, wait
from typing import NamedTuple

from loamcalc.raster.blocks import TILE, block_windows, default_chunks, estimate_window
from loamcalc.raster.inputs import INPUTS, _Handles, check_same_grid, open_source, resolve_units
from loamcalc.raster.messages import PROGRAM, RasterError, _GdalMessages, _quiet_gdal
from loamcalc.raster.outputs import _Outputs, _signals_held, prepare_output_dir

# GDAL's block cache: small, so that a written tile is compressed and leaves
# memory at once, on the thread that wrote it, and memory stays bounded.
GDAL_CACHE_BYTES = 16 * 2**20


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
    units : str or dict
        A preset (``"soilgrids"``, ``"percent"``) or each input's unit, as
        in :data:`loamcalc.units.UNITS` (see :func:`resolve_units`), as
        :func:`open_soil_maps` takes them.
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

    units = resolve_units(units, None) if isinstance(units, str) else resolve_units(None, units)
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
