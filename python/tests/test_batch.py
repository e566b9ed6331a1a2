"""loamcalc.read_batch reads a batch input file as the calculator does: each
file of the table goes through the built console program (a batch run: its
loamcalc.out, exit status and diagnostic) and through read_batch, and both
give the same samples, or the same condition on the same data."""

import os
import pickle
import signal
import subprocess
import sys
import textwrap
import time

import numpy as np
import pytest

import loamcalc
from conftest import bits

A = (40, 20, 1.4, 0, 1)
B = (10, 50, 1.3, 10, 2)

# name, the file's bytes, the samples read (before the condition, if any),
# and the condition with its line, or None.
FILES = [
    ("one sample", b"40 20 1.4 0 1\n", [A], None),
    ("no line end after the last", b"40 20 1.4 0 1\n10,50,1.3,10,2", [A, B], None),
    ("CR LF", b"40 20 1.4 0 1\r\n10,50,1.3,10,2\r\n", [A, B], None),
    ("CR LF and no line end", b"40 20 1.4 0 1\r\n10,50,1.3,10,2\r", [A, B], None),
    ("an empty file", b"", [], None),
    ("blanks, tabs and commas", b" 40\t20 , 1.4,0 ,1\n", [A], None),
    ("over two lines", b"40 20\n1.4 0 1\n10 50 1.3\n10 2\n", [A, B], None),
    ("empty and blank lines inside a sample", b"40 20\n\n \t \n1.4 0 1 99 junk\n", [A], None),
    ("what follows the fifth value", b"40 20 1.4 0 1 abc 'x / 1e99 \xe9\n10,50,1.3,10,2\n", [A, B], None),
    ("a huge repeat count", b"9999999999999*5 20 1.4 0 1\n100000000*5 20 1.4 0 1\n", [(5,) * 5] * 2, None),
    ("repeat counts", b"3*10 1 2\n2* 5 6 7\n0*5 7 1 2 3\n-2*4 3*9 3\n", [(10, 10, 10, 1, 2), (10, 10, 5, 6, 7),
                                                                    (5, 7, 1, 2, 3), (4, 9, 9, 9, 3)], None),
    ("a repeat count at the line's end", b"1 2 3*\n7 8 9 9 9\n", [(1, 2, 0, 0, 0), (7, 8, 9, 9, 9)], None),
    ("forms of numbers", b"1.5+2 1.5-2 1.5D0 1.5q1 1E\n+40 -20 .5 5. .\n",
     [(150, 0.015, 1.5, 15, 1), (40, -20, 0.5, 5, 0)], None),
    ("truth words and a pair", b"T F .TRUE. .false. t\n(40,9) 20 1.4 0 1\n", [(-1, 0, -1, 0, -1), A], None),
    ("underflow and the least subnormal", b"40 20 1.4 1e-50 1e-45\n-1e-50 20 1.4 0 3.4028235e38\n",
     [(40, 20, 1.4, 0, 1e-45), (-0.0, 20, 1.4, 0, 3.4028235e38)], None),
    ("nulls keep the sample before", b"40 20 1.4 0 1\n,,1.3,,2\n10 , , 1.4 0 1\n",
     [A, (40, 20, 1.3, 0, 2), (10, 20, 1.4, 0, 1)], None),
    ("a first null leaves 0", b",20 1.4 0 1\n", [(0, 20, 1.4, 0, 1)], None),
    ("a comma at the start of the next line", b"1 2\n,3 4 5\n", [(1, 2, 0, 3, 4)], None),
    ("slash", b"40 20 1.4 0 1\n30 25 / 99\n/\n", [A, (30, 25, 1.4, 0, 1), (30, 25, 1.4, 0, 1)], None),
    ("a NUL after the fifth value", b"40 20 1.4 0 1 \x00\n", [A], None),
    ("a line longer than the reader's block", b" " * 200_000 + b"40 20 1.4 0 1" + b" 7" * 100_000 + b"\n" + b"10,50,1.3,10,2\n",
     [A, B], None),
    # The calculator's own conditions.
    ("an empty line after the last", b"40 20 1.4 0 1\n\n", [A], (24, 2)),
    ("a blank line after the last", b"40 20 1.4 0 1\n  \t\n", [A], (24, 2)),
    ("a Ctrl-Z line after the last", b"40 20 1.4 0 1\n\x1a\n10,50,1.3,10,2\n", [A], (24, 2)),
    ("a Ctrl-Z line with CR LF", b"40 20 1.4 0 1\r\n\x1a\r\n", [A], (24, 2)),
    ("a Ctrl-Z line inside a sample", b"40 20\n\x1a\n1.4 0 1\n", [], (24, 2)),
    ("a Ctrl-Z line without a line end", b"40 20 1.4 0 1\n\x1a", [A], (24, 2)),
    ("four values", b"40 20 1.4 0 1\n40 20 1.4 0\n", [A], (24, 2)),
    ("a comma after the fourth", b"1 2 3 4 ,\n", [], (24, 1)),
    ("lines ended by CR alone", b"40 20 1.4 0 1\r10,50,1.3,10,2\r", [], (59, 1)),
    ("a Ctrl-Z before a sample", b"\x1a40 20 1.4 0 1\n", [], (59, 1)),
    ("a header", b"sand clay bd cf oc\n40 20 1.4 0 1\n", [], (59, 1)),
    ("a word on the third line", b"40 20 1.4 0 1\n10,50,1.3,10,2\n40 abc 1.4 0 1\n", [A, B], (59, 3)),
    ("Inf", b"Inf 20 1.4 0 1\n", [], (59, 1)),
    ("a second point", b"1.2.3 20 1.4 0 1\n", [], (59, 1)),
    ("an asterisk with no count", b"*5 20 1.4 0 1\n", [], (59, 1)),
    ("an exponent letter first", b"40 20 E5 0 1\n", [], (59, 1)),
    ("a NUL inside a value", b"40 20\x00 1.4 0 1\n", [], (59, 1)),
    ("beyond single precision", b"40 20 1.4 0 1\n40 20 1e39 0 1\n", [A], (64, 2)),
    ("a second sign", b"1+-2 20 1.4 0 1\n", [], (64, 1)),
    ("a count that is not whole", b"1.5*3 1 2 3\n", [], (64, 1)),
    ("a quoted text", b"'40' 20 1.4 0 1\n", [], (64, 1)),
    ("a syntax error after a long line", b"40 20 1.4 0 1\n" + b" " * 300_000 + b"40 20 x\n", [A], (59, 2)),
]

