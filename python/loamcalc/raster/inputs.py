"""The raster command's inputs: the five grids' headers read and checked
(one band of numbers, no scale, the same grid), each input's unit, the
SoilGrids file names, and a window read and converted exactly to the
model's units with its nodata cells made NaN; each thread's own open
datasets."""

import errno
import math
import os
import shlex
import stat
import threading
import warnings
from collections.abc import Mapping
from typing import NamedTuple

import numpy as np

from loamcalc import units as unit_table
from loamcalc._inputs import INPUTS
from loamcalc.raster.messages import RasterError, gdal_messages

# SoilGrids downloads: the file name of each input is <property>_<depth>_<statistic>.tif.
SOILGRIDS_PROPERTIES = {"sand": "sand", "clay": "clay", "bd": "bdod", "cf": "cfvo", "oc": "soc"}
SOILGRIDS_DEPTHS = ("0-5cm", "5-15cm", "15-30cm", "30-60cm", "60-100cm", "100-200cm")
SOILGRIDS_STATISTICS = ("mean", "Q0.05", "Q0.5", "Q0.95")


def soilgrids_paths(directory, depth, statistic):
    """The five maps of one depth and statistic in a directory of SoilGrids
    data laid out as the service lays it out or as downloads are kept:
    <property>_<depth>_<statistic>.tif or .vrt, in the directory itself or
    in a folder of each property's name. Raises RasterError naming what is
    missing, or what is there twice."""
    paths = {}
    for quantity, prop in SOILGRIDS_PROPERTIES.items():
        stem = f"{prop}_{depth}_{statistic}"
        found = [path for folder in (directory, os.path.join(directory, prop)) for ext in (".tif", ".vrt")
                 if os.path.isfile(path := os.path.join(folder, stem + ext))]
        if not found:
            raise RasterError(f"--soilgrids {directory}: no {stem}.tif or {stem}.vrt ({quantity}), neither there "
                              f"nor in its folder {prop}/")
        if len(found) > 1:
            raise RasterError(f"--soilgrids {directory}: {' and '.join(found)} are both {stem} ({quantity}): "
                              "keep one")
        paths[quantity] = found[0]
    return paths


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
    fill: object = None  # the value the data's convention marks no data with (a preset's), or None
    extremes: tuple = ()  # values to count: the type's extremes in a grid that declares no nodata

    @property
    def label(self):
        return f"{self.path} ({self.quantity})"


def _resolved(option, units):
    """loamcalc.units.resolve_units of the five inputs, its refusal a
    RasterError that names the option."""
    try:
        return unit_table.resolve_units(units, INPUTS)
    except ValueError as error:
        raise RasterError(f"{option}: {error}") from None


def _preset_name(name):
    """The preset called `name` as the table has it, whatever its case;
    RasterError for an unknown one."""
    try:
        return unit_table.preset_name(name)
    except ValueError as error:
        raise RasterError(f"--units: {error}") from None


def resolve_units(preset=None, per_input=None):
    """Each input's unit: the preset's ("soilgrids" or "percent", in any
    case), replaced by any unit given for an input in `per_input`. Raises
    RasterError for an unknown preset or unit, or an input left without a
    unit, and TypeError for `per_input` of another kind than a mapping."""
    chosen = _resolved("--units", preset)
    if per_input is not None and not isinstance(per_input, Mapping):
        _resolved("--units", per_input)  # loamcalc.units' refusal of units of another kind
    for quantity, unit in (per_input or {}).items():
        if unit is not None:
            chosen.update(_resolved(f"--{quantity}-units", {quantity: unit}))
    missing = [q for q in INPUTS if q not in chosen]
    if missing:
        raise RasterError(f"no unit for {', '.join(missing)}: give --units soilgrids or --units percent, "
                          f"or --{missing[0]}-units UNIT")
    return {q: chosen[q] for q in INPUTS}


