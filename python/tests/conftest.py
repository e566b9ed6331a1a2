"""What the package's tests share: the C++ estimator's own results, from the
reference program built beside the module (no Python in between)."""

import os
import subprocess

import numpy as np
import pytest


class LibraryResults:
    """The library's answer per sample: check_sample's verdict, whether Ksat
    was computed, whether the exponential failed, and the four values."""

    def __init__(self, table, inputs):
        self.inputs = inputs
        self.verdict = table[:, 0].astype(np.int8)
        self.ksat_computed = table[:, 1].astype(bool)
        self.exp_failed = table[:, 2].astype(bool)
        values = table[:, 3:].astype(np.uint32).view(np.float32)
        self.dul, self.ll, self.pesw, self.ksat = values.T


@pytest.fixture(scope="session")
def library():
    """Runs the reference program on samples (an array of n × 5 float32)."""
    program = os.environ["LOAMCALC_REFERENCE_VALUES"]

    def run(samples):
        samples = np.ascontiguousarray(samples, dtype=np.float32)
        text = "\n".join(" ".join(f"{b:08x}" for b in row) for row in samples.view(np.uint32))
        out = subprocess.run([program], input=text + "\n", capture_output=True, text=True, check=True,
                             timeout=120).stdout
        rows = [[int(f, 16) if i >= 3 else int(f) for i, f in enumerate(line.split())]
                for line in out.splitlines()]
        assert len(rows) == len(samples)
        return LibraryResults(np.array(rows, dtype=np.int64).reshape(len(samples), 7), samples)

    return run


def bits(values):
    """The binary32 bit patterns of float32 values, so that -0.0 and NaN compare exactly."""
    return np.ascontiguousarray(values, dtype=np.float32).view(np.uint32)


def pytest_terminal_summary(terminalreporter):
    """A skipped test fails the suite (CTest looks for the line written
    here), but for one that needs root when the tests do not run as root: on
    a machine set up by scripts/setup nothing else has a reason to be skipped."""
    for report in terminalreporter.stats.get("skipped", []):
        reason = report.longrepr[2] if isinstance(report.longrepr, tuple) else str(report.longrepr)
        if not (reason.startswith("Skipped: needs root") and os.getuid() != 0):
            terminalreporter.write_line(f"UNEXPECTED SKIP: {report.nodeid}: {reason}")
