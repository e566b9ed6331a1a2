"""python3 -m loamcalc.triangle: the picture written shows the estimate at its
textures, leaves blank what has no value, outlines the twelve texture classes
and marks the file's samples; a bad sample file is a message and status 1."""

import io
import math
import os
import subprocess
import sys

import matplotlib.image as mpimg
import numpy as np
import pytest

import loamcalc
from loamcalc import textures, triangle
from conftest import bits

SOIL = """40 20 1.4 0 1
10,50,1.3,10,2
20 0 1.3 5 1

2*30 1.8 0 0
50\t10 0.3 0 0
65 15 1.5 25 0.8 ignored after the fifth value
"""
SOIL_SAMPLES = [(40, 20, 1.4, 0, 1), (10, 50, 1.3, 10, 2), (20, 0, 1.3, 5, 1), (30, 30, 1.8, 0, 0),
                (50, 10, 0.3, 0, 0), (65, 15, 1.5, 25, 0.8)]

# Textures (sand, clay) from every corner of the triangle, off the grid lines,
# the class outlines, the names and the samples, where the shading shows.
TEXTURE_POINTS = [(2.5, 92.5), (12.5, 45), (35, 22.5), (62.5, 15), (92.5, 5), (25, 62.5), (5, 42.5)]


@pytest.fixture
def soil_file(tmp_path):
    path = tmp_path / "soil.txt"
    path.write_text(SOIL)
    return path


def run(*args, cwd):
    return subprocess.run([sys.executable, "-m", "loamcalc.triangle", *map(str, args)], cwd=cwd,
                          capture_output=True, text=True, timeout=120)


def drawn(samples, prop, bd, cf, oc):
    """The picture drawn in this process and rendered, so that its axes have
    the place they have in the file."""
    picture = triangle.draw(samples, prop, bd, cf, oc)
    picture.figure.savefig(io.BytesIO(), format="png")
    return picture


def shown_at(picture, image, sand, clay):
    """The colour-map index of the pixel at a texture, and how far its colour
    lies from that entry (0 for a pixel of the shading)."""
    x, y = picture.axes.transData.transform(np.column_stack(triangle.to_plane(sand, clay)))[0]
    pixel = image[int(image.shape[0] - y), int(x), :3]
    lut = picture.mesh.cmap(np.linspace(0, 1, picture.mesh.cmap.N))[:, :3]
    distance = np.abs(lut - pixel).sum(axis=1)
    return int(distance.argmin()), float(distance.min()), pixel


def colour_index(picture, value):
    n = picture.mesh.cmap.N
    return int(np.clip(picture.mesh.norm(value) * n, 0, n - 1))


@pytest.mark.parametrize("prop, bd, cf, oc", [("dul", 1.4, 0, 1), ("ksat", 1.4, 0, 1), ("pesw", 1.2, 15, 2.5),
                                              ("ll", 1.5, 0, 0)])
def test_the_picture_shows_the_estimate_at_texture_points(tmp_path, soil_file, prop, bd, cf, oc):
    result = run(soil_file, "--property", prop, "--bd", bd, "--cf", cf, "--oc", oc, "--output", "tri.png",
                 cwd=tmp_path)
    assert result.returncode == 0 and result.stderr == "", result.stderr
    image = mpimg.imread(tmp_path / "tri.png")
    # The same drawing in this process gives where each texture lies and the colour scale.
    picture = drawn(triangle.read_samples(soil_file), prop, bd, cf, oc)
    assert image.shape[:2] == tuple(int(v) for v in picture.figure.canvas.get_width_height()[::-1])
    for sand, clay in TEXTURE_POINTS:
        value = getattr(loamcalc.estimate(sand, clay, bd, cf, oc), prop)
        index, distance, pixel = shown_at(picture, image, sand, clay)
        assert distance < 0.02, f"no shading at {sand}, {clay}: {pixel}"
        assert abs(index - colour_index(picture, value)) <= 2, (sand, clay, float(value))
    # The shaded values are the estimate's, bit for bit, on the whole lattice.
    sand, clay, _, _, values = triangle.shading(prop, bd, cf, oc)
    expected = getattr(loamcalc.estimate(sand, clay, bd, cf, oc), prop)
    shown = ~np.ma.getmaskarray(values)
    np.testing.assert_array_equal(shown, ~np.isnan(expected) & (sand + clay <= 100))
    np.testing.assert_array_equal(bits(values.data[shown]), bits(expected[shown]))
    # The image holds the estimate at each of its pixels' own textures.
    np.testing.assert_array_equal(*pixel_values(picture, prop, bd, cf, oc))


def pixel_values(picture, prop, bd, cf, oc):
    """The values of the picture's shading as last drawn, and the estimate at
    the textures of its pixels, bit for bit (0 where neither has a value)."""
    shown = picture.mesh.get_array()
    sand, clay = triangle.pixel_textures(*picture.mesh.get_extent(), shown.shape[1], shown.shape[0])
    inside = (sand >= 0) & (clay >= 0) & (sand + clay <= 100)
    expected = np.where(inside, getattr(loamcalc.estimate(sand, clay, bd, cf, oc), prop), np.nan)
    return bits(np.ma.filled(shown, 0)), bits(np.nan_to_num(expected, nan=0).astype(np.float32))


def _png(figure):
    buffer = io.BytesIO()
    figure.savefig(buffer, format="png")
    return buffer.getvalue()


def test_ksat_colours_follow_its_logarithm():
    picture = triangle.draw(np.empty((0, 5)), "ksat", 1.4, 0, 1)
    low, high = picture.mesh.norm.vmin, picture.mesh.norm.vmax
    assert 0 < low < 1 < 100 < high
    assert picture.mesh.norm(np.sqrt(low * high)) == pytest.approx(0.5)


