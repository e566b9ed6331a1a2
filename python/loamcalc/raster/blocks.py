"""The raster command's blocks: the grid cut into blocks of whole tiles,
the block size chosen for the threads, and one block read from the five
inputs and estimated (the task a thread or a cluster's worker runs)."""

import math

import numpy as np

from loamcalc import _arrays
from loamcalc.raster.inputs import _open_dataset, read_window

TILE = 256  # the results' tiles, cells per side; a block is a whole number of them
DEFAULT_CHUNKS = 1024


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
    # The block alone: what the whole map says is the command's to tell, not each block's.
    dul, ll, pesw, ksat, verdict = _arrays.estimate_arrays(values, threads=1)
    del values
    return window, (dul, ll, pesw, ksat, verdict.view(np.uint8))


def block_windows(shape, chunks):
    """The blocks of a grid of `shape`, chunks × chunks cells (smaller at the
    right and bottom edges), row by row."""
    from rasterio.windows import Window

    rows, columns = shape
    return [Window(c, r, min(chunks, columns - c), min(chunks, rows - r))
            for r in range(0, rows, chunks) for c in range(0, columns, chunks)]


def default_chunks(shape, threads):
    """The block size when none is given: 1024, or less (down to 256) while
    the grid would have fewer than two blocks for each thread."""
    chunks = DEFAULT_CHUNKS
    while chunks > TILE and math.ceil(shape[0] / chunks) * math.ceil(shape[1] / chunks) < 2 * threads:
        chunks //= 2
    return chunks
