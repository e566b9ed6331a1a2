"""The package as pip makes it, offline: "python3 -m build --no-isolation"
gives a source distribution and a wheel that installs into a virtual
environment made with --system-site-packages, and "pip install
--no-build-isolation ." installs from the source tree; both carry the type
stubs, the CMake project's version in __version__ and the metadata, and the
values of the module CMake builds, bit for bit, from the same C++ sources."""

import ast
import json
import os
import re
import runpy
import shutil
import subprocess
import sys
import tarfile
import zipfile
from pathlib import Path

import numpy as np
import pytest

import loamcalc
from loamcalc import _estimator
from conftest import bits

ROOT = Path(__file__).resolve().parents[2]
VERSION = os.environ["LOAMCALC_VERSION"]  # the CMake project's
CMAKE_SOURCES = Path(os.environ["LOAMCALC_MODULE_SOURCES"])  # written by python/CMakeLists.txt

# What an installed package prints in its environment: where it is, its
# versions, its stubs, and its estimate of the samples in a file.
CHECK = """
import importlib.metadata, json, pathlib, sys
import numpy as np
import loamcalc
samples = np.load(sys.argv[1])
r = loamcalc.estimate(*samples)
np.save(sys.argv[2], np.stack([v.view(np.uint32) for v in r[:4]] + [r.verdict.astype(np.uint32)]))
package = pathlib.Path(loamcalc.__file__).parent
print(json.dumps({"file": loamcalc.__file__, "version": loamcalc.__version__,
                  "metadata": importlib.metadata.version("loamcalc"),
                  "typed": [(package / f).is_file() for f in ("_estimator.pyi", "py.typed")]}))
"""


