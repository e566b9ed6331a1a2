"""python3 -m loamcalc.raster when things go wrong: bad input is one line
naming the file and status 1, with nothing under a final name; a write that
fails or a run that is interrupted leaves no half file behind and the earlier
results as they were; the results of a run are renamed all together or not
at all, one run at a time in a directory; the progress bar shows on a
terminal only, and --quiet leaves it and the closing count of the outcomes
out."""

import fcntl
import json
import os
import pty
import resource
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import zipfile

import numpy as np
import pytest
import rasterio
from rasterio.transform import from_origin

import loamcalc
from rasters import (INPUTS, LAEA, RESULTS, SOILGRIDS, command, input_args, listing, soilgrids_arrays,
                     soilgrids_maps, write_tif, written_summary)


@pytest.fixture(scope="module")
def soil(tmp_path_factory):
    """SoilGrids-like maps of 600 × 530 cells: three blocks of 256 each way."""
    return soilgrids_maps(tmp_path_factory.mktemp("soil"))


@pytest.fixture(scope="module")
def bad(tmp_path_factory):
    """Files that cannot be used as inputs, beside the good ones."""
    root = tmp_path_factory.mktemp("bad")
    good = soilgrids_maps(root / "good")
    arrays = soilgrids_arrays()
    files = dict(good)
    files["text"] = str(root / "notes.tif")
    with open(files["text"], "w") as text:
        text.write("sand clay bd cf oc\n40 20 1.4 0 1\n")
    files["other_crs"] = write_tif(root / "clay_4326.tif", arrays["clay"], nodata=-32768, crs="EPSG:4326",
                                   transform=LAEA["transform"])
    files["other_transform"] = write_tif(root / "clay_shifted.tif", arrays["clay"], nodata=-32768, crs="EPSG:3035",
                                         transform=from_origin(4_000_250, 3_100_000, 250, 250))
    files["other_shape"] = write_tif(root / "clay_small.tif", arrays["clay"][:, :520], nodata=-32768, **LAEA)
    files["two_bands"] = str(root / "two_bands.tif")
    with rasterio.open(files["two_bands"], "w", driver="GTiff", width=530, height=600, count=2, dtype="int16",
                       **LAEA) as two:
        two.write(np.stack([arrays["clay"]] * 2))
    files["scaled"] = str(root / "scaled.tif")
    with rasterio.open(files["scaled"], "w", driver="GTiff", width=530, height=600, count=1, dtype="int16",
                       **LAEA) as scaled:
        scaled.write(arrays["clay"], 1)
        scaled.scales, scaled.offsets = (0.1,), (0.0,)
    # A GeoTIFF whose header reads but one of whose tiles is garbage.
    files["damaged"] = shutil.copy(good["oc"], root / "damaged.tif")
    with rasterio.open(files["damaged"]) as damaged:
        offset = int(damaged.get_tag_item("BLOCK_OFFSET_2_3", "TIFF", bidx=1))
        size = int(damaged.get_tag_item("BLOCK_SIZE_2_3", "TIFF", bidx=1))
    with open(files["damaged"], "r+b") as damaged:
        damaged.seek(offset)
        damaged.write(b"\xff" * size)
    files["a_directory"] = str(root / "good")
    files["file"] = files["text"]
    return files


def with_input(files, quantity, replacement):
    """The good maps in SoilGrids units, one of them replaced."""
    return input_args(dict({q: files[q] for q in INPUTS}, **{quantity: files[replacement]})) + ["--units",
                                                                                               "soilgrids"]


