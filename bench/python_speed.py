#!/usr/bin/python3
"""The Python module's speed: loamcalc.estimate against the same model written
in plain numpy (double precision, one power and one exponential per sample)
on the same samples in one call, and loamcalc.estimate_dataset over a chunked
grid on Dask's threaded scheduler with 1, 2, 4 and 8 threads.

    PYTHONPATH=build/release/python bench/python_speed.py [--samples N] [--grid N]
        [--chunks 500,1000] [--repeats N] [--threads 1,2,4,8]

Also times loamcalc.texture_class on 100 000 textures in one call. Prints
the medians (and the fastest) of the repeats and the ratios, and exits with
status 1 when loamcalc.estimate as called by default (on every CPU the
process may use) is not 3 times as fast as numpy, when the numpy model
disagrees with the module on more than the rounding of single precision, or
when texture_class takes more than 50 ms on the 100 000 textures.
"""

import argparse
import os
import statistics
import sys
import time

import numpy as np

import loamcalc


def numpy_model(sand, clay, bd, cf, oc):
    """The estimator written in plain numpy, in double precision throughout:
    the same checks, branches and NaN where there is no value, one power and
    one exponential per sample."""
    sand, clay, bd, cf, oc = (np.asarray(v, dtype=np.float64) for v in (sand, clay, bd, cf, oc))
    with np.errstate(all="ignore"):
        verdict = np.zeros(sand.shape, dtype=np.int8)
        verdict[bd > 2.65] = 4
        verdict[(sand + clay).astype(np.float32) > 100] = 3  # the sum in single precision, as the model has it
        verdict[sand == 0] = 2
        verdict[clay == 0] = 1
        dul = 0.186 * bd * np.power(sand / clay, -0.141)
        pesw = 0.132 - 2.5e-6 * np.exp(0.105 * sand)
        r = bd / 2.65
        g = np.where(cf > 0, 1 + r / (100 / cf - 1), 1.0)
        dul = dul / g + 0.01 * oc
        pesw = pesw / g + 0.005 * oc
        porosity = 1 - r
        cap = 0.92 * porosity - 0.01
        below = dul <= cap
        ll = np.fmax(dul - pesw, 0.01)  # 0.01 also where dul - pesw is NaN
        dul = np.where(below, dul, cap)
        pesw = dul - ll
        ksat = np.where(dul > 0, 37 * ((porosity - dul) / dul) ** 2, np.nan)
        # After the calculator's checks: the overflow, inputs no soil has, a
        # drained upper limit not above 0, a lower limit above it.
        later = [(np.isinf(pesw), 5), ((sand < 0) | (clay < 0) | (cf < 0) | (oc < 0) | ~(bd > 0) | (cf >= 100), 10),
                 (~(dul > 0), 8), (ll > dul, 9)]
        for holds, code in later:
            verdict[(verdict == 0) & holds] = code
        no_value = verdict != 0
        for v in (dul, ll, pesw, ksat):
            v[no_value] = np.nan
    return dul, ll, pesw, ksat, verdict


def samples(n, seed=1):
    """Samples as the batch benchmark makes them: sand 5-90 %, clay 5-60 %
    with the sum at most 100 (a few rejected), bd 1.0-1.8, cf 0-40 %, oc 0-4 %."""
    rng = np.random.default_rng(seed)
    sand = rng.uniform(5, 90, n).astype(np.float32)
    clay = rng.uniform(5, 60, n).astype(np.float32)
    clay = np.where(sand + clay > 100, np.float32(100) - sand, clay)
    clay[rng.random(n) < 0.03] = 0
    bd = rng.uniform(1.0, 1.8, n).astype(np.float32)
    cf = rng.uniform(0, 40, n).astype(np.float32)
    oc = rng.uniform(0, 4, n).astype(np.float32)
    return sand, clay, bd, cf, oc


def timed(function, repeats):
    """The times of `repeats` calls, after one call to warm up; the last result."""
    result = function()
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        result = function()
        times.append(time.perf_counter() - start)
    return times, result


def show(label, times, baseline=None):
    median = statistics.median(times)
    ratio = f"  {baseline / median:6.2f}x" if baseline else ""
    print(f"  {label:<34} {median:8.3f} s  (fastest {min(times):.3f} s){ratio}")
    return median


def agreement(module, model):
    """Whether the numpy model gives the module's results but for the rounding
    of single precision (1e-6 m3/m3, Ksat to a relative 1e-5), the same
    verdicts and NaN in the same places; and the largest differences."""
    names = ("dul", "ll", "pesw", "ksat")
    worst = {}
    for name, got, want in zip(names, module[:4], model[:4]):
        if not np.array_equal(np.isnan(got), np.isnan(want)):
            return False, {name: np.inf}
        shown = ~np.isnan(got)
        difference = np.abs(got[shown] - want[shown])
        worst[name] = float(np.max(difference / np.abs(want[shown]) if name == "ksat" else difference, initial=0))
    close = max(worst[n] for n in names[:3]) <= 1e-6 and worst["ksat"] <= 1e-5
    return close and np.array_equal(module[4], model[4]), worst


