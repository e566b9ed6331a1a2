"""What loamcalc.estimate makes of its inputs beyond plain numbers: masked
elements and pandas NA are missing values, values beyond single precision
are out of range without a warning, and what is not numbers is refused in
words that name the argument and what it got."""

import warnings

import numpy as np
import pandas as pd
import pytest

import loamcalc
from conftest import bits

V = loamcalc.Verdict
SAMPLE = (40.0, 20.0, 1.4, 0.0, 1.0)
ALONE = loamcalc.estimate(*SAMPLE)


def no_values(r, where):
    return all(np.isnan(np.ma.getdata(getattr(r, name))[where]).all() for name in ("dul", "ll", "pesw", "ksat"))


@pytest.mark.parametrize("column", range(5))
def test_a_masked_element_is_a_missing_value_and_masked_arrays_come_out(column):
    # A raster read with masked=True: the nodata cell holds -9999 under its mask.
    inputs = [np.full(3, v) for v in SAMPLE]
    inputs[column] = np.ma.array(np.where([False, True, False], -9999.0, SAMPLE[column]), mask=[0, 1, 0])
    inputs[(column + 1) % 5] = 0.0 if column != 3 else inputs[4]  # a rejected sample where cf or clay is 0
    r = loamcalc.estimate(*inputs)
    for name in r._fields:
        assert isinstance(getattr(r, name), np.ma.MaskedArray), name
    data = np.ma.getdata(r.verdict)
    assert data[1] == V.missing_value and no_values(r, 1)
    np.testing.assert_array_equal(np.ma.getmaskarray(r.verdict), [False, True, False])
    # Values that do not exist are masked, with NaN beneath; filled, they are NaN.
    for name in ("dul", "ll", "pesw", "ksat"):
        got = getattr(r, name)
        np.testing.assert_array_equal(np.ma.getmaskarray(got), np.isnan(np.ma.getdata(got)), err_msg=name)
        assert np.isnan(got.filled()[1])
    assert r.verdict.filled()[1] == V.missing_value


def test_masks_broadcast_and_unmasked_cells_are_estimated_as_plain_ones():
    sand = np.ma.array([[40.0], [10.0]], mask=[[False], [True]])
    clay = np.ma.array([20.0, 50.0, 30.0], mask=[False, False, True])
    r = loamcalc.estimate(sand, clay, 1.4, 0, 1)
    assert r.dul.shape == (2, 3)
    np.testing.assert_array_equal(np.ma.getmaskarray(r.verdict), [[False, False, True], [True, True, True]])
    plain = loamcalc.estimate([[40.0], [10.0]], [20.0, 50.0, 30.0], 1.4, 0, 1)
    assert (bits(r.dul.data[0, :2]) == bits(plain.dul[0, :2])).all()
    # An integer raster with its mask, and a mask of nothing, give the plain values.
    ints = loamcalc.estimate(np.ma.array([40, 9999], mask=[0, 1], dtype=np.int16), 20, 1.4, 0, 1)
    assert ints.verdict.tolist() == [0, None] and bits(ints.dul.data[0]) == bits(ALONE.dul)
    none = loamcalc.estimate(np.ma.array([40.0, 60.0]), 20, 1.4, 0, 1)
    assert isinstance(none.dul, np.ma.MaskedArray) and not np.ma.getmaskarray(none.verdict).any()


OUT_OF_RANGE = [
    # sand, clay: given beyond single precision, or infinite
    (1e39, -1e39),
    (40, 3.5e38),
    (float("inf"), 20),
    (40, float("-inf")),
    (np.longdouble("1e4000"), 20),
    (10**400, 20),
    (-(10**39), 20),
]


@pytest.mark.parametrize("sand, clay", OUT_OF_RANGE, ids=[f"{s!r:.12}/{c!r:.12}" for s, c in OUT_OF_RANGE])
def test_an_input_infinite_in_single_precision_is_out_of_range_and_warns_nothing(sand, clay):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        r = loamcalc.estimate(sand, clay, 1.4, 0, 1)
        array = loamcalc.estimate(np.array([sand, 40], dtype=np.result_type(np.asarray(sand), np.float64)),
                                  [clay, 20], 1.4, 0, 1)
    assert r.verdict == V.out_of_range and no_values(r, ())
    assert array.verdict.tolist() == [V.out_of_range, V.accepted]


def test_the_largest_float_and_what_rounds_to_it_are_in_range():
    largest = float(np.finfo(np.float32).max)
    half_ulp = 2.0**103
    r = loamcalc.estimate([largest, largest + half_ulp * 0.999, largest + half_ulp,
                           np.nextafter(largest + half_ulp, np.inf)], 1, 1.4, 0, 1)
    # Read as the calculator reads a number: the largest float up to and
    # including the halfway point (the sum is then above 100), an infinity
    # beyond it.
    assert r.verdict.tolist() == [V.sand_clay_over_100] * 3 + [V.out_of_range]


NULLABLE = ["Float64", "Float32", "Int64", "Int16", "UInt8"]


@pytest.mark.parametrize("dtype", NULLABLE)
def test_pandas_na_in_a_nullable_column_is_a_missing_value(dtype):
    sand = pd.Series([40, pd.NA, 60], dtype=dtype)
    r = loamcalc.estimate(sand, 20, 1.4, 0, 1)
    assert r.verdict.tolist() == [V.accepted, V.missing_value, V.accepted]
    assert bits(r.dul.to_numpy()[0]) == bits(ALONE.dul) and np.isnan(r.dul[1])
    plain = loamcalc.estimate(pd.Series([40.0, 60.0]), 20, 1.4, 0, 1)
    assert bits(r.dul.to_numpy()[2]) == bits(plain.dul.to_numpy()[1])


