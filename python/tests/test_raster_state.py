"""The commands run in-process leave the process as they found it: the
signal handlers put back, no rasterio environment left on any thread, the
umask never changed (the results' mode is still what it leaves), and GDAL's
messages kept to the call that gave them."""

import builtins
import logging
import os
import signal
import stat
import threading
from concurrent.futures import ThreadPoolExecutor

import pytest
import rasterio
import rasterio.env

from loamcalc import profile, raster
from rasters import input_args, soilgrids_maps


@pytest.fixture(scope="module")
def soil(tmp_path_factory):
    return soilgrids_maps(tmp_path_factory.mktemp("soil"), shape=(300, 530))


def arguments(soil, out, *more):
    return [str(a) for a in (*input_args(soil), "--units", "soilgrids", "--threads", 2, "--quiet",
                             "--output-dir", out, *more)]


def planted(signum, frame):
    raise AssertionError("the planted handler is never called")


@pytest.mark.parametrize("outcome", ["written", "refused"])
def test_the_command_puts_back_the_handlers_of_the_terminating_signals(soil, tmp_path, outcome):
    before = {sig: signal.signal(sig, planted) for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT)}
    try:
        extra = ["--co", "COMPRESS=ZIPPY"] if outcome == "refused" else []  # GDAL refuses it: status 1
        assert raster.main(arguments(soil, tmp_path / "out", *extra)) == (1 if extra else 0)
        assert {sig: signal.getsignal(sig) for sig in before} == dict.fromkeys(before, planted)
    finally:
        for sig, handler in before.items():
            signal.signal(sig, handler)


def test_an_interrupt_while_the_signals_are_held_leaves_each_as_it_was(monkeypatch):
    # A signal that arrives as the handlers are being changed raises in the
    # middle of the changes: those made already are undone.
    from loamcalc.raster.outputs import _signals_held

    set_handler = signal.signal

    def interrupted_at_sigterm(sig, handler):
        if sig == signal.SIGTERM and handler == signal.SIG_IGN:
            raise KeyboardInterrupt
        return set_handler(sig, handler)

    before = signal.getsignal(signal.SIGINT)
    monkeypatch.setattr(signal, "signal", interrupted_at_sigterm)
    with pytest.raises(KeyboardInterrupt):
        with _signals_held():
            pass
    assert signal.getsignal(signal.SIGINT) is before


@pytest.mark.parametrize("caller", ["the main thread", "a thread pool"])
def test_the_command_leaves_no_rasterio_environment_on_any_thread(soil, tmp_path, monkeypatch, caller):
    entered, exited = [], []
    enter, leave = rasterio.env.Env.__enter__, rasterio.env.Env.__exit__
    monkeypatch.setattr(rasterio.env.Env, "__enter__", lambda env: entered.append(env) or enter(env))
    monkeypatch.setattr(rasterio.env.Env, "__exit__", lambda env, *exc: exited.append(env) or leave(env, *exc))
    args = arguments(soil, tmp_path / "out", "--overviews")
    if caller == "the main thread":
        assert raster.main(args) == 0
    else:
        with ThreadPoolExecutor(1) as pool:  # the caller's own thread, which the command cannot end
            assert pool.submit(raster.main, args).result() == 0
            assert not pool.submit(rasterio.env.hasenv).result()
    assert entered and sorted(map(id, entered)) == sorted(map(id, exited))
    assert not rasterio.env.hasenv()


def rasterio_error(text):
    """A GDAL error as rasterio logs it."""
    logging.getLogger("rasterio._env").info("GDAL signalled an error: err_no=%r, msg=%r", 1, text)


def test_gdal_s_messages_reach_the_call_that_gave_them_and_no_other():
    # Calls on two threads overlap; the first ends while the second still
    # waits for its messages.
    logger = logging.getLogger("rasterio._env")
    level, handlers = logger.level, list(logger.handlers)
    first_in, first_out = threading.Barrier(2), threading.Event()

    def call(name, ends_first):
        with raster.gdal_messages() as messages:
            first_in.wait()
            rasterio_error(f"_tiffWriteProc:File too large on {name}")
            if ends_first:
                return messages
            first_out.wait()
            rasterio_error(f"a later failure on {name}")
        return messages

    with ThreadPoolExecutor(2) as pool:
        first = pool.submit(call, "one", True)
        second = pool.submit(call, "two", False)
        first.result()
        first_out.set()
    assert first.result().errors == ["File too large on one"]
    assert second.result().errors == ["File too large on two", "a later failure on two"]
    assert (logger.level, logger.handlers) == (level, handlers)
    with raster.gdal_messages() as outer:
        rasterio_error("before")
        with raster.gdal_messages() as inner:
            rasterio_error("during")
    assert (outer.errors, inner.errors) == (["before", "during"], ["during"])


def write_profile(out):
    (out.parent / "soils.csv").write_text("profile,top,bottom,sand,clay,bd,cf,oc\nA,0,10,40,20,1.4,0,1\n")
    assert profile.main([str(out.parent / "soils.csv"), "--format", "dssat", "--output", str(out)]) == 0
    return [out]


def write_rasters(out, soil):
    assert raster.main(arguments(soil, out)) == 0
    return [out / f"{name}.tif" for name, *_ in raster.OUTPUTS]


@pytest.mark.parametrize("proc", ["readable", "unreadable"])
@pytest.mark.parametrize("command", ["raster", "profile"])
def test_the_files_get_the_umask_s_mode_and_the_umask_is_never_changed(soil, tmp_path, monkeypatch, command, proc):
    previous = os.umask(0o027)  # the test's own, before the watch is planted
    changes = []
    monkeypatch.setattr(os, "umask", lambda mask: changes.append(mask) or 0o027)
    if proc == "unreadable":  # where /proc cannot be read, the mode is found otherwise
        real_open = builtins.open

        def no_proc(file, *args, **kwargs):
            if str(file).startswith("/proc/"):
                raise PermissionError(13, "Permission denied", str(file))
            return real_open(file, *args, **kwargs)

        monkeypatch.setattr(builtins, "open", no_proc)
    try:
        written = write_rasters(tmp_path / "out", soil) if command == "raster" else \
            write_profile(tmp_path / "SOIL.SOL")
    finally:
        monkeypatch.undo()
        os.umask(previous)
    assert changes == []
    for path in written:
        assert stat.S_IMODE(path.stat().st_mode) == 0o640, path
    assert [p.name for p in written[0].parent.iterdir() if p.name.startswith(".")] == []  # no probe left
