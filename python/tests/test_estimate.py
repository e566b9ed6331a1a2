"""loamcalc.estimate against the C++ estimator, bit for bit: every verdict, the
three branches of the estimate, the Ksat that is not computed, the
exponential's overflow, NaN inputs, broadcasting and the threads."""

import doctest
import threading
import warnings

import numpy as np
import pandas as pd
import pytest

import loamcalc
from conftest import bits

NAN = float("nan")
OVERFLOW_SAND = 6759.8359375  # the least sand whose exponential overflows

# sand, clay, bd, cf, oc: every verdict, every branch and the edges between.
SAMPLES = [
    (40, 20, 1.4, 0, 1),  # plain
    (10, 50, 1.3, 10, 2),  # plain, coarse fragments
    (90, 5, 1.6, 0, 0.5),
    (65, 15, 1.5, 25, 0.8),
    (50, 10, 0.3, 0, 0),  # the least lower limit
    (20, 40, 2.3, 0, 0),  # capped, the lower limit above the cap: ll_above_dul
    (30, 30, 2.64, 0, 0),  # capped, DUL below 0: no Ksat, dul_not_positive
    (30, 30, 2.65, 0, 0),  # accepted by the checks at the particle density, DUL below 0
    (40, 20, 1.4, 100, 1),  # full coarse fragments: not_a_soil
    (40, 20, 1.4, -5, 1),  # negative cf: not_a_soil
    (-10, 20, 1.3, 0, 0),  # negative sand (the power's NaN): not_a_soil
    (20, 30, -1.0, 0, 0),  # negative bd: not_a_soil
    (86.4, 13.6, 1.2, 0, 0),  # a sum of exactly 100 in single precision
    (0, 20, 1.0, 0, 0),  # sand_zero
    (20, 0, 1.0, 0, 0),  # clay_zero
    (0, 0, 1.0, 0, 0),  # clay is tested first
    (60, 41, 1.0, 0, 0),  # sand_clay_over_100
    (30, 30, 2.66, 0, 0),  # bd_too_high
    (OVERFLOW_SAND, -6700, 1.3, 0, 0),  # overflow
    (float(np.nextafter(np.float32(OVERFLOW_SAND), np.float32(0))), -6700, 1.3, 0, 0),  # no overflow: not_a_soil
    (7000, -6950, 1.3, 5, 1),  # overflow
]


def sweep(n, seed):
    """Samples over wide ranges, rejected and accepted ones mixed."""
    rng = np.random.default_rng(seed)
    sand = rng.uniform(-5, 100, n)
    clay = rng.uniform(-5, 100, n)
    bd = rng.uniform(-0.5, 2.8, n)
    cf = rng.uniform(-10, 100, n)
    oc = rng.uniform(-1, 10, n)
    sand[::97] = 0
    clay[::89] = 0
    return np.stack([sand, clay, bd, cf, oc], axis=1).astype(np.float32)


def soils(n, seed):
    """Samples of what soils hold, nearly all of them accepted."""
    rng = np.random.default_rng(seed)
    sand = rng.uniform(0, 100, n)
    clay = rng.uniform(0, 1, n) * (100 - sand)
    columns = [sand, clay, rng.uniform(0.5, 2.2, n), rng.uniform(0, 80, n), rng.uniform(0, 12, n)]
    return np.stack(columns, axis=1).astype(np.float32)


def expected_from(lib):
    """What the module promises for the library's results: NaN where there is
    no value, the verdict codes, and the library's bits everywhere else."""
    V = loamcalc.Verdict
    verdict = lib.verdict.copy()
    sand, clay, bd, cf, oc = lib.inputs.T
    # After the calculator's verdicts, in their order: the overflow, inputs no
    # soil has, a drained upper limit not above 0, a lower limit above it.
    later = [(lib.exp_failed, V.overflow),
             ((sand < 0) | (clay < 0) | (cf < 0) | (oc < 0) | ~(bd > 0) | (cf >= 100), V.not_a_soil),
             (~lib.ksat_computed, V.dul_not_positive),
             (lib.ll > lib.dul, V.ll_above_dul)]
    for holds, code in later:
        verdict[(verdict == V.accepted) & holds] = code
    no_values = verdict != V.accepted
    values = {}
    for name in ("dul", "ll", "pesw", "ksat"):
        v = getattr(lib, name).copy()
        v[no_values] = NAN
        values[name] = v
    values["ksat"][~lib.ksat_computed] = NAN
    return values, verdict


