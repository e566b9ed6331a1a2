"""The texture triangle shaded by one estimated property.

    python3 -m loamcalc.triangle FILE --property {dul,ll,pesw,ksat}
                                 [--bd 1.4] [--cf 0] [--oc 1] --output tri.png

FILE holds samples as the calculator's batch input does (sand, clay, BD, CF,
OC per line), read as the calculator reads it; they are drawn as points at
their textures. The triangle is
shaded by the property estimated at every texture for the given BD, CF and
OC; textures with no value (rejected, or no Ksat) are left blank. The picture
is PNG or SVG, chosen by the output file's suffix.
"""

import argparse
import math
import sys
from typing import NamedTuple

import numpy as np

import loamcalc
from loamcalc.textures import TRIANGLE, class_boundaries, class_outlines

# The properties that can shade the triangle: label and unit.
PROPERTIES = {
    "dul": ("DUL", "m3/m3"),
    "ll": ("LL", "m3/m3"),
    "pesw": ("PESW", "m3/m3"),
    "ksat": ("Ksat", "cm/d"),
}
SUFFIXES = (".png", ".svg")
# Names placed by hand, (sand, clay), where the middle of the class would
# crowd them.
LABEL_PLACES = {"sand": (90.0, 3.5), "loamy sand": (80.0, 8.0), "sandy loam": (62.0, 9.0), "silt": (8.0, 5.0)}
STEP = 0.5  # texture step of the shading, %
HEIGHT = math.sqrt(3) / 2


def to_plane(sand, clay):
    """Where a texture lies in the picture: all sand at (0, 0), all silt at
    (100, 0), all clay at the top."""
    sand, clay = np.asarray(sand, dtype=float), np.asarray(clay, dtype=float)
    return 100 - sand - clay / 2, clay * HEIGHT


def read_samples(path):
    """The samples of a batch input file, as an array of n x 5 (sand, clay,
    BD, CF, OC), read by :func:`loamcalc.read_batch` as the calculator reads
    the file: the same samples, or the same condition raised as
    :class:`loamcalc.BatchInputError`."""
    return np.column_stack(loamcalc.read_batch(path))


def shading(prop, bd, cf, oc, step=STEP):
    """The shading of the triangle: the textures of a `step` lattice of sand
    and clay, the corners of the cells centred on them in the picture's plane,
    and the property at each, masked where it has no value or lies outside the
    triangle. Returns (sand, clay, x, y, values)."""
    n = int(round(100 / step)) + 1
    centres = np.arange(n) * step
    sand, clay = np.meshgrid(centres, centres)  # rows: clay, columns: sand
    values = np.ma.masked_invalid(getattr(loamcalc.estimate(sand, clay, bd, cf, oc), prop))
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


def draw(samples, prop, bd, cf, oc):
    """The texture triangle shaded by `prop` at the given BD, CF and OC, with
    `samples` (n x 5) as points."""
    from matplotlib.collections import LineCollection
    from matplotlib.colors import LogNorm
    from matplotlib.figure import Figure
    from matplotlib.patches import Polygon

    label, unit = PROPERTIES[prop]
    fig = Figure(figsize=(8.0, 6.6), dpi=100)  # no pyplot: nothing is kept after the caller lets go
    ax = fig.add_axes([0.0, 0.0, 0.84, 0.93])
    ax.set_aspect("equal")
    ax.set_axis_off()
    ax.set_xlim(-14, 112)
    ax.set_ylim(-15, 92)

    _, _, x, y, values = shading(prop, bd, cf, oc)
    outline = Polygon(np.column_stack(to_plane(*zip(*TRIANGLE))), closed=True, facecolor="none",
                      edgecolor="black", linewidth=1.2, zorder=4)
    ax.add_patch(outline)
    # Ksat spans orders of magnitude across the triangle: its colours follow
    # its logarithm when every value is above 0.
    norm = LogNorm() if prop == "ksat" and values.count() and values.min() > 0 else None
    mesh = ax.pcolormesh(x, y, values, cmap="viridis", norm=norm, shading="flat", zorder=1)
    mesh.set_clip_path(outline)
    mesh.set_rasterized(True)  # in an SVG an image, not tens of thousands of cells
    if values.count():
        cax = fig.add_axes([0.84, 0.14, 0.03, 0.66])
        fig.colorbar(mesh, cax=cax, label=f"{label} ({unit})")

    _draw_axes(ax)
    for name, segments in class_boundaries():
        ax.add_collection(LineCollection([np.column_stack(to_plane(*zip(*segment))) for segment in segments],
                                         colors="0.1", linewidths=0.9, zorder=3))
        ax.text(*to_plane(*_label_point(name)), name, ha="center", va="center", fontsize=8, zorder=5,
                bbox=dict(boxstyle="round,pad=0.15", facecolor="white", edgecolor="none", alpha=0.75))

    _draw_samples(ax, samples)
    title = f"{label} ({unit}) at BD {bd:g} Mg/m3, CF {cf:g} %, OC {oc:g} %"
    ax.set_title(title + ("" if values.count() else ": no texture has a value"), fontsize=11)
    return Picture(fig, ax, mesh)