def test_textures_with_no_value_are_left_blank(tmp_path, soil_file):
    # So dense and with no carbon, the finer soils' lower limit lies above
    # their drained upper limit: they have no values, the sandier ones have.
    assert run(soil_file, "--property", "ksat", "--bd", 1.9, "--oc", 0, "--output", "part.png",
               cwd=tmp_path).returncode == 0
    image = mpimg.imread(tmp_path / "part.png")
    picture = drawn(triangle.read_samples(soil_file), "ksat", 1.9, 0, 0)
    white = np.ones(3, dtype=np.float32)
    for sand, clay in TEXTURE_POINTS:
        ksat = loamcalc.estimate(sand, clay, 1.9, 0, 0).ksat
        index, distance, pixel = shown_at(picture, image, sand, clay)
        if np.isnan(ksat):
            np.testing.assert_array_equal(pixel, white, err_msg=f"{sand}, {clay}")
        else:
            assert distance < 0.02 and abs(index - colour_index(picture, ksat)) <= 2, (sand, clay)
    assert {bool(np.isnan(loamcalc.estimate(s, c, 1.9, 0, 0).ksat)) for s, c in TEXTURE_POINTS} == {True, False}

    # Above the particle density every sample is rejected: drawn, nothing is
    # shaded, there is no colour bar, and the title says why (the command
    # refuses such a shading: below).
    empty = triangle.draw(np.empty((0, 5)), "dul", 2.7, 0, 1)
    image = mpimg.imread(io.BytesIO(_png(empty.figure)))
    for sand, clay in TEXTURE_POINTS:
        np.testing.assert_array_equal(shown_at(picture, image, sand, clay)[2], white)
    assert len(empty.figure.axes) == 1 and empty.axes.get_title().endswith(": no texture has a value")
    assert picture.mesh.get_array().count() and not empty.mesh.get_array().count()


def test_the_twelve_classes_cover_the_triangle_once_and_are_outlined_and_named():
    rng = np.random.default_rng(4)
    points = rng.uniform(0, 100, (40_000, 2))
    points = points[points.sum(axis=1) < 100]
    inside = np.zeros(len(points), dtype=int)
    for name, parts in textures.TEXTURE_CLASSES:
        for conditions in parts:
            holds = np.ones(len(points), dtype=bool)
            for a, b, c in map(textures._half_plane, conditions):
                holds &= a * points[:, 0] + b * points[:, 1] + c > 0
            inside += holds
    assert (inside == 1).all()  # away from the outlines, each texture lies in one part of one class

    known = {(40, 20): "loam", (10, 50): "silty clay", (65, 15): "sandy loam", (92, 3): "sand",
             (82, 8): "loamy sand", (10, 5): "silt", (20, 10): "silt loam", (60, 28): "sandy clay loam",
             (30, 35): "clay loam", (10, 35): "silty clay loam", (50, 40): "sandy clay", (20, 60): "clay",
             (47, 5): "sandy loam", (5, 20): "silt loam"}
    assert {t: textures.texture_class(*t) for t in known} == known
    assert textures.texture_class(60, 45) is None

    picture = triangle.draw(np.empty((0, 5)), "dul", 1.4, 0, 1)
    names = {text.get_text() for text in picture.axes.texts}
    assert {name for name, _ in textures.TEXTURE_CLASSES} <= names and len(textures.TEXTURE_CLASSES) == 12
    for name, segments in textures.class_boundaries():
        # Each outline closes: every corner is the end of an even number of segments.
        ends = {}
        for end in (tuple(np.round(p, 9)) for segment in segments for p in segment):
            ends[end] = ends.get(end, 0) + 1
        assert all(count % 2 == 0 for count in ends.values()), name
    # The two parts of silt loam meet at 12 % clay from 8 to 38 % sand; that
    # line is no outline (from 0 to 8 % sand it is the edge of silt).
    at_12 = [sorted((a[0], b[0])) for a, b in dict(textures.class_boundaries())["silt loam"] if a[1] == b[1] == 12]
    assert at_12 == [[0, 8]]


def usda_classes(sand, clay):
    """The USDA texture calculator's classes as its own inequalities read,
    tried in its order, on textures in tenths of a percent (integers, so every
    comparison is exact and 1.5 clay is 3 clay / 2): the index of the class in
    textures.CLASS_NAMES, -1 for none."""
    silt = 1000 - sand - clay
    rules = [
        2 * silt + 3 * clay < 300,                                       # sand
        (2 * silt + 3 * clay >= 300) & (silt + 2 * clay < 300),          # loamy sand
        ((clay >= 70) & (clay < 200) & (sand > 520) & (silt + 2 * clay >= 300))
        | ((clay < 70) & (silt < 500) & (silt + 2 * clay >= 300)),       # sandy loam
        (clay >= 70) & (clay < 270) & (silt >= 280) & (silt < 500) & (sand <= 520),  # loam
        ((silt >= 500) & (clay >= 120) & (clay < 270)) | ((silt >= 500) & (silt < 800) & (clay < 120)),  # silt loam
        (silt >= 800) & (clay < 120),                                    # silt
        (clay >= 200) & (clay < 350) & (silt < 280) & (sand > 450),      # sandy clay loam
        (clay >= 270) & (clay < 400) & (sand > 200) & (sand <= 450),     # clay loam
        (clay >= 270) & (clay < 400) & (sand <= 200),                    # silty clay loam
        (clay >= 350) & (sand > 450),                                    # sandy clay
        (clay >= 400) & (silt >= 400),                                   # silty clay
        (clay >= 400) & (sand <= 450) & (silt < 400),                    # clay
    ]
    return np.select(rules, range(len(rules)), -1)


def tenths_lattice():
    """Every texture of the triangle in tenths of a percent."""
    sand, clay = (a.ravel() for a in np.meshgrid(np.arange(1001), np.arange(1001)))
    inside = sand + clay <= 1000
    return sand[inside], clay[inside]