def assert_same(result, values, verdict):
    np.testing.assert_array_equal(result.verdict, verdict)
    for name, v in values.items():
        got = getattr(result, name)
        assert got.dtype == np.float32
        nan = np.isnan(v)
        np.testing.assert_array_equal(np.isnan(got), nan, err_msg=name)
        np.testing.assert_array_equal(bits(got)[~nan], bits(v)[~nan], err_msg=name)


@pytest.mark.parametrize("samples", [np.array(SAMPLES, dtype=np.float32), sweep(200_000, 1), soils(100_000, 2)],
                         ids=["table", "sweep", "soils"])
def test_values_are_the_libraries_bit_for_bit(library, samples):
    values, verdict = expected_from(library(samples))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", loamcalc.PlausibilityWarning)  # a table of edges is no one's soil
        assert_same(loamcalc.estimate(*samples.T), values, verdict)


def test_every_verdict_and_rule_is_met_by_the_table(library):
    lib = library(np.array(SAMPLES, dtype=np.float32))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", loamcalc.PlausibilityWarning)
        r = loamcalc.estimate(*np.array(SAMPLES, dtype=np.float32).T)
    V = loamcalc.Verdict
    assert set(r.verdict.tolist()) == set(V) - {V.missing_value, V.out_of_range}
    # The calculator's "DUL cannot be": a value the library computes, which is no soil's.
    assert not lib.ksat_computed[6] and lib.dul[6] < 0 and r.verdict[6] == V.dul_not_positive
    assert r.verdict[5] == V.ll_above_dul and lib.ll[5] > lib.dul[5]
    for i in (5, 6, 8, 9, 10, 11, 18, 19, 20):
        assert np.isnan([r.dul[i], r.ll[i], r.pesw[i], r.ksat[i]]).all()
    for i in (18, 20):
        assert r.verdict[i] == V.overflow
    assert r.verdict[19] == V.not_a_soil and not lib.exp_failed[19] and np.isfinite(lib.dul[19])


def test_the_first_sample_reads_as_the_calculator_shows_it():
    r = loamcalc.estimate(40, 20, 1.4, 0, 1)
    assert r.dul.shape == () and r.verdict.dtype == np.int8
    assert f"{r.dul:.6f} {r.ll:.6f} {r.pesw:.6f} {r.ksat:.6f}" == "0.246154 0.109321 0.136833 31.063416"
    assert loamcalc.Verdict(r.verdict) is loamcalc.Verdict.accepted
    assert r._fields == ("dul", "ll", "pesw", "ksat", "verdict")


def test_overflow_neither_raises_nor_ends_the_process_in_many_threads_at_once():
    sand = np.where(np.arange(400_000) % 2 == 0, np.float32(7000), np.float32(40))
    clay = np.where(sand > 100, np.float32(-6950), np.float32(20))
    alone = loamcalc.estimate(40, 20, 1.4, 0, 1).dul
    results = [None] * 6

    def work(i):
        results[i] = loamcalc.estimate(sand, clay, 1.4, 0, 1, threads=4)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(results))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for r in results:
        np.testing.assert_array_equal(r.verdict[::2], loamcalc.Verdict.overflow)
        np.testing.assert_array_equal(r.verdict[1::2], loamcalc.Verdict.accepted)
        assert np.isnan(r.dul[::2]).all() and (bits(r.dul[1::2]) == bits(alone)).all()


@pytest.mark.parametrize("column", range(5))
def test_a_nan_input_is_a_missing_value_with_no_estimate(column):
    sample = [40.0, 20.0, 1.4, 0.0, 1.0]
    sample[column] = NAN
    r = loamcalc.estimate(*sample)
    assert r.verdict == loamcalc.Verdict.missing_value
    assert np.isnan([r.dul, r.ll, r.pesw, r.ksat]).all()


