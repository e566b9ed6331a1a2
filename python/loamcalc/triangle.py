"""The texture triangle shaded by one estimated property.

Usage::

    python3 -m loamcalc.triangle FILE [--property {dul,ll,pesw,ksat}]
                                 [--bd 1.4] [--cf 0] [--oc 1] --output tri.png
                                 [--cmap viridis] [--range LOW HIGH]
                                 [--points {coloured,plain}]
                                 [--dpi 100] [--figsize 8 6.6] [--no-title]

FILE holds samples: a batch input file, read as the calculator reads it (sand,
clay, BD, CF, OC per line), or a CSV file (suffix .csv) whose header names the
columns sand, clay, bd, cf and oc, or sand and clay alone. They are drawn as
points at their textures, each coloured by its own estimate of the property
on the shading's scale (or plain). The triangle is shaded by the property
estimated at every texture for the given BD, CF and OC; textures with no value
are left blank. Without --property the picture is the map of the texture
classes alone. The picture is PNG, SVG or PDF, chosen by the output file's
suffix.

In Python, :func:`plot` draws the same on matplotlib axes.
"""

import argparse
import csv
import io
import math
import os
import re
import stat
import sys
from typing import NamedTuple

import numpy as np

import loamcalc
from loamcalc import _arrays, _estimator
from loamcalc._inputs import INPUTS
from loamcalc._commands import run, unreadable, unwritable
from loamcalc._files import write_atomically
from loamcalc.textures import TRIANGLE, class_boundaries, class_outlines, texture_class

__all__ = ["CMAP", "DPI", "FIGSIZE", "INPUTS", "POINTS", "PROPERTIES", "Picture", "SUFFIXES", "SampleFileError", "draw",
           "from_plane", "main", "plot", "read_csv_samples", "read_samples", "save", "shading", "to_plane"]

# The properties that can shade the triangle: label and unit (the results'
# table's, its cubes in superscript).
_LABELS = {"dul": "DUL", "ll": "LL", "pesw": "PESW", "ksat": "Ksat"}
#: The properties that can shade the triangle: label and unit.
PROPERTIES = {name: (_LABELS[name], unit.replace("3", "³")) for name, unit, _ in _arrays.RESULTS if name in _LABELS}
TEXTURE = INPUTS[:2]  # what places a sample in the triangle
#: The picture's formats, by the output file's suffix.
SUFFIXES = (".png", ".svg", ".pdf")
#: How the samples are drawn: coloured by their own estimate, or plain white.
POINTS = ("coloured", "plain")
#: The colour map of the shading unless another is named.
CMAP = "viridis"
#: The picture's size in inches unless another is given.
FIGSIZE = (8.0, 6.6)
#: The picture's dots per inch unless another is given.
DPI = 100
# The triangle's axes in a figure of its own, and the part of the plane they show.
AXES_PLACE = [0.0, 0.0, 0.84, 0.93]
COLOUR_BAR_PLACE = [0.84, 0.14, 0.03, 0.66]
X_LIMITS, Y_LIMITS = (-14, 112), (-15, 92)
# Names placed by hand, (sand, clay) and the angle of the text, where the
# middle of the class would crowd them or let them cross its outline: loamy
# sand along its band.
LABEL_PLACES = {"sand": (92.0, 2.0, 0), "loamy sand": (81.0, 6.0, -34), "sandy loam": (62.0, 9.0, 0),
                "silt": (8.0, 5.0, 0)}
STEP = 0.5  # texture step of the shading, %
# The largest picture the command draws, in pixels: a side (matplotlib's
# limit) and in all (a few hundred megabytes of image).
MAX_SIDE = 2 ** 16 - 1
MAX_PIXELS = 2 ** 25
HEIGHT = math.sqrt(3) / 2
SCRIPT = "loamcalc-triangle"  # the console script; also python3 -m loamcalc.triangle


class SampleFileError(loamcalc.Error, ValueError):
    """A CSV sample file that cannot be read, with the line that says why."""


def to_plane(sand, clay):
    """Where a texture lies in the picture: all sand at (0, 0), all silt at
    (100, 0), all clay at the top."""
    sand, clay = np.asarray(sand, dtype=float), np.asarray(clay, dtype=float)
    return 100 - sand - clay / 2, clay * HEIGHT


def from_plane(x, y):
    """The texture (sand, clay) at a point of the picture."""
    clay = np.asarray(y, dtype=float) / HEIGHT
    return 100 - np.asarray(x, dtype=float) - clay / 2, clay


def read_samples(path):
    """The samples of a file, as an array of n x 5 float32 (sand, clay, BD,
    CF, OC), or n x 2 (sand, clay) for a CSV file of textures alone. A file
    whose name ends in .csv is read by its header's column names
    (:func:`read_csv_samples`); any other is a batch input file, read by
    :func:`loamcalc.read_batch` as the calculator reads it: the same samples,
    or the same condition raised as :class:`loamcalc.BatchInputError`."""
    if os.fsdecode(path).lower().endswith(".csv"):
        return read_csv_samples(path)
    return np.column_stack(loamcalc.read_batch(path))