def _units_and_preset(units, preset):
    """Each input's unit and the name of the preset whose data the maps are
    (None for none): `units` a preset's name or each input's unit, `preset`
    a preset's name or None. RasterError where the two name two presets."""
    chosen = None if preset is None else _preset_name(preset)
    if not isinstance(units, str):
        return resolve_units(None, units), chosen
    named = _preset_name(units)
    if chosen not in (None, named):
        raise RasterError(f"units={units!r} and preset={preset!r} name two presets: give one (preset= goes with "
                          "a unit per input)")
    return resolve_units(named), named


def open_sources(paths, units, nodata=None, preset=None):
    """The five input grids' headers read and checked (open_source), on one
    grid, and each input's unit: `units` a preset's name or each input's
    unit, `nodata` as declared_nodata takes it, and the cells that the
    preset's data (`units`' or `preset`'s, which may not be another) marks
    without data no data too."""
    import rasterio

    units, preset = _units_and_preset(units, preset)
    fill = unit_table.PRESET_NODATA.get(preset)
    declared = declared_nodata(nodata)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", rasterio.errors.NotGeoreferencedWarning)
        sources = [open_source(q, paths[q], units[q], nodata=declared[q], fill=fill) for q in INPUTS]
    check_same_grid(sources)
    return sources, units


def _type_extremes(dtype):
    """The values a grid of `dtype` that declares no nodata value most likely
    marks no data with: the type's extremes (for a signed integer both, for an
    unsigned one the largest, for floating point the largest magnitudes of
    single and of double precision)."""
    dtype = np.dtype(dtype)
    if dtype.kind == "i":
        info = np.iinfo(dtype)
        return (int(info.min), int(info.max))
    if dtype.kind == "u":
        return (int(np.iinfo(dtype).max),)
    limits = {float(np.finfo(np.float32).max)}
    if dtype.itemsize > 4:
        limits.add(float(np.finfo(dtype).max))
    return tuple(sign * limit for limit in sorted(limits) for sign in (-1, 1))


def declared_nodata(nodata):
    """Each input's declared nodata value (None: the file's), from one value
    for every input or a dict of some."""
    if nodata is None or isinstance(nodata, dict):
        return {q: (nodata or {}).get(q) for q in INPUTS}
    return dict.fromkeys(INPUTS, nodata)


# What a path names that is no map, and would block or change when opened.
_NOT_FILES = ((stat.S_ISFIFO, "a named pipe"), (stat.S_ISCHR, "a character device"),
              (stat.S_ISBLK, "a block device"), (stat.S_ISSOCK, "a socket"))


def _check_file(path, label):
    """Raises RasterError when the input cannot be read as a file: missing,
    not readable, or a named pipe or device, which are refused unopened
    (an open would wait for a writer, or act on the device)."""
    try:
        kind = os.stat(path).st_mode
        for test, name in _NOT_FILES:
            if test(kind):
                raise RasterError(f"{label}: is {name}, not a file of a map")
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
        try:
            kind = os.fstat(fd).st_mode
        finally:
            os.close(fd)
    except OSError as error:
        raise RasterError(f"{label}: {error.strerror}") from None
    if stat.S_ISDIR(kind):
        raise RasterError(f"{label}: {os.strerror(errno.EISDIR)}")
    for test, name in _NOT_FILES:  # one put in its place since
        if test(kind):
            raise RasterError(f"{label}: is {name}, not a file of a map")


def open_source(quantity, path, unit, *, nodata=None, fill=None):
    """Reads the header of one input grid and checks that it can be used.
    `nodata` declares the grid's nodata value (in place of the file's);
    `fill` is a value that marks no data besides it (a preset's)."""
    import rasterio

    label = f"{path} ({quantity})"
    if not (str(path).startswith("/vsi") or "://" in str(path)):  # a file, not one of GDAL's virtual paths
        _check_file(path, label)
    with gdal_messages() as messages:
        try:
            with rasterio.open(path) as dataset:
                return _header(quantity, path, unit, label, dataset, nodata, fill)
        except rasterio.errors.RasterioIOError as error:
            raise RasterError(f"{label}: not a raster that GDAL can read ({messages.reason(error)})") from None


