"""The texture triangle shaded by one estimated property.

    python3 -m loamcalc.triangle FILE --property {dul,ll,pesw,ksat}
                                 [--bd 1.4] [--cf 0] [--oc 1] --output tri.png
                                 [--dpi 100] [--figsize 8 6.6] [--no-title]

FILE holds samples: a batch input file, read as the calculator reads it (sand,
clay, BD, CF, OC per line), or a CSV file (suffix .csv) whose header names the
columns sand, clay, bd, cf and oc. They are drawn as points at their textures.
The triangle is shaded by the property estimated at every texture for the
given BD, CF and OC; textures with no value (rejected, or no Ksat) are left
blank. The picture is PNG, SVG or PDF, chosen by the output file's suffix.

In Python, :func:`plot` draws the same on matplotlib axes.
"""

import argparse
import csv
import math
import os
import re
import stat
import sys
from typing import NamedTuple

import numpy as np

import loamcalc
from loamcalc import _arrays, _estimator
from loamcalc.textures import TRIANGLE, class_boundaries, class_outlines, texture_class

# The properties that can shade the triangle: label and unit.
PROPERTIES = {
    "dul": ("DUL", "m³/m³"),
    "ll": ("LL", "m³/m³"),
    "pesw": ("PESW", "m³/m³"),
    "ksat": ("Ksat", "cm/d"),
}
INPUTS = ("sand", "clay", "bd", "cf", "oc")
SUFFIXES = (".png", ".svg", ".pdf")
FIGSIZE = (8.0, 6.6)  # inches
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


class SampleFileError(ValueError):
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
    CF, OC). A file whose name ends in .csv is read by its header's column
    names (:func:`read_csv_samples`); any other is a batch input file, read by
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
    units (%, Mg/m³), as an array of n x 5 float32. Each value is the float32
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
        missing = [name for name in INPUTS if name not in header]
        if missing:
            raise SampleFileError(f"{os.fsdecode(path)}:1: the header names no column {', '.join(missing)} "
                                  f"(it needs sand, clay, bd, cf and oc)")
        twice = [name for name in INPUTS if header.count(name) > 1]
        if twice:
            raise SampleFileError(f"{os.fsdecode(path)}:1: the header names {', '.join(twice)} more than once")
        where = [header.index(name) for name in INPUTS]
        values = []
        for row in rows:
            if not any(cell.strip() for cell in row):
                continue
            if len(row) < len(header):
                raise SampleFileError(f"{os.fsdecode(path)}:{rows.line_num}: {len(row)} cells where the header "
                                      f"names {len(header)}")
            values.append([_csv_value(row[i].strip(), path, rows.line_num, name) for i, name in zip(where, INPUTS)])
    # The float32 nearest each decimal, read from its text (not rounded twice,
    # through a double).
    cells = [text for row in values for text in row]
    given = np.array([text is not None for text in cells], dtype=bool)
    columns = np.full(len(cells), np.nan, dtype=np.float32)
    columns[given] = _estimator.decimal_values([text for text in cells if text is not None])
    return columns.reshape(-1, len(INPUTS))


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
    """Samples as five float32 columns: None (no samples), a file (as
    :func:`read_samples` reads it), columns by name (loamcalc.Samples, a pandas
    DataFrame or a mapping with sand, clay, bd, cf and oc, or the names
    `columns` gives, in any case), or an array-like of n samples x 5 values."""
    if samples is None:
        return [np.empty(0, dtype=np.float32)] * len(INPUTS)
    names = _column_names(columns)
    if isinstance(samples, (str, bytes, os.PathLike)):
        samples = read_samples(samples)
    if hasattr(samples, "_fields"):
        columns = [getattr(samples, name) for name in INPUTS]
    elif hasattr(samples, "keys"):
        columns = [_named_column(samples, name, names[name]) for name in INPUTS]
    else:
        array = np.asarray(samples, dtype=np.float32)
        if array.ndim != 2 or array.shape[1] != len(INPUTS):
            raise ValueError(f"samples must be n x 5 (sand, clay, bd, cf, oc), not of shape {array.shape}")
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
    meaning = _estimator.outcome_meanings()[most]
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


class Picture(NamedTuple):
    """The drawn figure, the axes of the triangle (in the plane of
    :func:`to_plane`) and the shading's mesh, whose array holds its values."""

    figure: object
    axes: object
    mesh: object