_NUMBER = re.compile(r"[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?")
_MISSING = {"", "na", "n/a", "nan", "null"}
MAX_LINE = 2 ** 20  # characters in a line of a CSV sample file, its end among them


def read_csv_samples(path):
    """The samples of a CSV file whose header names the columns sand, clay,
    bd, cf and oc (in any order and case, among any others), in the model's
    units (%, Mg/m³), as an array of n x 5 float32; or, where it names sand
    and clay and none of the others, their textures alone, n x 2. Each value is the float32
    nearest to its decimal text; an empty cell, NA or NaN is a missing value
    (the sample is then rejected). Rows with no cell filled are passed over.
    Raises SampleFileError naming the file and line."""
    try:
        return _csv_samples(path)
    except csv.Error as error:
        raise SampleFileError(f"{os.fsdecode(path)}: not a CSV table: {error}") from None


def _csv_samples(path):
    with open(path, newline="", encoding="utf-8-sig") as file:
        rows = csv.reader(_csv_lines(file, path))
        header = [name.strip().lower() for name in next(rows, [])]
        inputs = _inputs_named(header)
        missing = [name for name in INPUTS if name not in header]
        if inputs is None:
            raise SampleFileError(f"{os.fsdecode(path)}:1: the header names no column {', '.join(missing)} "
                                  f"(it needs sand, clay, bd, cf and oc, or sand and clay alone)")
        twice = [name for name in inputs if header.count(name) > 1]
        if twice:
            raise SampleFileError(f"{os.fsdecode(path)}:1: the header names {', '.join(twice)} more than once")
        where = [header.index(name) for name in inputs]
        values = []
        for row in rows:
            if not any(cell.strip() for cell in row):
                continue
            if len(row) < len(header):
                raise SampleFileError(f"{os.fsdecode(path)}:{rows.line_num}: {len(row)} cells where the header "
                                      f"names {len(header)}")
            values.append([_csv_value(row[i].strip(), path, rows.line_num, name) for i, name in zip(where, inputs)])
    # The float32 nearest each decimal, read from its text (not rounded twice,
    # through a double).
    cells = [text for row in values for text in row]
    given = np.array([text is not None for text in cells], dtype=bool)
    columns = np.full(len(cells), np.nan, dtype=np.float32)
    columns[given] = _estimator.decimal_values([text for text in cells if text is not None])
    return columns.reshape(-1, len(inputs))


def _inputs_named(names):
    """The inputs that a table with these column names gives: all five, the
    texture alone (sand and clay, and none of bd, cf and oc), or None."""
    if all(name in names for name in INPUTS):
        return INPUTS
    if all(name in names for name in TEXTURE) and not any(name in names for name in INPUTS[2:]):
        return TEXTURE
    return None


def _csv_lines(file, path):
    """A CSV file's lines, each of at most MAX_LINE characters. A device (its
    size 0, as the calculator's end-of-file test finds) holds none: nothing
    of /dev/zero is read. Raises SampleFileError for a longer line or bytes
    that are not UTF-8 text."""
    mode = os.fstat(file.fileno()).st_mode
    if not stat.S_ISREG(mode) and not stat.S_ISFIFO(mode):
        return
    number = 0
    while True:
        number += 1
        try:
            line = file.readline(MAX_LINE + 1)
        except UnicodeDecodeError as error:
            raise SampleFileError(f"{os.fsdecode(path)}: not UTF-8 text ({error.reason})") from None
        if not line:
            return
        if len(line) > MAX_LINE:
            raise SampleFileError(f"{os.fsdecode(path)}:{number}: a line longer than {MAX_LINE} characters")
        yield line


def _csv_value(cell, path, line, name):
    """A cell's decimal text, or None for a missing value."""
    if cell.lower() in _MISSING:
        return None
    if not _NUMBER.fullmatch(cell):
        raise SampleFileError(f"{os.fsdecode(path)}:{line}: {name} {cell!r} is not a number")
    return cell


def _named_column(samples, name, wanted):
    """The column of `samples` (a DataFrame or a mapping) for input `name`:
    the one called `wanted`, its case and surrounding blanks aside, as the
    command reads a CSV header."""
    keys = list(samples.keys())
    if wanted in keys:
        return samples[wanted]
    key = str(wanted).strip().lower()
    found = [k for k in keys if str(k).strip().lower() == key]
    if len(found) == 1:
        return samples[found[0]]
    there = ", ".join(map(str, keys)) or "none"
    given = "" if wanted == name else f" for {name}"
    if found:
        raise ValueError(f"the samples have more than one column {wanted!r}{given}: "
                         f"{', '.join(map(repr, found))}")
    raise KeyError(f"the samples have no column {wanted!r}{given} (their columns: {there}; "
                   "columns= names others)")


def _column_names(columns):
    """Each input's column from `columns=`, a mapping of some inputs to names."""
    if columns is None:
        return {name: name for name in INPUTS}
    if not hasattr(columns, "keys"):
        raise TypeError(f"columns must map inputs to names, such as {{'sand': 'Sand_pct'}}, not {columns!r}")
    unknown = [key for key in columns if key not in INPUTS]
    if unknown:
        raise ValueError(f"columns= gives {', '.join(map(repr, unknown))}, which is no input "
                         f"(the inputs: {', '.join(INPUTS)})")
    return {name: columns.get(name, name) for name in INPUTS}


