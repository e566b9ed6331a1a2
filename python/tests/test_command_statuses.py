"""The three commands fault by fault, as a user meets them: each run as a
process, its status and the last line on standard error. A usage error
(an option missing, a value that is none of its list) is argparse's
message and status 2; a fault of the data or of a file is one line and
status 1, in the same words in every command (the profile's count of what
it estimated after it); Ctrl-C is one line and 130."""

import os
import resource
import shutil
import signal
import socket
import subprocess
import sys
import time

import pytest

from rasters import input_args, soilgrids_maps

USAGE = {"raster": "python3 -m loamcalc.raster: error: ", "profile": "python3 -m loamcalc.profile: error: ",
         "triangle": "python3 -m loamcalc.triangle: error: "}
INTERRUPTED = "interrupted; nothing was written under a final name"


@pytest.fixture(scope="module")
def here(tmp_path_factory):
    """A directory with each command's inputs, the directory out/ its
    outputs go to, a directory and a file; and matplotlib's font cache
    made, in a directory of the runs' own, so that no run makes it (under a
    file-size limit it could not)."""
    d = tmp_path_factory.mktemp("faults")
    (d / "out").mkdir()
    subprocess.run([sys.executable, "-c", "import matplotlib.font_manager"], env=environment(d), check=True,
                   timeout=240)
    soilgrids_maps(d / "maps", (100, 530))
    (d / "profiles.csv").write_text("profile,top,bottom,sand,clay,bd,cf,oc\nLC00000001,0,15,40,20,1.4,0,1\n")
    (d / "samples.csv").write_text("sand,clay,bd,cf,oc\n40,20,1.4,0,1\n")
    (d / "adir").mkdir()
    (d / "afile").write_text("not a directory\n")
    (d / "bad.csv").write_text("sand,clay,bd,cf,oc\n40,x,1.4,0,1\n")
    return d


def arguments(name, input=None, output=None):
    """The command line, in the fixture's directory, of a run of command
    `name` that would succeed, but for the input (the raster's sand) and the
    output given in place of its own."""
    if name == "raster":
        maps = {q: f"maps/{q}.tif" for q in ("sand", "clay", "bd", "cf", "oc")}
        maps["sand"] = input or maps["sand"]
        return [*input_args(maps), "--units", "soilgrids", "--output-dir", output or "out/limits"]
    if name == "profile":
        return [input or "profiles.csv", "--format", "dssat", "--output", output or "out/LC.SOL"]
    return [input or "samples.csv", "--property", "dul", "--output", output or "out/triangle.png"]


def environment(here):
    return dict(os.environ, MPLCONFIGDIR=str(here / "matplotlib"))


def run(here, name, args, **options):
    return subprocess.run([sys.executable, "-m", f"loamcalc.{name}", *map(str, args)], capture_output=True,
                          text=True, timeout=240, cwd=here, env=environment(here), **options)


def last_line(done):
    lines = done.stderr.splitlines()
    return lines[-1] if lines else ""


NAMES = ("raster", "profile", "triangle")
LABEL = {"raster": " (sand)", "profile": "", "triangle": ""}  # the raster names the input a file is for
OUTPUT = {"raster": "limits", "profile": "LC.SOL", "triangle": "triangle.png"}
# What follows a fault of the output: the profile's count of what was estimated.
AFTER_ESTIMATE = {"raster": "", "profile": "loamcalc.profile: 1 sample: 1 accepted\n", "triangle": ""}


@pytest.mark.parametrize("name", NAMES)
def test_the_runs_the_faults_change_succeed_as_they_are(here, name):
    done = run(here, name, arguments(name))
    assert (done.returncode, done.stdout) == (0, ""), done.stderr
    written = here / "out" / OUTPUT[name]
    assert written.exists()
    if written.is_dir():  # out/ left as it was, for the other runs
        shutil.rmtree(written)
    else:
        written.unlink()

# Each fault: the input or output in place of a good one, and the line after
# the command's name (status 1).
FILE_FAULTS = [
    ("a missing input", "nope.csv", None, "{input}{label}: No such file or directory"),
    ("an input that is a directory", "adir", None, "{input}{label}: Is a directory"),
    ("an output below a file", None, "afile", "{output}: cannot write: Not a directory"),
]


