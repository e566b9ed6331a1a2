"""The estimate on pandas Series, xarray DataArrays and Dask arrays: the same
containers come out as went in. Series keep their index (inputs whose indexes
differ are refused, never matched by position), DataArrays their coordinates
(broadcast by dimension name), and Dask arrays stay lazy, estimated block by
block. Imported only when such an input comes, so that numpy alone is needed
otherwise."""

import sys

import numpy as np

from loamcalc import _arrays, _inputs, units as _units
from loamcalc._arrays import RESULTS, Estimate, Verdict

_DTYPES = [np.float32] * 4 + [np.int8]


def _kinds(library):
    """The container classes of a library that is already imported."""
    module = sys.modules[library]
    if library == "pandas":
        return module.Series, module.DataFrame
    if library == "xarray":
        return module.DataArray, module.Dataset
    return sys.modules["dask.array"].Array, ()


def estimate(values, libraries, unit_of, threads):
    """The estimate of five inputs of which some are containers of `libraries`."""
    named = dict(zip(_inputs.INPUTS, values))
    for library in ("pandas", "xarray"):
        if library in libraries:
            whole = _kinds(library)[1]
            for name, value in named.items():
                if isinstance(value, whole):
                    use = "estimate_frame" if library == "pandas" else "estimate_dataset"
                    raise TypeError(f"{name} is a {type(value).__name__}: give its columns, "
                                    f"or call loamcalc.{use} on it")
    if len(libraries) > 1:
        kinds = ", ".join(f"{name}: {_arrays._container(v)} {type(v).__name__}"
                          for name, v in named.items() if _arrays._container(v))
        raise TypeError(f"the inputs come in different containers ({kinds}): give them in one kind")
    library = libraries.pop()
    if library == "pandas":
        return _estimate_series(named, unit_of, threads)
    if library == "xarray":
        return estimate_dataarrays(named, unit_of, threads)
    return _estimate_dask(named, unit_of, threads)


def _numbers(name, value, unit_of):
    """An input that is not a container, read and in the model's units."""
    return _inputs.to_model_units(name, _inputs.read_numbers(name, value), unit_of.get(name))


# pandas


def series_numbers(name, series):
    """The values of a Series as read_numbers gives them: a column of a
    nullable dtype (Float64, Int64, boolean) as a masked array, NA masked."""
    pd = sys.modules["pandas"]
    dtype = series.dtype
    if isinstance(dtype, pd.api.extensions.ExtensionDtype):
        numpy_dtype = getattr(dtype, "numpy_dtype", None)
        if numpy_dtype is not None and numpy_dtype.kind in "biuf":
            missing = series.isna().to_numpy()
            data = series.to_numpy(dtype=numpy_dtype, na_value=numpy_dtype.type(0))
            return np.ma.MaskedArray(data, mask=missing)
        if not pd.api.types.is_numeric_dtype(dtype) or isinstance(dtype, pd.CategoricalDtype):
            raise TypeError(f"{name} must be numbers, not a pandas column of dtype {dtype}")
    return _inputs.read_numbers(name, series.to_numpy())


def _estimate_series(named, unit_of, threads):
    pd = sys.modules["pandas"]
    index = first = None
    arrays = []
    for name, value in named.items():
        if isinstance(value, pd.Series):
            if index is None:
                index, first = value.index, name
            elif not value.index.equals(index):
                raise ValueError(f"the indexes of {first} and {name} differ: the samples are not "
                                 "matched by position; align the Series first (for example in one DataFrame)")
            arrays.append(_inputs.to_model_units(name, series_numbers(name, value), unit_of.get(name)))
        else:
            arrays.append(_numbers(name, value, unit_of))
    results = _arrays.estimate_arrays(arrays, threads)
    if results[0].shape != (len(index),):
        raise ValueError(f"the inputs broadcast to shape {results[0].shape}, not to that of the "
                         f"Series {first} ({len(index)},)")
    return Estimate(*(pd.Series(np.ma.getdata(r), index=index, name=name)
                      for (name, _, _), r in zip(RESULTS, results)))


# xarray


def _dataarray_numbers(name, array, argument_unit):
    """A DataArray of an input, its data real numbers in the model's units,
    converted from its `units` attribute or the `units=` argument."""
    unit = _inputs.unit_of(name, argument_unit, array.attrs.get("units"), f"the DataArray {array.name or name}")
    data = array.data
    if isinstance(data, np.ndarray):
        return array.copy(data=_inputs.to_model_units(name, _inputs.read_numbers(name, data), unit))
    if data.dtype.kind not in "biuf":
        raise TypeError(f"{name} must be numbers, not a lazy array of dtype {data.dtype}")
    if unit is None:
        return array
    return array.copy(data=data.map_blocks(_units.to_model_units, unit, name, dtype=np.float32))


def labelled(results):
    """The five result DataArrays named and with their units and long names."""
    labelled = []
    for (name, units, long_name), values in zip(RESULTS, results):
        labelled.append(values.rename(name).assign_attrs(units=units, long_name=long_name))
    labelled[4].attrs.update(flag_values=np.array([v.value for v in Verdict], dtype=np.int8),
                             flag_meanings=" ".join(v.name for v in Verdict))
    return Estimate(*labelled)


def estimate_dataarrays(named, unit_of, threads):
    """The estimate of inputs of which some are DataArrays, broadcast by
    dimension name: five labelled DataArrays, lazy if an input is."""
    xr = sys.modules["xarray"]
    arrays = [_dataarray_numbers(name, value, unit_of.get(name)) if isinstance(value, xr.DataArray)
              else _numbers(name, value, unit_of) for name, value in named.items()]
    lazy = any(isinstance(a, xr.DataArray) and not isinstance(a.data, np.ndarray) for a in arrays)
    if threads is None and lazy:
        threads = 1  # Dask runs the chunks in parallel

    def estimate_block(*blocks):
        return _arrays.estimate_arrays(blocks, threads)

    results = xr.apply_ufunc(estimate_block, *arrays, output_core_dims=[[]] * len(RESULTS), dask="parallelized",
                             output_dtypes=_DTYPES, join="exact", keep_attrs="drop")
    return labelled(results)


# Dask


def _estimate_dask(named, unit_of, threads):
    da = sys.modules["dask.array"]
    arrays = []
    for name, value in named.items():
        if isinstance(value, da.Array):
            if value.dtype.kind not in "biuf":
                raise TypeError(f"{name} must be numbers, not a Dask array of dtype {value.dtype}")
            unit = unit_of.get(name)
            if unit is not None:
                value = value.map_blocks(_units.to_model_units, unit, name, dtype=np.float32)
            arrays.append(value)
        else:
            arrays.append(_numbers(name, value, unit_of))
    if threads is None:
        threads = 1  # Dask runs the blocks in parallel

    def estimate_block(*blocks):
        return _arrays.estimate_arrays(blocks, threads)

    # The blocks of the inputs made to meet, their dimensions aligned at the
    # end as in broadcasting.
    arrays = [da.asarray(a) for a in arrays]
    ndim = max(a.ndim for a in arrays)
    indexed = [part for a in arrays for part in (a, tuple(range(ndim - a.ndim, ndim)))]
    _, arrays = da.core.unify_chunks(*indexed)
    results = da.apply_gufunc(estimate_block, "(),(),(),(),()->(),(),(),(),()", *arrays,
                              output_dtypes=_DTYPES, vectorize=False)
    return Estimate(*results)