CONDITION_WORDS = {24: "end-of-file during read", 59: "list-directed I/O syntax error", 64: "input conversion error"}


def expected_samples(rows):
    return [np.array([row[k] for row in rows], dtype=np.float32) for k in range(5)]


def edited(value, width, decimals):
    """A sample's value in an Fw.d field of loamcalc.out: the exact binary
    value rounded to the decimals, ties to even (Python's formatting of the
    float does just that), the leading zero only where there is room, no sign
    on a value that rounds to zero, and asterisks where it does not fit or
    for a subnormal value."""
    value = float(value)
    if value != 0 and abs(value) < np.finfo(np.float32).tiny:
        return "*" * width
    digits = f"{abs(value):.{decimals}f}"
    sign = "-" if value < 0 and digits.strip("0.") else ""
    if digits.startswith("0.") and len(sign + digits) > width:
        digits = digits[1:]
    text = sign + digits
    return text.rjust(width) if len(text) <= width else "*" * width


# The first five fields of a result row and of a reject row: (first column, width, decimals).
RESULT_FIELDS = [(2, 4, 1), (7, 4, 1), (12, 4, 2), (17, 5, 2), (23, 5, 2)]
REJECT_FIELDS = [(2, 4, 1), (7, 4, 1), (12, 4, 2), (17, 4, 1), (22, 4, 1)]


def console_rows(out_lines):
    """The sample of each record in loamcalc.out, as the fields it shows and
    their layout. A DUL warning row is followed by the record's result row."""
    records = []
    for line in out_lines[1:]:
        if line[25:].startswith(" DUL cannot be "):
            continue
        fields = REJECT_FIELDS if len(line) > 27 and line[25:26] == " " and line[26:27].isalpha() else RESULT_FIELDS
        records.append(([line[first - 1:first - 1 + width] for first, width, _ in fields], fields))
    return records


def run_console(tmp_path, content):
    """A batch run of the built calculator on a file holding `content`."""
    (tmp_path / "in.txt").write_bytes(content)
    result = subprocess.run([os.environ["LOAMCALC_PROGRAM"]], input=b"n\nin.txt\n", cwd=tmp_path,
                            capture_output=True, timeout=60)
    return result, (tmp_path / "loamcalc.out").read_bytes().decode("latin-1").split("\r\n")[:-1]