SHAPES = [
    # shapes of sand, clay, bd, cf, oc, and the broadcast shape
    ((), (), (), (), (), ()),
    ((5,), (), (), (), (), (5,)),
    ((4, 1), (3,), (), (1, 3), (), (4, 3)),
    ((2, 1, 4), (3, 1), (4,), (), (2, 3, 4), (2, 3, 4)),
    ((0,), (), (), (), (), (0,)),
    ((1,), (1, 1), (), (), (), (1, 1)),
]


@pytest.mark.parametrize("shapes", SHAPES, ids=[str(s[-1]) for s in SHAPES])
def test_inputs_broadcast_as_numpy_broadcasts_them(shapes):
    rng = np.random.default_rng(7)
    ranges = [(1, 60), (1, 40), (0.8, 2.0), (0, 30), (0, 3)]
    inputs = [rng.uniform(lo, hi, s) if s else rng.uniform(lo, hi) for s, (lo, hi) in zip(shapes, ranges)]
    r = loamcalc.estimate(*inputs)
    full = [np.broadcast_to(np.float32(x), shapes[-1]).ravel() for x in inputs]
    flat = loamcalc.estimate(*full)
    for name in r._fields:
        got = getattr(r, name)
        assert got.shape == shapes[-1]
        np.testing.assert_array_equal(got.ravel(), getattr(flat, name))
    # One sample at a time gives the same.
    for i in range(min(full[0].size, 5)):
        one = loamcalc.estimate(*(f[i] for f in full))
        assert bits(one.dul) == bits(flat.dul[i]) and one.verdict == flat.verdict[i]


def test_lists_pandas_columns_views_and_doubles_are_read_as_float32():
    samples = sweep(1000, 3)
    expected = loamcalc.estimate(*samples.T)
    frame = pd.DataFrame(samples.astype(np.float64), columns=["sand", "clay", "bd", "cf", "oc"])
    by_frame = loamcalc.estimate(frame.sand, frame.clay, frame.bd, frame.cf, frame.oc)
    by_lists = loamcalc.estimate(*(samples.T.tolist()))
    strided = np.asfortranarray(samples)  # columns as strided views of one block
    by_views = loamcalc.estimate(*(strided[:, k] for k in range(5)))
    for r in (by_frame, by_lists, by_views):
        for name in expected._fields:
            np.testing.assert_array_equal(bits(getattr(r, name)) if name != "verdict" else r.verdict,
                                          bits(getattr(expected, name)) if name != "verdict"
                                          else expected.verdict)


def test_shapes_that_do_not_broadcast_are_refused():
    with pytest.raises(ValueError):
        loamcalc.estimate([1, 2, 3], [1, 2], 1.4, 0, 1)
    with pytest.raises((TypeError, ValueError)):
        loamcalc.estimate("sand", 20, 1.4, 0, 1)


def test_any_number_of_threads_gives_the_same_bits():
    samples = sweep(300_000, 5)
    one = loamcalc.estimate(*samples.T, threads=1)
    for threads in (3, 16):
        many = loamcalc.estimate(*samples.T, threads=threads)
        for name in one._fields:
            np.testing.assert_array_equal(bits(getattr(many, name)) if name != "verdict" else many.verdict,
                                          bits(getattr(one, name)) if name != "verdict" else one.verdict)


def test_the_gil_is_released_while_estimating():
    # Contiguous float32 columns: nothing is copied (numpy releases the GIL
    # while it copies), so the time counted is that of the estimate itself.
    columns = [np.ascontiguousarray(c) for c in sweep(4_000_000, 9).T]
    steps = [0]
    during = []

    def work():
        before = steps[0]
        loamcalc.estimate(*columns, threads=1)
        during.append(steps[0] - before)

    worker = threading.Thread(target=work)
    worker.start()
    while worker.is_alive():
        steps[0] += 1
    worker.join()
    # Holding the GIL, the call would leave this thread no step at all while
    # it runs; released, this thread counts all through the call.
    assert during[0] > 100_000


def test_the_docstring_examples_hold():
    failures, tried = doctest.testmod(loamcalc._arrays, raise_on_error=False)
    assert tried > 0 and failures == 0