def _sample_columns(samples, columns=None):
    """Samples as five float32 columns, or two (sand and clay) for textures
    alone: None (no samples), a file (as :func:`read_samples` reads it),
    columns by name (loamcalc.Samples, a pandas DataFrame or a mapping with
    sand, clay, bd, cf and oc, or sand and clay alone, or the names `columns`
    gives, in any case), or an array-like of n samples x 5 (or 2) values."""
    if samples is None:
        return [np.empty(0, dtype=np.float32)] * len(INPUTS)
    names = _column_names(columns)
    if isinstance(samples, (str, bytes, os.PathLike)):
        samples = read_samples(samples)
    if hasattr(samples, "_fields"):
        columns = [getattr(samples, name) for name in INPUTS]
    elif hasattr(samples, "keys"):
        wanted = INPUTS
        if columns is None or not any(name in columns for name in INPUTS[2:]):
            # Textures alone where none of bd, cf and oc is there (by name, in any case).
            keys = {str(key).strip().lower() for key in samples.keys()}
            if not any(str(names[name]).strip().lower() in keys for name in INPUTS[2:]):
                wanted = TEXTURE
        columns = [_named_column(samples, name, names[name]) for name in wanted]
    else:
        array = np.asarray(samples, dtype=np.float32)
        if array.ndim != 2 or array.shape[1] not in (len(INPUTS), len(TEXTURE)):
            raise ValueError(f"samples must be n x 5 (sand, clay, bd, cf, oc) or n x 2 (sand, clay), "
                             f"not of shape {array.shape}")
        return list(array.T)
    return [np.asarray(column, dtype=np.float32).ravel() for column in columns]


def shading_fault(bd, cf, oc):
    """Why no texture of the triangle has a value at this BD, CF and OC (what
    the estimator says of most textures), or None where one has."""
    n = int(round(100 / STEP)) + 1
    sand, clay = (v.ravel() for v in np.meshgrid(np.arange(n) * STEP, np.arange(n) * STEP))
    inside = sand + clay <= 100
    verdict = _arrays.estimate_arrays([sand[inside], clay[inside], np.float64(bd), np.float64(cf), np.float64(oc)])[4]
    if (verdict == loamcalc.Verdict.accepted).any():
        return None
    most = int(np.bincount(np.asarray(verdict, dtype=np.int64)).argmax())
    meaning = loamcalc.Verdict(most).meaning
    return f"no texture has a value at BD {bd:g} Mg/m3, CF {cf:g} %, OC {oc:g} %: {meaning}"


def _size_fault(figsize, dpi):
    """Why a picture of `figsize` inches at `dpi` cannot be drawn, or None."""
    width, height = (size * dpi for size in figsize)
    if min(width, height) < 1 or max(width, height) > MAX_SIDE or width * height > MAX_PIXELS:
        return (f"--figsize {figsize[0]:g} {figsize[1]:g} at --dpi {dpi} is {width:.6g} x {height:.6g} pixels: "
                f"a picture has at least 1 and at most {MAX_SIDE} a side, and at most {MAX_PIXELS} in all")
    return None


def shading(prop, bd, cf, oc, step=STEP):
    """The shading of the triangle: the textures of a `step` lattice of sand
    and clay, the corners of the cells centred on them in the picture's plane,
    and the property at each, masked where it has no value or lies outside the
    triangle. Returns (sand, clay, x, y, values)."""
    n = int(round(100 / step)) + 1
    centres = np.arange(n) * step
    sand, clay = np.meshgrid(centres, centres)  # rows: clay, columns: sand
    # The lattice is no one's samples: estimated as it is, with nothing to say of it.
    results = dict(zip(PROPERTIES, _arrays.estimate_arrays([np.asarray(v) for v in (sand, clay, bd, cf, oc)])))
    values = np.ma.masked_invalid(results[prop])
    values[sand + clay > 100] = np.ma.masked
    edges = np.arange(n + 1) * step - step / 2
    x, y = to_plane(*np.meshgrid(edges, edges))
    return sand, clay, x, y, values


def pixel_textures(x0, x1, y0, y1, width, height):
    """The textures (sand, clay) at the centres of a width x height grid of
    pixels over a rectangle of the picture's plane, rows from the bottom."""
    x = x0 + (np.arange(width) + 0.5) * ((x1 - x0) / width)
    y = y0 + (np.arange(height) + 0.5) * ((y1 - y0) / height)
    return from_plane(*np.meshgrid(x, y))


CHUNK = 1 << 20  # textures estimated at a time for the shading's pixels