# How each bad input is named: the arguments, then the message after "loamcalc.raster: ".
BAD_INPUTS = [
    ("missing file", lambda f, out: input_args(dict(f, bd=f["bd"] + ".gone")) + ["--units", "soilgrids"],
     lambda f, out: f"{f['bd']}.gone (bd): No such file or directory"),
    ("a directory", lambda f, out: with_input(f, "cf", "a_directory"),
     lambda f, out: f"{f['a_directory']} (cf): Is a directory"),
    ("no raster", lambda f, out: with_input(f, "oc", "text"),
     lambda f, out: f"{f['text']} (oc): not a raster that GDAL can read ("),
    ("another CRS", lambda f, out: with_input(f, "clay", "other_crs"),
     lambda f, out: f"{f['sand']} (sand) and {f['other_crs']} (clay) differ: CRS EPSG:3035 and EPSG:4326"),
    ("another transform", lambda f, out: with_input(f, "clay", "other_transform"),
     lambda f, out: f"{f['sand']} (sand) and {f['other_transform']} (clay) differ: transform "
                    "(250.0, 0.0, 4000000.0, 0.0, -250.0, 3100000.0) and (250.0, 0.0, 4000250.0, 0.0, -250.0, "
                    "3100000.0)"),
    ("another shape", lambda f, out: with_input(f, "clay", "other_shape"),
     lambda f, out: f"{f['sand']} (sand) and {f['other_shape']} (clay) differ: shape 600 × 530 and 600 × 520"),
    ("two bands", lambda f, out: with_input(f, "clay", "two_bands"),
     lambda f, out: f"{f['two_bands']} (clay): 2 bands where one is needed"),
    ("scaled values", lambda f, out: with_input(f, "clay", "scaled"),
     lambda f, out: f"{f['scaled']} (clay): its values carry a scale 0.1 and offset 0: give the unit of the "
                    "values as stored"),
    ("a damaged tile", lambda f, out: with_input(f, "oc", "damaged"),
     lambda f, out: f"{f['damaged']} (oc): cannot read: "),
    ("an output directory that is a file", lambda f, out: input_args(f) + ["--units", "soilgrids"],
     lambda f, out: None),
]


@pytest.mark.parametrize("case", BAD_INPUTS, ids=[c[0] for c in BAD_INPUTS])
def test_bad_input_is_one_line_naming_the_file_and_status_1(bad, tmp_path, case):
    name, arguments, message = case
    out = tmp_path / "out"
    if name == "an output directory that is a file":
        out.write_text("not a directory\n")
        expected_message = f"{out}: not a directory; the results cannot be written there"
    else:
        out.mkdir()
        (out / "ksat.tif").write_text("an earlier result\n")  # left as it was
        expected_message = message(bad, out)
    # --overwrite: the earlier result stays all the same, as the run fails.
    done = command("--output-dir", out, "--chunks", 256, "--quiet", "--overwrite", *arguments(bad, out))
    assert done.returncode == 1, done.stderr
    assert done.stderr.startswith(f"loamcalc.raster: {expected_message}"), done.stderr
    assert done.stderr.count("\n") == 1 and done.stderr.endswith("\n") and done.stdout == ""
    if out.is_dir():
        assert listing(out) == ["ksat.tif"] and (out / "ksat.tif").read_text() == "an earlier result\n"


def test_results_that_would_replace_an_input_or_a_directory_are_refused(soil, tmp_path):
    inputs = dict(soil, oc=shutil.copy(soil["oc"], tmp_path / "pesw.tif"))
    done = command(*input_args(inputs), "--units", "soilgrids", "--output-dir", tmp_path)
    assert (done.returncode, done.stderr) == (
        1, f"loamcalc.raster: {tmp_path / 'pesw.tif'}: is the input {tmp_path / 'pesw.tif'} (oc); it would be "
           "replaced by a result\n")
    (tmp_path / "out" / "ll.tif").mkdir(parents=True)
    done = command(*input_args(soil), "--units", "soilgrids", "--output-dir", tmp_path / "out")
    assert (done.returncode, done.stderr) == (
        1, f"loamcalc.raster: {tmp_path / 'out' / 'll.tif'}: is a directory; the result cannot be written there\n")
    assert listing(tmp_path / "out") == ["ll.tif"]


def test_a_missing_output_directory_is_made_and_one_of_a_failed_run_removed(soil, tmp_path):
    done = command(*input_args(soil), "--units", "soilgrids", "--output-dir", tmp_path / "new" / "maps")
    assert (done.returncode, done.stderr) == (0, written_summary(tmp_path / "new" / "maps"))
    assert listing(tmp_path / "new" / "maps") == sorted(f"{n}.tif" for n in RESULTS)
    done = command(*input_args(dict(soil, cf=str(tmp_path / "no.tif"))), "--units", "soilgrids", "--output-dir",
                   tmp_path / "other")
    assert done.returncode == 1 and not (tmp_path / "other").exists()
    # A run that fails once the directory is made (GDAL refuses the option as
    # the results are created) removes every directory it made, and no other.
    failing = input_args(soil) + ["--units", "soilgrids", "--co", "NOT_AN_OPTION=1"]
    done = command(*failing, "--output-dir", tmp_path / "other")
    assert done.returncode == 1 and "NOT_AN_OPTION" in done.stderr and not (tmp_path / "other").exists()
    done = command(*failing, "--output-dir", tmp_path / "n1" / "b" / "c")
    assert done.returncode == 1 and not (tmp_path / "n1").exists()
    done = command(*failing, "--output-dir", tmp_path / "new" / "b" / "c")
    assert done.returncode == 1 and listing(tmp_path / "new") == ["maps"]