def plot(samples=None, prop="dul", *, bd=1.4, cf=0.0, oc=1.0, ax=None, title=True, columns=None):
    """Draw the texture triangle shaded by one estimated property.

    The triangle is shaded by `prop` estimated at every texture for the given
    BD, CF and OC (textures with no value left blank), with a colour bar, the
    twelve USDA texture classes outlined and named, and the samples as points:
    accepted ones as circles, rejected ones as crosses, with their counts in
    the legend (samples outside the triangle are counted and said so).

    Parameters
    ----------
    samples : None, path, loamcalc.Samples, DataFrame, mapping or array-like
        The samples to mark: a file (a batch input file, or a CSV file with
        the columns sand, clay, bd, cf and oc), columns by name, or an array
        of n samples x 5 values (sand, clay, BD, CF, OC). Columns are
        found by name whatever their case (``Sand`` is sand), as the
        command reads a CSV header.
    prop : {"dul", "ll", "pesw", "ksat"}
        What shades the triangle; Ksat on a logarithmic scale.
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

    Returns
    -------
    matplotlib.axes.Axes
        The axes, in the plane of :func:`to_plane`.

    Examples
    --------
    >>> ax = loamcalc.triangle.plot("soil.txt", "pesw", oc=2)
    >>> ax.figure.savefig("pesw.pdf")
    """
    if prop not in PROPERTIES:
        raise ValueError(f"prop must be one of {', '.join(PROPERTIES)}, not {prop!r}")
    columns = _sample_columns(samples, columns)
    if ax is None:
        import matplotlib.pyplot as plt

        return _draw_into(plt.figure(figsize=FIGSIZE), columns, prop, bd, cf, oc, title).axes
    return _draw_on(ax, columns, prop, bd, cf, oc, title, own_figure=False).axes


def draw(samples, prop, bd, cf, oc, *, figsize=FIGSIZE, dpi=DPI, title=True):
    """The texture triangle of :func:`plot` in a figure of its own, made
    without pyplot (nothing is kept after the caller lets go), with `samples`
    as :func:`plot` takes them. Returns the Picture."""
    from matplotlib.figure import Figure

    return _draw_into(Figure(figsize=figsize, dpi=dpi), _sample_columns(samples), prop, bd, cf, oc, title)


def _draw_into(fig, samples, prop, bd, cf, oc, title):
    """The triangle drawn into an empty figure, as the command draws it."""
    return _draw_on(fig.add_axes(AXES_PLACE), samples, prop, bd, cf, oc, title, own_figure=True)


def _draw_on(ax, samples, prop, bd, cf, oc, title, own_figure):
    from matplotlib.collections import LineCollection
    from matplotlib.colors import LogNorm
    from matplotlib.patches import Polygon

    label, unit = PROPERTIES[prop]
    fig = ax.figure
    ax.set_aspect("equal")
    ax.set_axis_off()
    ax.set_xlim(*X_LIMITS)
    ax.set_ylim(*Y_LIMITS)

    _, _, x, y, values = shading(prop, bd, cf, oc)
    outline = Polygon(np.column_stack(to_plane(*zip(*TRIANGLE))), closed=True, facecolor="none",
                      edgecolor="black", linewidth=1.2, zorder=4)
    ax.add_patch(outline)
    # Ksat spans orders of magnitude across the triangle: its colours follow
    # its logarithm when every value is above 0.
    norm = LogNorm() if prop == "ksat" and values.count() and values.min() > 0 else None
    mesh = ax.pcolormesh(x, y, values, cmap="viridis", norm=norm, shading="flat", zorder=1)
    mesh.set_clip_path(outline)
    mesh.set_rasterized(True)  # in an SVG or a PDF an image, not tens of thousands of cells
    if values.count():
        # Right of the triangle in a figure of its own; on given axes, room
        # taken from them as matplotlib's colour bars do.
        place = dict(cax=fig.add_axes(COLOUR_BAR_PLACE)) if own_figure else dict(ax=ax, shrink=0.7)
        bar = fig.colorbar(mesh, **place)
    # Text and marks grow and shrink with the triangle, if less than it does.
    scale = _text_scale(ax)
    if values.count():
        bar.set_label(f"{label} ({unit})", fontsize=10 * scale)
        bar.ax.tick_params(labelsize=10 * scale)

    _draw_axes(ax, scale)
    for name, segments in class_boundaries():
        ax.add_collection(LineCollection([np.column_stack(to_plane(*zip(*segment))) for segment in segments],
                                         colors="0.1", linewidths=0.9, zorder=3))
        sand, clay, angle = _label_place(name)
        ax.text(*to_plane(sand, clay), name, ha="center", va="center", rotation=angle, rotation_mode="anchor",
                fontsize=8 * scale, zorder=5,
                bbox=dict(boxstyle="round,pad=0.15", facecolor="white", edgecolor="none", alpha=0.75))

    _draw_samples(ax, samples, scale)
    if title:
        text = f"{label} ({unit}) at BD {bd:g} Mg/m³, CF {cf:g} %, OC {oc:g} %"
        ax.set_title(text + ("" if values.count() else ": no texture has a value"), fontsize=11 * scale)
    return Picture(fig, ax, mesh)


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