def estimate_at(prop, sand, clay, bd, cf, oc):
    """The property at each texture, masked outside the triangle and where it
    has no value."""
    sand, clay = np.asarray(sand, dtype=float), np.asarray(clay, dtype=float)
    values = np.full(sand.shape, np.nan, dtype=np.float32)
    inside = (sand >= 0) & (clay >= 0) & (sand + clay <= 100)
    where = np.flatnonzero(inside)
    flat = values.reshape(-1)
    index = list(PROPERTIES).index(prop)
    for start in range(0, len(where), CHUNK):
        chosen = where[start:start + CHUNK]
        flat[chosen] = _arrays.estimate_arrays([sand.reshape(-1)[chosen], clay.reshape(-1)[chosen], np.float64(bd),
                                               np.float64(cf), np.float64(oc)])[index]
    return np.ma.masked_invalid(values)


def _shading_image(ax, prop, bd, cf, oc, **style):
    """The shading as an image estimated anew, whenever it is drawn, at the
    texture of every pixel it covers at the resolution drawn: no steps of a
    lattice show, at any size or dpi."""
    from matplotlib.image import AxesImage

    class Shading(AxesImage):
        def fill(self, magnification=1.0):
            corners = self.axes.transData.transform(np.column_stack(to_plane(*zip(*TRIANGLE))))
            low, high = np.floor(corners.min(axis=0)), np.ceil(corners.max(axis=0))
            width, height = (max(1, int(math.ceil(v * magnification))) for v in high - low)
            (x0, y0), (x1, y1) = self.axes.transData.inverted().transform([low, high])
            key = (x0, x1, y0, y1, width, height)
            if key != getattr(self, "_filled", None):
                self.set_data(estimate_at(prop, *pixel_textures(x0, x1, y0, y1, width, height), bd, cf, oc))
                self.set_extent((x0, x1, y0, y1))
                self._filled = key

        def draw(self, renderer):
            self.fill(renderer.get_image_magnification())
            super().draw(renderer)

    image = Shading(ax, origin="lower", interpolation="nearest", resample=False, **style)
    image.fill()
    ax.add_image(image)
    return image


class Picture(NamedTuple):
    """The drawn figure, the axes of the triangle (in the plane of
    :func:`to_plane`) and the shading (an image whose array holds the values
    at its pixels as last drawn; None for a map of the classes alone)."""

    figure: object
    axes: object
    mesh: object


def plot(samples=None, prop="dul", *, bd=1.4, cf=0.0, oc=1.0, ax=None, title=True, columns=None, cmap=None,
         vmin=None, vmax=None, points="coloured"):
    """Draw the texture triangle shaded by one estimated property.

    The triangle is shaded by `prop` estimated at every texture for the given
    BD, CF and OC (textures with no value left blank), with a colour bar, the
    twelve USDA texture classes outlined and named, and the samples as points:
    accepted ones as circles filled with the colour of their own estimate of
    `prop` on the shading's scale, rejected ones as white crosses, with their
    counts in the legend (samples outside the triangle are counted and said
    so). Each class's name is placed inside the class clear of the points.

    Parameters
    ----------
    samples : None, path, loamcalc.Samples, DataFrame, mapping or array-like
        The samples to mark: a file (a batch input file, or a CSV file with
        the columns sand, clay, bd, cf and oc, or sand and clay alone),
        columns by name, or an array of n samples x 5 values (sand, clay,
        BD, CF, OC) or x 2 (sand, clay). Columns are found by name whatever
        their case (``Sand`` is sand), as the command reads a CSV header.
        Samples of sand and clay alone have no estimate: they are drawn white.
    prop : {"dul", "ll", "pesw", "ksat"} or None
        What shades the triangle; Ksat on a logarithmic scale. None draws the
        map of the texture classes alone, with the samples white.
    bd, cf, oc : float
        Bulk density (Mg/m³), coarse fragments and organic carbon (%) of the
        shading.
    ax : matplotlib.axes.Axes, optional
        The axes to draw on; a new figure (pyplot's) when None.
    title : bool
        Whether the axes get a title naming the property and the shading's
        BD, CF and OC.
    columns : dict, optional
        The column of each input in a DataFrame or mapping of samples where
        it is not the input's own name, such as ``{"sand": "Sand_pct"}``.
    cmap : str or matplotlib.colors.Colormap, optional
        The colours of the shading and the points (viridis).
    vmin, vmax : float, optional
        The ends of the colour scale; by default the least and the greatest
        value shaded or of a point. Panels given the same ones share a scale;
        values beyond them take the end colours, and the colour bar shows
        arrows.
    points : {"coloured", "plain"}
        Whether accepted samples are filled with the colour of their own
        estimate or white.

    Returns
    -------
    matplotlib.axes.Axes
        The axes, in the plane of :func:`to_plane`.

    Examples
    --------
    >>> ax = loamcalc.triangle.plot("soil.txt", "pesw", oc=2, vmin=0, vmax=0.25)
    >>> ax.figure.savefig("pesw.pdf")
    """
    look = _look(prop, cmap, vmin, vmax, points)
    columns = _sample_columns(samples, columns)
    if ax is None:
        import matplotlib.pyplot as plt

        return _draw_into(plt.figure(figsize=FIGSIZE), columns, prop, bd, cf, oc, title, look).axes
    return _draw_on(ax, columns, prop, bd, cf, oc, title, look, own_figure=False).axes


