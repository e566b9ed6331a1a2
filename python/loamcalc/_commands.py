"""The package's commands as console scripts (loamcalc-raster,
loamcalc-profile, loamcalc-triangle, each also python3 -m loamcalc.NAME),
the list of them that python3 -m loamcalc gives, and the one runner of them
all, which ends each the same way: a usage error with argparse's message
and status 2, a loamcalc.Error with its line (one per fault) and status 1, a
missing optional dependency in one line with the Debian package and the pip
extra that bring it, Ctrl-C in one line with status 130; never a traceback.

A command's module gives `parser(prog)`, its argparse parser, and
`execute(parser, args, argv)`, the run of the parsed arguments, which
returns the status or raises."""

import argparse
import importlib
import os
import signal
import sys

from loamcalc._errors import Error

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


# What an interrupted command says: it writes its files under temporary
# names and renames them when complete.
INTERRUPTED = "interrupted; nothing was written under a final name"


def run(script, argv=None):
    """Runs the command of console script `script` on `argv` (by default the
    process's arguments): its status."""
    _, module, program, _ = next(c for c in COMMANDS if c[0] == script)
    argv = sys.argv[1:] if argv is None else [os.fsdecode(a) if isinstance(a, bytes) else str(a) for a in argv]
    try:
        command = importlib.import_module(module)
        parser = command.parser(script if os.path.basename(sys.argv[0]) == script else f"python3 -m {program}")
        return command.execute(parser, parser.parse_args(argv), argv)
    except Error as error:
        report(program, error)
        return 1
    except KeyboardInterrupt:
        print(f"{program}: {INTERRUPTED}", file=sys.stderr)
        return 128 + signal.SIGINT
    except ModuleNotFoundError as error:
        line = missing_dependency(program, error)
        if line is None:
            raise
        print(line, file=sys.stderr)
        return 1


def report(program, error):
    """Prints a loamcalc.Error as every command does: each of its lines
    after the command's name."""
    for line in str(error).splitlines() or [type(error).__name__]:
        print(f"{program}: {line}", file=sys.stderr)


def choice(text, choices):
    """`text` where it is one of `choices`; else argparse's error for a value
    that is none of an option's list, worded as choices= words it. The one
    check of the options whose argument choices= cannot check whole (one
    that names several values, separated by commas) and of their sibling
    options, so that both word a refusal alike."""
    if text not in choices:
        raise argparse.ArgumentTypeError(f"invalid choice: {text!r} (choose from {', '.join(map(repr, choices))})")
    return text


def preset_option(parser, **options):
    """Adds --units, one of loamcalc.units' presets, matched whatever its
    case ("SoilGrids" is soilgrids), to `parser` (or a group of it)."""
    from loamcalc import units

    def preset(text):
        try:
            return units.preset_name(text)
        except ValueError:
            return text  # none: argparse names the presets

    parser.add_argument("--units", type=preset, choices=sorted(units.PRESETS), **options)


def unreadable(path, error):
    """The Error of an input that cannot be opened or read (an OSError): the
    file and the system's reason, as every command words it."""
    return Error(f"{os.fsdecode(path)}: {error.strerror or error}")


def unwritable(path, error):
    """The Error of an output that cannot be written (an OSError)."""
    return Error(f"{os.fsdecode(path)}: cannot write: {error.strerror or error}")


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
