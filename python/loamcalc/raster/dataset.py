"""The five soil maps as a lazy xarray Dataset (open_soil_maps): Dask
arrays that read and convert a window at a time, for
loamcalc.estimate_dataset on any scheduler."""

import os

import numpy as np

from loamcalc import units as unit_table
from loamcalc.raster.blocks import DEFAULT_CHUNKS
from loamcalc.raster.inputs import _open_dataset, open_sources, read_window
from loamcalc.raster.messages import gdal_env

class _LazyGrid:
    """An input grid that Dask reads window by window, converted."""

    def __init__(self, source):
        self.source = source
        self.shape = source.shape
        self.dtype = np.dtype(np.float32)
        self.ndim = 2

    def __getitem__(self, key):
        from rasterio.windows import Window

        rows, columns = (k.indices(n) for k, n in zip(key, self.shape))
        if rows[2] != 1 or columns[2] != 1:
            raise IndexError("only whole windows can be read")
        height, width = max(rows[1] - rows[0], 0), max(columns[1] - columns[0], 0)
        if not height or not width:
            return np.empty((height, width), dtype=np.float32)
        with gdal_env(), _open_dataset(self.source) as dataset:
            return read_window(self.source, dataset, Window(columns[0], rows[0], width, height))


def open_soil_maps(paths, units, *, chunks=DEFAULT_CHUNKS, nodata=None, preset=None):
    """The five soil maps as an xarray Dataset, lazily, in the model's units.

    Parameters
    ----------
    paths : dict
        The raster of each input: keys ``sand``, ``clay``, ``bd``, ``cf``, ``oc``.
    units : str or dict
        A preset (``"soilgrids"``, ``"percent"``) or each input's unit. With
        ``"soilgrids"``, -32768 is no data whether or not a file declares it.
    chunks : int
        Cells per side of a Dask chunk.
    nodata : float or dict, optional
        The nodata value of every input, or of some (a dict), in place of
        what the files declare.
    preset : str, optional
        As for :func:`estimate_maps`: the preset whose value of no data
        (SoilGrids' -32768) marks cells missing when `units` is a dict; with
        `units` a preset's name, only that preset.

    Returns
    -------
    xarray.Dataset
        The variables ``sand``, ``clay``, ``bd``, ``cf``, ``oc`` as float32 Dask
        arrays on ``y`` and ``x`` (the cells' centres), each value converted
        exactly as :func:`loamcalc.units.to_model_units` converts it and NaN
        where the input has no data; the CRS and transform are set through
        rioxarray. Made for :func:`loamcalc.estimate_dataset`, on any Dask
        scheduler.

    Raises
    ------
    RasterError
        As the command does for bad input.
    """
    import dask.array as da
    import rioxarray  # noqa: F401  (the .rio accessor)
    import xarray as xr
    from dask.base import tokenize

    sources, _ = open_sources(paths, units, nodata, preset)
    grid = sources[0]
    rows, columns = grid.shape
    t = grid.transform
    variables = {}
    for source in sources:
        source = source._replace(path=os.path.abspath(source.path))
        # The same name for the same file, unit and chunks, another once the file changes.
        stat = os.stat(source.path) if os.path.exists(source.path) else None
        changed = (stat.st_mtime_ns, stat.st_size) if stat else None
        name = f"loamcalc-{source.quantity}-" + tokenize(source.path, changed, source.unit, chunks)
        array = da.from_array(_LazyGrid(source), chunks=chunks, asarray=False, lock=False, name=name,
                              meta=np.empty((0, 0), np.float32))
        variables[source.quantity] = (("y", "x"), array,
                                      {"units": unit_table.MODEL_UNITS[source.quantity], "source": source.path})
    coords = {}
    if t.b == 0 and t.d == 0:
        coords = {"y": t.f + t.e * (np.arange(rows) + 0.5), "x": t.c + t.a * (np.arange(columns) + 0.5)}
    ds = xr.Dataset(variables, coords=coords)
    if grid.crs:
        ds = ds.rio.write_crs(grid.crs)
    return ds.rio.write_transform(t)
