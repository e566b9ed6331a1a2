"""The largest single-precision value is read once, the calculator's way, at
every door: a double up to and including the midpoint between the largest
float and 2^128 is the largest float, only beyond it out of range, as the
calculator's reader takes the same number written out in full."""

import numpy as np
import pandas as pd
import pytest

import loamcalc
from conftest import bits

V = loamcalc.Verdict
LARGEST = float(np.finfo(np.float32).max)
MIDPOINT = LARGEST + 2.0**103  # exact in double precision
ABOVE = np.nextafter(MIDPOINT, np.inf)
BELOW = np.nextafter(MIDPOINT, 0)

# A value as coarse fragments: the largest float there is no soil (100 % or
# more), an infinity is out of range; either sign.
CASES = [(LARGEST, V.not_a_soil), (BELOW, V.not_a_soil), (MIDPOINT, V.not_a_soil),
         (ABOVE, V.out_of_range), (2.0**128, V.out_of_range)]


@pytest.mark.parametrize("sign", [1, -1])
def test_the_midpoint_is_the_largest_value_beyond_it_out_of_range(sign):
    values = [sign * value for value, _ in CASES]
    expected = [verdict for _, verdict in CASES]
    for given in (values, np.array(values), pd.Series(values)):
        assert loamcalc.estimate(40, 20, 1.4, given, 1).verdict.tolist() == expected
    for value, verdict in zip(values, expected):
        assert loamcalc.estimate(40, 20, 1.4, value, 1).verdict == verdict


def test_the_calculators_reader_and_the_estimate_agree_on_the_midpoint(tmp_path):
    # The midpoint written out in full, as read_batch (the calculator's
    # reader) takes it, and as a double given to the estimate.
    text = f"{int(MIDPOINT)}"
    assert float(text) == MIDPOINT
    path = tmp_path / "in.txt"
    path.write_text(f"40 20 1.4 0 {text}\n40 20 1.4 0 -{text}\n")
    read = loamcalc.read_batch(path)
    assert [bits(v) for v in read.oc] == [bits(np.float32(LARGEST)), bits(np.float32(-LARGEST))]
    # The largest float as organic carbon: the estimate's verdict for the
    # value read equals its verdict for the double.
    from_text = loamcalc.estimate(40, 20, 1.4, 0, read.oc)
    from_double = loamcalc.estimate(40, 20, 1.4, 0, [MIDPOINT, -MIDPOINT])
    assert from_text.verdict.tolist() == from_double.verdict.tolist()
    assert V.out_of_range not in from_double.verdict.tolist()
