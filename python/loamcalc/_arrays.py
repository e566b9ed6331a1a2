"""The estimator on numpy arrays: broadcasting, masks, the named result, the
verdict codes, the plausibility of what came out; and the one entry point,
estimate, which hands pandas, xarray and Dask inputs to loamcalc._containers.
The work is done by the compiled estimator (loamcalc._estimator)."""

import enum
import os
import sys
import threading
from typing import Any, NamedTuple

import numpy as np

from loamcalc import _estimator, _inputs, _plausibility
from loamcalc import units as _units


# What became of one sample, by code: the compiled estimator's own table of
# names and one-line meanings.
OUTCOMES = tuple(zip(_estimator.outcome_names(), _estimator.outcome_meanings()))


class _Outcome(enum.IntEnum):
    @property
    def meaning(self):
        """What the outcome says of the sample, in one line."""
        return OUTCOMES[self.value][1]


Verdict = _Outcome("Verdict", [name for name, _ in OUTCOMES], start=0, module=__name__, qualname="Verdict")
Verdict.__doc__ = (
    "What became of one sample; the codes of ``Estimate.verdict``. Every outcome but accepted has NaN "
    "in all four values. They are tested in this order: missing_value, out_of_range, the calculator's "
    "own four (clay_zero, sand_zero, sand_clay_over_100, bd_too_high), overflow, not_a_soil, "
    "dul_not_positive, ll_above_dul.\n\n"
    + "\n".join(f"- {code} ``{name}``: {meaning}" for code, (name, meaning) in enumerate(OUTCOMES)))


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


def estimate_arrays(arrays, threads=None, names=_inputs.INPUTS, tally=None, out=None):
    """The estimate of five arrays of real numbers in the model's units (numpy
    or masked arrays), broadcast together: the five results as numpy arrays,
    or masked arrays if an input is masked; written into `out` (five C
    contiguous arrays of the results' shape, four float32 and one int8, apart
    from the inputs' memory) when it is given. The samples are added to `tally` (a loamcalc._estimator.Tally), if
    one is given."""
    shape = _broadcast_shape(arrays, names)
    size = int(np.prod(shape, dtype=np.int64))
    flat = [_for_estimator(a, shape, size) for a in arrays]
    threads = threads or _inputs.usable_cpus()
    if out is not None and not all(isinstance(o, np.ndarray) and o.shape == tuple(shape) and o.flags.c_contiguous
                                   and not any(np.may_share_memory(o, a) for a in flat) for o in out):
        raise ValueError("out must be C contiguous arrays of the results' shape, apart from the inputs")
    flat_out = None if out is None else tuple(o.reshape(-1) for o in out)
    results = _estimator.estimate_flat(*flat, size, threads, tally, flat_out)  # the tally added in the same pass
    results = [r.reshape(shape) for r in results]
    masks = [np.ma.getmaskarray(a) for a in arrays if isinstance(a, np.ma.MaskedArray)]
    if not masks:
        return tuple(results)
    # A value that does not exist is masked; the verdict is masked where an input was.
    missing = np.logical_or.reduce([np.broadcast_to(m, shape) for m in masks])
    values = [np.ma.MaskedArray(r, mask=np.isnan(r), fill_value=np.nan) for r in results[:4]]
    verdict = np.ma.MaskedArray(results[4], mask=missing, fill_value=Verdict.missing_value)
    return (*values, verdict)


_PACKAGE = os.path.dirname(os.path.abspath(__file__)) + os.sep


def _caller_level():
    """The stacklevel, for warn_findings called from the caller, of the first
    frame outside this package: the user's call, however deep the package's
    own calls went."""
    level, frame = 2, sys._getframe(1)
    while frame is not None and frame.f_code.co_filename.startswith(_PACKAGE):
        level, frame = level + 1, frame.f_back
    return level


def warn_implausible(tally, units, samples):
    """A PlausibilityWarning for each finding of `tally` (the five inputs
    given in `units`, as _inputs.given_units says them), for a call of more
    than one sample: a single sample is judged by its verdict alone. The
    warning points at the user's call."""
    if samples > 1:
        _plausibility.warn_findings(_plausibility.findings(tally, units), stacklevel=_caller_level())


