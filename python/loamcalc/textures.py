"""The twelve USDA soil texture classes as regions of the texture triangle.

The classes and their bounds come from the estimator's library, which also
classifies: each class is one or more parts, each part the textures where
all its bounds on the sand, silt and clay percentages hold (silt = 100 -
sand - clay). The bounds are half-open, as the USDA texture calculator's are,
so that a texture on a boundary lies in exactly one class. The outlines are
derived from the same bounds by cutting the triangle with each bound's
half-plane, so the picture and the classification cannot differ.
"""

import sys

import numpy as np

from loamcalc import _estimator, _inputs

__all__ = ["CLASS_NAMES", "TEXTURE_CLASSES", "TRIANGLE", "class_boundaries", "class_outlines", "texture_class"]

#: The twelve classes' names, in the order of their codes.
CLASS_NAMES = tuple(_estimator.texture_class_names())


def _conditions(bounds):
    """A part's bounds as (sand, clay, silt) weights, ">=" or "<=", and the
    limit: a strict bound draws as the closed one."""
    return [(a, b, c, ">=" if sense.startswith(">") else "<=", limit) for a, b, c, sense, limit in bounds]


def _classes():
    parts = {}
    for code, bounds in _estimator.texture_parts():
        parts.setdefault(CLASS_NAMES[code], []).append(_conditions(bounds))
    return tuple((name, parts[name]) for name in CLASS_NAMES)


#: Each class's name and its parts, each a list of conditions: (sand, clay,
#: silt) weights, ">=" or "<=", and the bound, so (0, 1.5, 1, "<=", 15) reads
#: "silt + 1.5 clay <= 15".
TEXTURE_CLASSES = _classes()

#: The whole triangle in (sand, clay): all sand, all clay, all silt.
TRIANGLE = [(100.0, 0.0), (0.0, 100.0), (0.0, 0.0)]


def _half_plane(condition):
    """The condition as (a, b, c) with a sand + b clay + c >= 0."""
    on_sand, on_clay, on_silt, sense, bound = condition
    a, b, c = on_sand - on_silt, on_clay - on_silt, 100 * on_silt - bound
    return (a, b, c) if sense == ">=" else (-a, -b, -c)


def _cut(polygon, plane):
    """The part of a convex polygon where the half-plane holds."""
    a, b, c = plane
    inside = [a * s + b * k + c for s, k in polygon]
    kept = []
    for i, (point, value) in enumerate(zip(polygon, inside)):
        after, after_value = polygon[(i + 1) % len(polygon)], inside[(i + 1) % len(polygon)]
        if value >= 0:
            kept.append(point)
        if (value >= 0) != (after_value >= 0):
            t = value / (value - after_value)
            kept.append((point[0] + t * (after[0] - point[0]), point[1] + t * (after[1] - point[1])))
    return kept


def class_outlines():
    """Each class's name and its convex parts, as lists of (sand, clay) corners."""
    outlines = []
    for name, parts in TEXTURE_CLASSES:
        polygons = []
        for conditions in parts:
            polygon = TRIANGLE
            for condition in conditions:
                polygon = _cut(polygon, _half_plane(condition))
            if len(polygon) >= 3:
                polygons.append(polygon)
        outlines.append((name, polygons))
    return outlines


def _covered(segment, other):
    """The stretch (t0, t1) of a segment, 0 at its start and 1 at its end,
    that a collinear segment covers, or None."""
    (s0, c0), (s1, c1) = segment
    ds, dc = s1 - s0, c1 - c0
    length2 = ds * ds + dc * dc
    ts = []
    for s, c in other:
        if abs(ds * (c - c0) - dc * (s - s0)) > 1e-9 * length2:
            return None  # not on the segment's line
        ts.append(((s - s0) * ds + (c - c0) * dc) / length2)
    t0, t1 = max(0.0, min(ts)), min(1.0, max(ts))
    return (t0, t1) if t1 > t0 else None


def _along(segment, t):
    (s0, c0), (s1, c1) = segment
    return (s0 + t * (s1 - s0), c0 + t * (c1 - c0))


def class_boundaries():
    """Each class's name and the segments of its outline, as pairs of (sand,
    clay) ends: the edges of its parts, less the stretches where two parts of
    the class meet."""
    boundaries = []
    for name, parts in class_outlines():
        edges = [[(p[i], p[(i + 1) % len(p)]) for i in range(len(p))] for p in parts]
        segments = []
        for k, own in enumerate(edges):
            others = [e for j, part in enumerate(edges) if j != k for e in part]
            for edge in own:
                covered = sorted(filter(None, (_covered(edge, other) for other in others)))
                t = 0.0
                for t0, t1 in covered + [(1.0, 1.0)]:
                    if t0 > t + 1e-12:
                        segments.append((_along(edge, t), _along(edge, t0)))
                    t = max(t, t1)
        boundaries.append((name, segments))
    return boundaries


def _percent(name, value):
    """One part of the textures read as estimate reads its inputs (numbers,
    never strings, None or complex values; a masked element or a pandas NA
    missing), as an array: float32 as it is (the binding takes each value as
    the decimal it shows), anything else as float64, a missing value NaN."""
    pd = sys.modules.get("pandas")
    if pd is not None and isinstance(value, pd.DataFrame):
        raise TypeError(f"{name} is a DataFrame: give its column")
    if pd is not None and isinstance(value, pd.Series):
        from loamcalc._containers import series_numbers

        part = series_numbers(name, value)
    else:
        part = _inputs.read_numbers(name, value)
    mask = np.ma.getmaskarray(part) if isinstance(part, np.ma.MaskedArray) else None
    part = np.ma.getdata(part)
    part = part if part.dtype == np.float32 else part.astype(np.float64)
    if mask is not None and mask.any():
        part = np.where(mask, part.dtype.type(np.nan), part)
    return part


def texture_class(sand, clay):
    """The USDA texture class of textures given as sand and clay in %.

    Scalars give a class name, or None where there is no texture (NaN, a
    masked element or pandas NA, a negative part, sand + clay above 100);
    arrays give an array of names (None where there is none) of their
    broadcast shape. The inputs are read as :func:`loamcalc.estimate` reads
    its own: numbers, lists, numpy or masked arrays and pandas Series (of
    one index: Series whose indexes differ are refused, never matched by
    position); strings, None and complex values are refused. On a boundary
    the class is the one whose half-open bounds hold, as in the USDA texture
    calculator; sand and clay are taken to the nearest millionth of a
    percent first, and a float32 value (a sample as the calculator reads it)
    as the decimal it shows, so that 85.1 sand and 0.2 clay lie on their
    boundary as written.
    """
    named = {"sand": sand, "clay": clay}
    index, first = _inputs.series_index(named)
    try:
        sand_array, clay_array = np.broadcast_arrays(*(_percent(name, value) for name, value in named.items()))
    except ValueError:
        shapes = ", ".join(f"{name} of shape {np.shape(value)}" for name, value in named.items())
        raise ValueError(f"the inputs cannot be broadcast together: {shapes}") from None
    if index is not None and sand_array.shape != (len(index),):
        raise ValueError(f"the inputs broadcast to shape {sand_array.shape}, not to that of the "
                         f"Series {first} ({len(index)},)")
    codes = _estimator.texture_codes(sand_array.ravel(), clay_array.ravel()).reshape(sand_array.shape)
    names = np.array(CLASS_NAMES + (None,), dtype=object)[codes]  # -1 is the last: None
    return names  # a 0-d index gives the element itself
