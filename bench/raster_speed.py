#!/usr/bin/python3
"""The raster command's speed: python3 -m loamcalc.raster on a generated
grid of five SoilGrids-like GeoTIFFs on 1, 4 and 8 threads, against a plain
rasterio block loop calling loamcalc.estimate (the shortest code a user
writes for it) and the same loop with the model in numpy.

    PYTHONPATH=build/release/python bench/raster_speed.py [--size 8000] [--repeats 3]
        [--threads 1,4,8] [--data build/bench/raster] [--picture docs/raster-dul.png]

The five maps (int16 in g/kg, cg/cm3, cm3/dm3 and dg/kg, -32768 for no data
over a sea and lakes, EPSG:3035, tiles of 512, DEFLATE) are written once into
--data and kept for the next run. Every run is a process of its own, measured
by its wall time, CPU time and peak resident memory, the order of the runs
turning from one repeat to the next. All three write the results with the
command's own tiling and compression, the loops on one thread; the command's
results must equal the plain loop's, file by file and bit for bit. Prints the
medians of the repeats and exits with status 1 when the command on one
thread is slower than the plain loop, when it is not 3 times as fast on 4
threads as on one, when it takes 1 GiB of memory or more, or when the results
differ. --picture draws the DUL that the command computed.

This process only starts the others and imports nothing large: a process's
peak memory, as Linux counts it, includes what its parent held when it was
started.
"""

import argparse
import contextlib
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

INPUTS = ("sand", "clay", "bd", "cf", "oc")
RESULTS = ("dul", "ll", "pesw", "ksat", "verdict")
UNITS = {"sand": "g/kg", "clay": "g/kg", "bd": "cg/cm3", "cf": "cm3/dm3", "oc": "dg/kg"}
NODATA = -32768
SEED = 20261224
GIB = 2**30


# ----------------------------------------------------------------------------
# The generated maps


class Landscape:
    """Smooth random fields over a square grid, mostly between 0 and 1 and
    clipped there: sums of plane waves of 0.5 to 24 cycles across the grid,
    the longer waves the stronger, computed a band of rows at a time."""

    def __init__(self, size, seed):
        import numpy as np

        self.np = np
        self.size = size
        self.rng = np.random.default_rng(seed)
        self.waves = {}

    def field(self, name, band, waves=14):
        np = self.np
        if name not in self.waves:
            cycles = np.exp(self.rng.uniform(np.log(0.5), np.log(24), waves))
            angle = self.rng.uniform(0, np.pi, waves)
            self.waves[name] = (cycles * np.cos(angle), cycles * np.sin(angle), self.rng.uniform(0, 2 * np.pi, waves),
                                cycles ** -0.9)
        fx, fy, phase, weight = self.waves[name]
        x = np.arange(self.size) / self.size * 2 * np.pi
        y = np.arange(band.start, band.stop) / self.size * 2 * np.pi
        total = np.zeros((len(y), self.size))
        for a, b, p, w in zip(fx, fy, phase, weight):
            # sin(a x + b y + p) = sin(a x) cos(b y + p) + cos(a x) sin(b y + p)
            total += w * (np.outer(np.cos(b * y + p), np.sin(a * x)) + np.outer(np.sin(b * y + p), np.cos(a * x)))
        # The sum's standard deviation is that of its waves together: 1/6 of the range.
        return np.clip(0.5 + total / (6 * np.sqrt((weight ** 2).sum() / 2)), 0, 1)


def generate(directory, size):
    """The five maps of size × size cells in `directory`, unless the same
    are there already."""
    import numpy as np
    import rasterio
    from rasterio.transform import from_origin

    paths = {q: os.path.join(directory, f"{q}.tif") for q in INPUTS}
    stamp = os.path.join(directory, "generated.json")
    wanted = {"size": size, "seed": SEED, "version": 5}
    with contextlib.suppress(OSError, ValueError):
        with open(stamp) as existing:
            if json.load(existing) == wanted and all(os.path.exists(p) for p in paths.values()):
                return
    os.makedirs(directory, exist_ok=True)
    print(f"writing the {size:,} × {size:,} maps into {directory} ...", flush=True)
    profile = dict(driver="GTiff", width=size, height=size, count=1, dtype="int16", nodata=NODATA,
                   crs="EPSG:3035", transform=from_origin(4_000_000, 3_200_000, 250, 250), tiled=True,
                   blockxsize=512, blockysize=512, compress="deflate", predictor=2)
    land = Landscape(size, SEED)
    noise = np.random.default_rng(SEED + 1)
    with contextlib.ExitStack() as files:
        out = {q: files.enter_context(rasterio.open(paths[q], "w", **profile)) for q in INPUTS}
        for top in range(0, size, 512):
            band = slice(top, min(top + 512, size))
            shape = (band.stop - band.start, size)
            sandy = np.clip(0.5 + 1.7 * (land.field("sand", band) - 0.5), 0, 1)  # from clays to sands
            sand = 60 + 820 * sandy + noise.normal(0, 10, shape)
            clay = np.minimum(40 + 560 * (1 - sandy) * land.field("clay", band) + noise.normal(0, 8, shape),
                              1000 - sand)
            values = {
                "sand": sand,
                "clay": clay,
                "bd": 100 + 50 * land.field("bd", band) + 20 * sandy + noise.normal(0, 2, shape),
                "cf": 450 * land.field("cf", band) ** 4 + noise.normal(0, 4, shape).clip(0),
                "oc": 5 + 300 * land.field("oc", band) ** 2 * (1.2 - sandy),
            }
            water = (land.field("coast", band, waves=6) < 0.3) | (land.field("lakes", band, waves=20) > 0.82)
            for q in INPUTS:
                cells = np.rint(np.clip(values[q], 0, 1000)).astype(np.int16)
                cells[water] = NODATA
                out[q].write(cells, 1, window=((band.start, band.stop), (0, size)))
    with open(stamp, "w") as file:
        json.dump(wanted, file)


