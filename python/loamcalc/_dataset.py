"""The estimator on xarray Datasets: the five inputs by name, the five results
labelled with their units and long names, lazily chunk by chunk on Dask."""

import numpy as np
import xarray as xr

from loamcalc._arrays import Verdict, estimate

INPUTS = ("sand", "clay", "bd", "cf", "oc")

# The results in their order: name, units, long name.
RESULTS = (
    ("dul", "m3/m3", "drained upper limit of soil water"),
    ("ll", "m3/m3", "lower limit of soil water"),
    ("pesw", "m3/m3", "plant-extractable soil water"),
    ("ksat", "cm/d", "saturated hydraulic conductivity"),
    ("verdict", "1", "verdict of the plausibility checks on the sample"),
)


def _is_lazy(variable):
    return not isinstance(variable.data, np.ndarray)


def estimate_dataset(ds, *, threads=None):
    """Estimate the soil water limits and Ksat of every cell of a Dataset.

    Parameters
    ----------
    ds : xarray.Dataset
        Holds the variables ``sand``, ``clay`` (%), ``bd`` (Mg/m3), ``cf``
        (%) and ``oc`` (%), of any dimensions; they are broadcast together by
        dimension name. Other variables are ignored. With Dask arrays the
        estimate is lazy: it runs chunk by chunk when the result is computed
        or written, on whatever scheduler Dask is given (the threaded one by
        default, a distributed cluster beyond one machine).
    threads : int, optional
        Threads per call of :func:`loamcalc.estimate`: by default 1 for Dask
        chunks (Dask runs the chunks in parallel) and every CPU otherwise.

    Returns
    -------
    xarray.Dataset
        The variables ``dul``, ``ll``, ``pesw`` (m3/m3, float32), ``ksat``
        (cm/d, float32) and ``verdict`` (int8, the codes of
        :class:`loamcalc.Verdict`, with CF ``flag_values`` and
        ``flag_meanings``), each with ``units`` and ``long_name``
        attributes, on the broadcast dimensions and coordinates of the inputs.
        NaN marks a value that does not exist, as in :func:`loamcalc.estimate`.

    Raises
    ------
    KeyError
        If one of the five input variables is missing.

    Examples
    --------
    >>> import xarray as xr, loamcalc
    >>> ds = xr.Dataset({"sand": ("x", [40.0, 60.0]), "clay": ("x", [20.0, 45.0]),
    ...                  "bd": 1.4, "cf": 0.0, "oc": 1.0})
    >>> out = loamcalc.estimate_dataset(ds.chunk({"x": 1}))
    >>> print(out.dul.attrs["units"], out.verdict.values.tolist())
    m3/m3 [0, 3]
    """
    missing = [name for name in INPUTS if name not in ds.variables]
    if missing:
        raise KeyError(f"the Dataset has no variable {', '.join(missing)} (it needs {', '.join(INPUTS)})")
    inputs = [ds[name] for name in INPUTS]
    lazy = any(_is_lazy(v.variable) for v in inputs)
    if threads is None:
        threads = 1 if lazy else None

    def estimate_block(*blocks):
        return tuple(estimate(*blocks, threads=threads))

    results = xr.apply_ufunc(
        estimate_block,
        *inputs,
        output_core_dims=[[]] * len(RESULTS),
        dask="parallelized",
        output_dtypes=[np.float32] * 4 + [np.int8],
    )
    out = xr.Dataset()
    for (name, units, long_name), values in zip(RESULTS, results):
        out[name] = values.assign_attrs(units=units, long_name=long_name)
    out["verdict"].attrs.update(
        flag_values=np.array([v.value for v in Verdict], dtype=np.int8),
        flag_meanings=" ".join(v.name for v in Verdict),
    )
    return out
