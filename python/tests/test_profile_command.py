"""python3 -m loamcalc.profile: the files it writes are the functions',
whole or not at all; every fault is a message naming it, status 1 and no
file (an old one left as it was); --skip-rejected names what it leaves out;
the manual's example (docs/cropmodels/) is what a run makes."""

import os
import re
import resource
import shlex
import stat
import subprocess
import sys
import threading
from pathlib import Path

import pandas as pd
import pytest

from loamcalc import profile
from profile_tables import several_table

PAGES = sorted((Path(__file__).resolve().parents[2] / "docs" / "cropmodels").glob("*.md"))
GOOD = "profile,top,bottom,sand,clay,bd,cf,oc\nA,0,10,40,20,1.4,0,1\nA,10,30,30,30,1.5,5,0.5\n"
REJECTED = "B,0,20,60,45,1.4,0,1\n"


def run(*args, cwd, limit=None):
    def limited():
        if limit is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    return subprocess.run([sys.executable, "-m", "loamcalc.profile", *map(str, args)], cwd=cwd,
                          capture_output=True, text=True, timeout=120, preexec_fn=limited)


def files(directory):
    return sorted(p.name for p in Path(directory).iterdir())


@pytest.mark.parametrize("fmt, extra", [("dssat", []), ("apsim", ["--crop", "Wheat", "--crop", "Sorghum"])])
def test_the_command_writes_what_the_functions_make(tmp_path, fmt, extra):
    several_table().to_csv(tmp_path / "soils.csv", index=False)
    result = run("soils.csv", "--format", fmt, *extra, "--output", "SOIL.SOL", cwd=tmp_path)
    assert (result.returncode, result.stdout, result.stderr) == (
        0, "", "loamcalc.profile: soils.csv: profile 'P2', layer 22.5-45 cm: LL held at its floor 0.01\n"
               "loamcalc.profile: 12 samples: 12 accepted\n")
    table = pd.read_csv(tmp_path / "soils.csv", dtype=str)
    expected = profile.to_dssat(table) if fmt == "dssat" else \
        profile.apsim_text(profile.to_apsim(table, crops=["Wheat", "Sorghum"])) + "\n"
    assert (tmp_path / "SOIL.SOL").read_bytes() == expected.encode()
    assert files(tmp_path) == ["SOIL.SOL", "soils.csv"]  # nothing left beside it
    mask = os.umask(0)
    os.umask(mask)
    assert stat.S_IMODE((tmp_path / "SOIL.SOL").stat().st_mode) == 0o666 & ~mask


def test_options_of_the_table(tmp_path):
    (tmp_path / "own.csv").write_text("\ufeffcokey,hzdept_r,hzdepb_r,SAND,claytotal_r,dbthirdbar_r,fragvol_r,om_r\n"
                                      "A,0,10,40,20,1.4,0,1.724\nA,10,30,30,30,1.5,5,0.862\n")
    (tmp_path / "plain.csv").write_text(GOOD)
    assert run("own.csv", "--format", "dssat", "--columns", "profile=cokey,sand=SAND", "--output", "own.sol",
               cwd=tmp_path).returncode == 0
    assert run("plain.csv", "--format", "dssat", "--output", "plain.sol", cwd=tmp_path).returncode == 0
    assert (tmp_path / "own.sol").read_text() == (tmp_path / "plain.sol").read_text()
    (tmp_path / "grams.csv").write_text("profile,top,bottom,sand,clay,bd,cf,oc\nA,0,10,400,200,140,0,100\n"
                                        "A,10,30,300,300,150,50,50\n")
    for spelled in ("soilgrids", "SoilGrids"):  # a preset in any case, as at every door
        assert run("grams.csv", "--format", "dssat", "--units", spelled, "--output", "grams.sol", "--overwrite",
                   cwd=tmp_path).returncode == 0
        assert (tmp_path / "grams.sol").read_text() == (tmp_path / "plain.sol").read_text()


