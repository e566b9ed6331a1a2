"""The estimator on xarray Datasets: the five inputs by name (organic carbon
or organic matter), the cells their attributes or the units' preset mark as
no data missing, the five results labelled with their units, long names and
no-data value, on the Dataset's coordinates and with its attributes, lazily
chunk by chunk on Dask."""

import xarray as xr

from loamcalc import _containers, _inputs
from loamcalc import units as _units
from loamcalc._arrays import RESULTS


def _grid_mapping(inputs):
    """The name of the inputs' grid mapping variable (CF ``grid_mapping``, as
    rioxarray writes it), or None."""
    for array in inputs:
        for where in (array.attrs, array.encoding):
            if "grid_mapping" in where:
                return where["grid_mapping"]
    return None


def _not_a_dataset(value):
    """What a value given as the Dataset is: a DataArray by its name, as
    estimate_dataset wants its inputs as a Dataset's variables."""
    if isinstance(value, xr.DataArray):
        named = "" if value.name is None else f" named {str(value.name)!r}"
        return f"a DataArray{named} (give the five inputs as the variables of a Dataset)"
    return _inputs.describe(value)


def estimate_dataset(ds, *, names=None, units=None, threads=None):
    """Estimate the soil water limits and Ksat of every cell of a Dataset.

    Parameters
    ----------
    ds : xarray.Dataset
        Holds the variables ``sand``, ``clay`` (%), ``bd`` (Mg/m3), ``cf``
        (%) and ``oc`` (%), or ``om`` (organic matter, %, converted to
        organic carbon as OM / 1.724) in the place of ``oc``, of any
        dimensions; they are broadcast together by dimension name. Other
        variables are ignored. A cell is missing where it holds NaN or the
        value a variable declares no data: the CF attributes
        ``_FillValue`` and ``missing_value`` (attributes or encoding) and
        rioxarray's nodata; with ``units="soilgrids"``, -32768 too,
        declared or not. With Dask arrays the
        estimate is lazy: it runs chunk by chunk when the result is computed
        or written, on whatever scheduler Dask is given (the threaded one by
        default, a distributed cluster beyond one machine).
    names : dict, optional
        The variable of each input where it is not the input's own name,
        such as ``{"sand": "sand_0-5cm_mean"}``; ``"om"`` names a variable
        of organic matter, in the place of ``"oc"``.
    units : str or dict, optional
        The inputs' units where they are not the model's, as for
        :func:`loamcalc.estimate`; a variable's own ``units`` attribute is
        read too, and both must agree.
    threads : int, optional
        Threads per call of the estimator: by default 1 for Dask chunks
        (Dask runs the chunks in parallel) and every CPU otherwise.

    Returns
    -------
    xarray.Dataset
        The variables ``dul``, ``ll``, ``pesw`` (m3/m3, float32), ``ksat``
        (cm/d, float32) and ``verdict`` (int8, the codes of
        :class:`loamcalc.Verdict`, with CF ``flag_values`` and
        ``flag_meanings``), each with ``units`` and ``long_name``
        attributes, on the broadcast dimensions of the inputs. The
        Dataset's attributes come along, and so do its coordinates other
        than the inputs, with theirs (a rioxarray ``spatial_ref`` keeps its
        CRS, and the results name it as their ``grid_mapping``). NaN marks a
        value that does not exist, as in :func:`loamcalc.estimate`, and
        the four values declare it their no-data value (``_FillValue`` in
        their encoding), so that ``rio.to_raster`` and ``to_netcdf`` write
        it.

    Raises
    ------
    TypeError
        If `ds` is not a Dataset (a DataArray among them).
    KeyError
        If one of the five input variables is missing.
    ValueError
        If both organic carbon and organic matter are given.

    Warns
    -----
    loamcalc.PlausibilityWarning
        When more than half of the cells that are not missing share one
        outcome other than accepted, or an input's values lie mostly
        outside what soils hold (as for :func:`loamcalc.estimate`). On
        Dask it comes when the last chunk of the result has been
        estimated, from the process that estimates it: on the threaded and
        synchronous schedulers, the caller's; on a distributed cluster, a
        worker's log.

    Examples
    --------
    >>> import xarray as xr, loamcalc
    >>> ds = xr.Dataset({"sand": ("x", [400.0, 600.0]), "clay": ("x", [200.0, 450.0]),
    ...                  "bd": 1.4, "cf": 0.0, "oc": 1.0}, attrs={"title": "two cells"})
    >>> ds.sand.attrs["units"] = ds.clay.attrs["units"] = "g/kg"
    >>> out = loamcalc.estimate_dataset(ds.chunk({"x": 1}))
    >>> print(out.dul.attrs["units"], out.verdict.values.tolist(), out.attrs["title"])
    m3/m3 [0, 3] two cells
    """
    if not isinstance(ds, xr.Dataset):
        raise TypeError(f"ds must be an xarray Dataset, not {_not_a_dataset(ds)}")
    variable_of = _inputs.find_inputs(list(ds.variables), names, "names", "the Dataset has no variable")
    inputs = {name: ds[variable] for name, variable in variable_of.items()}
    results = _containers.estimate_dataarrays(inputs, _inputs.unit_arguments(units), [_units.preset_nodata(units)],
                                              _inputs.check_threads(threads))
    out = xr.Dataset({name: values for (name, _, _), values in zip(RESULTS, results)}, attrs=dict(ds.attrs))
    used = set(variable_of.values())
    out = out.assign_coords({name: ds.coords[name] for name in ds.coords if name not in used})
    grid_mapping = _grid_mapping(inputs.values())
    if grid_mapping is not None and grid_mapping in out.coords:
        for name in out.data_vars:
            out[name].attrs["grid_mapping"] = grid_mapping
    return out