def draw(samples, prop, bd, cf, oc, *, figsize=FIGSIZE, dpi=DPI, title=True, cmap=None, vmin=None, vmax=None,
         points="coloured"):
    """The texture triangle of :func:`plot` in a figure of its own, made
    without pyplot (nothing is kept after the caller lets go), with `samples`
    as :func:`plot` takes them. Returns the Picture."""
    from matplotlib.figure import Figure

    look = _look(prop, cmap, vmin, vmax, points)
    return _draw_into(Figure(figsize=figsize, dpi=dpi), _sample_columns(samples), prop, bd, cf, oc, title, look)


class _Look(NamedTuple):
    cmap: object
    vmin: object
    vmax: object
    points: str


def _look(prop, cmap, vmin, vmax, points):
    """The colour map, the ends of the scale and the points' style, checked."""
    import matplotlib

    if prop is not None and prop not in PROPERTIES:
        raise ValueError(f"prop must be one of {', '.join(PROPERTIES)} or None, not {prop!r}")
    if points not in POINTS:
        raise ValueError(f"points must be one of {', '.join(POINTS)}, not {points!r}")
    if cmap is None or isinstance(cmap, str):
        name = CMAP if cmap is None else cmap
        if name not in matplotlib.colormaps:
            raise ValueError(f"{name!r} is no colour map of matplotlib's (such as viridis, cividis, magma)")
        cmap = matplotlib.colormaps[name]
    ends = []
    for name, value in (("vmin", vmin), ("vmax", vmax)):
        if value is not None:
            value = float(value)
            if not math.isfinite(value):
                raise ValueError(f"{name} must be a finite number, not {value!r}")
        ends.append(value)
    vmin, vmax = ends
    if vmin is not None and vmax is not None and not vmin < vmax:
        raise ValueError(f"vmin must be below vmax, not {vmin:g} and {vmax:g}")
    if prop == "ksat" and any(v is not None and v <= 0 for v in ends):
        raise ValueError("Ksat's colour scale is logarithmic: vmin and vmax must be above 0")
    return _Look(cmap, vmin, vmax, points)


def _draw_into(fig, samples, prop, bd, cf, oc, title, look):
    """The triangle drawn into an empty figure, as the command draws it."""
    return _draw_on(fig.add_axes(AXES_PLACE), samples, prop, bd, cf, oc, title, look, own_figure=True)


def _own_values(samples, prop):
    """Each sample's own estimate of `prop` (NaN where it has none: rejected,
    or of a texture alone) and whether it is accepted."""
    n = len(samples[0])
    if len(samples) < len(INPUTS):
        return np.full(n, np.nan), np.zeros(n, dtype=bool)
    result = loamcalc.estimate(*samples)
    accepted = np.asarray(result.verdict == loamcalc.Verdict.accepted, dtype=bool)
    if prop is None:
        return np.full(n, np.nan), accepted
    return np.asarray(getattr(result, prop), dtype=float), accepted


def _norm(prop, look, shown):
    """The colour scale of the values shown (the shading's and the points'):
    from vmin to vmax, each end by default the values' own; Ksat's on its
    logarithm when its values are above 0. None when there is nothing to
    scale. Returns (norm, extend) with how the colour bar shows values
    beyond its ends."""
    from matplotlib.colors import LogNorm, Normalize

    shown = shown[np.isfinite(shown)]
    if not len(shown) and (look.vmin is None or look.vmax is None):
        return None, "neither"
    low = float(shown.min()) if look.vmin is None else look.vmin
    high = float(shown.max()) if look.vmax is None else look.vmax
    logarithmic = prop == "ksat" and low > 0
    if not low < high:  # a single value
        low, high = (low / 2, high * 2) if logarithmic else (low - 0.5, high + 0.5)
    below, above = bool(len(shown) and shown.min() < low), bool(len(shown) and shown.max() > high)
    extend = {(False, False): "neither", (True, False): "min", (False, True): "max", (True, True): "both"}
    return (LogNorm if logarithmic else Normalize)(low, high), extend[below, above]