@pytest.mark.parametrize("content, args, messages", [
    (GOOD + REJECTED, [], ["soils.csv: profile 'B', layer 0-20 cm: sand + clay is above 100",
                           "3 samples: 2 accepted, 1 sand_clay_over_100"]),
    (GOOD + "A,40,50,30,30,1.5,5,0.5\n", [], ["soils.csv: profile 'A': a gap between 30 and 40 cm"]),
    (GOOD.replace("A,0,10", "ABCDEFGHIJK,0,10"), ["--quiet"],
     ["soils.csv: profile ID 'ABCDEFGHIJK' is longer than 10 characters",
      "soils.csv: profile 'A': the first layer starts at 10 cm, not at the surface (0)"]),
    ("", [], ["soils.csv: the table is empty"]),
    ("profile,top\n\"A,0\n", [], ["soils.csv: not a CSV table: Error tokenizing data. C error: EOF inside string "
                                  "starting at row 1"]),
    (b"profile,top\n\xff\n", [], ["soils.csv: not UTF-8 text: invalid start byte at byte 12"]),
    ("profile,top,bottom,sand,clay,bd,cf,oc\nB,0,20,60,45,1.4,0,1\n", ["--skip-rejected"],
     ["soils.csv: profile 'B' left out: layer 0-20 cm: sand + clay is above 100",
      "soils.csv: every profile was left out: nothing to write", "1 sample: 1 sand_clay_over_100"]),
    ("profile,top,bottom,sand,clay,bd,cf,oc\nB,0,20,60,45,1.4,0,1\nB,20,30,60,45,1.4,0,1\n", ["--quiet"],
     ["soils.csv: profile 'B', layer 0-20 cm: sand + clay is above 100",
      "soils.csv: profile 'B', layer 20-30 cm: sand + clay is above 100",
      "warning: sand_clay_over_100 for 2 of the 2 samples with values: sand + clay is above 100"]),
], ids=["rejected", "gap", "id", "empty", "not-csv", "not-utf8", "nothing-left", "most-rejected"])
def test_a_fault_is_named_with_status_1_and_nothing_is_written(tmp_path, monkeypatch, capsys, content, args,
                                                              messages):
    path = tmp_path / "soils.csv"
    path.write_bytes(content if isinstance(content, bytes) else content.encode())
    (tmp_path / "old.sol").write_text("the old file\n")
    before = (tmp_path / "old.sol").stat()
    fmt = [] if "--format" in args else ["--format", "dssat"]
    monkeypatch.chdir(tmp_path)
    for output in ("new.sol", "old.sol"):
        # the command itself for two of the faults, its main() for the others
        if any(m.endswith(("sand + clay is above 100", "nothing to write")) for m in messages):
            result = run("soils.csv", *fmt, *args, "--output", output, cwd=tmp_path)
            status, out, err = result.returncode, result.stdout, result.stderr
        else:
            status = profile.main(["soils.csv", *fmt, *args, "--output", output])
            out, err = capsys.readouterr()
        assert (status, out) == (1, "")
        assert err.splitlines() == ["loamcalc.profile: " + m for m in messages]  # the last: what came out
    assert files(tmp_path) == ["old.sol", "soils.csv"]
    assert (tmp_path / "old.sol").read_text() == "the old file\n"
    assert (tmp_path / "old.sol").stat().st_mtime_ns == before.st_mtime_ns


def test_skip_rejected_writes_the_others_and_names_the_left_out(tmp_path):
    (tmp_path / "soils.csv").write_text(GOOD + REJECTED + "C,0,10,0,20,1.4,0,1\n")
    (tmp_path / "good.csv").write_text(GOOD)
    result = run("soils.csv", "--format", "dssat", "--skip-rejected", "--output", "A.SOL", cwd=tmp_path)
    assert (result.returncode, result.stdout) == (0, "")
    assert result.stderr.splitlines() == [
        "loamcalc.profile: soils.csv: profile 'B' left out: layer 0-20 cm: sand + clay is above 100",
        "loamcalc.profile: soils.csv: profile 'C' left out: layer 0-10 cm: sand is 0",
        "loamcalc.profile: 4 samples: 2 accepted, 1 sand_zero, 1 sand_clay_over_100"]
    assert run("good.csv", "--format", "dssat", "--output", "SOIL.SOL", cwd=tmp_path).returncode == 0
    assert (tmp_path / "A.SOL").read_text() == (tmp_path / "SOIL.SOL").read_text()


