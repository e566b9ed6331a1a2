"""Builds the compiled part of the Python package for pip and python3 -m
build (pyproject.toml holds the rest): loamcalc._estimator from the same C++
sources and with the same floating-point flags as the CMake build, and the
package's version from the CMake project, its one source."""

import re
from pathlib import Path

# The C++ sources of loamcalc._estimator: the binding with its batch reader,
# number reading and the free-format reader, and the estimator library
# (estimate/CMakeLists.txt). The test python.packaging
# checks that CMake builds the module from these same files.
SOURCES = [
    "python/estimator_binding.cpp",
    "python/batch_reader.cpp",
    "textio/parse_real.cpp",
    "textio/unit_conversion.cpp",
    "textio/free_format.cpp",
    "estimate/soil_model.cpp",
    "estimate/checked_math.cpp",
    "estimate/outcomes.cpp",
    "estimate/texture.cpp",
    "estimate/units.cpp",
    "estimate/plausibility.cpp",
]

# As CMake compiles them: every double operation rounded as written (no
# contraction into fused multiply-adds), and the estimator's loops free to
# compute both sides of a choice (it reads no floating-point flag).
FLAGS = ["-O3", "-ffp-contract=off", "-fno-trapping-math"]


def project_version():
    """The version in CMakeLists.txt's project() command."""
    text = Path(__file__).resolve().with_name("CMakeLists.txt").read_text()
    found = re.search(r"^project\(loamcalc VERSION ([0-9]+(?:\.[0-9]+)*)\b", text, re.MULTILINE)
    if not found:
        raise RuntimeError("CMakeLists.txt has no project(loamcalc VERSION ...)")
    return found.group(1)


if __name__ == "__main__":
    from pybind11.setup_helpers import ParallelCompile, Pybind11Extension
    from setuptools import setup

    ParallelCompile("LOAMCALC_BUILD_JOBS", default=0).install()
    version = project_version()
    setup(
        version=version,
        package_dir={"": "python"},
        packages=["loamcalc", "loamcalc.profile", "loamcalc.raster"],
        package_data={"loamcalc": ["py.typed", "*.pyi"]},
        ext_modules=[
            Pybind11Extension("loamcalc._estimator", SOURCES, include_dirs=["."], cxx_std=20,
                              define_macros=[("LOAMCALC_VERSION", f'"{version}"'), ("NDEBUG", None)],
                              extra_compile_args=FLAGS)
        ],
    )