@pytest.mark.parametrize("name, content, rows, condition", FILES, ids=[f[0] for f in FILES])
def test_the_calculator_and_read_batch_give_the_same_samples_or_condition(tmp_path, name, content, rows,
                                                                        condition):
    path = tmp_path / "in.txt"
    path.write_bytes(content)
    expected = expected_samples(rows)
    if condition is None:
        samples = loamcalc.read_batch(path)
    else:
        with pytest.raises(loamcalc.BatchInputError) as raised:
            loamcalc.read_batch(path)
        error = raised.value
        assert (error.condition, error.line) == condition
        assert error.text == CONDITION_WORDS[error.condition]
        assert str(error) == f"{path}:{error.line}: severe ({error.condition}): {error.text}"
        samples = error.samples
    assert isinstance(samples, loamcalc.Samples) and samples._fields == ("sand", "clay", "bd", "cf", "oc")
    for got, want in zip(samples, expected):
        assert got.dtype == np.float32 and got.shape == want.shape
        np.testing.assert_array_equal(bits(got), bits(want))

    # The calculator: a row for each sample read, and the same condition.
    result, out = run_console(tmp_path, content)
    diagnostic = result.stderr.decode("latin-1").split("\r\n")[0]
    if condition is None:
        assert result.returncode == 0 and diagnostic == "", diagnostic
    else:
        assert result.returncode == error.condition
        assert diagnostic == f"loamcalc: severe ({error.condition}): {error.text}, unit 10, file {path}"
    records = console_rows(out)
    assert len(records) == len(rows)
    for i, (shown, fields) in enumerate(records):
        assert shown == [edited(samples[k][i], width, decimals) for k, (_, width, decimals) in enumerate(fields)], i


def test_a_file_that_cannot_be_read_is_python_s_own_error(tmp_path, monkeypatch):
    with pytest.raises(FileNotFoundError) as raised:
        loamcalc.read_batch(tmp_path / "missing.txt")
    assert raised.value.filename == tmp_path / "missing.txt"
    with pytest.raises(IsADirectoryError):
        loamcalc.read_batch(tmp_path)
    with pytest.raises(ValueError, match="null byte"):
        loamcalc.read_batch("in\0.txt")
    (tmp_path / "in.txt").write_bytes(b"40 20 1.4 0 1\n")
    monkeypatch.chdir(tmp_path)
    for name in ("in.txt", b"in.txt", tmp_path / "in.txt"):
        assert loamcalc.read_batch(name).sand.tolist() == [40]


def test_the_condition_survives_pickling(tmp_path):
    (tmp_path / "in.txt").write_bytes(b"40 20 1.4 0 1\n40 x\n")
    with pytest.raises(loamcalc.BatchInputError) as raised:
        loamcalc.read_batch(tmp_path / "in.txt")
    again = pickle.loads(pickle.dumps(raised.value))
    assert (again.condition, again.line, again.text, str(again)) == (59, 2, raised.value.text, str(raised.value))
    assert again.samples.sand.tolist() == [40]


def test_memory_follows_the_samples_not_what_a_record_says(tmp_path):
    # Repeat counts of 10^13 on 20 000 lines: five values each. Measured in a
    # process of its own, from its peak before the read.
    (tmp_path / "in.txt").write_bytes(b"9999999999999*5 20 1.4 0 1\n100000000*5 20 1.4 0 1\n" * 10_000)
    script = textwrap.dedent("""
        import resource, sys, loamcalc
        before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        samples = loamcalc.read_batch(sys.argv[1])
        grown = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before
        print(len(samples.sand), int((samples.sand == 5).all()), grown)
    """)
    out = subprocess.run([sys.executable, "-c", script, tmp_path / "in.txt"], capture_output=True, text=True,
                         timeout=120, check=True).stdout.split()
    count, all_five, grown_kib = map(int, out)
    assert (count, all_five) == (20_000, 1)
    assert grown_kib < 64 * 1024, f"the read took {grown_kib} KiB"


def test_ctrl_c_ends_a_read_that_waits_on_a_pipe(tmp_path):
    fifo = tmp_path / "samples"
    os.mkfifo(fifo)
    script = "import sys, loamcalc\ntry:\n    loamcalc.read_batch(sys.argv[1])\nexcept KeyboardInterrupt:\n" \
             "    print('interrupted')\n"
    reader = subprocess.Popen([sys.executable, "-c", script, fifo], stdout=subprocess.PIPE, text=True)
    try:
        # The pipe opens for writing once the reader has opened it.
        deadline = time.monotonic() + 60
        while True:
            try:
                writer = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
                break
            except OSError:
                assert reader.poll() is None and time.monotonic() < deadline, "the reader did not open the pipe"
                time.sleep(0.05)
        os.write(writer, b"40 20 1.4 0 1\n")
        time.sleep(0.5)  # the reader waits for more
        reader.send_signal(signal.SIGINT)
        out, _ = reader.communicate(timeout=10)
        os.close(writer)
    finally:
        reader.kill()
    assert out == "interrupted\n" and reader.returncode == 0