def test_a_usage_error_is_argparse_s_with_status_2(soil, tmp_path):
    done = command("--sand", soil["sand"], "--units", "soilgrids", "--output-dir", tmp_path)
    assert done.returncode == 2
    assert done.stderr.splitlines()[-1].endswith("missing --clay --bd --cf --oc (or --soilgrids DIR --depth DEPTH)")
    done = command(*input_args(soil), "--soilgrids", tmp_path, "--depth", "0-5cm", "--output-dir", tmp_path)
    assert done.returncode == 2 and "leave out --sand --clay --bd --cf --oc" in done.stderr


def readable_by_all(path):
    """Makes the tree readable by every user."""
    for root, dirs, files in os.walk(path):
        os.chmod(root, 0o755)
        for f in files:
            os.chmod(os.path.join(root, f), 0o644)


def as_another_user():
    """The command run as nobody when the tests run as root (who may write
    anywhere), as it is otherwise."""
    if os.getuid() != 0:
        return []
    return ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


def reachable_package(root):
    """A copy of the package under `root` that any user can import (the
    checkout may lie in a private directory): the environment that runs it."""
    copy = os.path.join(root, "python", "loamcalc")
    if not os.path.isdir(copy):
        shutil.copytree(os.path.dirname(loamcalc.__file__), copy, ignore=shutil.ignore_patterns("__pycache__"))
        readable_by_all(os.path.join(root, "python"))
    return dict(os.environ, PYTHONPATH=os.path.dirname(copy))


def run_as_another_user(root, args):
    return subprocess.run(as_another_user() + [sys.executable, "-m", "loamcalc.raster", *map(str, args)],
                          capture_output=True, text=True, timeout=240, env=reachable_package(root), cwd=root)


@pytest.fixture
def shared_root(soil):
    """A directory outside pytest's private one, with copies of the maps."""
    root = tempfile.mkdtemp(prefix="loamcalc-raster-")
    os.chmod(root, 0o755)
    try:
        yield root, {q: shutil.copy(soil[q], root) for q in INPUTS}
    finally:
        shutil.rmtree(root)


def test_an_output_directory_or_input_that_may_not_be_used_is_named(shared_root):
    root, inputs = shared_root
    readable_by_all(root)
    closed = os.path.join(root, "closed")
    os.mkdir(closed, 0o755)
    if os.getuid() != 0:
        os.chmod(closed, 0o555)
    done = run_as_another_user(root, input_args(inputs) + ["--units", "soilgrids", "--output-dir", closed])
    assert (done.returncode, done.stderr) == (1, f"loamcalc.raster: {closed}: cannot write there: "
                                                 "Permission denied\n")
    assert listing(closed) == []
    os.chmod(inputs["clay"], 0o600 if os.getuid() == 0 else 0o000)
    done = run_as_another_user(root, input_args(inputs) + ["--units", "soilgrids", "--output-dir",
                                                           os.path.join(root, "free")])
    assert (done.returncode, done.stderr) == (1, f"loamcalc.raster: {inputs['clay']} (clay): "
                                                 "Permission denied\n")


@pytest.mark.skipif(os.getuid() != 0, reason="needs root: a file of another user is made as root")
def test_a_result_another_user_owns_in_a_shared_directory_refuses_the_run(shared_root):
    # In a sticky directory (such as /tmp) only a file's owner, or the
    # directory's, may replace it: the run is refused before the first
    # rename, and nothing of it is left beside the other user's file.
    root, inputs = shared_root
    readable_by_all(root)
    shared = os.path.join(root, "shared")
    os.mkdir(shared)
    os.chmod(shared, 0o1777)
    with open(os.path.join(shared, "verdict.tif"), "w") as theirs:
        theirs.write("another user's verdict\n")
    done = run_as_another_user(root, input_args(inputs) + ["--units", "soilgrids", "--output-dir", shared,
                                                           "--overwrite"])
    assert (done.returncode, done.stdout, done.stderr) == (
        1, "", f"loamcalc.raster: {shared}/verdict.tif: belongs to another user in a shared directory, where only "
               "its owner may replace it\n")
    assert listing(shared) == ["verdict.tif"]
    assert open(os.path.join(shared, "verdict.tif")).read() == "another user's verdict\n"


