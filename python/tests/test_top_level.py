"""What the package gives at its top level: the functions users call, each
the estimate functions with their pages of help, and the texture classifier, vectorised, NaN or
an impossible texture giving no class."""

import inspect

import numpy as np

import loamcalc
from loamcalc import textures


def test_the_top_level_names_are_there_and_the_functions_documented():
    for name in loamcalc.__all__:
        value = getattr(loamcalc, name)
        assert name in dir(loamcalc)
        if inspect.isfunction(value) and name.startswith("estimate"):
            assert "Parameters\n" in value.__doc__ and "Returns\n" in value.__doc__, name


def test_texture_class_at_the_top_level_is_the_classifier():
    assert loamcalc.texture_class is textures.texture_class
    assert loamcalc.texture_class(40, 20) == "loam" and loamcalc.texture_class(92, 3) == "sand"


def test_texture_class_is_vectorised_and_gives_no_class_where_there_is_no_texture():
    sand = np.array([[40.0, 92.0, np.nan], [10.0, -1.0, 70.0]])
    clay = np.array([20.0, 3.0, 40.0])
    got = loamcalc.texture_class(sand, clay)
    assert got.shape == (2, 3) and got.dtype == object
    # NaN, a negative part and sand + clay above 100 have no class.
    assert got.tolist() == [["loam", "sand", None], ["silt loam", None, None]]
    assert loamcalc.texture_class(np.nan, 20) is None and loamcalc.texture_class(60, 50) is None
    # 100 000 textures in one call, each the class of its own call.
    rng = np.random.default_rng(8)
    sand, clay = rng.uniform(0, 100, 100_000), rng.uniform(0, 60, 100_000)
    many = loamcalc.texture_class(sand, clay)
    for i in range(0, 100_000, 997):
        assert many[i] == loamcalc.texture_class(sand[i], clay[i])
    assert set(many.tolist()) - {None} == set(textures.CLASS_NAMES)