def _draw_on(ax, samples, prop, bd, cf, oc, title, look, own_figure):
    from matplotlib.collections import LineCollection
    from matplotlib.patches import Polygon

    fig = ax.figure
    ax.set_aspect("equal")
    ax.set_axis_off()
    ax.set_xlim(*X_LIMITS)
    ax.set_ylim(*Y_LIMITS)

    outline = Polygon(np.column_stack(to_plane(*zip(*TRIANGLE))), closed=True, facecolor="none",
                      edgecolor="black", linewidth=1.2, zorder=4)
    ax.add_patch(outline)
    own, accepted = _own_values(samples, prop)
    image = bar = None
    if prop is not None:
        label, unit = PROPERTIES[prop]
        values = shading(prop, bd, cf, oc)[4]
        coloured = own if look.points == "coloured" else np.empty(0)
        # The lattice gives the shading's range; the pixels lie between its values.
        norm, extend = _norm(prop, look, np.concatenate([values.compressed(), coloured]))
        image = _shading_image(ax, prop, bd, cf, oc, cmap=look.cmap, norm=norm, zorder=1)
        image.set_clip_path(outline)
        if norm is not None:
            # Right of the triangle in a figure of its own; on given axes, room
            # taken from them as matplotlib's colour bars do.
            place = dict(cax=fig.add_axes(COLOUR_BAR_PLACE)) if own_figure else dict(ax=ax, shrink=0.7)
            bar = fig.colorbar(image, extend=extend, **place)
    # Text and marks grow and shrink with the triangle, if less than it does.
    scale = _text_scale(ax)
    if bar is not None:
        bar.set_label(f"{label} ({unit})", fontsize=10 * scale)
        bar.ax.tick_params(labelsize=10 * scale)

    _draw_axes(ax, scale)
    marks = _draw_samples(ax, samples, own, accepted, prop, image if look.points == "coloured" else None, scale)
    for name, segments in class_boundaries():
        ax.add_collection(LineCollection([np.column_stack(to_plane(*zip(*segment))) for segment in segments],
                                         colors="0.1", linewidths=0.9, zorder=3))
        sand, clay, angle = _label_place(name)
        text = ax.text(*to_plane(sand, clay), name, ha="center", va="center", rotation=angle,
                       rotation_mode="anchor", fontsize=8 * scale, zorder=5,
                       bbox=dict(boxstyle="round,pad=0.15", facecolor="white", edgecolor="none", alpha=0.75))
        _place_clear(text, name, marks)

    if title and prop is not None:
        text = f"{label} ({unit}) at BD {bd:g} Mg/m³, CF {cf:g} %, OC {oc:g} %"
        ax.set_title(text + ("" if values.count() else ": no texture has a value"), fontsize=11 * scale)
    elif title:
        ax.set_title("USDA texture classes", fontsize=11 * scale)
    return Picture(fig, ax, image)


def _text_scale(ax):
    """The size of the text and the marks against their size in a figure of
    the default size: the square root of how large the triangle is drawn
    against its size there, within 0.6 and 1.6, so that small pictures stay
    legible and large ones are not crowded."""
    def inches_per_unit(width, height):
        return min(width / (X_LIMITS[1] - X_LIMITS[0]), height / (Y_LIMITS[1] - Y_LIMITS[0]))

    place = ax.get_position()
    drawn = inches_per_unit(place.width * ax.figure.get_figwidth(), place.height * ax.figure.get_figheight())
    default = inches_per_unit(AXES_PLACE[2] * FIGSIZE[0], AXES_PLACE[3] * FIGSIZE[1])
    return float(np.clip(math.sqrt(drawn / default), 0.6, 1.6))


def _label_place(name):
    """Where a class's name goes, (sand, clay, angle): the mean of the corners
    of its largest part, level, or the place set for it."""
    if name in LABEL_PLACES:
        return LABEL_PLACES[name]
    parts = dict(class_outlines())[name]

    def area(p):
        return abs(sum(a[0] * b[1] - b[0] * a[1] for a, b in zip(p, p[1:] + p[:1]))) / 2

    sand, clay = np.mean(np.array(max(parts, key=area)), axis=0)
    return float(sand), float(clay), 0


def _draw_axes(ax, scale):
    """Ticks every 10 % with light grid lines: clay on the left side, silt on
    the right, sand along the base, each tick along the lines of its own
    percentage."""
    for v in range(10, 100, 10):
        for (s0, c0), (s1, c1) in (((100 - v, v), (0, v)),  # clay v
                                   ((0, 100 - v), (100 - v, 0)),  # silt v
                                   ((v, 0), (v, 100 - v))):  # sand v
            ax.plot(*to_plane([s0, s1], [c0, c1]), color="white", linewidth=0.4, alpha=0.5, zorder=2)
    for v in range(0, 101, 10):
        x, y = to_plane(100 - v, v)  # left side: clay
        ax.plot([x, x - 1.5], [y, y], color="black", linewidth=0.8)
        ax.text(x - 2.2, y, f"{v}", ha="right", va="center", fontsize=8 * scale)
        x, y = to_plane(0, 100 - v)  # right side: silt
        ax.plot([x, x + 0.75], [y, y + 1.3], color="black", linewidth=0.8)
        ax.text(x + 1.2, y + 2.0, f"{v}", ha="left", va="center", fontsize=8 * scale)
        x, y = to_plane(v, 0)  # base: sand
        ax.plot([x, x + 0.75], [y, y - 1.3], color="black", linewidth=0.8)
        ax.text(x + 1.0, y - 3.2, f"{v}", ha="center", va="center", fontsize=8 * scale)
    ax.text(*to_plane(60, 55), "clay (%)", ha="center", va="center", rotation=60, fontsize=10 * scale)
    ax.text(*to_plane(-15, 57), "silt (%)", ha="center", va="center", rotation=-60, fontsize=10 * scale)
    ax.text(50, -10, "sand (%)", ha="center", va="center", fontsize=10 * scale)


class _Marks(NamedTuple):
    """The points drawn, where they lie on the axes (in the plane) and how far
    their markers reach from there, in points (1/72 inch)."""

    where: np.ndarray
    reach: float