def limit_file_size(limit):
    return lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))


@pytest.mark.parametrize("maps, limit", [("soil", 600_000), ("slow_soil", 3_000_000)])
def test_a_write_that_fails_leaves_the_earlier_results_and_no_temporary_file(request, tmp_path, maps, limit):
    # A file-size limit fails the writes as a full disk does: on small maps
    # when the files are closed and GDAL's cache writes their tiles out, on
    # large ones while the blocks are written.
    out = tmp_path / "out"
    out.mkdir()
    for name in RESULTS:
        (out / f"{name}.tif").write_text(f"the earlier {name}\n")
    done = command(*input_args(request.getfixturevalue(maps)), "--units", "soilgrids", "--output-dir", out,
                   "--chunks", 256, "--overwrite", preexec_fn=limit_file_size(limit))
    assert done.returncode == 1
    assert done.stderr.startswith(f"loamcalc.raster: {out}") and done.stderr.count("\n") == 1, done.stderr
    assert "cannot write" in done.stderr and "File too large" in done.stderr, done.stderr
    assert listing(out) == sorted(f"{name}.tif" for name in RESULTS)
    for name in RESULTS:
        assert (out / f"{name}.tif").read_text() == f"the earlier {name}\n"


@pytest.fixture(scope="module")
def slow_soil(tmp_path_factory):
    """Maps large enough that a run on one thread lasts seconds."""
    return soilgrids_maps(tmp_path_factory.mktemp("large"), (3072, 3072), compress="none")