def _sample_counts(samples):
    """Whether each sample is accepted, and whether it lies in the triangle
    (has a texture class, as the calculator reads its sand and clay):
    (accepted, inside) as boolean arrays."""
    accepted = loamcalc.estimate(*samples).verdict == loamcalc.Verdict.accepted
    inside = np.not_equal(texture_class(samples[0], samples[1]), None)
    return np.asarray(accepted, dtype=bool), np.asarray(inside, dtype=bool)


def _draw_samples(ax, samples, scale):
    """The samples at their textures: accepted ones as circles, rejected ones
    as crosses. The legend counts every sample, and says how many lie outside
    the triangle, where they cannot be drawn."""
    from matplotlib.lines import Line2D

    if not len(samples[0]):
        return
    sand, clay = samples[0], samples[1]
    accepted, inside = _sample_counts(samples)
    handles = []
    for verdict, marker, text in ((True, "o", "samples"), (False, "X", "rejected samples")):
        style = dict(marker=marker, markerfacecolor="white", markeredgecolor="black", markeredgewidth=0.9 * scale)
        chosen = inside & (accepted == verdict)
        if chosen.any():
            ax.scatter(*to_plane(sand[chosen], clay[chosen]), s=26 * scale**2, marker=marker, facecolor="white",
                       edgecolor="black", linewidth=0.9 * scale, zorder=6, label=text)
        count = int((accepted == verdict).sum())
        if count:
            handles.append(Line2D([], [], linestyle="none", markersize=6 * scale, label=f"{text} ({count})", **style))
    outside = int((~inside).sum())
    if outside:
        handles.append(Line2D([], [], linestyle="none", label=f"{outside} outside the triangle, not drawn"))
    ax.legend(handles=handles, loc="upper right", fontsize=8 * scale, frameon=False)


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m loamcalc.triangle", description=__doc__.split("\n\n")[0])
    parser.add_argument("--version", action="version", version=f"loamcalc {_estimator.__version__}")
    parser.add_argument("file", metavar="FILE",
                        help="samples: a batch input file (sand, clay, BD, CF, OC per line) or a .csv file "
                             "with the columns sand, clay, bd, cf and oc")
    parser.add_argument("--property", required=True, choices=sorted(PROPERTIES), help="what shades the triangle")
    parser.add_argument("--bd", type=_finite, default=1.4, help="bulk density of the shading, Mg/m3 (1.4)")
    parser.add_argument("--cf", type=_finite, default=0.0, help="coarse fragments of the shading, %% (0)")
    parser.add_argument("--oc", type=_finite, default=1.0, help="organic carbon of the shading, %% (1)")
    parser.add_argument("--output", required=True, help="the picture: a .png, .svg or .pdf file")
    parser.add_argument("--dpi", type=_positive(int), default=DPI,
                        help=f"dots per inch of a PNG, and of the shading in an SVG or PDF ({DPI})")
    parser.add_argument("--figsize", type=_positive(float), nargs=2, metavar=("WIDTH", "HEIGHT"),
                        default=FIGSIZE, help=f"the picture's size in inches ({FIGSIZE[0]:g} {FIGSIZE[1]:g})")
    parser.add_argument("--no-title", dest="title", action="store_false", help="leave the title out")
    args = parser.parse_args(argv)
    if not args.output.lower().endswith(SUFFIXES):
        parser.error(f"--output must end in .png, .svg or .pdf: {args.output}")
    for fault in (_size_fault(args.figsize, args.dpi), shading_fault(args.bd, args.cf, args.oc)):
        if fault:
            parser.error(fault)
    try:
        samples = read_samples(args.file)
    except OSError as error:
        print(f"loamcalc.triangle: cannot read {args.file}: {error.strerror}", file=sys.stderr)
        return 1
    except (loamcalc.BatchInputError, SampleFileError) as error:
        print(f"loamcalc.triangle: {error}", file=sys.stderr)
        return 1
    try:
        fig = draw(samples, args.property, args.bd, args.cf, args.oc, figsize=args.figsize, dpi=args.dpi,
                   title=args.title).figure
    except ModuleNotFoundError as error:
        if error.name != "matplotlib":
            raise
        print("loamcalc.triangle: drawing needs matplotlib (Debian: python3-matplotlib)", file=sys.stderr)
        return 1
    try:
        save(fig, args.output)
    except OSError as error:
        print(f"loamcalc.triangle: cannot write {args.output}: {error.strerror}", file=sys.stderr)
        return 1
    return 0


def save(fig, path):
    """Writes the figure in the format its suffix names, its text kept as
    text: in an SVG as text elements, in a PDF in embedded TrueType fonts."""
    import matplotlib

    with matplotlib.rc_context({"svg.fonttype": "none", "pdf.fonttype": 42}):
        fig.savefig(path)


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