def _header(quantity, path, unit, label, dataset, nodata, fill):
    """The Source of an open input grid, checked."""
    from rasterio.enums import MaskFlags

    if dataset.count != 1:
        raise RasterError(f"{label}: {dataset.count} bands where one is needed")
    dtype = dataset.dtypes[0]
    if np.dtype(dtype).kind not in "iuf":
        raise RasterError(f"{label}: its cells are {dtype}, not numbers")
    if dataset.scales[0] != 1 or dataset.offsets[0] != 0:
        raise RasterError(f"{label}: its values carry a scale {dataset.scales[0]:g} and offset "
                          f"{dataset.offsets[0]:g}: give the unit of the values as stored")
    flags = dataset.mask_flag_enums[0]
    masked = MaskFlags.per_dataset in flags or MaskFlags.alpha in flags
    declared = nodata if nodata is not None else dataset.nodata if MaskFlags.nodata in flags else None
    extremes = ()
    if declared is None and not masked:
        extremes = tuple(v for v in _type_extremes(dtype) if fill is None or v != fill)
    return Source(quantity, path, unit, dtype, declared, masked, (dataset.height, dataset.width),
                  dataset.crs, dataset.transform, fill, extremes)


def _describe_crs(crs):
    return crs.to_string() if crs else "none"


# Two transforms are the same grid when every corner of the grid lies within
# this fraction of a cell of the other's: floating-point noise in an origin
# (a shift of 1e-12 degrees) is no other grid.
GRID_TOLERANCE = 1e-3


def same_transform(first, other, shape):
    """Whether two transforms place every corner of a grid of `shape` within
    GRID_TOLERANCE of a cell of each other."""
    rows, columns = shape
    width, height = math.hypot(first.a, first.d), math.hypot(first.b, first.e)
    for corner in ((0, 0), (columns, 0), (0, rows), (columns, rows)):
        (x1, y1), (x2, y2) = first * corner, other * corner
        if not (abs(x1 - x2) <= GRID_TOLERANCE * width and abs(y1 - y2) <= GRID_TOLERANCE * height):
            return False
    return True


def _warp_recipe(first, other):
    """The gdalwarp command that puts `other` on the grid of `first`."""
    left, top = first.transform * (0, 0)
    right, bottom = first.transform * (first.shape[1], first.shape[0])
    srs = f"-t_srs {shlex.quote(first.crs.to_string())} " if first.crs else ""
    warped = os.path.splitext(os.path.basename(other.path))[0] + "_on_grid.tif"
    return (f"gdalwarp {srs}-te {min(left, right)!r} {min(top, bottom)!r} {max(left, right)!r} {max(top, bottom)!r} "
            f"-ts {first.shape[1]} {first.shape[0]} -r near {shlex.quote(other.path)} {shlex.quote(warped)}")


def check_same_grid(sources):
    """Raises RasterError naming two files and what differs when the grids do
    not share CRS, transform (within GRID_TOLERANCE of a cell) and shape, with
    the gdalwarp command that brings the second onto the first's grid."""
    first = sources[0]
    for other in sources[1:]:
        differences = []
        if other.shape != first.shape:
            differences.append("shape {} × {} and {} × {}".format(*first.shape, *other.shape))
        if not same_transform(first.transform, other.transform, first.shape):
            differences.append(f"transform {tuple(first.transform)[:6]} and {tuple(other.transform)[:6]}")
        if other.crs != first.crs:
            differences.append(f"CRS {_describe_crs(first.crs)} and {_describe_crs(other.crs)}")
        if differences:
            recipe = ""
            if first.transform.b == 0 and first.transform.d == 0:
                recipe = f"; onto one grid: {_warp_recipe(first, other)}"
            raise RasterError(f"{first.label} and {other.label} differ: {'; '.join(differences)}{recipe}")