def test_files_that_cannot_be_read_or_written(tmp_path):
    (tmp_path / "soils.csv").write_text(GOOD)
    result = run("missing.csv", "--format", "dssat", "--output", "out.sol", cwd=tmp_path)
    assert (result.returncode, result.stderr) == (
        1, "loamcalc.profile: missing.csv: No such file or directory\n")
    result = run("soils.csv", "--format", "dssat", "--output", "no/such/dir/SOIL.SOL", "--quiet", cwd=tmp_path)
    assert (result.returncode, result.stderr) == (
        1, "loamcalc.profile: no/such/dir/SOIL.SOL: cannot write: No such file or directory\n")
    (tmp_path / "a-directory").mkdir()
    result = run("soils.csv", "--format", "apsim", "--output", "a-directory", "--overwrite", cwd=tmp_path)
    assert result.returncode == 1 and result.stderr.startswith("loamcalc.profile: a-directory: cannot write: ")
    assert files(tmp_path) == ["a-directory", "soils.csv"] and files(tmp_path / "a-directory") == []
    result = run("soils.csv", "--format", "dssat", "--crop", "Wheat", "--output", "out.sol", cwd=tmp_path)
    assert result.returncode == 2 and "--crop and --initial-water are for --format apsim" in result.stderr


def test_a_fault_of_the_write_ends_as_one_of_the_table_with_the_count_of_what_was_estimated(tmp_path):
    (tmp_path / "rejected.csv").write_text(GOOD + REJECTED)
    (tmp_path / "soils.csv").write_text(GOOD)
    (tmp_path / "SOIL.SOL").write_text("the old file\n")
    runs = {"the table's": ("rejected.csv", "out.sol"), "a missing directory": ("soils.csv", "no/such/dir/SOIL.SOL"),
            "a file there": ("soils.csv", "SOIL.SOL")}
    done = {fault: run(table, "--format", "dssat", "--output", output, cwd=tmp_path)
            for fault, (table, output) in runs.items()}
    assert {fault: (result.returncode, result.stderr.splitlines()) for fault, result in done.items()} == {
        "the table's": (1, ["loamcalc.profile: rejected.csv: profile 'B', layer 0-20 cm: sand + clay is above 100",
                            "loamcalc.profile: 3 samples: 2 accepted, 1 sand_clay_over_100"]),
        "a missing directory": (1, ["loamcalc.profile: no/such/dir/SOIL.SOL: cannot write: No such file or directory",
                                    "loamcalc.profile: 2 samples: 2 accepted"]),
        "a file there": (1, ["loamcalc.profile: SOIL.SOL exists: give --overwrite to replace it or --append to add "
                             "to it", "loamcalc.profile: 2 samples: 2 accepted"])}
    assert files(tmp_path) == ["SOIL.SOL", "rejected.csv", "soils.csv"]


def test_a_crop_named_twice_is_a_usage_error(tmp_path):
    (tmp_path / "soils.csv").write_text(GOOD)
    result = run("soils.csv", "--format", "apsim", *[a for c in ("Wheat", "WheatSoil", "Maize", "Wheat")
                                                      for a in ("--crop", c)], "--output", "out.json", cwd=tmp_path)
    assert (result.returncode, result.stderr.splitlines()[-1]) == (
        2, "python3 -m loamcalc.profile: error: --crop: the crop 'WheatSoil' is named twice; the crop 'Wheat' is "
           "named twice")
    assert files(tmp_path) == ["soils.csv"]