def test_every_texture_is_classed_as_the_usda_inequalities_say():
    names = np.array(textures.CLASS_NAMES + (None,), dtype=object)
    sand, clay = tenths_lattice()
    expected = names[usda_classes(sand, clay)]
    assert all(name is not None for name in expected)  # the inequalities cover the triangle
    # In decimals, in float32 as the calculator reads a sample (85.1 is
    # 85.09999847 there, 99.9 + 0.1 a little over 100 in double), and the whole
    # percents as integers.
    for given in (np.float64, np.float32):
        got = textures.texture_class((sand / 10).astype(given), (clay / 10).astype(given))
        wrong = np.flatnonzero(got != expected)
        assert not len(wrong), [(sand[i] / 10, clay[i] / 10, got[i], expected[i]) for i in wrong[:10]]
    whole = (sand % 10 == 0) & (clay % 10 == 0)
    assert whole.sum() == 5151
    np.testing.assert_array_equal(textures.texture_class(sand[whole] // 10, clay[whole] // 10), expected[whole])
    for texture, name in {(52, 20): "loam", (45, 35): "clay loam", (20, 27): "silty clay loam",
                          (85, 0): "loamy sand", (85.1, 0.2): "loamy sand", (99.9, 0.1): "sand"}.items():
        assert textures.texture_class(*np.float32(texture)) == name, texture


def inward(point, towards, by=1e-3):
    return tuple(p + by * (t - p) / math.dist(point, towards) for p, t in zip(point, towards))


def test_the_outlines_are_drawn_where_the_classes_are():
    for name, parts in textures.class_outlines():
        for corners in parts:
            centre = tuple(np.mean(corners, axis=0))
            edges = [tuple(np.mean(pair, axis=0)) for pair in zip(corners, corners[1:] + corners[:1])]
            for point in [centre] + [inward(p, centre) for p in corners + edges]:
                assert textures.texture_class(*point) == name, (name, point)
    # Across every segment drawn the class changes, and this class is on one side.
    for name, segments in textures.class_boundaries():
        for (s0, c0), (s1, c1) in segments:
            middle = ((s0 + s1) / 2, (c0 + c1) / 2)
            across = np.array([c0 - c1, s1 - s0]) / math.dist((s0, c0), (s1, c1)) * 1e-3
            sides = {textures.texture_class(*(np.add(middle, step))) for step in (across, -across)}
            assert name in sides and len(sides) == 2, (name, middle, sides)  # None outside the triangle


def legend_texts(axes):
    return [text.get_text() for text in axes.get_legend().get_texts()]


def test_the_samples_are_drawn_at_their_textures(soil_file):
    samples = triangle.read_samples(soil_file)
    np.testing.assert_array_equal(samples, np.array(SOIL_SAMPLES, dtype=np.float32))
    picture = triangle.draw(samples, "pesw", 1.4, 0, 1)
    drawn = {collection.get_label(): collection.get_offsets() for collection in picture.axes.collections
             if collection.get_label() in ("samples", "rejected samples")}
    accepted = np.column_stack(triangle.to_plane([40, 10, 30, 50, 65], [20, 50, 30, 10, 15]))
    np.testing.assert_allclose(drawn["samples"], accepted)
    np.testing.assert_allclose(drawn["rejected samples"], np.column_stack(triangle.to_plane([20], [0])))
    assert legend_texts(picture.axes) == ["samples, coloured by their own PESW (5)",
                                          "rejected samples, white: no value (1)"]
    plain = triangle.draw(samples, "pesw", 1.4, 0, 1, points="plain")
    assert legend_texts(plain.axes) == ["samples (5)", "rejected samples (1)"]


def test_the_legend_counts_every_sample_and_says_which_are_not_drawn():
    samples = [(40, 20, 1.4, 0, 1),     # accepted
               (20, 0, 1.3, 5, 1),      # rejected (clay 0), drawn on the base
               (60, 45, 1.4, 0, 1),     # rejected, sand + clay above 100: outside
               (-5, 20, 1.4, 0, 1),     # rejected (no soil has a negative sand), outside
               (99.9, 0.1, 1.4, 0, 1),  # accepted on the sand-clay edge (a little over 100 in double)
               (40, 20, 2.7, 0, 1)]     # rejected (BD), drawn
    picture = triangle.draw(np.array(samples), "dul", 1.4, 0, 1, points="plain")
    assert legend_texts(picture.axes) == ["samples (2)", "rejected samples (4)", "2 outside the triangle, not drawn"]
    drawn = {c.get_label(): len(c.get_offsets()) for c in picture.axes.collections}
    assert drawn["samples"] == 2 and drawn["rejected samples"] == 2
    # Only rejected ones, one of them outside.
    only = triangle.draw(np.array([samples[2]]), "dul", 1.4, 0, 1)
    assert legend_texts(only.axes) == ["rejected samples, white: no value (1)", "1 outside the triangle, not drawn"]
    assert not [c for c in only.axes.collections if c.get_label() in ("samples", "rejected samples")]


def label_boxes(picture):
    """Each class name's text and the corners of its box as drawn, as
    textures (sand, clay)."""
    from matplotlib.backends.backend_agg import FigureCanvasAgg

    FigureCanvasAgg(picture.figure).draw()
    to_data = picture.axes.transData.inverted()
    for text in picture.axes.texts:
        if text.get_text() in textures.CLASS_NAMES:
            patch = text.get_bbox_patch()
            corners = to_data.transform(patch.get_transform().transform(patch.get_path().vertices))
            yield text, [triangle.from_plane(x, y) for x, y in corners]


def test_every_class_name_lies_inside_its_class():
    picture = triangle.draw(None, "dul", 1.4, 0, 1)
    placed = set()
    for text, corners in label_boxes(picture):
        name = text.get_text()
        assert textures.texture_class(*triangle.from_plane(*text.get_position())) == name
        # The whole of its box, at the picture's own size.
        assert {textures.texture_class(*corner) for corner in corners} == {name}, name
        placed.add(name)
    assert placed == set(textures.CLASS_NAMES)


def test_units_are_written_as_units():
    picture = triangle.draw(None, "pesw", 1.2, 5, 2)
    assert picture.axes.get_title() == "PESW (m³/m³) at BD 1.2 Mg/m³, CF 5 %, OC 2 %"
    assert picture.figure.axes[1].get_ylabel() == "PESW (m³/m³)"
    assert triangle.draw(None, "ksat", 1.4, 0, 1).figure.axes[1].get_ylabel() == "Ksat (cm/d)"
    assert triangle.draw(None, "dul", 1.4, 0, 1, title=False).axes.get_title() == ""


def test_plot_draws_on_the_axes_given_or_on_a_new_figure(soil_file):
    import matplotlib.pyplot as plt

    try:
        fig, (left, right) = plt.subplots(1, 2, figsize=(12, 5))
        assert triangle.plot(soil_file, "ll", ax=left, oc=2) is left
        assert left.get_title() == "LL (m³/m³) at BD 1.4 Mg/m³, CF 0 %, OC 2 %"
        assert legend_texts(left) == ["samples, coloured by their own LL (5)", "rejected samples, white: no value (1)"]
        assert triangle.plot(ax=right, title=False) is right and right.get_title() == ""
        assert right.get_legend() is None and len(fig.axes) == 4  # two colour bars
        # The shading is the estimate's, as in the command's picture, at
        # the resolution of the figure as drawn.
        fig.savefig(io.BytesIO(), format="png", dpi=150)
        (image,) = left.images
        assert image.get_array().shape[1] > left.get_window_extent().width * 150 / fig.dpi * 0.5
        np.testing.assert_array_equal(*pixel_values(triangle.Picture(fig, left, image), "ll", 1.4, 0, 2))

        ax = triangle.plot(soil_file)
        assert ax.figure is plt.gcf() and ax.figure is not fig
        assert tuple(ax.figure.get_size_inches()) == triangle.FIGSIZE
    finally:
        plt.close("all")


def test_plot_takes_samples_in_the_forms_python_holds_them(soil_file):
    import matplotlib.pyplot as plt
    import pandas as pd

    expected = np.array(SOIL_SAMPLES, dtype=np.float32)
    frame = pd.DataFrame(expected, columns=["sand", "clay", "bd", "cf", "oc"])
    forms = [str(soil_file), soil_file, loamcalc.read_batch(soil_file), frame,
             frame[["oc", "cf", "bd", "clay", "sand"]], {name: frame[name].to_numpy() for name in frame},
             expected, expected.tolist()]
    accepted = np.column_stack(triangle.to_plane(*expected[[0, 1, 3, 4, 5], :2].T))
    try:
        for samples in forms:
            ax = triangle.plot(samples, "dul")
            points = {c.get_label(): c.get_offsets() for c in ax.collections}
            np.testing.assert_allclose(points["samples"], accepted)
            plt.close(ax.figure)
        with pytest.raises(ValueError, match="n x 5 .* or n x 2"):
            triangle.plot(expected.T[:3], "dul")
        with pytest.raises(ValueError, match="prop must be one of"):
            triangle.plot(None, "silt")
    finally:
        plt.close("all")


CSV = """id,Clay,SAND, bd ,cf,oc,notes
A,20,40,1.4,0,1,first
B,50,10,1.3,10,2,

C,,20,1.3,5,1,no clay
D,45,60,1.4,0,1,"sand, clay over 100"
E,0.1,99.9,1.4,0,NA,
"""


def test_a_csv_file_is_read_by_its_column_names(tmp_path):
    (tmp_path / "soil.csv").write_text(CSV)
    samples = triangle.read_samples(tmp_path / "soil.csv")
    expected = np.array([(40, 20, 1.4, 0, 1), (10, 50, 1.3, 10, 2), (20, np.nan, 1.3, 5, 1), (60, 45, 1.4, 0, 1),
                         (99.9, 0.1, 1.4, 0, np.nan)], dtype=np.float32)
    np.testing.assert_array_equal(bits(samples), bits(expected))
    # A missing value rejects its sample, which has no texture when it is sand or clay.
    picture = triangle.draw(samples, "dul", 1.4, 0, 1)
    assert legend_texts(picture.axes) == ["samples, coloured by their own DUL (2)",
                                          "rejected samples, white: no value (3)", "2 outside the triangle, not drawn"]
    result = run("soil.csv", "--property", "dul", "--output", "tri.png", cwd=tmp_path)
    assert result.returncode == 0 and result.stderr == "", result.stderr
    # Each value is the float32 nearest its decimal, rounded once: these two lie
    # a hair above and below the midpoint between 0.5 and the float32 after it,
    # and both round to that midpoint in double.
    (tmp_path / "near.csv").write_text("sand,clay,bd,cf,oc\n40,20,1.4,0.5000000298023223876953126,"
                                       "0.5000000298023223876953124\n")
    np.testing.assert_array_equal(triangle.read_samples(tmp_path / "near.csv")[0, 3:],
                                  [np.nextafter(np.float32(0.5), np.float32(1)), np.float32(0.5)])


BAD_CSV = [
    ("sand,clay,bd,cf,oc\n\uff14\uff10,20,1.4,0,1\n", "bad.csv:2: sand '\uff14\uff10' is not a number"),
    ("sand,clay,bd,cf,oc\n4_0,20,1.4,0,1\n", "bad.csv:2: sand '4_0' is not a number"),
    (b"sand,clay,bd,cf,oc\n\x83,20,1.4,0,1\n", "bad.csv: not UTF-8 text (invalid start byte)"),
    ("sand,clay,bd,cf,oc\n\"" + "4" * 200000 + "\",20,1.4,0,1\n",
     "bad.csv: not a CSV table: field larger than field limit (131072)"),
    ("sand,clay,bd,cf,oc," + "x" * triangle.MAX_LINE + "\n",
     f"bad.csv:1: a line longer than {triangle.MAX_LINE} characters"),
    # content, the message after "loamcalc.triangle: "
    ("sand,clay,bd\n40,20,1.4\n", "bad.csv:1: the header names no column cf, oc (it needs sand, clay, bd, cf and oc, "
                                  "or sand and clay alone)"),
    ("", "bad.csv:1: the header names no column sand, clay, bd, cf, oc (it needs sand, clay, bd, cf and oc, or sand "
         "and clay alone)"),
    ("sand,clay,bd,cf,oc,Sand\n", "bad.csv:1: the header names sand more than once"),
    ("sand,clay,bd,cf,oc\n40,20,1.4,0,1\n40,x,1.4,0,1\n", "bad.csv:3: clay 'x' is not a number"),
    ("sand,clay,bd,cf,oc\n40,20,1.4\n", "bad.csv:2: 3 cells where the header names 5"),
]


@pytest.mark.parametrize("content, message", BAD_CSV, ids=[
    "fullwidth digits", "an underscore", "not UTF-8", "a field too long", "a line too long",
    "two columns missing", "empty", "a column twice", "not a number", "a short row"])
def test_a_bad_csv_file_is_a_message_and_status_1(tmp_path, content, message):
    if isinstance(content, bytes):
        (tmp_path / "bad.csv").write_bytes(content)
    else:
        (tmp_path / "bad.csv").write_text(content)
    result = run("bad.csv", "--property", "dul", "--output", "tri.png", cwd=tmp_path)
    assert (result.returncode, result.stderr) == (1, f"loamcalc.triangle: {message}\n")
    assert not (tmp_path / "tri.png").exists()


def _limited_memory():
    """Address space bounded well below what reading a device whole takes;
    not under the address sanitizer, whose shadow memory needs more."""
    import resource

    if "asan" not in os.environ.get("LD_PRELOAD", ""):
        resource.setrlimit(resource.RLIMIT_AS, (3 << 30, 3 << 30))


@pytest.mark.parametrize("device", ["/dev/zero", "/dev/urandom"])
def test_a_device_holds_no_samples_as_the_calculator_reads_it(tmp_path, device):
    # As a batch file: no sample, a picture; as a CSV file: no header. Not a
    # byte of the device is read, in memory bounded well below what reading
    # it whole would take.
    (tmp_path / "device.csv").symlink_to(device)
    for name, status, stderr in ((device, 0, ""), ("device.csv", 1, "loamcalc.triangle: device.csv:1: the header "
                                                   "names no column sand, clay, bd, cf, oc (it needs sand, clay, bd, "
                                                   "cf and oc, or sand and clay alone)\n")):
        result = subprocess.run([sys.executable, "-m", "loamcalc.triangle", name, "--property", "dul", "--output",
                                 "tri.png"], cwd=tmp_path, capture_output=True, text=True, timeout=120,
                                preexec_fn=_limited_memory)
        assert (result.returncode, result.stderr) == (status, stderr), name
        assert (tmp_path / "tri.png").exists() == (status == 0)
        (tmp_path / "tri.png").unlink(missing_ok=True)


USAGE_FAULTS = [
    # arguments, the line after "python3 -m loamcalc.triangle: error: "
    (["--figsize", "1e6", "1e6"], "--figsize 1e+06 1e+06 at --dpi 100 is 1e+08 x 1e+08 pixels: a picture has at "
                                  "least 1 and at most 65535 a side, and at most 33554432 in all"),
    (["--dpi", "100000"], "--figsize 8 6.6 at --dpi 100000 is 800000 x 660000 pixels: a picture has at least 1 and "
                          "at most 65535 a side, and at most 33554432 in all"),
    (["--figsize", "60", "60"], "--figsize 60 60 at --dpi 100 is 6000 x 6000 pixels: a picture has at least 1 and "
                                "at most 65535 a side, and at most 33554432 in all"),
    (["--figsize", "0.001", "2"], "--figsize 0.001 2 at --dpi 100 is 0.1 x 200 pixels: a picture has at least 1 and "
                                  "at most 65535 a side, and at most 33554432 in all"),
    (["--figsize", "1e400", "2"], "argument --figsize: 1e400 is not a finite number above 0"),
    (["--figsize", "nan", "2"], "argument --figsize: nan is not a finite number above 0"),
    (["--bd", "nan"], "argument --bd: nan is not a finite number"),
    (["--cf", "inf"], "argument --cf: inf is not a finite number"),
    (["--oc=-1e400"], "argument --oc: -1e400 is not a finite number"),
    (["--bd", "2.7"], "no texture has a value at BD 2.7 Mg/m3, CF 0 %, OC 1 %: "
                      + dict(zip(loamcalc._estimator.outcome_names(), loamcalc._estimator.outcome_meanings()))
                      ["bd_too_high"]),
    (["--cf", "100"], "no texture has a value at BD 1.4 Mg/m3, CF 100 %, OC 1 %: "
                      + dict(zip(loamcalc._estimator.outcome_names(), loamcalc._estimator.outcome_meanings()))
                      ["not_a_soil"]),
]


@pytest.mark.parametrize("args, message", USAGE_FAULTS, ids=[" ".join(f[0]) for f in USAGE_FAULTS])
def test_a_picture_that_cannot_be_drawn_is_a_usage_error(tmp_path, soil_file, args, message):
    result = run(soil_file, "--property", "dul", "--output", "x.png", *args, cwd=tmp_path)
    usage = run("--help", cwd=tmp_path).stdout.split("\n\n")[0]
    assert (result.returncode, result.stderr) == (2, f"{usage}\npython3 -m loamcalc.triangle: error: {message}\n")
    assert not (tmp_path / "x.png").exists()


def test_the_size_and_resolution_are_the_ones_asked_for(tmp_path, soil_file):
    result = run(soil_file, "--property", "dul", "--output", "tri.png", "--figsize", 5, 4, "--dpi", 60,
                 "--no-title", cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    assert mpimg.imread(tmp_path / "tri.png").shape[:2] == (240, 300)
    for bad in (["--dpi", 0], ["--dpi", "x"], ["--figsize", 5], ["--figsize", -5, 4]):
        assert run(soil_file, "--property", "dul", "--output", "x.png", *bad, cwd=tmp_path).returncode == 2, bad
    assert not (tmp_path / "x.png").exists()


def test_a_pdf_is_written_for_a_pdf_suffix(tmp_path, soil_file):
    result = run(soil_file, "--property", "ksat", "--output", "tri.pdf", "--figsize", 5, 4, cwd=tmp_path)
    assert result.returncode == 0 and result.stderr == "", result.stderr
    pdf = (tmp_path / "tri.pdf").read_bytes()
    assert pdf.startswith(b"%PDF-") and pdf.rstrip().endswith(b"%%EOF")
    assert b"/MediaBox [ 0 0 360 288 ]" in pdf  # 5 x 4 inches
    assert b"/FontFile2" in pdf  # text in an embedded TrueType font


def test_an_svg_is_written_for_an_svg_suffix_with_its_text_as_text(tmp_path, soil_file):
    import xml.etree.ElementTree as ET

    result = run(soil_file, "--property", "pesw", "--output", "tri.SVG", cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    text = (tmp_path / "tri.SVG").read_text()
    assert text.startswith("<?xml") and "<svg" in text
    words = {element.text.strip() for element in ET.fromstring(text).iter("{http://www.w3.org/2000/svg}text")}
    assert set(textures.CLASS_NAMES) | {"clay (%)", "silt (%)", "sand (%)", "PESW (m³/m³)",
                                        "samples, coloured by their own PESW (5)"} <= words
    assert run(soil_file, "--property", "pesw", "--output", "tri.gif", cwd=tmp_path).returncode == 2


# The forms of the calculator's free format that a file may hold: a repeat
# count of 10^13 (five values), a sign for an exponent, a null keeping the
# sample before, a slash, a sample over two lines, CR LF.
CALCULATOR_FORMS = b"9999999999999*5 20 1.4 0 1\r\n1.5+1 2.5-1 1.4D0 0 1\n,10,,,/\n40\n20 1.4 0 1 after the fifth\n"
CALCULATOR_SAMPLES = [(5, 5, 5, 5, 5), (15, 0.25, 1.4, 0, 1), (15, 10, 1.4, 0, 1), (40, 20, 1.4, 0, 1)]


def test_the_triangle_reads_a_file_as_the_calculator_does(tmp_path):
    (tmp_path / "forms.txt").write_bytes(CALCULATOR_FORMS)
    result = run("forms.txt", "--property", "dul", "--output", "tri.png", cwd=tmp_path)
    assert result.returncode == 0 and result.stderr == "", result.stderr
    np.testing.assert_array_equal(triangle.read_samples(tmp_path / "forms.txt"),
                                  np.array(CALCULATOR_SAMPLES, dtype=np.float32))


BAD_FILES = [
    # id, content, what the message says
    ("a header", b"40 20 1.4 0 1\nsand clay bd cf oc\n", ":2: severe (59): list-directed I/O syntax error"),
    ("four values", b"40 20 1.4 0\n", ":1: severe (24): end-of-file during read"),
    ("an empty line after the last", b"40 20 1.4 0 1\n\n", ":2: severe (24): end-of-file during read"),
    ("a Ctrl-Z line", b"40 20 1.4 0 1\n\x1a\n", ":2: severe (24): end-of-file during read"),
    ("beyond single precision", b"40 20 1e39 0 1\n", ":1: severe (64): input conversion error"),
    ("nan", b"40 20 nan 0 1\n", ":1: severe (59): list-directed I/O syntax error"),
    ("lines ended by CR alone", b"40 20 1.4 0 1\r10 50 1.3 10 2\r", ":1: severe (59): list-directed I/O syntax error"),
]


@pytest.mark.parametrize("content, message", [f[1:] for f in BAD_FILES], ids=[f[0] for f in BAD_FILES])
def test_a_bad_sample_file_is_a_message_and_status_1(tmp_path, content, message):
    (tmp_path / "bad.txt").write_bytes(content)
    result = run("bad.txt", "--property", "dul", "--output", "tri.png", cwd=tmp_path)
    assert result.returncode == 1
    assert result.stderr == f"loamcalc.triangle: bad.txt{message}\n", result.stderr
    assert result.stdout == ""
    assert not (tmp_path / "tri.png").exists()


def test_files_that_cannot_be_read_or_written_are_a_message_and_status_1(tmp_path, soil_file):
    for args, message in (
            (["missing.txt", "--output", "tri.png"], "missing.txt: No such file or directory"),
            ([".", "--output", "tri.png"], ".: Is a directory"),
            ([soil_file, "--output", "no/such/dir/tri.png"], "no/such/dir/tri.png: cannot write: No such file")):
        result = run(*args, "--property", "dul", cwd=tmp_path)
        assert result.returncode == 1 and result.stderr.startswith(f"loamcalc.triangle: {message}"), result.stderr
        assert "Traceback" not in result.stderr


def test_plot_finds_columns_whatever_their_case_or_by_the_names_given(soil_file):
    import matplotlib.pyplot as plt
    import pandas as pd

    expected = np.array(SOIL_SAMPLES, dtype=np.float32)
    frame = pd.DataFrame(expected, columns=["Sand", "CLAY", "bd", "Cf", "oc"])
    renamed = frame.rename(columns={"Sand": "Sand_pct", "bd": "BD_g_cm3"})
    accepted = np.column_stack(triangle.to_plane(*expected[[0, 1, 3, 4, 5], :2].T))
    try:
        for samples, columns in ((frame, None), (renamed, {"sand": "sand_pct", "bd": "BD_g_cm3"}),
                                 ({"SAND": expected[:, 0], "clay": expected[:, 1], "BD": expected[:, 2],
                                   "cf": expected[:, 3], "OC": expected[:, 4]}, None)):
            ax = triangle.plot(samples, "dul", columns=columns)
            points = {c.get_label(): c.get_offsets() for c in ax.collections}
            np.testing.assert_allclose(points["samples"], accepted)
            plt.close(ax.figure)
        with pytest.raises(KeyError, match=r"no column 'sand' \(their columns: Sand_pct, CLAY, BD_g_cm3, Cf, oc;"):
            triangle.plot(renamed, "dul")
        with pytest.raises(KeyError, match="no column 'sand_percent' for sand"):
            triangle.plot(renamed, "dul", columns={"sand": "sand_percent"})
        with pytest.raises(ValueError, match="more than one column 'sand'"):
            triangle.plot(frame.assign(SAND=1.0), "dul")
        with pytest.raises(ValueError, match="columns= gives 'silt', which is no input"):
            triangle.plot(frame, "dul", columns={"silt": "Silt"})
    finally:
        plt.close("all")


def marker_pixels(picture, image, label):
    """The colour at the centre of each point of a scatter, as drawn."""
    (points,) = [c for c in picture.axes.collections if c.get_label() == label]
    where = picture.axes.transData.transform(points.get_offsets())
    return [image[int(image.shape[0] - y), int(x), :3] for x, y in where]


def lut_index(cmap, pixel):
    lut = cmap(np.linspace(0, 1, cmap.N))[:, :3]
    distance = np.abs(lut - pixel).sum(axis=1)
    return int(distance.argmin()), float(distance.min())


@pytest.mark.parametrize("prop", ["pesw", "ksat"])
def test_points_are_coloured_by_their_own_estimate_on_the_shading_scale(tmp_path, soil_file, prop):
    result = run(soil_file, "--property", prop, "--bd", 1.3, "--output", "tri.png", cwd=tmp_path)
    assert result.returncode == 0 and result.stderr == "", result.stderr
    image = mpimg.imread(tmp_path / "tri.png")
    picture = drawn(triangle.read_samples(soil_file), prop, 1.3, 0, 1)
    accepted = [s for s in SOIL_SAMPLES if s[1] != 0]
    # Each point its own estimate's colour (at its own BD, CF and OC, not the
    # shading's), on the shading's colour map and scale.
    for sample, pixel in zip(accepted, marker_pixels(picture, image, "samples")):
        value = getattr(loamcalc.estimate(*sample), prop)
        index, distance = lut_index(picture.mesh.cmap, pixel)
        assert distance < 0.02 and abs(index - colour_index(picture, value)) <= 2, (sample, float(value), pixel)
    # The one with no value of its own (clay 0, rejected) is white, and says so.
    for pixel in marker_pixels(picture, image, "rejected samples"):
        np.testing.assert_array_equal(pixel, np.ones(3, dtype=np.float32))
    assert legend_texts(picture.axes)[-1] == "rejected samples, white: no value (1)"
    # The scale spans the points' values as well as the shading's.
    own = [float(getattr(loamcalc.estimate(*s), prop)) for s in accepted]
    assert picture.mesh.norm.vmin <= min(own) and max(own) <= picture.mesh.norm.vmax

    # --points plain: every point white.
    result = run(soil_file, "--property", prop, "--points", "plain", "--output", "plain.png", cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    image = mpimg.imread(tmp_path / "plain.png")
    picture = drawn(triangle.read_samples(soil_file), prop, 1.4, 0, 1)
    for pixel in marker_pixels(picture, image, "samples"):
        np.testing.assert_array_equal(pixel, np.ones(3, dtype=np.float32))


def test_pictures_given_the_same_range_share_a_scale(tmp_path):
    # Two shadings of different BD with a sample of the same value in each:
    # with the same --range and --cmap, the same colour, and the colour bar's
    # ends and arrows as asked.
    sample = "40 20 1.4 0 1\n"
    (tmp_path / "one.txt").write_text(sample + "10 50 1.3 10 2\n")
    (tmp_path / "two.txt").write_text(sample + "65 15 1.5 25 0.8\n")
    images, pictures = [], []
    for name, bd in (("one", 1.2), ("two", 1.6)):
        result = run(f"{name}.txt", "--property", "dul", "--bd", bd, "--cmap", "magma", "--range", 0.2, 0.35,
                     "--output", f"{name}.png", cwd=tmp_path)
        assert result.returncode == 0 and result.stderr == "", result.stderr
        images.append(mpimg.imread(tmp_path / f"{name}.png"))
        picture = triangle.draw(triangle.read_samples(tmp_path / f"{name}.txt"), "dul", 1.2, 0, 1, cmap="magma",
                                vmin=0.2, vmax=0.35)
        picture.figure.savefig(io.BytesIO(), format="png")
        pictures.append(picture)
        assert (picture.mesh.cmap.name, picture.mesh.norm.vmin, picture.mesh.norm.vmax) == ("magma", 0.2, 0.35)
        bar = picture.figure.axes[1]
        assert bar.get_ylim() == (0.2, 0.35)
    first = [marker_pixels(p, i, "samples")[0] for p, i in zip(pictures, images)]
    np.testing.assert_array_equal(*first)
    value = float(loamcalc.estimate(40, 20, 1.4, 0, 1).dul)
    assert lut_index(pictures[0].mesh.cmap, first[0])[0] == int((value - 0.2) / 0.15 * 256)
    # The shading at a texture of the same value shows the same colour: DUL
    # at BD 1.2 and 1.6 from the one image's shading and the other's.
    for picture, image, bd in zip(pictures, images, (1.2, 1.6)):
        for sand, clay in TEXTURE_POINTS:
            shaded = float(loamcalc.estimate(sand, clay, bd, 0, 1).dul)
            if math.isnan(shaded):
                continue
            index, distance, _ = shown_at(picture, image, sand, clay)
            expected = int(np.clip((shaded - 0.2) / 0.15 * 256, 0, 255))
            assert distance < 0.02 and abs(index - expected) <= 2, (bd, sand, clay, shaded)
    # Values beyond the range take its end colours: the colour bar has arrows.
    import matplotlib.pyplot as plt

    try:
        fig, axes = plt.subplots(1, 2, figsize=(12, 5))
        for ax, bd in zip(axes, (1.2, 1.6)):
            triangle.plot(None, "dul", bd=bd, ax=ax, vmin=0.2, vmax=0.35, cmap="cividis")
        bars = fig.axes[2:]
        assert [b.get_ylim() for b in bars] == [(0.2, 0.35)] * 2
        assert {tuple(ax.images[0].to_rgba(0.27)) for ax in axes} == {tuple(plt.get_cmap("cividis")(0.7 / 1.5))}
        assert [ax.images[0].colorbar.extend for ax in axes] == ["both", "both"]
        assert triangle.plot(None, "dul", vmin=0, vmax=1).images[0].colorbar.extend == "neither"
    finally:
        plt.close("all")


RANGE_FAULTS = [
    # arguments, the line after "python3 -m loamcalc.triangle: error: "
    (["--range", "0.4", "0.1"], "--range: LOW must be below HIGH, not 0.4 and 0.1"),
    (["--range", "0.4", "0.4"], "--range: LOW must be below HIGH, not 0.4 and 0.4"),
    (["--range", "nan", "1"], "--range: LOW must be a finite number, not nan"),
    (["--range", "0", "inf"], "--range: HIGH must be a finite number, not inf"),
    (["--property", "ksat", "--range", "0", "100"], "--range: Ksat's colour scale is logarithmic: --range must be "
                                                    "above 0"),
    (["--cmap", "Viridis"], "--cmap: 'Viridis' is no colour map of matplotlib's (such as viridis, cividis, magma)"),
    (["--points", "colored"], "argument --points: invalid choice: 'colored' (choose from 'coloured', 'plain')"),
]


@pytest.mark.parametrize("args, message", RANGE_FAULTS, ids=[" ".join(f[0]) for f in RANGE_FAULTS])
def test_a_colour_scale_that_cannot_be_is_a_usage_error(tmp_path, soil_file, args, message):
    result = run(soil_file, "--property", "dul", "--output", "x.png", *args, cwd=tmp_path)
    assert (result.returncode, result.stderr.splitlines()[-1]) == (2, f"python3 -m loamcalc.triangle: error: {message}")
    assert not (tmp_path / "x.png").exists()
    for kwargs, words in (({"vmin": 1, "vmax": 0}, "vmin must be below vmax"), ({"cmap": "nosuch"}, "no colour map"),
                          ({"points": "dots"}, "points must be one of coloured, plain")):
        with pytest.raises(ValueError, match=words):
            triangle.plot(None, "dul", **kwargs)


def marker_reach(collection, dpi):
    """How far a scatter's markers reach from their centres, in pixels: a
    circle its radius, an X its square's half diagonal, and half the edge."""
    size = math.sqrt(collection.get_sizes()[0])
    half = size / 2 * (math.sqrt(2) if collection.get_label() == "rejected samples" else 1)
    return (half + collection.get_linewidths()[0] / 2) * dpi / 72


def gap(point, polygon):
    """How far a point lies from a polygon (0 inside it)."""
    from matplotlib.path import Path

    if Path(polygon).contains_point(point):
        return 0.0
    a, b = polygon, np.roll(polygon, -1, axis=0)
    t = np.clip(((point - a) * (b - a)).sum(axis=1) / np.maximum(((b - a) ** 2).sum(axis=1), 1e-12), 0, 1)
    return float(np.hypot(*(a + t[:, None] * (b - a) - point).T).min())


@pytest.mark.parametrize("figsize, dpi", [(triangle.FIGSIZE, 100), ((12, 10), 80)])
def test_class_names_lie_clear_of_every_point(figsize, dpi):
    # A sample where each name would go (but sand's and loamy sand's, whose
    # narrow corner and band have no other room for them), and many about the
    # triangle.
    moved = [name for name in textures.CLASS_NAMES if name not in ("sand", "loamy sand")]
    crowd = [triangle._label_place(name)[:2] for name in moved]
    rng = np.random.default_rng(7)
    textures_ = rng.uniform(0, 100, (400, 2))
    crowd += [tuple(t) for t in textures_[textures_.sum(axis=1) < 100][:20]]
    samples = np.array([(sand, clay, 1.4, 0, 1) for sand, clay in crowd] + [(40, 20, 2.7, 0, 1)])
    picture = triangle.draw(samples, "dul", 1.4, 0, 1, figsize=figsize, dpi=dpi)
    marks = [(picture.axes.transData.transform(c.get_offsets()), marker_reach(c, dpi))
             for c in picture.axes.collections if c.get_label() in ("samples", "rejected samples")]
    assert sum(len(where) for where, _ in marks) == len(samples)
    placed = set()
    for text, corners in label_boxes(picture):
        name = text.get_text()
        assert {textures.texture_class(*corner) for corner in corners} == {name}, name
        patch = text.get_bbox_patch()
        box = patch.get_transform().transform(patch.get_path().vertices)
        for where, reach in marks:
            for point in where:
                assert gap(point, box) > reach, (name, point)
        # Each has moved: its own place holds a sample.
        if name in moved:
            assert not np.allclose(text.get_position(), triangle.to_plane(*triangle._label_place(name)[:2])), name
        placed.add(name)
    assert placed == set(textures.CLASS_NAMES)


def test_the_shading_follows_the_estimate_pixel_by_pixel_at_300_dpi(tmp_path, soil_file):
    # Near the silt edge DUL changes fastest (many colour steps in a percent
    # of sand): each pixel shows the estimate at its own texture, so that no
    # band of one value shows, and neighbours differ by no more than their
    # textures' estimates do.
    assert run(soil_file, "--property", "dul", "--dpi", 300, "--output", "fine.png", cwd=tmp_path).returncode == 0
    image = mpimg.imread(tmp_path / "fine.png")
    picture = triangle.draw(triangle.read_samples(soil_file), "dul", 1.4, 0, 1, dpi=300)
    picture.figure.savefig(io.BytesIO(), format="png")
    height = image.shape[0]
    for clay in (15, 21, 25):
        (x0, y), (x1, _) = picture.axes.transData.transform(np.column_stack(triangle.to_plane([3.5, 0.5], [clay] * 2)))
        row = int(height - y)
        columns = np.arange(int(x0), int(x1))
        sand, clay_ = triangle.from_plane(*picture.axes.transData.inverted().transform(
            np.column_stack([columns + 0.5, np.full(len(columns), height - row - 0.5)])).T)
        shown = np.array([lut_index(picture.mesh.cmap, image[row, c, :3]) for c in columns])
        expected = np.array([colour_index(picture, v) for v in loamcalc.estimate(sand, clay_, 1.4, 0, 1).dul])
        assert (shown[:, 1] < 0.02).all(), clay
        assert np.abs(shown[:, 0] - expected).max() <= 1, (clay, shown[:, 0], expected)
        assert (np.abs(np.diff(shown[:, 0])) <= np.abs(np.diff(expected)) + 1).all(), clay
        assert np.ptp(expected) > 20  # the stretch crosses many colour steps


TEXTURES_CSV = "id,Sand,clay,notes\nA,40,20,loam\nB,10,50,\nC,92,3,sand\nD,60,60,over 100\nE,8,5,silt\n"


def test_a_csv_of_sand_and_clay_alone_places_points_on_a_class_map(tmp_path):
    (tmp_path / "textures.csv").write_text(TEXTURES_CSV)
    samples = triangle.read_samples(tmp_path / "textures.csv")
    np.testing.assert_array_equal(samples, np.array([(40, 20), (10, 50), (92, 3), (60, 60), (8, 5)], np.float32))
    result = run("textures.csv", "--output", "map.png", cwd=tmp_path)
    assert result.returncode == 0 and result.stderr == "", result.stderr
    image = mpimg.imread(tmp_path / "map.png")
    picture = triangle.draw(samples, None, 1.4, 0, 1)
    picture.figure.savefig(io.BytesIO(), format="png")
    assert picture.mesh is None and len(picture.figure.axes) == 1  # no shading, no colour bar
    assert picture.axes.get_title() == "USDA texture classes"
    white = np.ones(3, dtype=np.float32)
    for sand, clay in TEXTURE_POINTS:
        x, y = picture.axes.transData.transform(np.column_stack(triangle.to_plane(sand, clay)))[0]
        np.testing.assert_array_equal(image[int(image.shape[0] - y), int(x), :3], white, err_msg=f"{sand}, {clay}")
    # The outlines drawn: dark across the middle of every segment.
    to_pixels = picture.axes.transData.transform
    for name, segments in textures.class_boundaries():
        for segment in segments:
            x, y = to_pixels(np.column_stack(triangle.to_plane(*np.average(segment, axis=0, weights=(0.3, 0.7)))))[0]
            around = image[int(image.shape[0] - y) - 1:int(image.shape[0] - y) + 2, int(x) - 1:int(x) + 2, :3]
            assert around.min() < 0.5, (name, segment)
    # The points, white with a dark edge, and the one outside counted.
    (points,) = [c for c in picture.axes.collections if c.get_label() == "samples"]
    np.testing.assert_allclose(points.get_offsets(), np.column_stack(triangle.to_plane(*samples[[0, 1, 2, 4]].T)))
    for pixel in marker_pixels(picture, image, "samples"):
        np.testing.assert_array_equal(pixel, white)
    x, y = to_pixels(points.get_offsets()[:1])[0]
    ring = image[int(image.shape[0] - y), int(x):int(x + marker_reach(points, 100)) + 1, :3]
    assert ring.min() < 0.5
    assert legend_texts(picture.axes) == ["samples of sand and clay alone, white: no estimate (5)",
                                          "1 outside the triangle, not drawn"]
    # With --property, the shading is drawn and the points stay white: they
    # have no estimate of their own.
    assert run("textures.csv", "--property", "ll", "--output", "ll.png", cwd=tmp_path).returncode == 0
    image = mpimg.imread(tmp_path / "ll.png")
    picture = drawn(samples, "ll", 1.4, 0, 1)
    assert shown_at(picture, image, *TEXTURE_POINTS[2])[1] < 0.02
    for pixel in marker_pixels(picture, image, "samples"):
        np.testing.assert_array_equal(pixel, white)
    # In Python: a frame or an array of the two columns.
    import pandas as pd

    frame = pd.DataFrame({"SAND": [40.0, 10.0], "clay": [20.0, 50.0]})
    for given in (frame, frame.to_numpy()):
        picture = triangle.draw(given, None, 1.4, 0, 1)
        assert legend_texts(picture.axes) == ["samples of sand and clay alone, white: no estimate (2)"]
    with pytest.raises(KeyError, match="no column 'bd'"):
        triangle.plot(frame.assign(cf=0.0), "dul")
