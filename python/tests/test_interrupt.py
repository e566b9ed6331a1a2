"""Ctrl-C in a long call: a real SIGINT to a Python process in the middle of
an estimate that would take several seconds more ends it with
KeyboardInterrupt within half a second, on one thread and on several, and
the same for a long conversion of units. The inputs are views of one value,
so that the calls need little memory. The time counted is the call's, up to
its KeyboardInterrupt, not the interpreter's ending after it; under the
sanitizers, which make every step several times slower, the bound is 2 s,
still a fraction of what the calls would take."""

import os
import signal
import subprocess
import sys
import time

import pytest

# The sanitizer runtimes are preloaded into the interpreter in that build.
BOUND = 2.0 if "asan" in os.environ.get("LD_PRELOAD", "") else 0.5

LONG_CALLS = {
    "one thread": "loamcalc.estimate(np.broadcast_to(np.float32(40), (100_000_000,)), 20, 1.4, 0, 1, threads=1)",
    # Not larger: under the address sanitizer, freeing the results of a larger
    # call takes more than half a second by itself.
    "four threads": "loamcalc.estimate(np.broadcast_to(np.float32(40), (150_000_000,)), 20, 1.4, 0, 1, "
                    "threads=4)",
    "units": "loamcalc.units.to_model_units(np.arange(30_000_000, dtype=np.float64), 'g/kg', 'sand')",
}

PROGRAM = """
import sys, time
import numpy as np
import loamcalc, loamcalc.units
print("calling", flush=True)
start = time.monotonic()
try:
    {call}
except KeyboardInterrupt:
    print("interrupted after", time.monotonic() - start, flush=True)
    sys.exit(130)
print("finished after", time.monotonic() - start, flush=True)
"""


@pytest.mark.parametrize("call", LONG_CALLS.values(), ids=LONG_CALLS.keys())
def test_ctrl_c_ends_a_long_call_within_half_a_second(call):
    environment = dict(os.environ, PYTHONUNBUFFERED="1")
    child = subprocess.Popen([sys.executable, "-c", PROGRAM.format(call=call)], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, env=environment)
    try:
        assert child.stdout.readline() == "calling\n"
        time.sleep(0.5)  # into the call, which takes ten times as long or more
        assert child.poll() is None, child.communicate()
        child.send_signal(signal.SIGINT)
        sent = time.monotonic()
        said = child.stdout.readline()
        ended = time.monotonic() - sent
        out, err = child.communicate(timeout=60)
        out = said + out
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert child.returncode == 130, (out, err)
    assert out.startswith("interrupted after"), (out, err)
    assert ended < BOUND, f"the call ended {ended:.3f} s after the interrupt"