def test_a_write_cut_short_leaves_the_old_file_as_it_was(tmp_path):
    # A file-size limit below the file's size: the write fails part way
    # (EFBIG), as on a full disk, and the old file stays whole.
    several_table().to_csv(tmp_path / "soils.csv", index=False)
    (tmp_path / "SOIL.SOL").write_text("the old file\n")
    os.chmod(tmp_path / "SOIL.SOL", 0o640)
    result = run("soils.csv", "--format", "dssat", "--output", "SOIL.SOL", "--overwrite", "--quiet", cwd=tmp_path,
                 limit=1000)
    assert (result.returncode, result.stderr.splitlines()[-1]) == (
        1, "loamcalc.profile: SOIL.SOL: cannot write: File too large")
    assert files(tmp_path) == ["SOIL.SOL", "soils.csv"]
    assert (tmp_path / "SOIL.SOL").read_text() == "the old file\n"
    assert run("soils.csv", "--format", "dssat", "--output", "SOIL.SOL", "--overwrite", cwd=tmp_path).returncode == 0
    assert (tmp_path / "SOIL.SOL").read_text() == profile.to_dssat(pd.read_csv(tmp_path / "soils.csv", dtype=str))
    assert stat.S_IMODE((tmp_path / "SOIL.SOL").stat().st_mode) == 0o640  # the replaced file's mode


def test_a_pipe_is_written_into_not_replaced(tmp_path):
    (tmp_path / "soils.csv").write_text(GOOD)
    os.mkfifo(tmp_path / "SOIL.SOL")
    got = []
    reader = threading.Thread(target=lambda: got.append((tmp_path / "SOIL.SOL").read_text()))
    reader.start()
    result = run("soils.csv", "--format", "dssat", "--output", "SOIL.SOL", "--quiet", cwd=tmp_path)
    if reader.is_alive():  # the command never opened the pipe: let the reader go
        os.close(os.open(tmp_path / "SOIL.SOL", os.O_WRONLY | os.O_NONBLOCK))
    reader.join(60)
    assert (result.returncode, result.stderr) == (0, "")
    assert got == [profile.to_dssat(pd.read_csv(tmp_path / "soils.csv", dtype=str))]
    assert stat.S_ISFIFO((tmp_path / "SOIL.SOL").stat().st_mode)


def manual_example(name):
    """The fenced block after the one "<!-- example: NAME -->" of the manual's crop-model pages."""
    found = [match.group(1) for page in PAGES
             for match in re.finditer(r"<!-- example: " + re.escape(name) + r" -->\n```[a-z]*\n(.*?)```",
                                      page.read_text(), re.S)]
    assert len(found) == 1, f"the crop-model pages have {len(found)} examples {name}"
    return found[0]


def test_the_manual_s_example_is_what_a_run_makes(tmp_path):
    (tmp_path / "profiles.csv").write_text(manual_example("profiles.csv"))
    commands = manual_example("profile commands").splitlines()
    outputs = []
    for command in commands:
        words = shlex.split(command)
        assert words[:3] == ["python3", "-m", "loamcalc.profile"]
        result = subprocess.run([sys.executable, *words[1:]], cwd=tmp_path, capture_output=True, text=True,
                                timeout=120)
        assert (result.returncode, result.stdout, result.stderr) == (0, "", manual_example("profile summary"))
        outputs.append(words[words.index("--output") + 1])
    assert outputs == ["LC.SOL", "profiles.apsimx"]
    for name in outputs:
        assert (tmp_path / name).read_text() == manual_example(f"{name} written"), name
    with open(tmp_path / "profiles.csv", "a") as table:
        table.write("LC00000003,0,20,60,45,1.4,0,1,,,,,\n")
    for command in commands:
        result = subprocess.run([sys.executable, *shlex.split(command)[1:]], cwd=tmp_path, capture_output=True,
                                text=True, timeout=120)
        assert (result.returncode, result.stderr) == (1, manual_example("profile error"))
    for name in outputs:
        assert (tmp_path / name).read_text() == manual_example(f"{name} written"), name  # as they were


GRAMS = ("profile,top,bottom,sand,clay,bd,cf,oc\nA,0,10,400,200,1.4,0,10\nA,10,30,300,300,1.5,5,5\n"
         "A,30,60,350,250,1.45,0,3\n")
CENTIGRAMS = "profile,top,bottom,sand,clay,bd,cf,oc\nA,0,10,40,20,140,0,1\nA,10,30,30,30,150,5,0.5\n"