def slow_run(slow_soil, out, *more):
    """The command on one thread over the slow maps into `out`, once its
    five results' temporary files are there."""
    child = subprocess.Popen([sys.executable, "-m", "loamcalc.raster", *input_args(slow_soil), "--units",
                              "soilgrids", "--output-dir", out, "--threads", "1", "--chunks", "256", *more],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    deadline = time.monotonic() + 60
    while len([n for n in os.listdir(out) if n.endswith(".part")]) < 5 and time.monotonic() < deadline:
        time.sleep(0.005)
    return child


@pytest.mark.parametrize("sig, status, message", [
    (signal.SIGINT, 130, "interrupted; nothing was written under a final name"),
    (signal.SIGTERM, 143, "ended by signal 15; nothing was written under a final name"),
    (signal.SIGHUP, 129, "ended by signal 1; nothing was written under a final name"),
])
def test_an_interrupted_run_leaves_nothing_under_a_final_name(slow_soil, tmp_path, sig, status, message):
    out = tmp_path / "out"
    out.mkdir()
    (out / "dul.tif").write_text("an earlier result\n")
    child = slow_run(slow_soil, out, "--overwrite")
    time.sleep(0.2)  # well into the blocks
    child.send_signal(sig)
    stdout, stderr = child.communicate(timeout=120)
    assert (child.returncode, stdout, stderr) == (status, "", f"loamcalc.raster: {message}\n")
    assert listing(out) == ["dul.tif"] and (out / "dul.tif").read_text() == "an earlier result\n"


def test_a_second_run_into_a_directory_in_use_is_refused(slow_soil, tmp_path):
    out = tmp_path / "out"
    out.mkdir()
    first = slow_run(slow_soil, out, "--quiet")
    second = command(*input_args(slow_soil), "--units", "soilgrids", "--output-dir", out, "--overwrite")
    assert (second.returncode, second.stdout, second.stderr) == (
        1, "", f"loamcalc.raster: {out}: another run is writing its results there\n")
    assert first.communicate(timeout=240) == ("", "") and first.returncode == 0
    assert listing(out) == sorted(f"{name}.tif" for name in RESULTS)
    # A directory held by any process is refused the same way.
    held = os.open(out, os.O_RDONLY | os.O_DIRECTORY)
    try:
        fcntl.flock(held, fcntl.LOCK_EX)
        done = command(*input_args(slow_soil), "--units", "soilgrids", "--output-dir", out, "--overwrite")
    finally:
        os.close(held)
    assert (done.returncode, done.stderr) == (1, f"loamcalc.raster: {out}: another run is writing its results "
                                                 "there\n")


def test_a_result_made_by_another_program_during_the_run_is_not_replaced(slow_soil, tmp_path):
    # The names are checked again just before the renames: a file that
    # appeared meanwhile is refused as one there at the start is.
    out = tmp_path / "out"
    out.mkdir()
    run = slow_run(slow_soil, out, "--quiet")
    (out / "ll.tif").write_text("another program's ll\n")
    assert run.communicate(timeout=240) == ("", f"loamcalc.raster: {out / 'll.tif'}: exists; --overwrite replaces "
                                                "it\n") and run.returncode == 1
    assert listing(out) == ["ll.tif"] and (out / "ll.tif").read_text() == "another program's ll\n"


# The command, with os.replace failing for one name (FAIL_RENAME) and the
# fsyncs and renames logged in order (LOG): what a disk and a crash cannot show.
TRACED = r"""
import errno, json, os, sys
from loamcalc.raster import main
log = open(os.environ["LOG"], "w") if os.environ.get("LOG") else None
real_replace, real_fsync = os.replace, os.fsync
def replace(src, dst, *args, **kwargs):
    if os.path.basename(os.fspath(dst)) == os.environ.get("FAIL_RENAME"):
        raise OSError(errno.EIO, os.strerror(errno.EIO), os.fspath(dst))
    if log:
        print(json.dumps(["replace", os.fspath(src), os.fspath(dst)]), file=log, flush=True)
    return real_replace(src, dst, *args, **kwargs)
def fsync(fd):
    if log:
        print(json.dumps(["fsync", os.readlink(f"/proc/self/fd/{fd}")]), file=log, flush=True)
    return real_fsync(fd)
os.replace, os.fsync = replace, fsync
sys.exit(main(sys.argv[1:]))
"""

DEPTHS = ("0-5cm", "5-15cm")


@pytest.fixture(scope="module")
def two_depths(tmp_path_factory):
    root = tmp_path_factory.mktemp("soilgrids")
    for depth in DEPTHS:
        soilgrids_maps(root, names={q: f"{SOILGRIDS[q]}_{depth}_mean.tif" for q in INPUTS})
    return root


def traced(*args, **environment):
    return subprocess.run([sys.executable, "-c", TRACED, *map(str, args)], capture_output=True, text=True,
                          timeout=240, env=dict(os.environ, **environment))


def depth_results(depth):
    return [f"{name}_{depth}_mean.tif" for name in RESULTS]


@pytest.mark.parametrize("failing", ["dul_0-5cm_mean.tif", "pesw_5-15cm_mean.tif", "verdict_5-15cm_mean.tif"])
def test_a_rename_that_fails_puts_every_earlier_result_back(two_depths, tmp_path, failing):
    out = tmp_path / "out"
    out.mkdir()
    earlier = depth_results("0-5cm") + ["ksat_5-15cm_mean.tif"]
    for name in earlier:
        (out / name).write_text(f"the earlier {name}\n")
    done = traced("--soilgrids", two_depths, "--depth", *DEPTHS, "--output-dir", out, "--overwrite", "--quiet",
                  FAIL_RENAME=failing)
    assert (done.returncode, done.stdout, done.stderr) == (
        1, "", f"loamcalc.raster: {out / failing}: cannot replace: Input/output error; the earlier results are "
               "as they were\n")
    assert listing(out) == sorted(earlier)
    for name in earlier:
        assert (out / name).read_text() == f"the earlier {name}\n"


@pytest.mark.parametrize("overviews", [[], ["--overviews"]])
def test_every_result_reaches_the_disk_before_the_first_rename(two_depths, tmp_path, overviews):
    out = tmp_path / "out"
    (out / "dul_0-5cm_mean.tif").parent.mkdir()
    (out / "dul_0-5cm_mean.tif").write_text("an earlier result\n")
    log = tmp_path / "calls.log"
    done = traced("--soilgrids", two_depths, "--depth", *DEPTHS, "--output-dir", out, "--overwrite", "--quiet",
                  *overviews, LOG=log)
    assert (done.returncode, done.stderr) == (0, "")
    calls = [json.loads(line) for line in log.read_text().splitlines()]
    finals = {str(out / name) for depth in DEPTHS for name in depth_results(depth)}
    renames = [i for i, call in enumerate(calls) if call[0] == "replace" and call[2] in finals]
    assert sorted(calls[i][2] for i in renames) == sorted(finals)
    synced = {call[1] for call in calls[:renames[0]] if call[0] == "fsync"}
    assert {calls[i][1] for i in renames} <= synced, calls
    assert ["fsync", str(out)] in calls[renames[-1]:], calls


def test_a_named_pipe_or_a_device_is_refused_unopened_and_gdal_s_virtual_files_are_read(soil, tmp_path):
    pipe = tmp_path / "sand.tif"
    os.mkfifo(pipe)
    for quantity, path, kind in [("sand", pipe, "a named pipe"), ("clay", "/dev/zero", "a character device")]:
        done = subprocess.run([sys.executable, "-m", "loamcalc.raster", *input_args(dict(soil, **{quantity: path})),
                               "--units", "soilgrids", "--output-dir", tmp_path / "out"], capture_output=True,
                              text=True, timeout=60)  # an open() of the pipe would wait for a writer for ever
        assert (done.returncode, done.stderr) == (1, f"loamcalc.raster: {path} ({quantity}): is {kind}, not a file "
                                                     "of a map\n")
        assert not (tmp_path / "out").exists()
    with zipfile.ZipFile(tmp_path / "maps.zip", "w") as archive:
        archive.write(soil["sand"], "sand.tif")
    subprocess.run(["gdalbuildvrt", "-q", tmp_path / "clay.vrt", soil["clay"]], check=True, timeout=60)
    virtual = dict(soil, sand=f"/vsizip/{tmp_path / 'maps.zip'}/sand.tif", clay=str(tmp_path / "clay.vrt"))
    done = command(*input_args(virtual), "--units", "soilgrids", "--output-dir", tmp_path / "virtual")
    plain = command(*input_args(soil), "--units", "soilgrids", "--output-dir", tmp_path / "plain")
    assert (done.returncode, done.stderr) == (0, written_summary(tmp_path / "virtual")) == (0, plain.stderr)


def through_a_terminal(args):
    """Runs the command with standard error on a pseudo-terminal: (status,
    standard output, what the terminal showed)."""
    main, terminal = pty.openpty()
    child = subprocess.Popen([sys.executable, "-m", "loamcalc.raster", *map(str, args)], stdout=subprocess.PIPE,
                             stderr=terminal, text=True)
    os.close(terminal)
    shown = b""
    while True:
        ready, _, _ = select.select([main], [], [], 120)
        try:
            piece = os.read(main, 65536) if ready else b""
        except OSError:  # the terminal's last holder has gone
            piece = b""
        if not piece:
            break
        shown += piece
    os.close(main)
    stdout = child.stdout.read()
    child.wait(timeout=120)
    return child.returncode, stdout, shown.decode("utf-8", "replace")


def test_a_progress_bar_on_a_terminal_only_and_not_when_quiet(soil, tmp_path):
    args = [*input_args(soil), "--units", "soilgrids", "--chunks", 256]
    status, stdout, shown = through_a_terminal(args + ["--output-dir", tmp_path / "a"])
    assert (status, stdout) == (0, "")
    assert "loamcalc.raster" in shown and "100%" in shown and "9/9" in shown, shown
    assert shown.endswith(written_summary(tmp_path / "a").replace("\n", "\r\n")), shown
    status, stdout, shown = through_a_terminal(args + ["--output-dir", tmp_path / "b", "--quiet"])
    assert (status, stdout, shown) == (0, "", "")
    done = command(*args, "--output-dir", tmp_path / "c")  # standard error a pipe: the closing line alone
    assert (done.returncode, done.stdout, done.stderr) == (0, "", written_summary(tmp_path / "c"))


def test_gdal_s_reason_for_a_failure_is_that_call_s_own(bad):
    # A message GDAL gave earlier on the same thread (here logged as rasterio
    # logs GDAL's errors) is not the reason for a later failure.
    import logging

    from loamcalc import raster

    with raster.gdal_messages():
        logging.getLogger("rasterio._env").info("GDAL signalled an error: err_no=%r, msg=%r", 1, "an old failure")
        with pytest.raises(raster.RasterError) as failure:
            raster.open_source("oc", bad["text"], "%")
    assert "an old failure" not in str(failure.value)
    assert str(failure.value).startswith(f"{bad['text']} (oc): not a raster that GDAL can read (")