@pytest.mark.parametrize("name", NAMES)
@pytest.mark.parametrize("fault, input, output, line", FILE_FAULTS, ids=[f[0] for f in FILE_FAULTS])
def test_a_file_that_cannot_be_read_or_written_is_named_in_one_line_and_status_1(here, name, fault, input, output, line):
    given = {"input": input, "output": None if output is None else f"{output}/{OUTPUT[name]}"}
    done = run(here, name, arguments(name, **given))
    if name == "raster" and output is not None:  # the raster's output is a directory it makes
        line = "{output}: cannot make the output directory: Not a directory"
    expected = f"loamcalc.{name}: " + line.format(label=LABEL[name], **given) + "\n"
    if output is not None:
        expected += AFTER_ESTIMATE[name]
    assert (done.returncode, done.stdout, done.stderr) == (1, "", expected)


@pytest.mark.parametrize("name", NAMES)
def test_an_output_that_cannot_grow_is_named_in_one_line_and_status_1(here, tmp_path, name):
    # A file-size limit fails a write as a full disk does: the raster's as
    # its results are closed, each of them, the first in their order named.
    output = tmp_path / OUTPUT[name]
    done = run(here, name, arguments(name, output=output),
               preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (100, 100)))
    failed = output / "dul.tif" if name == "raster" else output
    assert (done.returncode, done.stdout, done.stderr) == (
        1, "", f"loamcalc.{name}: {failed}: cannot write: File too large\n" + AFTER_ESTIMATE[name])
    assert os.listdir(tmp_path) == []  # nothing left, not even a part of a file


# Usage errors: the arguments added or left out, and argparse's last line.
USAGE_FAULTS = [
    ("raster", "an unknown units preset", ["--units", "Nope"],
     "argument --units: invalid choice: 'Nope' (choose from 'percent', 'soilgrids')"),
    ("profile", "an unknown units preset", ["--units", "Nope"],
     "argument --units: invalid choice: 'Nope' (choose from 'percent', 'soilgrids')"),
    ("raster", "an unknown unit", ["--units", "percent", "--bd-units", "g/l"],
     "argument --bd-units: unknown unit 'g/l' for bd (known: Mg/m3, g/cm3, kg/dm3, t/m3, g/cc, kg/m3, cg/cm3)"),
    ("raster", "a value not of its list", ["--soilgrids", "maps", "--depth", "3-7cm"],
     "argument --depth: invalid choice: '3-7cm' (choose from '0-5cm', '5-15cm', '15-30cm', '30-60cm', "
     "'60-100cm', '100-200cm', 'all')"),
    ("raster", "a value not of its list", ["--soilgrids", "maps", "--depth", "0-5cm", "--statistic", "median"],
     "argument --statistic: invalid choice: 'median' (choose from 'mean', 'Q0.05', 'Q0.5', 'Q0.95')"),
    ("profile", "a value not of its list", ["--format", "swat"],
     "argument --format: invalid choice: 'swat' (choose from 'dssat', 'apsim')"),
    ("triangle", "a value not of its list", ["--property", "sat"],
     "argument --property: invalid choice: 'sat' (choose from 'dul', 'ksat', 'll', 'pesw')"),
    ("raster", "a malformed value", ["--chunks", "100"],
     "argument --chunks: 100 is not a positive multiple of 256"),
    ("raster", "a malformed value", ["--threads", "0"], "argument --threads: 0 is not a whole number above 0"),
    ("profile", "a malformed value", ["--columns", "sand"], "argument --columns: 'sand': give NAME=COLUMN"),
    ("profile", "a malformed value", ["--format", "apsim", "--crop", "Red clover"],
     "argument --crop: the crop 'Red clover': a crop's name is letters, digits and _"),
    ("profile", "a malformed value", ["--format", "apsim", "--initial-water", "2"],
     "argument --initial-water: the initial water 2 is not a fraction from 0 to 1 of the plant-available range"),
    ("triangle", "a malformed value", ["--dpi", "0"], "argument --dpi: 0 is not a finite number above 0"),
    ("raster", "a missing option", ["--output-dir"], "the following arguments are required: --output-dir"),
    ("raster", "an input without a unit", ["--units"],
     "no unit for sand, clay, bd, cf, oc: give --units soilgrids or --units percent, or --sand-units UNIT"),
    ("profile", "a missing option", ["--format"], "the following arguments are required: --format"),
    ("triangle", "a missing option", ["--output"], "the following arguments are required: --output"),
]