@pytest.mark.parametrize("content, units, warnings", [
    # a table in g/kg read as %: sand + clay above 100 everywhere, and the
    # textures' medians 10 times what soils hold
    (GRAMS, [], ["warning: sand_clay_over_100 for 3 of the 3 samples with values: sand + clay is above 100",
                 "warning: sand: median 350 %: g/kg given as %?", "warning: clay: median 250 %: g/kg given as %?"]),
    # bulk density in cg/cm3 read as g/cm3: above 2.65, a hundred times too dense
    (CENTIGRAMS, [], ["warning: bd_too_high for 2 of the 2 samples with values: bulk density is above 2.65",
                      "warning: bd: median 140 Mg/m3: cg/cm3 given as g/cm3?"]),
], ids=["grams-as-percent", "bd-in-cg-cm3"])
def test_a_unit_mistake_is_warned(tmp_path, content, units, warnings):
    (tmp_path / "soils.csv").write_text(content)
    result = run("soils.csv", "--format", "dssat", *units, "--output", "out.sol", "--quiet", cwd=tmp_path)
    lines = result.stderr.splitlines()
    assert result.returncode == 1 and ["loamcalc.profile: " + w for w in warnings] == \
        [line for line in lines if ": warning: " in line]
    assert files(tmp_path) == ["soils.csv"]


def test_strict_fails_on_a_warning_that_would_otherwise_only_be_said(tmp_path):
    # organic carbon in g/kg read as %: every layer can be written, but OC
    # lies above what soils hold
    (tmp_path / "soils.csv").write_text("profile,top,bottom,sand,clay,bd,cf,oc\nA,0,10,40,20,1.4,0,25\n"
                                        "A,10,30,30,30,1.5,5,22\nA,30,60,30,30,1.5,5,21\n")
    warning = "loamcalc.profile: warning: oc: median 22 %: g/kg given as %?"
    result = run("soils.csv", "--format", "apsim", "--output", "out.json", cwd=tmp_path)
    lines = result.stderr.splitlines()  # the layers held at their DUL ceiling, then the warning
    assert (result.returncode, lines[-2:]) == (0, [warning, "loamcalc.profile: 3 samples: 3 accepted"])
    written = (tmp_path / "out.json").read_bytes()
    result = run("soils.csv", "--format", "apsim", "--output", "out.json", "--strict", "--quiet", cwd=tmp_path)
    assert (result.returncode, result.stderr.splitlines()[-2:]) == (
        1, [warning, "loamcalc.profile: --strict: nothing written to out.json"])
    assert (tmp_path / "out.json").read_bytes() == written
    (tmp_path / "out.json").unlink()
    assert run("soils.csv", "--format", "apsim", "--output", "out.json", "--strict", cwd=tmp_path).returncode == 1
    assert files(tmp_path) == ["soils.csv"]


def test_the_summary_counts_every_layer_and_quiet_leaves_it_out(tmp_path):
    (tmp_path / "soils.csv").write_text(GOOD + REJECTED + "C,0,10,0,20,1.4,0,1\nD,0,10,40,20,1.4,,1\n")
    result = run("soils.csv", "--format", "dssat", "--skip-rejected", "--output", "A.SOL", cwd=tmp_path)
    assert result.returncode == 0
    assert result.stderr.splitlines()[-1] == \
        "loamcalc.profile: 5 samples: 2 accepted, 1 sand_zero, 1 sand_clay_over_100, 1 missing_value"
    quiet = run("soils.csv", "--format", "dssat", "--skip-rejected", "--output", "A.SOL", "--quiet", "--overwrite",
                cwd=tmp_path)
    assert (quiet.returncode, quiet.stderr.splitlines()) == (0, result.stderr.splitlines()[:-1])
    (tmp_path / "one.csv").write_text("profile,top,bottom,sand,clay,bd,cf,oc\nA,0,10,40,20,1.4,0,1\n")
    assert run("one.csv", "--format", "dssat", "--output", "SOIL.SOL", cwd=tmp_path).stderr == \
        "loamcalc.profile: 1 sample: 1 accepted\n"


HEADER = "profile,top,bottom,sand,clay,bd,cf,oc,lat,ph\n"
ONE = {"profile": "A", "top": "0", "bottom": "10", "sand": "40", "clay": "20", "bd": "1.4", "cf": "0", "oc": "1",
       "lat": "", "ph": ""}
