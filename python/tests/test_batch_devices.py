"""read_batch on devices and pipes reads as the calculator does: a device's
size is 0, so the batch run's end-of-file test finds no data and neither
reads a byte of /dev/zero or /dev/urandom; a named pipe is read until its
writer is done, in both."""

import os
import subprocess
import threading
import time

import numpy as np
import pytest

import loamcalc
from conftest import bits

HEADER = b" sand clay   bd    cf    oc   dul    ll  pesw Ksat\r\n"


def run_console(cwd, name):
    """A batch run of the built calculator on the file `name`."""
    result = subprocess.run([os.environ["LOAMCALC_PROGRAM"]], input=f"n\n{name}\n".encode(), cwd=cwd,
                            capture_output=True, timeout=60)
    return result, (cwd / "loamcalc.out").read_bytes()


@pytest.mark.parametrize("device", ["/dev/zero", "/dev/urandom", "/dev/null"])
def test_a_device_holds_no_sample_for_either(tmp_path, device):
    samples = loamcalc.read_batch(device)
    assert [len(column) for column in samples] == [0] * 5
    assert all(column.dtype == np.float32 for column in samples)
    result, out = run_console(tmp_path, device)
    assert (result.returncode, result.stderr, out) == (0, b"", HEADER)


def feed(path, pieces, pause=0.05):
    """Writes the pieces into a named pipe once a reader has opened it, with
    a pause between them, then closes it."""
    def write():
        with open(path, "wb", buffering=0) as pipe:
            for piece in pieces:
                pipe.write(piece)
                time.sleep(pause)
    thread = threading.Thread(target=write, daemon=True)
    thread.start()
    return thread


@pytest.mark.parametrize("pieces, rows", [
    ([b"40 20 1.4 0 1\n10 5", b"0 1.3 10 2\n", b"90 5 1.6 0 0.5"], 3),
    ([b""], 0),
    ([b"40 20 1.4 0 1\n", b"40 x\n"], 1),
], ids=["three samples in pieces", "nothing", "a word on the second line"])
def test_a_named_pipe_is_read_until_its_writer_is_done(tmp_path, pieces, rows):
    def read(path):
        try:
            return loamcalc.read_batch(path), None
        except loamcalc.BatchInputError as error:
            return error.samples, (error.condition, error.line)

    (tmp_path / "copy.txt").write_bytes(b"".join(pieces))
    expected, expected_condition = read(tmp_path / "copy.txt")
    fifo = tmp_path / "in.txt"
    os.mkfifo(fifo)
    writer = feed(fifo, pieces)
    samples, condition = read(fifo)
    writer.join(10)
    assert condition == expected_condition and len(samples.sand) == rows
    for got, want in zip(samples, expected):
        np.testing.assert_array_equal(bits(got), bits(want))
    # The calculator on the same pipe: a row per sample, the same condition.
    writer = feed(fifo, pieces)
    result, out = run_console(tmp_path, "in.txt")
    writer.join(10)
    assert out.count(b"\r\n") == 1 + rows
    assert result.returncode == (0 if condition is None else condition[0])
