"""The estimator on numpy arrays: broadcasting, masks, the named result, the
verdict codes; and the one entry point, estimate, which hands pandas, xarray
and Dask inputs to loamcalc._containers. The work is done by the compiled
estimator (loamcalc._estimator)."""

import enum
import os
import sys
from typing import Any, NamedTuple

import numpy as np

from loamcalc import _estimator, _inputs


# What became of one sample; the codes of ``Estimate.verdict``, named as the
# estimator's table names them.
Verdict = enum.IntEnum("Verdict", [(name, code) for code, name in enumerate(_estimator.outcome_names())],
                       module=__name__)


class Estimate(NamedTuple):
    """The results of :func:`estimate`, in the container the inputs came in."""

    dul: Any  #: drained upper limit, m3/m3 (float32)
    ll: Any  #: lower limit, m3/m3 (float32)
    pesw: Any  #: plant-extractable soil water, m3/m3 (float32)
    ksat: Any  #: saturated hydraulic conductivity, cm/d (float32)
    verdict: Any  #: a :class:`Verdict` code per sample (int8)


# The results in their order: name, units, long name.
RESULTS = (
    ("dul", "m3/m3", "drained upper limit of soil water"),
    ("ll", "m3/m3", "lower limit of soil water"),
    ("pesw", "m3/m3", "plant-extractable soil water"),
    ("ksat", "cm/d", "saturated hydraulic conductivity"),
    ("verdict", "1", "verdict of the plausibility checks on the sample"),
)


def _usable_cpus():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def _broadcast_shape(arrays, names):
    try:
        return np.broadcast_shapes(*(np.shape(a) for a in arrays))
    except ValueError:
        shapes = ", ".join(f"{name} of shape {np.shape(a)}" for name, a in zip(names, arrays))
        raise ValueError(f"the inputs cannot be broadcast together: {shapes}") from None


def _for_estimator(array, shape, size):
    """One input as the compiled estimator takes it: float32 or float64, flat,
    of `size` values or of one; masked elements NaN."""
    if isinstance(array, np.ma.MaskedArray):
        mask = np.ma.getmaskarray(array)
        array = np.ma.getdata(array)
        if array.dtype not in (np.float32, np.float64):
            array = array.astype(np.float32)
        if mask.any():
            array = np.where(mask, array.dtype.type(np.nan), array)
    elif array.dtype not in (np.float32, np.float64):
        with np.errstate(over="ignore"):  # a long double beyond float32 is an infinity, out of range
            array = array.astype(np.float32)
    if array.size == 1 and size != 1:
        return array.reshape(1)
    if array.shape != shape:
        array = np.broadcast_to(array, shape)
    return array.reshape(size)


def estimate_arrays(arrays, threads=None, names=_inputs.INPUTS):
    """The estimate of five arrays of real numbers in the model's units (numpy
    or masked arrays), broadcast together: the five results as numpy arrays,
    or masked arrays if an input is masked."""
    shape = _broadcast_shape(arrays, names)
    size = int(np.prod(shape, dtype=np.int64))
    flat = [_for_estimator(a, shape, size) for a in arrays]
    results = [r.reshape(shape) for r in _estimator.estimate_flat(*flat, size, threads or _usable_cpus())]
    masks = [np.ma.getmaskarray(a) for a in arrays if isinstance(a, np.ma.MaskedArray)]
    if not masks:
        return tuple(results)
    # A value that does not exist is masked; the verdict is masked where an input was.
    missing = np.logical_or.reduce([np.broadcast_to(m, shape) for m in masks])
    values = [np.ma.MaskedArray(r, mask=np.isnan(r), fill_value=np.nan) for r in results[:4]]
    verdict = np.ma.MaskedArray(results[4], mask=missing, fill_value=Verdict.missing_value)
    return (*values, verdict)


# The containers that come out as they went in, by library and class name.
_CONTAINERS = {"pandas": ("pandas", ("Series", "DataFrame")), "xarray": ("xarray", ("DataArray", "Dataset")),
               "dask": ("dask.array", ("Array",))}