# ----------------------------------------------------------------------------
# The two loops a user would write


def plain_loop(maps, out_dir, model):
    """A rasterio loop over the blocks of the first map: read the five
    windows (masked where there is no data), convert them exactly, estimate,
    write the five results. `model` is "loamcalc" or "numpy"."""
    import numpy as np
    import rasterio

    import loamcalc
    from loamcalc.raster import CREATION
    from loamcalc.units import to_model_units

    if model == "numpy":
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        from python_speed import numpy_model as estimate
    else:
        def estimate(*values):
            return loamcalc.estimate(*values, threads=1)
    os.makedirs(out_dir, exist_ok=True)
    with contextlib.ExitStack() as files:
        inputs = {q: files.enter_context(rasterio.open(os.path.join(maps, f"{q}.tif"))) for q in INPUTS}
        first = inputs["sand"]
        profile = dict(CREATION, width=first.width, height=first.height, count=1, crs=first.crs,
                       transform=first.transform)
        outputs = {}
        for name in RESULTS:
            kind = (dict(dtype="uint8", predictor=2) if name == "verdict" else
                    dict(dtype="float32", nodata=np.nan, predictor=3))
            outputs[name] = files.enter_context(rasterio.open(os.path.join(out_dir, f"{name}.tif"), "w", **profile,
                                                              **kind))
        for _, window in first.block_windows(1):
            values = []
            for q in INPUTS:
                cells = inputs[q].read(1, window=window, masked=True)
                converted = to_model_units(cells.data, UNITS[q], q)
                converted[cells.mask] = np.nan
                values.append(converted)
            for name, result in zip(RESULTS, estimate(*values)):
                outputs[name].write(result.astype(np.uint8) if name == "verdict" else result, 1, window=window)


def same_results(one, other):
    import numpy as np
    import rasterio

    for name in RESULTS:
        with rasterio.open(os.path.join(one, f"{name}.tif")) as a, \
                rasterio.open(os.path.join(other, f"{name}.tif")) as b:
            if not np.array_equal(a.read(1).view(np.uint8), b.read(1).view(np.uint8)):
                return False
    return True


def picture(results_dir, path, size):
    """The DUL map the command wrote, drawn at most 1000 cells across."""
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    import numpy as np
    import rasterio

    with rasterio.open(os.path.join(results_dir, "dul.tif")) as dul:
        side = min(1000, dul.width)
        values = np.ma.masked_invalid(dul.read(1, out_shape=(side, side)))  # every n-th cell
        left, bottom, right, top = (v / 1000 for v in dul.bounds)
        crs = dul.crs.to_string()
    fig, ax = plt.subplots(figsize=(7.6, 6.4), dpi=100)
    ax.set_facecolor("#cfdbe6")  # water: no data
    low, high = np.percentile(values.compressed(), [1, 99])
    image = ax.imshow(values, cmap="YlGnBu", vmin=low, vmax=high, extent=[left, right, bottom, top],
                      interpolation="antialiased")
    fig.colorbar(image, ax=ax, label="DUL (m3/m3)", shrink=0.85, extend="both")
    ax.set_xlabel(f"x ({crs}), km")
    ax.set_ylabel("y, km")
    ax.set_title(f"Drained upper limit on a generated grid of {size:,} × {size:,} cells (250 m)\n"
                 "computed by python3 -m loamcalc.raster; grey-blue: water, no data", fontsize=10)
    fig.tight_layout()
    fig.savefig(path)
    print(f"drew {path}")


# ----------------------------------------------------------------------------
# Measuring


def task(*argv, check=True):
    """Runs one step of the benchmark as a process of its own; its status."""
    return subprocess.run([sys.executable, __file__, "--task", *map(str, argv)], check=check).returncode