MARKER_AREA = 26  # points² of a sample's marker in a figure of the default size
MARKER_EDGE = 0.9  # points


def _draw_samples(ax, samples, own, accepted, prop, image, scale):
    """The samples at their textures: accepted ones as circles, filled with
    the colour of their own estimate on the image's scale (white where they
    have none, or with no image), rejected ones as white crosses. The legend
    counts every sample, says how the points are filled, and how many lie
    outside the triangle, where they cannot be drawn. Returns the _Marks."""
    from matplotlib.lines import Line2D

    size, edge = MARKER_AREA * scale**2, MARKER_EDGE * scale
    # An X reaches to the corners of its square, a circle less far.
    reach = math.sqrt(size) * math.sqrt(0.5) + edge / 2
    if not len(samples[0]):
        return _Marks(np.empty((0, 2)), reach)
    sand, clay = samples[0], samples[1]
    inside = np.asarray(np.not_equal(texture_class(sand, clay), None), dtype=bool)
    textures_alone = len(samples) < len(INPUTS)
    coloured = np.isfinite(own) & (image is not None)
    label = PROPERTIES[prop][0] if prop is not None else ""
    handles = []

    def mark(chosen, marker, text, facecolors, legend):
        if chosen.any():
            ax.scatter(*to_plane(sand[chosen], clay[chosen]), s=size, marker=marker, facecolors=facecolors,
                       edgecolors="black", linewidths=edge, zorder=6, label=text)
        for count, words, face in legend:
            if count:
                handles.append(Line2D([], [], linestyle="none", marker=marker, markersize=6 * scale,
                                      markerfacecolor=face, markeredgecolor="black", markeredgewidth=edge,
                                      label=f"{words} ({count})"))

    if textures_alone:
        mark(inside, "o", "samples", "white", [(len(sand), "samples of sand and clay alone, white: no estimate",
                                               "white")])
    else:
        chosen = inside & accepted
        faces = np.ones((int(chosen.sum()), 4))
        if image is not None:
            faces[coloured[chosen]] = image.to_rgba(own[chosen & coloured])
            middle = image.cmap(0.6)
            mark(chosen, "o", "samples", faces,
                 [(int((accepted & coloured).sum()), f"samples, coloured by their own {label}", middle),
                  (int((accepted & ~coloured).sum()), f"samples with no {label} of their own, white", "white")])
            mark(inside & ~accepted, "X", "rejected samples", "white",
                 [(int((~accepted).sum()), "rejected samples, white: no value", "white")])
        else:
            mark(chosen, "o", "samples", "white", [(int(accepted.sum()), "samples", "white")])
            mark(inside & ~accepted, "X", "rejected samples", "white",
                 [(int((~accepted).sum()), "rejected samples", "white")])
    outside = int((~inside).sum())
    if outside:
        handles.append(Line2D([], [], linestyle="none", label=f"{outside} outside the triangle, not drawn"))
    ax.legend(handles=handles, loc="upper right", fontsize=8 * scale, frameon=False)
    return _Marks(np.column_stack(to_plane(sand[inside], clay[inside])), reach)


LABEL_STEP = 0.5  # %, of the textures tried as places of a class's name


def _place_clear(text, name, marks):
    """Moves a class's name, where a point's marker would lie under its box
    or the box would cross the class's outline, to the nearest place of its
    class where the box lies inside the class and clear of every marker (or,
    failing one, where it covers the fewest)."""
    ax = text.axes
    renderer = ax.figure._get_renderer()
    text.update_bbox_position_size(renderer)
    patch = text.get_bbox_patch()
    anchor = ax.transData.transform([text.get_position()])[0]
    box = patch.get_transform().transform(patch.get_path().vertices) - anchor  # pixels, about the anchor
    angle = math.radians(text.get_rotation())
    turn = np.array([[math.cos(angle), math.sin(angle)], [-math.sin(angle), math.cos(angle)]])  # undoes the rotation
    local = box @ turn.T
    low, high = local.min(axis=0), local.max(axis=0)
    reach = marks.reach * ax.figure.dpi / 72
    points = ax.transData.transform(marks.where)

    def covered(anchors):
        """How many markers each box at these anchors covers."""
        counts = np.zeros(len(anchors), dtype=int)
        for i, at in enumerate(anchors):
            offsets = (points - at) @ turn.T
            gap = np.maximum(np.maximum(low - offsets, offsets - high), 0)
            counts[i] = int((np.hypot(*gap.T) < reach).sum())
        return counts

    closed = np.vstack([box, box[:1]])
    along = np.concatenate([closed[:-1] + (closed[1:] - closed[:-1]) * t for t in np.linspace(0, 1, 5)[:-1]])

    def inside(anchors):
        rim = ax.transData.inverted().transform((anchors[:, None, :] + along[None]).reshape(-1, 2))
        return np.asarray(texture_class(*from_plane(*rim.T)) == name, dtype=bool).reshape(len(anchors), -1).all(axis=1)

    if not covered([anchor])[0] and inside(anchor[None])[0]:
        return
    sand, clay = (v.ravel() for v in np.meshgrid(np.arange(0, 100 + LABEL_STEP, LABEL_STEP),
                                                   np.arange(0, 100 + LABEL_STEP, LABEL_STEP)))
    keep = np.asarray(texture_class(sand, clay) == name, dtype=bool)
    anchors = np.vstack([[anchor], ax.transData.transform(np.column_stack(to_plane(sand[keep], clay[keep])))])
    # Every box inside the class: its outline, closely along each side.
    anchors = anchors[inside(anchors)]
    if not len(anchors):
        return
    anchors = anchors[np.argsort(np.hypot(*(anchors - anchor).T), kind="stable")]
    counts = covered(anchors)
    best = anchors[int(np.argmin(counts))]  # the nearest clear one, or the nearest covering fewest
    text.set_position(ax.transData.inverted().transform([best])[0])