def bench_arrays(n, repeats):
    print(f"loamcalc.estimate and the numpy model, {n:,} samples in one call (float32 inputs)")
    inputs = samples(n)
    numpy_times, model = timed(lambda: numpy_model(*inputs), repeats)
    numpy_median = show("numpy model (double)", numpy_times)
    one_times, module = timed(lambda: loamcalc.estimate(*inputs, threads=1), repeats)
    one = show("loamcalc.estimate, threads=1", one_times, numpy_median)
    cpus = loamcalc._arrays._usable_cpus()
    all_times, _ = timed(lambda: loamcalc.estimate(*inputs), repeats)
    default = show(f"loamcalc.estimate, default ({cpus} threads)", all_times, numpy_median)
    agrees, worst = agreement(module, model)
    print(f"  numpy model against the module: {'agree' if agrees else 'DISAGREE'} (largest differences: "
          + ", ".join(f"{name} {value:.1e}" for name, value in worst.items()) + ")")
    return numpy_median / default, numpy_median / one, agrees


def bench_textures(n, repeats):
    """loamcalc.texture_class on n textures in one call, in seconds."""
    print(f"loamcalc.texture_class, {n:,} textures in one call")
    rng = np.random.default_rng(5)
    sand = rng.uniform(0, 100, n)
    clay = rng.uniform(0, 100, n) * (100 - sand) / 100
    times, _ = timed(lambda: loamcalc.texture_class(sand, clay), repeats)
    return show("loamcalc.texture_class", times)


def chunked_grid(side, chunk):
    """A Dataset of side x side cells in Dask chunks of chunk x chunk, each
    chunk its own contiguous block, as chunks read from a raster file are."""
    import dask.array as da
    import xarray as xr

    columns = samples(side * side, seed=3)
    variables = {}
    for name, values in zip(("sand", "clay", "bd", "cf", "oc"), columns):
        grid = values.reshape(side, side)
        blocks = [[np.ascontiguousarray(grid[y:y + chunk, x:x + chunk]) for x in range(0, side, chunk)]
                  for y in range(0, side, chunk)]
        variables[name] = (("y", "x"), da.block(blocks))
    return xr.Dataset(variables)


def bench_dataset(side, chunk, thread_counts, repeats):
    import dask
    import dask.array as da

    grid = chunked_grid(side, chunk)
    print(f"loamcalc.estimate_dataset on a {side}x{side} grid in {grid.sand.data.npartitions} chunks of "
          f"{chunk}x{chunk}, Dask's threaded scheduler")
    results = {name: np.empty((side, side), dtype=np.int8 if name == "verdict" else np.float32)
               for name in ("dul", "ll", "pesw", "ksat", "verdict")}

    def store():
        # Each chunk's results written where they belong by the thread that
        # computed them, as writing the results to a raster file does.
        out = loamcalc.estimate_dataset(grid)
        da.store([out[name].data for name in results], list(results.values()), lock=False)

    def compute():
        # The results gathered into one Dataset in memory: Dask joins the
        # chunks after they are computed, on one thread.
        loamcalc.estimate_dataset(grid).compute()

    medians = {}
    for label, function in (("written chunk by chunk (da.store)", store), ("gathered in memory (.compute())", compute)):
        print(f"  {label}:")
        for threads in thread_counts:
            with dask.config.set(scheduler="threads", num_workers=threads):
                times, _ = timed(function, repeats)
            medians[label, threads] = show(f"  {threads} thread{'s' if threads > 1 else ''}", times,
                                           medians.get((label, thread_counts[0])))
    direct = [np.asarray(v) for v in chunked_grid(side, chunk).data_vars.values()]
    times, expected = timed(lambda: loamcalc.estimate(*direct, threads=1), 1)
    show("  loamcalc.estimate on the whole grid, threads=1", times)
    same = all(np.array_equal(results[name], getattr(expected, name), equal_nan=name != "verdict")
               for name in results)
    print(f"  the stored results {'equal' if same else 'DIFFER FROM'} the direct call's")
    return same


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--samples", type=int, default=10_000_000)
    parser.add_argument("--grid", type=int, default=4000, help="side of the square grid (0: no Dask run)")
    parser.add_argument("--chunks", default="500,1000", help="sides of the square chunks, one run each")
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--threads", default="1,2,4,8")
    args = parser.parse_args()
    print(f"{os.cpu_count()} CPUs, load average {' '.join(f'{v:.1f}' for v in os.getloadavg())}; "
          f"numpy {np.__version__}, Python {sys.version.split()[0]}")
    speedup, single, agrees = bench_arrays(args.samples, args.repeats)
    textures = bench_textures(100_000, args.repeats)
    dataset_same = True
    if args.grid:
        for chunk in (int(c) for c in args.chunks.split(",")):
            dataset_same &= bench_dataset(args.grid, chunk, [int(t) for t in args.threads.split(",")], args.repeats)
    status = 0
    print(f"loamcalc.estimate is {speedup:.2f}x as fast as the numpy model ({single:.2f}x on one thread)")
    if speedup < 3:
        print("FAIL: the target is 3x")
        status = 1
    if not agrees:
        print("FAIL: the numpy model does not agree with the module")
        status = 1
    if textures > 0.05:
        print("FAIL: texture_class takes more than 50 ms on 100 000 textures")
        status = 1
    if not dataset_same:
        print("FAIL: estimate_dataset does not give what estimate gives")
        status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