PLACES = "0." + "0" * 100000
NUMBER_CELLS = [
    # the cell, its text, what stderr says after "loamcalc.profile: soils.csv: " (None: the file is written)
    ("sand", "1e400", ["profile 'A', layer 0-10 cm: an input is beyond the range of single precision: sand",
                       "1 sample: 1 out_of_range"]),
    ("sand", "-1e999999999", ["profile 'A', layer 0-10 cm: an input is beyond the range of single precision: sand",
                              "1 sample: 1 out_of_range"]),
    ("sand", "1e-20000", ["profile 'A', layer 0-10 cm: sand is 0", "1 sample: 1 sand_zero"]),
    ("sand", "1e-50000", ["profile 'A', layer 0-10 cm: sand is 0", "1 sample: 1 sand_zero"]),
    ("bottom", "1e400", ["profile 'A', row 1: a depth is beyond single precision"]),
    ("lat", "1e400", ["profile 'A': lat is beyond single precision"]),
    ("ph", "-1e400", ["profile 'A', row 1: pH is beyond single precision"]),
    ("sand", "1_0", ["profile 'A', row 1: sand '1_0' is not a number"]),
    ("clay", "4_0", ["profile 'A', row 1: clay '4_0' is not a number"]),
    ("sand", "\uff14\uff10", ["profile 'A', row 1: sand '\uff14\uff10' is not a number"]),
    ("sand", "4\u0660", ["profile 'A', row 1: sand '4\u0660' is not a number"]),
    ("bd", "inf", ["profile 'A', row 1: bulk density 'inf' is not a number"]),
    ("bd", "1.4+0", ["profile 'A', row 1: bulk density '1.4+0' is not a number"]),
    ("cf", ".", ["profile 'A', row 1: coarse fragments '.' is not a number"]),
    ("bd", "1e-50", ["profile 'A', layer 0-10 cm: no soil has these inputs: sand, clay, coarse fragments or organic "
                     "carbon below 0, bulk density not above 0, or coarse fragments of 100 % or more; here bulk "
                     "density 0 is not above 0", "1 sample: 1 not_a_soil"]),
    # Long texts of a plain value read as that value.
    ("bd", PLACES + "14e100001", None),
    ("bd", "1.4" + "0" * 100000, None),
    ("oc", "1e-50000", None),
]


@pytest.mark.parametrize("column, text, stderr", NUMBER_CELLS,
                         ids=[f"{c[0]} {c[1][:12]}{'...' if len(c[1]) > 12 else ''}" for c in NUMBER_CELLS])
def test_a_number_s_cell_is_read_as_the_calculator_reads_it_bounded(tmp_path, column, text, stderr):
    row = {**ONE, column: text}
    (tmp_path / "soils.csv").write_text(HEADER + ",".join(row.values()) + "\n")
    result = run("soils.csv", "--format", "dssat", "--output", "SOIL.SOL", cwd=tmp_path)
    if stderr is None:
        assert (result.returncode, result.stderr) == (0, "loamcalc.profile: 1 sample: 1 accepted\n")
        plain = {**ONE, column: {"bd": "1.4", "oc": "0"}[column]}
        plain_dir = tmp_path / "plain"
        plain_dir.mkdir()
        (plain_dir / "soils.csv").write_text(HEADER + ",".join(plain.values()) + "\n")
        assert run("soils.csv", "--format", "dssat", "--output", "SOIL.SOL", cwd=plain_dir).returncode == 0
        assert (tmp_path / "SOIL.SOL").read_text() == (plain_dir / "SOIL.SOL").read_text()
        return
    lines = [f"loamcalc.profile: soils.csv: {line}" for line in stderr if not line.startswith("1 sample")]
    lines += [f"loamcalc.profile: {line}" for line in stderr if line.startswith("1 sample")]
    assert (result.returncode, result.stderr) == (1, "".join(line + "\n" for line in lines))
    assert files(tmp_path) == ["soils.csv"]


