"""The twelve USDA soil texture classes as regions of the texture triangle.

Each class is written as its definition reads: one or more sets of conditions
on the sand, silt and clay percentages (silt = 100 - sand - clay). The
outlines are derived from those conditions by cutting the triangle with each
condition's half-plane, so the picture and the classification cannot differ.
"""

# A condition: (sand, clay, silt) coefficients, ">=" or "<=", and the bound,
# so (0, 1.5, 1, "<=", 15) reads "silt + 1.5 clay <= 15".
TEXTURE_CLASSES = (
    ("sand", [[(0, 1.5, 1, "<=", 15)]]),
    ("loamy sand", [[(0, 1.5, 1, ">=", 15), (0, 2, 1, "<=", 30)]]),
    ("sandy loam", [
        [(0, 1, 0, "<=", 20), (0, 2, 1, ">=", 30), (1, 0, 0, ">=", 52)],
        [(0, 1, 0, "<=", 7), (0, 0, 1, "<=", 50), (1, 0, 0, ">=", 43), (1, 0, 0, "<=", 52)],
    ]),
    ("loam", [[(0, 1, 0, ">=", 7), (0, 1, 0, "<=", 27), (0, 0, 1, ">=", 28), (0, 0, 1, "<=", 50),
               (1, 0, 0, "<=", 52)]]),
    ("silt loam", [
        [(0, 0, 1, ">=", 50), (0, 1, 0, ">=", 12), (0, 1, 0, "<=", 27)],
        [(0, 0, 1, ">=", 50), (0, 0, 1, "<=", 80), (0, 1, 0, "<=", 12)],
    ]),
    ("silt", [[(0, 0, 1, ">=", 80), (0, 1, 0, "<=", 12)]]),
    ("sandy clay loam", [[(0, 1, 0, ">=", 20), (0, 1, 0, "<=", 35), (0, 0, 1, "<=", 28), (1, 0, 0, ">=", 45)]]),
    ("clay loam", [[(0, 1, 0, ">=", 27), (0, 1, 0, "<=", 40), (1, 0, 0, ">=", 20), (1, 0, 0, "<=", 45)]]),
    ("silty clay loam", [[(0, 1, 0, ">=", 27), (0, 1, 0, "<=", 40), (1, 0, 0, "<=", 20)]]),
    ("sandy clay", [[(0, 1, 0, ">=", 35), (1, 0, 0, ">=", 45)]]),
    ("silty clay", [[(0, 1, 0, ">=", 40), (0, 0, 1, ">=", 40)]]),
    ("clay", [[(0, 1, 0, ">=", 40), (1, 0, 0, "<=", 45), (0, 0, 1, "<=", 40)]]),
)

# The whole triangle in (sand, clay): all sand, all clay, all silt.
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


def texture_class(sand, clay):
    """The name of the class holding a texture (sand and clay in %), or None
    outside the triangle. On a boundary the first class listed wins."""
    if sand < 0 or clay < 0 or sand + clay > 100:
        return None
    for name, parts in TEXTURE_CLASSES:
        for conditions in parts:
            if all(a * sand + b * clay + c >= 0 for a, b, c in map(_half_plane, conditions)):
                return name
    return None