def _container(value):
    """The library of a container of inputs: "pandas", "xarray", "dask", or
    None for numbers, lists, numpy arrays and anything else (pandas.NA, an
    Index), which is read as numbers. A library whose object exists is
    already imported."""
    library = type(value).__module__.partition(".")[0]
    if library not in _CONTAINERS:
        return None
    module, names = _CONTAINERS[library]
    classes = tuple(getattr(sys.modules[module], name) for name in names) if module in sys.modules else ()
    return library if isinstance(value, classes) else None


def _estimate_numbers(values, unit_of, threads):
    arrays = [_inputs.to_model_units(name, _inputs.read_numbers(name, value), unit_of.get(name))
              for name, value in zip(_inputs.INPUTS, values)]
    results = estimate_arrays(arrays, threads)
    if all(np.ndim(a) == 0 and not isinstance(a, np.ma.MaskedArray) for a in arrays):
        return Estimate(*(r[()] for r in results))  # numbers in, numbers out
    return Estimate(*results)


def estimate(sand, clay, bd, cf, oc, *, units=None, threads=None):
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
        The five inputs are numbers, lists, numpy arrays, masked arrays,
        pandas Series, xarray DataArrays or Dask arrays; they are broadcast
        together (DataArrays by dimension name) and rounded to float32. A
        NaN, a masked element or a pandas NA is a missing value.
    units : str or dict, optional
        The units the inputs are given in, where they are not the model's:
        a dict of inputs to units (``{"sand": "g/kg", "bd": "cg/cm3"}``) or
        the name of a preset of :data:`loamcalc.units.PRESETS`
        (``"soilgrids"``). A DataArray's ``units`` attribute says the same.
        Values are converted exactly: see :mod:`loamcalc.units`.
    threads : int, optional
        Most threads to compute on; by default every CPU this process may
        use (one per chunk for Dask). Calls of fewer than 65 536 samples per
        thread use fewer threads. The GIL is released while the estimate
        runs, and Ctrl-C stops it.

    Returns
    -------
    Estimate
        A named tuple ``(dul, ll, pesw, ksat, verdict)``: the drained upper
        limit, the lower limit and the plant-extractable water (m3/m3) and
        Ksat (cm/d) as float32, and a :class:`Verdict` code per sample as
        int8. They come in the inputs' container: numpy arrays of the
        broadcast shape; numbers for numbers; masked arrays if an input is
        masked (a value that does not exist masked, the verdict masked where
        an input is); Series with the inputs' index; DataArrays with their
        coordinates, units and long names; lazy Dask arrays. A sample that
        is rejected, has a missing or infinite input or overflows the
        exponential has NaN in all four values; a sample whose drained upper
        limit is 0 or below has no Ksat (NaN).

    Raises
    ------
    TypeError
        If an input is not numbers (a string, None, other objects), or
        `threads` is not an int.
    ValueError
        If the inputs cannot be broadcast together, Series have different
        indexes, a unit is unknown or `threads` is below 1.

    See Also
    --------
    estimate_frame : the same on the columns of a pandas DataFrame.
    estimate_dataset : the same on the variables of an xarray Dataset.

    Examples
    --------
    >>> import loamcalc
    >>> r = loamcalc.estimate(40, 20, 1.4, 0, 1)
    >>> print(f"{r.dul:.6f} {r.ll:.6f} {r.pesw:.6f} {r.ksat:.6f}")
    0.246154 0.109321 0.136833 31.063416
    >>> loamcalc.estimate([40, 60, 30], [20, 45, 30], [1.4, 1.3, 2.64], 0, 0).verdict
    array([0, 3, 8], dtype=int8)
    >>> loamcalc.estimate(400, 200, 140, 0, 100, units="soilgrids").dul == r.dul
    True
    """
    values = (sand, clay, bd, cf, oc)
    threads = _inputs.check_threads(threads)
    unit_of = _inputs.unit_arguments(units)
    libraries = {_container(v) for v in values} - {None}
    if not libraries:
        return _estimate_numbers(values, unit_of, threads)
    from loamcalc import _containers

    return _containers.estimate(values, libraries, unit_of, threads)