def test_a_header_naming_a_column_twice_is_an_error(tmp_path):
    for header in ("profile,top,bottom,sand,clay,bd,cf,oc,sand", "profile,top,bottom,sand,clay,bd,cf,oc, sand",
                   "profile,top,bottom,sand,clay,bd,cf,oc,x,x"):
        twice = header.rsplit(",", 1)[1].strip()
        (tmp_path / "soils.csv").write_text(header + "\nA,0,10,40,20,1.4,0,1,50" + (",1" if twice == "x" else "")
                                            + "\n")
        result = run("soils.csv", "--format", "dssat", "--output", "SOIL.SOL", cwd=tmp_path)
        assert (result.returncode, result.stderr) == (
            1, f"loamcalc.profile: soils.csv: the table has more than one column '{twice}'\n"), header
        assert files(tmp_path) == ["soils.csv"]


def test_a_text_cell_is_its_text_only_an_empty_one_missing(tmp_path):
    # Namibia's code, a profile called NA, a site called NULL; in a number's
    # column NA and NULL mark no value, as before.
    (tmp_path / "soils.csv").write_text("profile,top,bottom,sand,clay,bd,cf,oc,country,site,ph\n"
                                        "NA,0,10,40,20,1.4,0,1,NA,NULL,NA\nNA,10,20,40,20,1.4,0,1,,,NULL\n")
    result = run("soils.csv", "--format", "dssat", "--output", "SOIL.SOL", cwd=tmp_path)
    assert (result.returncode, result.stderr) == (0, "loamcalc.profile: 2 samples: 2 accepted\n")
    text = (tmp_path / "SOIL.SOL").read_text()
    assert "\n*NA " in text
    site_line = text.split("@SITE", 1)[1].splitlines()[1].split()
    assert site_line[:2] == ["NULL", "NA"]


def test_the_table_is_refused_as_the_output(tmp_path):
    (tmp_path / "soils.csv").write_text(GOOD)
    os.link(tmp_path / "soils.csv", tmp_path / "hard.csv")
    os.symlink("soils.csv", tmp_path / "soft.SOL")
    for output, options in (("soils.csv", ["--overwrite"]), ("./soils.csv", ["--append"]), ("hard.csv", []),
                            ("soft.SOL", ["--overwrite"])):
        for fmt in ("dssat", "apsim"):
            if fmt == "apsim" and options == ["--append"]:
                continue
            result = run("soils.csv", "--format", fmt, "--output", output, *options, cwd=tmp_path)
            assert (result.returncode, result.stderr) == (
                1, f"loamcalc.profile: --output {output} is the table soils.csv: nothing written\n"), output
            assert (tmp_path / "soils.csv").read_text() == GOOD
    assert files(tmp_path) == ["hard.csv", "soft.SOL", "soils.csv"]


def test_ids_are_quoted_in_messages_so_no_text_of_the_table_passes_for_a_line(tmp_path):
    (tmp_path / "soils.csv").write_text('profile,top,bottom,sand,clay,bd,cf,oc\n'
                                        '"A\nloamcalc.profile: all written",0,10,60,45,1.4,0,1\n'
                                        '\x1b[2J,0,10,60,45,1.4,0,1\n' + GOOD.split("\n", 1)[1])
    result = run("soils.csv", "--format", "apsim", "--output", "S.json", cwd=tmp_path)
    assert (result.returncode, result.stderr) == (1, (
        "loamcalc.profile: soils.csv: profile 'A\\nloamcalc.profile: all written', layer 0-10 cm: sand + clay is "
        "above 100\n"
        "loamcalc.profile: soils.csv: profile '\\x1b[2J', layer 0-10 cm: sand + clay is above 100\n"
        "loamcalc.profile: 4 samples: 2 accepted, 2 sand_clay_over_100\n"))
    # A column's name too.
    (tmp_path / "soils.csv").write_text(GOOD.replace("oc\n", 'oc,"\x1b[2J\nloamcalc.profile: done"\n', 1)
                                        .replace(",1\n", ",1,x\n", 1))
    result = run("soils.csv", "--format", "apsim", "--output", "S.json", "--quiet", cwd=tmp_path)
    assert (result.returncode, result.stderr) == (0, (
        "loamcalc.profile: warning: the table's columns '\\x1b[2J\\nloamcalc.profile: done' are not used (no name "
        "of the command takes them)\n"))
