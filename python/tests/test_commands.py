"""The commands as the ecosystem has them: console scripts loamcalc-raster,
loamcalc-profile and loamcalc-triangle from a pip install into a virtual
environment, --version on each, python3 -m loamcalc listing them, the
extras and the long description in the metadata, and a missing optional
dependency named in one line with what brings it."""

import os
import subprocess
import sys

import pytest

from rasters import input_args, soilgrids_maps, written_summary
from test_packaging import VERSION, environment, run, tree, venv  # noqa: F401  (tree: a fixture)

SCRIPTS = ("loamcalc-raster", "loamcalc-profile", "loamcalc-triangle")


@pytest.fixture(scope="module")
def installed(tree, tmp_path_factory):  # noqa: F811
    """A venv (with the system's packages) that pip installed the source tree into."""
    python = venv(tmp_path_factory.mktemp("env") / "venv")
    run([python, "-m", "pip", "install", "--no-index", "--no-build-isolation", "."], cwd=tree)
    return python.parent


def test_each_console_script_gives_its_version_and_its_usage(installed, tmp_path):
    for script in SCRIPTS:
        assert run([installed / script, "--version"], cwd=tmp_path) == f"loamcalc {VERSION}\n", script
    assert run([installed / "loamcalc-raster", "--help"], cwd=tmp_path).startswith("usage: loamcalc-raster ")
    listing = run([installed / "python", "-m", "loamcalc"], cwd=tmp_path)
    assert listing.startswith(f"loamcalc {VERSION}: its commands")
    assert [line.split()[0] for line in listing.splitlines()[1:]] == list(SCRIPTS)
    assert "also python3 -m loamcalc.NAME" in listing.splitlines()[0]
    assert run([installed / "python", "-m", "loamcalc", "--version"], cwd=tmp_path) == f"loamcalc {VERSION}\n"


def test_the_installed_raster_script_runs_as_the_module_does(installed, tmp_path):
    maps = soilgrids_maps(tmp_path / "in", (300, 530))
    done = subprocess.run([str(installed / "loamcalc-raster"), *map(str, input_args(maps)), "--units", "soilgrids",
                           "--output-dir", str(tmp_path / "out")], capture_output=True, text=True, timeout=240,
                          env=environment(), cwd=tmp_path)
    assert (done.returncode, done.stdout, done.stderr) == (0, "", written_summary(tmp_path / "out"))


def test_the_metadata_has_the_extras_and_the_readme(installed, tmp_path):
    found = run([installed / "python", "-c", "import importlib.metadata as m, json; d = m.distribution('loamcalc');"
                 "print(json.dumps([d.metadata.get_all('Provides-Extra'), d.metadata['Description-Content-Type'],"
                 " d.metadata.get_payload()[:10], sorted(e.name for e in d.entry_points)]))"], cwd=tmp_path)
    extras, content_type, description, scripts = __import__("json").loads(found)
    assert {"raster", "triangle", "pandas", "xarray"} <= set(extras)
    assert content_type == "text/markdown" and description == "# loamcalc"
    assert scripts == sorted(SCRIPTS)


def hiding(tmp_path, module):
    """An environment in which `module` cannot be imported, as where it is
    not installed: a package of its name ahead on the path that says so."""
    hidden = tmp_path / f"without-{module}"
    (hidden / module).mkdir(parents=True)
    (hidden / module / "__init__.py").write_text(
        f"raise ModuleNotFoundError({f'No module named {module!r}'!r}, name={module!r})\n")
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([str(hidden), env.get("PYTHONPATH", "")])
    return env


@pytest.mark.parametrize("script, module, args, line", [
    ("loamcalc-raster", "rasterio", ["--units", "soilgrids", "--output-dir", "out", "--sand", "s.tif", "--clay",
                                     "c.tif", "--bd", "b.tif", "--cf", "f.tif", "--oc", "o.tif"],
     "loamcalc.raster: needs rasterio, which is not installed: apt install python3-rasterio (Debian) or pip install "
     "'loamcalc[raster]'\n"),
    ("loamcalc-triangle", "matplotlib", ["--property", "dul", "--output", "t.png", "samples.csv"],
     "loamcalc.triangle: needs matplotlib, which is not installed: apt install python3-matplotlib (Debian) or pip "
     "install 'loamcalc[triangle]'\n"),
])
def test_a_missing_dependency_is_one_line_naming_what_brings_it(tmp_path, script, module, args, line):
    env = hiding(tmp_path, module)
    (tmp_path / "samples.csv").write_text("sand,clay,bd,cf,oc\n40,20,1.4,0,1\n")
    done = subprocess.run([sys.executable, "-c", f"import sys; from loamcalc._commands import run; "
                           f"sys.exit(run({script!r}))", *args], capture_output=True, text=True, timeout=120,
                          env=env, cwd=tmp_path)
    assert (done.returncode, done.stdout, done.stderr) == (1, "", line)
    # python3 -m loamcalc.NAME the same
    done = subprocess.run([sys.executable, "-m", script.replace("-", "."), *args], capture_output=True, text=True,
                          timeout=120, env=env, cwd=tmp_path)
    assert (done.returncode, done.stdout, done.stderr) == (1, "", line)