def convert(source, raw, mask=None, out=None):
    """Raw cells of `source` as float32 in the model's unit, exactly as
    loamcalc.units.to_model_units converts them, NaN where there is no data
    (the nodata value, the preset's fill value, or 0 in `mask`); written into
    `out` (a float32 array of the cells' shape) when it is given."""
    # 8- and 16-bit maps are converted by the binding's table of every value
    # the type holds (shifted_table in python/estimator_binding.cpp), made
    # once in the process for each power of ten between the units, in one
    # pass with the cells of no data.
    values = unit_table._model_units_into(raw, source.unit, source.quantity, (source.nodata, source.fill), out)
    if mask is not None:
        values[mask == 0] = np.nan
    return values


def count_extremes(source, raw, counts):
    """Adds to `counts` ({(quantity, value): cells}) how many of the raw cells
    hold each of the source's watched extreme values."""
    for value in source.extremes:
        cell = unit_table._cell_value(raw.dtype, value)
        if cell is not None:
            found = int(np.count_nonzero(raw == cell))
            if found:
                counts[source.quantity, value] = counts.get((source.quantity, value), 0) + found


def read_window(source, dataset, window, extremes=None, scratch=None):
    """One window of `source` from its open dataset, converted; the cells
    holding the type's extreme values counted into `extremes` (a dict) when
    it is given. With `scratch` (a _Scratch), the raw cells are read into its
    array and converted into another, both of which the thread's next block
    reuses."""
    shape = (int(window.height), int(window.width))
    raw = None if scratch is None else scratch.array(shape, source.dtype)
    with gdal_messages() as messages:
        try:
            raw = dataset.read(1, window=window, out=raw)
            mask = dataset.read_masks(1, window=window) if source.masked else None
        except Exception as error:  # rasterio's errors have no common base with the I/O ones
            raise RasterError(f"{source.label}: cannot read: {messages.reason(error)}") from None
    if extremes is not None:
        count_extremes(source, raw, extremes)
    return convert(source, raw, mask, None if scratch is None else scratch.array(shape, np.float32, source.quantity))


def extreme_warnings(sources, counts):
    """The warning for each input grid without a nodata value that holds its
    type's extreme value, naming the file, the value and the count."""
    lines = []
    for source in sources:
        for value in source.extremes:
            found = counts.get((source.quantity, value), 0)
            if found:
                shown = repr(value)  # exact: a float's shortest text reads back as itself
                cells = f"{found} cells hold" if found != 1 else "1 cell holds"
                lines.append(f"{source.label}: declares no nodata value, yet {cells} {shown}, the extreme value "
                             f"of its {source.dtype} cells: no data? "
                             f"(--{source.quantity}-nodata {shown} or --nodata {shown} makes them missing)")
    return lines


def _open_dataset(source):
    import rasterio

    with gdal_messages() as messages:
        try:
            return rasterio.open(source.path)
        except Exception as error:
            raise RasterError(f"{source.label}: cannot open: {messages.reason(error)}") from None


class _Scratch:
    """A thread's arrays for a block, reused from block to block, so that
    their memory is not given back and taken again (and faulted in anew)
    for every block: the raw cells, one array of each type (the cells are
    converted before the next read), and an array for each of its uses
    named, such as each input converted and each result, which the block's
    writes are done with before the thread's next block."""

    def __init__(self):
        self._arrays = {}

    def array(self, shape, dtype, use="raw"):
        """A C contiguous array of the shape, in memory kept for the use: the
        largest block's, so that the smaller blocks at the grid's edges take
        no memory of their own."""
        key = (use, np.dtype(dtype))
        size = math.prod(shape)
        memory = self._arrays.get(key)
        if memory is None or memory.size < size:
            memory = self._arrays[key] = np.empty(size, dtype)
        return memory[:size].reshape(shape)


class _Handles:
    """Open datasets of the inputs, one set per thread (a dataset is used by
    one thread at a time), closed together at the end, and each thread's
    scratch arrays."""

    def __init__(self):
        self._local = threading.local()
        self._opened = []
        self._lock = threading.Lock()

    def scratch(self):
        """This thread's _Scratch."""
        scratch = self._local.__dict__.get("scratch")
        if scratch is None:
            scratch = self._local.scratch = _Scratch()
        return scratch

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