def run_task(name, *argv):
    if name == "generate":
        generate(argv[0], int(argv[1]))
    elif name == "loop":
        model, maps, out = argv
        plain_loop(maps, out, model)
    elif name == "compare":
        return 0 if same_results(*argv) else 1
    elif name == "picture":
        picture(argv[0], argv[1], int(argv[2]))
    return 0


def measure(argv):
    """Runs one process: (wall s, CPU s, peak resident bytes)."""
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status):
        raise SystemExit(f"{' '.join(argv)} failed with status {os.waitstatus_to_exitcode(status)}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss * 1024


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--size", type=int, default=8000, help="cells per side of the square grid")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--threads", default="1,4,8")
    parser.add_argument("--chunks", type=int, default=1024)
    parser.add_argument("--data", default="build/bench/raster", help="where the maps and the results go")
    parser.add_argument("--picture", help="draw the DUL map into this PNG")
    parser.add_argument("--task", nargs="+", help=argparse.SUPPRESS)  # one step, as a process of its own
    args = parser.parse_args()
    if args.task:
        return run_task(*args.task)

    maps = os.path.join(args.data, "maps")
    task("generate", maps, args.size)
    threads = [int(t) for t in args.threads.split(",")]
    python = sys.executable
    loop, numpy_loop = "plain rasterio loop, loamcalc.estimate", "plain rasterio loop, numpy model"
    runs = {loop: ([python, __file__, "--task", "loop", "loamcalc", maps], "loop"),
            numpy_loop: ([python, __file__, "--task", "loop", "numpy", maps], "numpy")}
    for n in threads:
        runs[f"loamcalc.raster --threads {n}"] = (
            [python, "-m", "loamcalc.raster", *(a for q in INPUTS for a in (f"--{q}", os.path.join(maps, f"{q}.tif"))),
             "--units", "soilgrids", "--threads", str(n), "--chunks", str(args.chunks), "--quiet", "--output-dir"],
            f"t{n}")
    load_before = os.getloadavg()
    print(f"{os.cpu_count()} CPUs, load average {' '.join(f'{v:.1f}' for v in load_before)}; {args.size:,} × "
          f"{args.size:,} cells, {args.repeats} repeats", flush=True)
    labels = list(runs)
    samples = {label: [] for label in labels}
    keep = ("loop", f"t{threads[0]}")
    for repeat in range(args.repeats):
        for label in labels[repeat % len(labels):] + labels[:repeat % len(labels)]:
            argv, name = runs[label]
            out = os.path.join(args.data, name)
            shutil.rmtree(out, ignore_errors=True)
            samples[label].append(measure(argv + [out]))
            if repeat < args.repeats - 1 or name not in keep:
                shutil.rmtree(out, ignore_errors=True)
    load_after = os.getloadavg()
    cells = args.size * args.size
    print(f"{'':<40} {'wall':>8} {'cells/s':>11} {'CPU':>8} {'peak memory':>12}")
    medians = {}
    for label, measured in samples.items():
        wall = statistics.median(m[0] for m in measured)
        cpu = statistics.median(m[1] for m in measured)
        peak = max(m[2] for m in measured)
        medians[label] = (wall, peak)
        print(f"{label:<40} {wall:7.2f}s {cells / wall / 1e6:7.1f} M/s {cpu:7.2f}s {peak / 2**20:8.0f} MiB"
              f"   (walls: {', '.join(f'{m[0]:.2f}' for m in measured)})")
    print(f"load average at the end {' '.join(f'{v:.1f}' for v in load_after)}")

    failed = []
    one = medians[f"loamcalc.raster --threads {threads[0]}"][0]
    print(f"the command on {threads[0]} thread(s) is {medians[loop][0] / one:.2f}x as fast as the plain loop")
    if threads[0] == 1 and one > medians[loop][0]:
        failed.append("the command on one thread is slower than the plain loop")
    for n in threads[1:]:
        speedup = one / medians[f"loamcalc.raster --threads {n}"][0]
        print(f"on {n} threads: {speedup:.2f}x as fast as on {threads[0]}")
        if n == 4 and threads[0] == 1 and speedup < 3:
            failed.append(f"4 threads are {speedup:.2f}x as fast as one, not 3x")
    peak = max(medians[f"loamcalc.raster --threads {n}"][1] for n in threads)
    if peak >= GIB:
        failed.append(f"the command took {peak / 2**20:.0f} MiB")
    if task("compare", *(os.path.join(args.data, name) for name in keep), check=False):
        failed.append("the command's results differ from the plain loop's")
    else:
        print("the command's results equal the plain loop's, bit for bit")
    if args.picture:
        task("picture", os.path.join(args.data, f"t{threads[0]}"), args.picture, args.size)
    for name in keep:
        shutil.rmtree(os.path.join(args.data, name), ignore_errors=True)
    for failure in failed:
        print(f"FAIL: {failure}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