class LazyCheck:
    """The plausibility of a lazy result: each block's tally is merged as it
    is estimated, and once every one of the `blocks` has been, the findings
    are warned (in the process and thread that estimated the last)."""

    def __init__(self, units):
        self.units = units
        self.blocks = None  # set once the graph is made
        self._lock = threading.Lock()
        self._start()

    def _start(self):
        self._tally, self._seen, self._samples = _estimator.Tally(), 0, 0

    def __getstate__(self):  # a copy for another process starts afresh
        return {"units": self.units, "blocks": self.blocks}

    def __setstate__(self, state):
        self.__init__(state["units"])
        self.blocks = state["blocks"]

    def add(self, tally, samples):
        """One block's tally, of `samples` samples (empty probes are left out)."""
        if not samples:
            return
        with self._lock:
            self._tally.merge(tally)
            self._seen += 1
            self._samples += samples
            if self.blocks is None or self._seen < self.blocks:
                return
            whole, count = self._tally, self._samples
            self._start()
        warn_implausible(whole, self.units, count)


def estimate_block(blocks, threads, check):
    """The estimate of one block of a lazy result, its samples tallied for `check`."""
    tally = _estimator.Tally()
    results = estimate_arrays(blocks, threads, tally=tally)
    check.add(tally, results[4].size)
    return results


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


def _estimate_numbers(named, unit_of, nodata, threads):
    arrays = [_inputs.model_values(name, _inputs.read_numbers(name, value), unit_of, nodata)
              for name, value in named.items()]
    tally = _estimator.Tally()
    results = estimate_arrays(arrays, threads, tally=tally)
    warn_implausible(tally, _inputs.given_units(unit_of, named), results[4].size)
    if all(np.ndim(a) == 0 and not isinstance(a, np.ma.MaskedArray) for a in arrays):
        return Estimate(*(r[()] for r in results))  # numbers in, numbers out
    return Estimate(*results)


def estimate(sand, clay, bd, cf, oc, *, units=None, threads=None):
    """Estimate the soil water limits and Ksat of soil samples.

    Each sample is first checked (clay 0, sand 0, sand + clay above 100 and
    bulk density above 2.65 reject it, in that order, as the calculator
    rejects it), then estimated in single precision exactly as the loamcalc
    calculator does. What the calculator estimates but no soil can be has an
    outcome of its own: ``not_a_soil`` (sand, clay, CF or OC below 0, BD at
    or below 0, CF at or above 100), ``dul_not_positive`` (the calculator's
    "DUL cannot be") and ``ll_above_dul``; see :class:`Verdict`.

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
        (``"soilgrids"``, whose data marks no data with -32768: such values
        are missing). A DataArray's ``units`` attribute says the same.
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
        coordinates, units and long names (a DataArray's ``_FillValue``,
        ``missing_value`` or rioxarray nodata marks its cells missing, and
        the results declare NaN their no-data value); lazy Dask arrays. A
        sample that is not accepted has NaN in all four values.

    Raises
    ------
    TypeError
        If an input is not numbers (a string, None, other objects), or
        `threads` is not an int.
    ValueError
        If the inputs cannot be broadcast together, Series have different
        indexes, a unit is unknown or `threads` is below 1.

    Warns
    -----
    PlausibilityWarning
        For a call of more than one sample, when more than half of the
        samples that are not missing share one outcome other than accepted,
        or more than half of an input's values lie outside what soils hold
        (sand or clay outside 0-100 %, BD outside 0.5-2.2 Mg/m3, OC above
        20 %): each finding names the input, what it holds and the likely
        cause, such as "oc: median 120 %: dg/kg given as %?". A single
        sample never warns; its verdict says what it is. With Dask the
        warning comes when the last block of the result has been estimated.
        ``warnings.simplefilter("error", loamcalc.PlausibilityWarning)``
        makes it an error.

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
    >>> loamcalc.Verdict(8).name, loamcalc.Verdict(8).meaning  # doctest: +ELLIPSIS
    ('dul_not_positive', '...')
    >>> loamcalc.estimate(400, 200, 140, 0, 100, units="soilgrids").dul == r.dul
    True
    """
    named = dict(zip(_inputs.INPUTS, (sand, clay, bd, cf, oc)))
    threads = _inputs.check_threads(threads)
    unit_of = _inputs.unit_arguments(units)
    nodata = [_units.preset_nodata(units)]
    libraries = {_container(v) for v in named.values()} - {None}
    if not libraries:
        return _estimate_numbers(named, unit_of, nodata, threads)
    from loamcalc import _containers

    return _containers.estimate(named, libraries, unit_of, nodata, threads)
