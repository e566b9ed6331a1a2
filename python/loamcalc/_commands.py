"""The package's commands as console scripts (loamcalc-raster,
loamcalc-profile, loamcalc-triangle, each also python3 -m loamcalc.NAME),
the list of them that python3 -m loamcalc gives, and a missing optional
dependency named in one line with the Debian package and the pip extra that
bring it, not a traceback."""

import importlib
import sys

# Each command: its console script, the module whose main() it runs, the
# name its messages begin with, and what it does.
COMMANDS = (
    ("loamcalc-raster", "loamcalc.raster.command", "loamcalc.raster",
     "five soil maps (GeoTIFFs) in, maps of DUL, LL, PESW, Ksat and the verdict out"),
    ("loamcalc-profile", "loamcalc.profile.command", "loamcalc.profile",
     "a table of soil layers in, a crop model's soil file (DSSAT, APSIM) out"),
    ("loamcalc-triangle", "loamcalc.triangle", "loamcalc.triangle",
     "the texture triangle shaded by one estimated property, with samples"),
)

HEADING = "its commands (each with --help and --version; also python3 -m loamcalc.NAME)"

# The optional dependencies the commands import: module, Debian package, pip extra.
OPTIONAL = {
    "rasterio": ("python3-rasterio", "raster"),
    "dask": ("python3-dask", "raster"),
    "tqdm": ("python3-tqdm", "raster"),
    "rioxarray": ("python3-rioxarray", "raster"),
    "xarray": ("python3-xarray", "xarray"),
    "pandas": ("python3-pandas", "pandas"),
    "matplotlib": ("python3-matplotlib", "triangle"),
}


def missing_dependency(program, error):
    """The line for an optional dependency that is not installed, or None
    when `error` is about another module."""
    name = (error.name or "").split(".")[0]
    if name not in OPTIONAL:
        return None
    debian, extra = OPTIONAL[name]
    return (f"{program}: needs {name}, which is not installed: apt install {debian} (Debian) "
            f"or pip install 'loamcalc[{extra}]'")


def run(script, argv=None):
    """Runs the command of console script `script`: its status."""
    _, module, program, _ = next(c for c in COMMANDS if c[0] == script)
    try:
        return importlib.import_module(module).main(argv)
    except ModuleNotFoundError as error:
        line = missing_dependency(program, error)
        if line is None:
            raise
        print(line, file=sys.stderr)
        return 1


def raster():
    return run("loamcalc-raster")


def profile():
    return run("loamcalc-profile")


def triangle():
    return run("loamcalc-triangle")


def main(argv=None):
    """python3 -m loamcalc: the package's commands, or its version."""
    import argparse

    from loamcalc._estimator import __version__

    listing = "\n".join(f"  {script:<19} {doing}" for script, _, _, doing in COMMANDS)
    parser = argparse.ArgumentParser(
        prog="python3 -m loamcalc", formatter_class=argparse.RawDescriptionHelpFormatter,
        description="Soil water limits and Ksat from soil texture, bulk density, coarse fragments and organic "
                    f"carbon. {HEADING}:\n" + listing)
    parser.add_argument("--version", action="version", version=f"loamcalc {__version__}")
    parser.parse_args(argv)
    print(f"loamcalc {__version__}: {HEADING}:\n{listing}")
    return 0
