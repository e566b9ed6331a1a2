"""Fixtures of the page's tests: the built page (LOAMCALC_PAGE, the wasm
preset's build/wasm/web) served on the loopback address, one headless
Chromium for the session, the console program (LOAMCALC) to compare with, and
where the screenshots go (LOAMCALC_SCREENSHOTS)."""
import os
import pathlib
import subprocess
import time

import pytest

import browser

ROOT = pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture(scope="session")
def console():
    path = pathlib.Path(os.environ.get("LOAMCALC", ROOT / "build/release/run/loamcalc"))
    assert path.is_file(), f"no console program at {path}"
    return path


@pytest.fixture(scope="session")
def screenshots():
    path = pathlib.Path(os.environ.get("LOAMCALC_SCREENSHOTS", ROOT / "build/wasm/web-screenshots"))
    path.mkdir(parents=True, exist_ok=True)
    return path


@pytest.fixture(scope="session")
def site():
    page = pathlib.Path(os.environ.get("LOAMCALC_PAGE", ROOT / "build/wasm/web"))
    yield from browser.served(page, "loamcalc_wasm.wasm", "page (cmake --build --preset wasm)")


@pytest.fixture(scope="session")
def downloads(tmp_path_factory):
    return tmp_path_factory.mktemp("downloads")


@pytest.fixture(scope="session")
def chromium(downloads):
    driver = browser.chromium(downloads)
    yield driver
    driver.quit()


@pytest.fixture
def page(chromium, site):
    """The page freshly loaded and ready; afterwards its console must hold no
    error or warning, and all it loaded must have come from the page's own
    server."""
    chromium.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
    chromium.set_window_size(1280, 1000)
    chromium.get(site)
    deadline = time.monotonic() + 30
    while chromium.execute_script("return document.body.dataset.ready") != "true":
        assert time.monotonic() < deadline, "the page did not get ready"
        time.sleep(0.05)
    yield chromium
    loaded = chromium.execute_script("return performance.getEntriesByType('resource').map((e) => e.name)")
    assert loaded and all(url.startswith(site) or url.startswith("blob:") for url in loaded), loaded
    problems = browser.console_problems(chromium)
    assert problems == [], f"the page's console: {problems}"


def console_batch(console, directory, name, data):
    """The console program's batch run over a file: (loamcalc.out's bytes,
    standard error, exit status)."""
    directory = pathlib.Path(directory)
    directory.mkdir(parents=True, exist_ok=True)
    (directory / name).write_bytes(data)
    run = subprocess.run([str(console)], input=f"n\n{name}\n".encode(), cwd=directory, capture_output=True,
                         timeout=60)
    return (directory / "loamcalc.out").read_bytes(), run.stderr.decode(), run.returncode