def test_pandas_na_alone_and_a_pandas_index_are_read_as_numbers():
    r = loamcalc.estimate(pd.NA, 20, 1.4, 0, 1)
    assert r.verdict == V.missing_value and no_values(r, ())
    by_index = loamcalc.estimate(pd.Index([40.0, 60.0]), 20, 1.4, 0, 1)
    assert type(by_index.dul) is np.ndarray and bits(by_index.dul[0]) == bits(ALONE.dul)


def test_objects_that_are_numbers_or_na_are_read_as_numbers():
    # A column of Python objects that are all numbers, as pandas leaves a column
    # once its words are replaced; NA and NaN there are missing values.
    sand = pd.Series([40, 40.0, np.float32(40), pd.NA, float("nan"), 10**400], dtype=object)
    r = loamcalc.estimate(sand, 20, 1.4, 0, 1)
    assert r.verdict.tolist() == [0, 0, 0, V.missing_value, V.missing_value, V.out_of_range]
    assert (bits(r.dul.to_numpy()[:3]) == bits(ALONE.dul)).all()


REFUSED = [
    # the input, and what the message says of it
    ("forty", "sand must be numbers, not str ('forty')"),
    (None, "sand must be numbers, not None"),
    (b"40", "sand must be numbers, not bytes (b'40')"),
    (["40", "20"], "sand must be numbers, not an array of str (dtype <U2)"),
    ([40, None], "sand must be numbers; its element 1 is None"),
    ([[40, 20], [30, object()]], "sand must be numbers; its element (1, 1) is object (<object object at"),
    (pd.Series([40.0, "n.d."]), "sand must be numbers; its element 1 is str ('n.d.')"),
    (pd.Series(["40", None], dtype="string"), "sand must be numbers, not a pandas column of dtype string"),
    (pd.Series([40.0, 20.0], dtype="category"), "sand must be numbers, not a pandas column of dtype category"),
    (np.array([1 + 2j]), "sand must be numbers, not an array of complex128 (dtype complex128)"),
    (np.datetime64("2024-01-01"), "sand must be numbers, not datetime64"),
    ({"sand": 40}, "sand must be numbers, not dict ({'sand': 40})"),
    (object(), "sand must be numbers, not object (<object object at"),
    (pd.DataFrame({"sand": [40.0]}), "sand is a DataFrame: give its columns, or call loamcalc.estimate_frame"),
]


@pytest.mark.parametrize("value, message", REFUSED, ids=[m.split(",")[-1].split(";")[-1][:40] for _, m in REFUSED])
def test_what_is_not_numbers_is_refused_naming_the_argument_and_what_it_got(value, message):
    for position in (0, 3):
        inputs = list(SAMPLE)
        inputs[position] = value
        name = ("sand", "cf")[position == 3]
        with pytest.raises(TypeError) as raised:
            loamcalc.estimate(*inputs)
        text = str(raised.value)
        assert text.startswith(message.replace("sand", name, 1)), text
        assert "estimate_flat" not in text and "_estimator" not in text


THREADS = [
    (True, TypeError, "threads must be an int of 1 or more, not bool (True)"),
    (2.0, TypeError, "threads must be an int of 1 or more, not float (2.0)"),
    ("4", TypeError, "threads must be an int of 1 or more, not str ('4')"),
    (0, ValueError, "threads must be 1 or more, not 0"),
    (-3, ValueError, "threads must be 1 or more, not -3"),
]


@pytest.mark.parametrize("threads, error, message", THREADS, ids=[repr(t[0]) for t in THREADS])
def test_threads_is_an_int_of_one_or_more(threads, error, message):
    with pytest.raises(error, match=f"^{message.replace('(', '[(]').replace(')', '[)]')}$"):
        loamcalc.estimate(*SAMPLE, threads=threads)


def test_threads_of_numpy_ints_and_more_than_any_machine_has_are_taken():
    for threads in (np.int64(2), 10**30):
        assert bits(loamcalc.estimate(*SAMPLE, threads=threads).dul) == bits(ALONE.dul)


def test_shapes_that_do_not_broadcast_are_named():
    with pytest.raises(ValueError, match=r"^the inputs cannot be broadcast together: sand of shape \(3,\), "
                                         r"clay of shape \(2,\), bd of shape \(\), "):
        loamcalc.estimate([1, 2, 3], [1, 2], 1.4, 0, 1)


def test_float64_strided_and_reversed_inputs_are_read_in_place_with_the_same_bits():
    rng = np.random.default_rng(4)
    block = np.stack([rng.uniform(1, 60, 300_000), rng.uniform(1, 40, 300_000), rng.uniform(0.8, 2, 300_000),
                      rng.uniform(0, 30, 300_000), rng.uniform(0, 3, 300_000)])
    expected = loamcalc.estimate(*block.astype(np.float32))
    for columns in (block, block.T.copy().T, block[:, ::-1]):
        got = loamcalc.estimate(*columns)
        order = slice(None, None, -1) if columns.strides[1] < 0 else slice(None)
        for name in ("dul", "ll", "pesw", "ksat"):
            np.testing.assert_array_equal(bits(getattr(got, name)), bits(getattr(expected, name)[order]),
                                          err_msg=name)
        np.testing.assert_array_equal(got.verdict, expected.verdict[order])