def changed(args, change):
    """The arguments with `change`: options added (each replacing the one
    given), or an option alone, left out with its value; --soilgrids in
    place of the five maps."""
    if len(change) == 1:
        at = args.index(change[0])
        return args[:at] + args[at + 2:]
    if change[:1] == ["--soilgrids"]:
        args = args[args.index("--output-dir"):]
    for option, value in zip(change[::2], change[1::2]):
        if option in args:
            at = args.index(option)
            args[at:at + 2] = []
        args += [option, value]
    return args


@pytest.mark.parametrize("name, fault, change, line", USAGE_FAULTS,
                         ids=[f"{f[0]}: {f[1]}: {' '.join(f[2])}" for f in USAGE_FAULTS])
def test_a_usage_error_is_argparse_s_message_and_status_2(here, name, fault, change, line):
    done = run(here, name, changed(arguments(name), change))
    assert (done.returncode, done.stdout, last_line(done)) == (2, "", USAGE[name] + line), done.stderr
    assert done.stderr.startswith("usage: ")


# A well-formed value that the data contradicts: one line, status 1.
DATA_FAULTS = [
    ("raster", None, ["--soilgrids", "adir", "--depth", "0-5cm"],
     "--soilgrids adir: no sand_0-5cm_mean.tif or sand_0-5cm_mean.vrt (sand), neither there nor in its folder sand/"),
    ("profile", None, ["--columns", "sand=Sand"], "profiles.csv: the column 'Sand' given for sand is not in the table"),
    ("triangle", "bad.csv", [], "bad.csv:2: clay 'x' is not a number"),
]


@pytest.mark.parametrize("name, input, change, line", DATA_FAULTS, ids=[f[0] for f in DATA_FAULTS])
def test_a_value_the_data_contradicts_is_one_line_and_status_1(here, name, input, change, line):
    done = run(here, name, changed(arguments(name, input=input), change))
    assert (done.returncode, done.stdout, done.stderr) == (1, "", f"loamcalc.{name}: {line}\n")


@pytest.mark.parametrize("name", NAMES)
def test_ctrl_c_is_one_line_and_status_130(here, tmp_path, name):
    with blocked(name, tmp_path) as (args, wait):
        child = subprocess.Popen([sys.executable, "-m", f"loamcalc.{name}", *map(str, args)],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, cwd=here,
                                 env=environment(here))
        wait()
        child.send_signal(signal.SIGINT)
        stdout, stderr = child.communicate(timeout=120)
    assert (child.returncode, stdout, stderr) == (130, "", f"loamcalc.{name}: {INTERRUPTED}\n")
    # The interrupt lands while the command reads: the profile and the
    # triangle their input, before they write anything; the raster the
    # scheduler's answer, its temporary results made in out/ and removed.
    assert os.listdir(tmp_path / "out") == []


class blocked:
    """A run of the command that waits, until the test lets it go, where a
    user would press Ctrl-C: the raster on a scheduler that takes the
    connection and never answers, the others reading a pipe no one writes."""

    def __init__(self, name, tmp_path):
        self.name, self.tmp_path = name, tmp_path
        self.connection = self.writer = None

    def __enter__(self):
        out = self.tmp_path / "out"
        out.mkdir()
        if self.name == "raster":
            self.listener = socket.create_server(("127.0.0.1", 0))
            port = self.listener.getsockname()[1]
            args = arguments("raster", output=out) + [
                "--scheduler", f"tcp://127.0.0.1:{port}", "--scheduler-timeout", "120"]
            return args, self._accepted
        self.fifo = self.tmp_path / "table.csv"
        os.mkfifo(self.fifo)
        return arguments(self.name, input=self.fifo, output=out / OUTPUT[self.name]), self._opened

    def _accepted(self):
        self.listener.settimeout(60)
        self.connection, _ = self.listener.accept()
        time.sleep(0.3)  # into the wait for the answer

    def _opened(self):
        deadline = time.monotonic() + 60
        while self.writer is None:
            try:
                self.writer = os.open(self.fifo, os.O_WRONLY | os.O_NONBLOCK)
            except OSError:
                assert time.monotonic() < deadline
                time.sleep(0.01)
        time.sleep(0.3)  # into the read

    def __exit__(self, *exc):
        if self.name == "raster":
            self.listener.close()
            if self.connection is not None:
                self.connection.close()
        elif self.writer is not None:
            os.close(self.writer)
