"""texture_class reads sand and clay as loamcalc.estimate reads its inputs:
a masked element or a pandas NA has no class, Series are matched by their
index or refused, and what is not numbers is refused in estimate's words."""

import warnings

import numpy as np
import pandas as pd
import pytest

import loamcalc


def test_a_masked_element_or_na_has_no_class_whatever_lies_under_it():
    # 0 and 0 under the mask would be silt; 40 and 20 loam.
    sand = np.ma.array([40.0, 0.0, 40.0], mask=[0, 1, 1])
    clay = np.ma.array([20.0, 0.0, 20.0], mask=[0, 0, 1])
    assert loamcalc.texture_class(sand, clay).tolist() == ["loam", None, None]
    assert loamcalc.texture_class(np.ma.masked, 20) is None
    for dtype in ("Int64", "Float64", "UInt8", "Float32"):
        column = pd.Series([40, pd.NA, 10], dtype=dtype)
        assert loamcalc.texture_class(column, pd.Series([20, 20, 50])).tolist() == ["loam", None, "silty clay"]
    assert loamcalc.texture_class(pd.array([40, pd.NA], dtype="Int64"), 20).tolist() == ["loam", None]
    assert loamcalc.texture_class([40, pd.NA], 20).tolist() == ["loam", None]


def test_series_are_matched_by_index_never_by_position():
    sand = pd.Series([40.0, 10.0], index=["p1", "p2"])
    clay = pd.Series([20.0, 50.0], index=["p1", "p2"])
    assert loamcalc.texture_class(sand, clay).tolist() == ["loam", "silty clay"]
    assert loamcalc.texture_class(sand, 20).tolist() == ["loam", "silt loam"]
    shuffled = clay[["p2", "p1"]]  # p1 would be clay if taken by position
    with pytest.raises(ValueError) as refused:
        loamcalc.texture_class(sand, shuffled)
    with pytest.raises(ValueError) as estimated:
        loamcalc.estimate(sand, shuffled, 1.4, 0, 1)
    assert str(refused.value) == str(estimated.value)
    assert "indexes of sand and clay differ" in str(refused.value)
    with pytest.raises(ValueError, match=r"not to that of the Series sand \(2,\)"):
        loamcalc.texture_class(sand, np.full((3, 2), 20.0))


@pytest.mark.parametrize("given", ["40", None, b"40", 40 + 1j, np.complex64(40), ["40", "20"],
                                   np.array([40, 1j]), [40, "x"], pd.Series(["40", "10"]),
                                   pd.Series(["a", "b"], dtype="category"), object()],
                         ids=repr)
@pytest.mark.parametrize("column", ["sand", "clay"])
def test_what_is_not_numbers_is_refused_as_estimate_refuses_it(given, column):
    named = {"sand": 40.0, "clay": 20.0}
    named[column] = given
    with pytest.raises(TypeError) as estimated:
        loamcalc.estimate(named["sand"], named["clay"], 1.4, 0, 1)
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # no complex part dropped with a warning
        with pytest.raises(TypeError) as refused:
            loamcalc.texture_class(named["sand"], named["clay"])
    assert str(refused.value) == str(estimated.value)
    assert str(refused.value).startswith(f"{column} must be numbers")


def test_numbers_of_every_real_kind_are_classified_as_before():
    assert loamcalc.texture_class(np.int16(40), np.uint8(20)) == "loam"
    assert loamcalc.texture_class(np.float32(85.1), np.float32(0.2)) == "loamy sand"  # on the boundary as written
    assert loamcalc.texture_class([40, 92], [20, 3]).tolist() == ["loam", "sand"]
    with pytest.raises(ValueError, match="cannot be broadcast together"):
        loamcalc.texture_class([40, 92, 10], [20, 3])
    with pytest.raises(TypeError, match="sand is a DataFrame"):
        loamcalc.texture_class(pd.DataFrame({"sand": [40.0]}), 20)
