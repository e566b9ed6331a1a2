"""The raster command's inputs: the five grids' headers read and checked
(one band of numbers, no scale, the same grid), each input's unit, the
SoilGrids file names, and a window read and converted exactly to the
model's units with its nodata cells made NaN; each thread's own open
datasets."""

import math
import threading
from typing import NamedTuple

import numpy as np

from loamcalc import units as unit_table
from loamcalc.raster.messages import RasterError, _forget_messages, _gdal_reason

INPUTS = ("sand", "clay", "bd", "cf", "oc")

# SoilGrids downloads: the file name of each input is <property>_<depth>_<statistic>.tif.
SOILGRIDS_PROPERTIES = {"sand": "sand", "clay": "clay", "bd": "bdod", "cf": "cfvo", "oc": "soc"}
SOILGRIDS_DEPTHS = ("0-5cm", "5-15cm", "15-30cm", "30-60cm", "60-100cm", "100-200cm")
SOILGRIDS_STATISTICS = ("mean", "Q0.05", "Q0.5", "Q0.95")


class Source(NamedTuple):
    """One input grid: its file and unit, and what was read of its header."""

    quantity: str
    path: str  # as given, for messages
    unit: str
    dtype: str
    nodata: object  # the nodata value, or None
    masked: bool  # the cells are marked valid by a mask band, not by a nodata value
    shape: tuple  # rows, columns
    crs: object
    transform: object

    @property
    def label(self):
        return f"{self.path} ({self.quantity})"


def resolve_units(preset=None, per_input=None):
    """Each input's unit: the preset's ("soilgrids" or "percent"), replaced by
    any unit given for an input in `per_input`. Raises RasterError for an
    unknown preset or unit, or an input left without a unit."""
    chosen = {}
    if preset is not None:
        if preset not in unit_table.PRESETS:
            raise RasterError(f"--units {preset}: unknown units (known: {', '.join(unit_table.PRESETS)})")
        chosen.update({q: unit_table.PRESETS[preset][q] for q in INPUTS})
    for quantity, unit in (per_input or {}).items():
        if unit is not None:
            chosen[quantity] = unit
    for quantity in INPUTS:
        if quantity not in chosen:
            missing = [q for q in INPUTS if q not in chosen]
            raise RasterError(f"no unit for {', '.join(missing)}: give --units soilgrids or --units percent, "
                              f"or --{missing[0]}-units UNIT")
        try:
            unit_table.power_of_ten(quantity, chosen[quantity])
        except ValueError as error:
            raise RasterError(f"--{quantity}-units: {error}") from None
    return chosen


def open_source(quantity, path, unit):
    """Reads the header of one input grid and checks that it can be used."""
    import rasterio
    from rasterio.enums import MaskFlags

    label = f"{path} ({quantity})"
    if not (str(path).startswith("/vsi") or "://" in str(path)):  # a file, not one of GDAL's virtual paths
        try:
            with open(path, "rb"):
                pass
        except OSError as error:
            raise RasterError(f"{label}: {error.strerror}") from None
    _forget_messages()
    try:
        with rasterio.open(path) as dataset:
            if dataset.count != 1:
                raise RasterError(f"{label}: {dataset.count} bands where one is needed")
            dtype = dataset.dtypes[0]
            if np.dtype(dtype).kind not in "iuf":
                raise RasterError(f"{label}: its cells are {dtype}, not numbers")
            if dataset.scales[0] != 1 or dataset.offsets[0] != 0:
                raise RasterError(f"{label}: its values carry a scale {dataset.scales[0]:g} and offset "
                                  f"{dataset.offsets[0]:g}: give the unit of the values as stored")
            flags = dataset.mask_flag_enums[0]
            return Source(quantity, path, unit, dtype,
                          dataset.nodata if MaskFlags.nodata in flags else None,
                          MaskFlags.per_dataset in flags or MaskFlags.alpha in flags,
                          (dataset.height, dataset.width), dataset.crs, dataset.transform)
    except rasterio.errors.RasterioIOError as error:
        raise RasterError(f"{label}: not a raster that GDAL can read ({_gdal_reason(error)})") from None


def _describe_crs(crs):
    return crs.to_string() if crs else "none"


def check_same_grid(sources):
    """Raises RasterError naming two files and what differs when the grids do
    not share CRS, transform and shape."""
    first = sources[0]
    for other in sources[1:]:
        differences = []
        if other.shape != first.shape:
            differences.append("shape {} × {} and {} × {}".format(*first.shape, *other.shape))
        if other.transform != first.transform:
            differences.append(f"transform {tuple(first.transform)[:6]} and {tuple(other.transform)[:6]}")
        if other.crs != first.crs:
            differences.append(f"CRS {_describe_crs(first.crs)} and {_describe_crs(other.crs)}")
        if differences:
            raise RasterError(f"{first.label} and {other.label} differ: {'; '.join(differences)}")


def _nodata_cell(dtype, nodata):
    """The nodata value as a cell of `dtype` holds it, or None when no cell
    can hold it (a fraction or a value beyond the range of an integer type;
    NaN is no data in a float grid without being said)."""
    dtype = np.dtype(dtype)
    if nodata is None or math.isnan(nodata):
        return None
    if dtype.kind in "iu":
        info = np.iinfo(dtype)
        return dtype.type(nodata) if float(nodata).is_integer() and info.min <= nodata <= info.max else None
    return np.array(nodata).astype(dtype)[()]


def convert(source, raw, mask=None):
    """Raw cells of `source` as float32 in the model's unit, exactly as
    loamcalc.units.to_model_units converts them, NaN where there is no data
    (the nodata value, or 0 in `mask`)."""
    # 8- and 16-bit maps go through the package's table of every value the
    # type holds, made once for each unit.
    values = unit_table.to_model_units(raw, source.unit, source.quantity)
    cell = _nodata_cell(raw.dtype, source.nodata)
    if cell is not None:
        values[raw == cell] = np.nan
    if mask is not None:
        values[mask == 0] = np.nan
    return values


def read_window(source, dataset, window):
    """One window of `source` from its open dataset, converted."""
    _forget_messages()
    try:
        raw = dataset.read(1, window=window)
        mask = dataset.read_masks(1, window=window) if source.masked else None
    except Exception as error:  # rasterio's errors have no common base with the I/O ones
        raise RasterError(f"{source.label}: cannot read: {_gdal_reason(error)}") from None
    return convert(source, raw, mask)


def _open_dataset(source):
    import rasterio

    _forget_messages()
    try:
        return rasterio.open(source.path)
    except Exception as error:
        raise RasterError(f"{source.label}: cannot open: {_gdal_reason(error)}") from None


class _Handles:
    """Open datasets of the inputs, one set per thread (a dataset is used by
    one thread at a time), closed together at the end."""

    def __init__(self):
        self._local = threading.local()
        self._opened = []
        self._lock = threading.Lock()

    def get(self, source):
        datasets = self._local.__dict__.setdefault("datasets", {})
        dataset = datasets.get(source.path)
        if dataset is None:
            dataset = datasets[source.path] = _open_dataset(source)
            with self._lock:
                self._opened.append(dataset)
        return dataset

    def close(self):
        with self._lock:
            for dataset in self._opened:
                dataset.close()
            self._opened.clear()