def main(argv=None):
    return run(SCRIPT, argv)


def parser(prog):
    parser = argparse.ArgumentParser(prog=prog, description=__doc__.split("\n\n")[0])
    parser.add_argument("--version", action="version", version=f"loamcalc {_estimator.__version__}")
    parser.add_argument("file", metavar="FILE",
                        help="samples: a batch input file (sand, clay, BD, CF, OC per line) or a .csv file "
                             "with the columns sand, clay, bd, cf and oc, or sand and clay alone")
    parser.add_argument("--property", choices=sorted(PROPERTIES),
                        help="what shades the triangle (without it, the map of the texture classes alone)")
    parser.add_argument("--bd", type=_finite, default=1.4, help="bulk density of the shading, Mg/m3 (1.4)")
    parser.add_argument("--cf", type=_finite, default=0.0, help="coarse fragments of the shading, %% (0)")
    parser.add_argument("--oc", type=_finite, default=1.0, help="organic carbon of the shading, %% (1)")
    parser.add_argument("--output", required=True, help="the picture: a .png, .svg or .pdf file")
    parser.add_argument("--cmap", default=CMAP, help=f"matplotlib's colour map of the shading and the points ({CMAP})")
    parser.add_argument("--range", type=float, nargs=2, metavar=("LOW", "HIGH"),
                        help="the ends of the colour scale, to share it between pictures (the values' own)")
    parser.add_argument("--points", choices=POINTS, default=POINTS[0],
                        help="accepted samples filled with the colour of their own estimate, or white (coloured)")
    parser.add_argument("--dpi", type=_positive(int), default=DPI,
                        help=f"dots per inch of a PNG, and of the shading in an SVG or PDF ({DPI})")
    parser.add_argument("--figsize", type=_positive(float), nargs=2, metavar=("WIDTH", "HEIGHT"),
                        default=FIGSIZE, help=f"the picture's size in inches ({FIGSIZE[0]:g} {FIGSIZE[1]:g})")
    parser.add_argument("--no-title", dest="title", action="store_false", help="leave the title out")
    return parser


def execute(parser, args, argv):
    if not args.output.lower().endswith(SUFFIXES):
        parser.error(f"--output must end in .png, .svg or .pdf: {args.output}")
    faults = [_size_fault(args.figsize, args.dpi)]
    if args.property is not None:
        faults.append(shading_fault(args.bd, args.cf, args.oc))
    for fault in faults:
        if fault:
            parser.error(fault)
    vmin, vmax = args.range or (None, None)
    try:
        _look(args.property, args.cmap, vmin, vmax, args.points)
    except ModuleNotFoundError as error:
        if error.name != "matplotlib":
            raise
    except ValueError as error:
        words = str(error).replace("vmin and vmax", "--range").replace("vmin", "LOW").replace("vmax", "HIGH")
        parser.error(f"--{'cmap' if 'colour map of' in words else 'range'}: {words}")
    try:
        samples = read_samples(args.file)
    except OSError as error:
        raise unreadable(args.file, error) from None
    fig = draw(samples, args.property, args.bd, args.cf, args.oc, figsize=args.figsize, dpi=args.dpi,
               title=args.title, cmap=args.cmap, vmin=vmin, vmax=vmax, points=args.points).figure
    try:
        save(fig, args.output)
    except OSError as error:
        raise unwritable(args.output, error) from None
    return 0


def save(fig, path):
    """Writes the figure, whole or not at all, in the format its suffix
    names, its text kept as text: in an SVG as text elements, in a PDF in
    embedded TrueType fonts."""
    import matplotlib

    picture = io.BytesIO()
    with matplotlib.rc_context({"svg.fonttype": "none", "pdf.fonttype": 42}):
        fig.savefig(picture, format=os.fsdecode(path).rsplit(".", 1)[-1].lower())
    write_atomically(path, picture.getvalue())


def _finite(text):
    value = float(text)
    if not math.isfinite(value):
        raise argparse.ArgumentTypeError(f"{text} is not a finite number")
    return value


def _positive(kind):
    def parse(text):
        value = kind(text)
        if not math.isfinite(value) or not value > 0:
            raise argparse.ArgumentTypeError(f"{text} is not a finite number above 0")
        return value

    parse.__name__ = kind.__name__
    return parse


if __name__ == "__main__":
    sys.exit(main())
