"""The raster command's blocks: the grid cut into blocks of whole tiles,
the block size chosen for the threads, and one block read from the five
inputs and estimated (the task a thread or a cluster's worker runs)."""

import math
from typing import NamedTuple

import numpy as np

from loamcalc import _arrays, _estimator
from loamcalc.raster.inputs import _open_dataset, read_window

TILE = 256  # the results' tiles, cells per side; a block is a whole number of them
DEFAULT_CHUNKS = 1024
# The estimate's results and their types, as loamcalc._estimator.estimate_flat gives them.
_RESULT_TYPES = tuple((name, np.int8 if name == "verdict" else np.float32) for name, _, _ in _arrays.RESULTS)


class Block(NamedTuple):
    """What one window gave: the five results, the tally of its converted
    inputs and outcomes, and the count of each watched extreme value
    ({(quantity, value): cells}). Picklable, to come back from a worker."""

    window: object
    results: tuple  # dul, ll, pesw, ksat (float32), verdict (uint8)
    tally: object  # loamcalc._estimator.Tally
    extremes: dict


def estimate_window(sources, window, handles=None):
    """The five results of one window: read from the five inputs (through
    `handles`, or each opened and closed here), converted and estimated;
    with `handles`, into the thread's arrays for its blocks, which its next
    block overwrites."""
    values = []
    extremes = {}
    for source in sources:
        if handles is not None:
            values.append(read_window(source, handles.get(source), window, extremes, handles.scratch()))
        else:
            with _open_dataset(source) as dataset:
                values.append(read_window(source, dataset, window, extremes))
    # The block alone, with no warning of its own: what the whole map says is
    # the command's to tell, from the blocks' tallies merged.
    tally = _estimator.Tally()
    shape = (int(window.height), int(window.width))
    out = None if handles is None else tuple(handles.scratch().array(shape, dtype, name)
                                             for name, dtype in _RESULT_TYPES)
    dul, ll, pesw, ksat, verdict = _arrays.estimate_arrays(values, threads=1, tally=tally, out=out)
    del values
    return Block(window, (dul, ll, pesw, ksat, verdict.view(np.uint8)), tally, extremes)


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