def environment():
    """This process's environment, less what points at the build tree or
    preloads the sanitizers, with pip kept off the network."""
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "LD_PRELOAD", "PYTHONSAFEPATH")}
    env.update(PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1", PYTHONNOUSERSITE="1")
    return env


def run(command, cwd):
    done = subprocess.run([str(c) for c in command], cwd=cwd, env=environment(), capture_output=True, text=True,
                          timeout=240)
    assert done.returncode == 0, f"{command} gave {done.returncode}:\n{done.stdout}\n{done.stderr}"
    return done.stdout


@pytest.fixture(scope="module")
def tree(tmp_path_factory):
    """A copy of the source tree, so that the builds write nothing into it."""
    copy = tmp_path_factory.mktemp("source") / "loamcalc"
    shutil.copytree(ROOT, copy, ignore=shutil.ignore_patterns("build", ".git", "__pycache__", "*.egg-info"))
    return copy


def venv(path):
    run([sys.executable, "-m", "venv", "--system-site-packages", path], cwd=path.parent)
    return path / "bin" / "python"


def samples():
    rng = np.random.default_rng(21)
    lows, highs = [-5, -5, -0.5, -10, -1], [100, 100, 2.8, 100, 10]
    table = np.stack([rng.uniform(lo, hi, 100_000) for lo, hi in zip(lows, highs)]).astype(np.float32)
    table[0, ::97] = 0
    table[1, :5] = [np.nan, np.inf, 7000, 20, 3e38]
    table[0, 2] = 7000
    return table


def check_installed(python, prefix, work):
    """The installed package's answers, against the module CMake built."""
    np.save(work / "samples.npy", samples())
    found = json.loads(run([python, "-c", CHECK, work / "samples.npy", work / "results.npy"], cwd=work))
    assert Path(found["file"]).is_relative_to(prefix), found
    assert found["version"] == found["metadata"] == VERSION == loamcalc.__version__
    assert found["typed"] == [True, True]
    r = loamcalc.estimate(*samples())
    expected = np.stack([bits(v) for v in r[:4]] + [r.verdict.astype(np.uint32)])
    np.testing.assert_array_equal(np.load(work / "results.npy"), expected)


def test_setup_py_builds_the_module_from_the_sources_cmake_builds_it_from():
    listed = runpy.run_path(str(ROOT / "setup.py"), run_name="sources")["SOURCES"]
    assert sorted(listed) == sorted(CMAKE_SOURCES.read_text().split())
    assert all((ROOT / source).is_file() for source in listed)


def test_one_version_the_cmake_projects():
    project = re.search(r"^project\(loamcalc VERSION ([0-9.]+)", (ROOT / "CMakeLists.txt").read_text(), re.M)
    assert loamcalc.__version__ == _estimator.__version__ == VERSION == project.group(1)
    assert runpy.run_path(str(ROOT / "setup.py"), run_name="sources")["project_version"]() == VERSION


def test_a_wheel_built_offline_installs_into_a_venv_with_the_systems_packages(tree, tmp_path):
    dist = tmp_path / "dist"
    run([sys.executable, "-m", "build", "--no-isolation", "--outdir", dist, tree], cwd=tmp_path)
    sdist, = dist.glob(f"loamcalc-{VERSION}.tar.gz")
    wheel, = dist.glob(f"loamcalc-{VERSION}-*.whl")
    with tarfile.open(sdist) as archive:
        names = {Path(*Path(n).parts[1:]).as_posix() for n in archive.getnames()}
    assert {"pyproject.toml", "setup.py", "CMakeLists.txt", "estimate/outcomes.h", "textio/char_classes.h",
            "python/loamcalc/_estimator.pyi", "python/loamcalc/profile/__main__.py",
            "python/loamcalc/raster/__main__.py"} <= names
    assert not any(n.startswith("python/tests") for n in names)
    with zipfile.ZipFile(wheel) as archive:
        names = set(archive.namelist())
        metadata = archive.read(f"loamcalc-{VERSION}.dist-info/METADATA").decode()
    assert {"loamcalc/__init__.py", "loamcalc/_estimator.pyi", "loamcalc/py.typed", "loamcalc/profile/__main__.py",
            "loamcalc/raster/__main__.py"} <= names
    assert any(re.fullmatch(r"loamcalc/_estimator\..*\.so", n) for n in names)
    assert f"\nVersion: {VERSION}\n" in metadata
    assert re.search(r"\nRequires-Dist: numpy ?\(?>=1\.20\)?\n", metadata), metadata
    python = venv(tmp_path / "venv")
    run([python, "-m", "pip", "install", "--no-index", wheel], cwd=tmp_path)
    check_installed(python, tmp_path / "venv", tmp_path)


def test_pip_installs_from_the_source_tree_without_build_isolation(tree, tmp_path):
    python = venv(tmp_path / "venv")
    run([python, "-m", "pip", "install", "--no-index", "--no-build-isolation", "."], cwd=tree)
    check_installed(python, tmp_path / "venv", tmp_path)


def test_the_stubs_give_every_function_of_the_binding_with_its_arguments():
    stubs = ast.parse((ROOT / "python" / "loamcalc" / "_estimator.pyi").read_text())
    declared = {node.name: [a.arg for a in node.args.args] for node in stubs.body if isinstance(node, ast.FunctionDef)}
    variables = {node.target.id for node in stubs.body if isinstance(node, ast.AnnAssign)}
    functions = {name: getattr(_estimator, name) for name in dir(_estimator)
                 if not name.startswith("_") and callable(getattr(_estimator, name))
                 and not isinstance(getattr(_estimator, name), type)}
    assert set(declared) == set(functions) and variables == {"__version__"}
    classes = {node.name: node for node in stubs.body if isinstance(node, ast.ClassDef)}
    assert set(classes) == {name for name in dir(_estimator) if isinstance(getattr(_estimator, name), type)}
    for name, node in classes.items():
        methods = {m.name: [a.arg for a in m.args.args[1:]] for m in node.body if isinstance(m, ast.FunctionDef)}
        bound = getattr(_estimator, name)
        assert set(methods) - {"__init__"} == {m for m in dir(bound) if not m.startswith("_")}, name
        for method, arguments in methods.items():
            if method == "__init__":
                continue
            signature = getattr(bound, method).__doc__.splitlines()[0]
            assert re.findall(r"(\w+): ", signature[signature.index("(") + 1:signature.rindex(")")])[1:] == arguments
    for name, function in functions.items():
        signature = function.__doc__.splitlines()[0]  # pybind11's "name(a: type, b: type) -> type"
        arguments = re.findall(r"(\w+): ", signature[signature.index("("):signature.rindex(")")])
        assert declared[name] == arguments, name
