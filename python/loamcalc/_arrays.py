"""The estimator on numpy arrays: broadcasting, the named result, the verdict
codes. The work is done by the compiled estimator (loamcalc._estimator)."""

import enum
import os
from typing import NamedTuple

import numpy as np

from loamcalc import _estimator


class Verdict(enum.IntEnum):
    """What became of one sample; the codes of ``Estimate.verdict``."""

    accepted = 0
    clay_zero = 1  #: clay is 0
    sand_zero = 2  #: sand is 0
    sand_clay_over_100 = 3  #: sand + clay is above 100
    bd_too_high = 4  #: bulk density above 2.65
    overflow = 5  #: the exponential of the sand term overflowed
    missing_value = 6  #: one of the five inputs is NaN
    out_of_range = 7  #: one of the five inputs is infinite in single precision


class Estimate(NamedTuple):
    """The results of :func:`estimate`, arrays of the broadcast shape."""

    dul: np.ndarray  #: drained upper limit, m3/m3 (float32)
    ll: np.ndarray  #: lower limit, m3/m3 (float32)
    pesw: np.ndarray  #: plant-extractable soil water, m3/m3 (float32)
    ksat: np.ndarray  #: saturated hydraulic conductivity, cm/d (float32)
    verdict: np.ndarray  #: a :class:`Verdict` code per sample (int8)


def _usable_cpus():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def _flat(values, shape, size):
    """One input as a flat array of `size` values or of one value."""
    array = np.asarray(values)
    if array.size == 1 and size != 1:
        return array.reshape(1)
    if array.shape != shape:
        array = np.broadcast_to(array, shape)
    return array.reshape(size)


def estimate(sand, clay, bd, cf, oc, *, threads=None):
    """Estimate the soil water limits and Ksat of soil samples.

    Each sample is first checked (clay 0, sand 0, sand + clay above 100 and
    bulk density above 2.65 reject it, in that order), then estimated in
    single precision exactly as the loamcalc calculator does.

    Parameters
    ----------
    sand, clay : array_like
        Sand and clay content, %.
    bd : array_like
        Bulk density, Mg/m3.
    cf : array_like
        Coarse fragments, %.
    oc : array_like
        Organic carbon, %.
        The five inputs are broadcast together and rounded to float32.
    threads : int, optional
        Most threads to compute on; by default every CPU this process may
        use. Calls of fewer than 65 536 samples per thread use fewer threads.
        The GIL is released while the estimate runs.

    Returns
    -------
    Estimate
        A named tuple ``(dul, ll, pesw, ksat, verdict)`` of arrays of the
        broadcast shape: the drained upper limit, the lower limit and the
        plant-extractable water (m3/m3) and Ksat (cm/d) as float32, and a
        :class:`Verdict` code per sample as int8. A sample that is rejected,
        has a NaN input or overflows the exponential has NaN in all four
        values; a sample whose drained upper limit is 0 or below has no Ksat
        (NaN).

    Raises
    ------
    ValueError
        If the inputs cannot be broadcast together.

    See Also
    --------
    estimate_dataset : the same on the variables of an xarray Dataset.

    Examples
    --------
    >>> import loamcalc
    >>> r = loamcalc.estimate(40, 20, 1.4, 0, 1)
    >>> print(f"{r.dul:.6f} {r.ll:.6f} {r.pesw:.6f} {r.ksat:.6f}")
    0.246154 0.109321 0.136833 31.063416
    >>> loamcalc.estimate([40, 60, 30], [20, 45, 30], [1.4, 1.3, 2.64], 0, 0).verdict
    array([0, 3, 0], dtype=int8)
    """
    shape = np.broadcast_shapes(*(np.shape(v) for v in (sand, clay, bd, cf, oc)))
    size = int(np.prod(shape, dtype=np.int64))
    if threads is None:
        threads = _usable_cpus()
    flat = [_flat(v, shape, size) for v in (sand, clay, bd, cf, oc)]
    results = _estimator.estimate_flat(*flat, size, int(threads))
    return Estimate(*(r.reshape(shape) for r in results))
