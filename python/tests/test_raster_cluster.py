"""Beyond one machine: the same soil maps estimated on a dask.distributed
cluster of four worker processes give, bit for bit, what Dask's threaded
scheduler gives, through estimate_dataset and through the command."""

import os
import shutil
import subprocess
import sys

import numpy as np
import pytest
import rasterio
from distributed import Client, LocalCluster, get_task_stream

import loamcalc
from loamcalc import raster
from conftest import bits
from rasters import (RESULTS, SOILGRIDS_UNITS, command, expected, input_args, listing, read_results,
                     soilgrids_maps, written_summary)


@pytest.fixture(scope="module")
def cluster():
    # The workers are processes of their own: they find the package where
    # this process found it, the build tree on PYTHONPATH.
    package_parent = os.path.dirname(os.path.dirname(loamcalc.__file__))
    path = os.environ.get("PYTHONPATH", "")
    if package_parent not in path.split(os.pathsep):
        os.environ["PYTHONPATH"] = os.pathsep.join(p for p in (package_parent, path) if p)
    with LocalCluster(n_workers=4, threads_per_worker=1, processes=True, dashboard_address=None,
                      silence_logs=40) as local:
        yield local


@pytest.fixture(scope="module")
def soil(tmp_path_factory):
    return soilgrids_maps(tmp_path_factory.mktemp("soil"), (700, 610))


def test_estimate_dataset_on_the_cluster_equals_the_threaded_scheduler(cluster, soil):
    limits = loamcalc.estimate_dataset(raster.open_soil_maps(soil, "soilgrids", chunks=256))
    threaded = limits.compute(scheduler="threads", num_workers=4)
    with Client(cluster) as client, get_task_stream(client) as tasks:
        assert len(client.nthreads()) == 4
        distributed = client.compute(limits).result()
    assert len({task["worker"] for task in tasks.data}) > 1  # the work was shared
    reference = expected(soil, SOILGRIDS_UNITS)
    for name in RESULTS:
        as_bits = (lambda v: v) if name == "verdict" else bits
        np.testing.assert_array_equal(as_bits(distributed[name].values), as_bits(threaded[name].values),
                                      err_msg=name)
        np.testing.assert_array_equal(as_bits(threaded[name].values), as_bits(getattr(reference, name)),
                                      err_msg=name)


def test_the_command_on_the_cluster_writes_what_it_writes_on_threads(cluster, soil, tmp_path):
    args = [*input_args(soil), "--units", "soilgrids", "--chunks", 256]
    done = command(*args, "--output-dir", tmp_path / "threads")
    assert (done.returncode, done.stderr) == (0, written_summary(tmp_path / "threads"))
    done = command(*args, "--output-dir", tmp_path / "cluster", "--scheduler", cluster.scheduler_address)
    # The counts of the outcomes come back from the workers with the blocks.
    assert (done.returncode, done.stderr) == (0, written_summary(tmp_path / "threads"))
    on_threads, on_cluster = read_results(tmp_path / "threads"), read_results(tmp_path / "cluster")
    for name in RESULTS:
        np.testing.assert_array_equal(on_cluster[name][0].view(np.uint8), on_threads[name][0].view(np.uint8),
                                      err_msg=name)
        # The grid, CRS, tiles and compression (NaN, the nodata, is not equal to itself).
        assert {**on_cluster[name][1], "nodata": str(on_cluster[name][1]["nodata"])} == \
            {**on_threads[name][1], "nodata": str(on_threads[name][1]["nodata"])}, name


def test_a_block_that_fails_on_the_cluster_is_one_line_and_nothing_is_written(cluster, soil, tmp_path):
    # The header reads, one tile does not: the worker that reads it fails.
    damaged = shutil.copy(soil["oc"], tmp_path / "oc.tif")
    with rasterio.open(damaged) as dataset:
        offset = int(dataset.get_tag_item("BLOCK_OFFSET_4_4", "TIFF", bidx=1))
    with open(damaged, "r+b") as file:
        file.seek(offset)
        file.write(b"\xff" * 64)
    out = tmp_path / "out"
    out.mkdir()
    done = command(*input_args(dict(soil, oc=damaged)), "--units", "soilgrids", "--chunks", 256, "--output-dir",
                   out, "--scheduler", cluster.scheduler_address)
    assert done.returncode == 1 and done.stderr.count("\n") == 1, done.stderr
    assert done.stderr.startswith(f"loamcalc.raster: {damaged} (oc): cannot read: "), done.stderr
    assert listing(out) == []


@pytest.mark.parametrize("wait, seconds", [([], 5), (["--scheduler-timeout", "1.5"], 1.5)])
def test_a_scheduler_that_is_not_there_is_one_line_within_seconds(soil, tmp_path, wait, seconds):
    # Nothing listens on port 9: the command gives up after its wait (5 s
    # unless told), not after Dask's connect timeout (30 s), as Dask's own
    # message says.
    done = command(*input_args(soil), "--units", "soilgrids", "--output-dir", tmp_path / "out", "--scheduler",
                   "tcp://127.0.0.1:9", *wait)
    assert done.returncode == 1 and done.stderr.count("\n") == 1, done.stderr
    assert done.stderr.startswith("loamcalc.raster: --scheduler tcp://127.0.0.1:9: cannot reach the scheduler")
    assert done.stderr.endswith(f"after {seconds:g} s\n"), done.stderr
    assert listing(tmp_path / "out") == []


def test_workers_that_cannot_import_the_package_are_one_line(soil, tmp_path):
    # A worker started without the build tree on its path, as on a machine
    # where the package is not installed.
    without = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    with LocalCluster(n_workers=0, processes=True, dashboard_address=None, silence_logs=50) as bare:
        worker = subprocess.Popen([sys.executable, "-m", "distributed.cli.dask_worker", bare.scheduler_address,
                                   "--nthreads", "1", "--no-dashboard"], env=without, cwd=tmp_path,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            with Client(bare) as client:
                client.wait_for_workers(1, timeout=60)
            done = command(*input_args(soil), "--units", "soilgrids", "--output-dir", tmp_path / "out",
                           "--scheduler", bare.scheduler_address)
        finally:
            worker.terminate()
            worker.wait(timeout=60)
    assert done.returncode == 1 and done.stderr.count("\n") == 1, done.stderr
    assert done.stderr.startswith(f"loamcalc.raster: --scheduler {bare.scheduler_address}: a block failed on the "
                                  "cluster: "), done.stderr
    assert "loamcalc" in done.stderr and listing(tmp_path / "out") == []