def _label_point(name):
    """Where a class's name goes, (sand, clay): the mean of the corners of its
    largest part, or the place set for it where that crowds the name."""
    if name in LABEL_PLACES:
        return LABEL_PLACES[name]
    parts = dict(class_outlines())[name]

    def area(p):
        return abs(sum(a[0] * b[1] - b[0] * a[1] for a, b in zip(p, p[1:] + p[:1]))) / 2

    return tuple(np.mean(np.array(max(parts, key=area)), axis=0))


def _draw_axes(ax):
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
        ax.text(x - 2.2, y, f"{v}", ha="right", va="center", fontsize=8)
        x, y = to_plane(0, 100 - v)  # right side: silt
        ax.plot([x, x + 0.75], [y, y + 1.3], color="black", linewidth=0.8)
        ax.text(x + 1.2, y + 2.0, f"{v}", ha="left", va="center", fontsize=8)
        x, y = to_plane(v, 0)  # base: sand
        ax.plot([x, x + 0.75], [y, y - 1.3], color="black", linewidth=0.8)
        ax.text(x + 1.0, y - 3.2, f"{v}", ha="center", va="center", fontsize=8)
    ax.text(*to_plane(60, 55), "clay (%)", ha="center", va="center", rotation=60, fontsize=10)
    ax.text(*to_plane(-15, 57), "silt (%)", ha="center", va="center", rotation=-60, fontsize=10)
    ax.text(50, -10, "sand (%)", ha="center", va="center", fontsize=10)


def _draw_samples(ax, samples):
    """The samples at their textures: accepted ones as circles, rejected ones
    as crosses; those outside the triangle cannot be shown."""
    if not len(samples):
        return
    sand, clay = samples[:, 0], samples[:, 1]
    inside = (sand >= 0) & (clay >= 0) & (sand + clay <= 100)
    verdict = loamcalc.estimate(*samples.T).verdict
    for accepted, marker, text in ((True, "o", "samples"), (False, "X", "rejected samples")):
        chosen = inside & ((verdict == loamcalc.Verdict.accepted) == accepted)
        if chosen.any():
            ax.scatter(*to_plane(sand[chosen], clay[chosen]), s=26, marker=marker, facecolor="white",
                       edgecolor="black", linewidth=0.9, zorder=6, label=f"{text} ({chosen.sum()})")
    ax.legend(loc="upper right", fontsize=8, frameon=False)


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m loamcalc.triangle", description=__doc__.split("\n\n")[0])
    parser.add_argument("file", metavar="FILE", help="samples: sand, clay, BD, CF, OC per line")
    parser.add_argument("--property", required=True, choices=sorted(PROPERTIES), help="what shades the triangle")
    parser.add_argument("--bd", type=float, default=1.4, help="bulk density of the shading, Mg/m3 (1.4)")
    parser.add_argument("--cf", type=float, default=0.0, help="coarse fragments of the shading, %% (0)")
    parser.add_argument("--oc", type=float, default=1.0, help="organic carbon of the shading, %% (1)")
    parser.add_argument("--output", required=True, help="the picture: a .png or .svg file")
    args = parser.parse_args(argv)
    if not args.output.lower().endswith(SUFFIXES):
        parser.error(f"--output must end in .png or .svg: {args.output}")
    try:
        samples = read_samples(args.file)
    except OSError as error:
        print(f"loamcalc.triangle: cannot read {args.file}: {error.strerror}", file=sys.stderr)
        return 1
    except loamcalc.BatchInputError as error:
        print(f"loamcalc.triangle: {error}", file=sys.stderr)
        return 1
    try:
        fig = draw(samples, args.property, args.bd, args.cf, args.oc).figure
    except ModuleNotFoundError as error:
        if error.name != "matplotlib":
            raise
        print("loamcalc.triangle: drawing needs matplotlib (Debian: python3-matplotlib)", file=sys.stderr)
        return 1
    try:
        fig.savefig(args.output)
    except OSError as error:
        print(f"loamcalc.triangle: cannot write {args.output}: {error.strerror}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
