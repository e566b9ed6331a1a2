"""The raster command: its arguments (five files or a SoilGrids
directory with one depth or several, the units, no data, the results'
options) and the run, which loamcalc._commands.run ends as every command's;
a terminating signal ends it with 128 + the signal."""

import argparse
import shlex
import signal
import sys

from loamcalc import units as unit_table
from loamcalc._commands import choice, preset_option, run
from loamcalc._estimator import __version__
from loamcalc._plausibility import outcome_summary
from loamcalc.raster.blocks import DEFAULT_CHUNKS, TILE
from loamcalc.raster.inputs import INPUTS, SOILGRIDS_DEPTHS, SOILGRIDS_STATISTICS, resolve_units, soilgrids_paths
from loamcalc.raster.messages import PROGRAM, RasterError
from loamcalc.raster.outputs import creation_options, signals_set
from loamcalc.raster.schedule import SCHEDULER_TIMEOUT, MapSet, estimate_map_sets, scheduler_address

SCRIPT = "loamcalc-raster"  # the console script; also python3 -m loamcalc.raster


class _Interrupted(BaseException):
    def __init__(self, signum):
        super().__init__(signum)
        self.signum = signum


def _raise_interrupted(signum, frame):
    raise _Interrupted(signum)


def parser(prog):
    parser = argparse.ArgumentParser(
        prog=prog,
        description="Estimates DUL, LL, PESW and Ksat on every cell of five soil maps and writes them, with "
                    "each cell's verdict, as GeoTIFFs.")
    parser.add_argument("--version", action="version", version=f"loamcalc {__version__}")
    files = parser.add_argument_group("the inputs: five files, or a SoilGrids directory")
    for quantity, meaning in zip(INPUTS, ("sand content", "clay content", "bulk density", "coarse fragments",
                                          "organic carbon")):
        files.add_argument(f"--{quantity}", metavar="FILE", help=f"the map of {meaning}")
    files.add_argument("--soilgrids", metavar="DIR",
                       help="take the five maps from a directory of SoilGrids data (sand_, clay_, bdod_, cfvo_, "
                            "soc_<depth>_<statistic>.tif or .vrt, there or in a folder per property), in SoilGrids "
                            "units; the results are named by depth and statistic (dul_0-5cm_mean.tif)")
    files.add_argument("--depth", nargs="+", type=_depths, metavar="DEPTH",
                       help=f"with --soilgrids: one or more of {', '.join(SOILGRIDS_DEPTHS)}, or all")
    files.add_argument("--statistic", default="mean", type=_statistic, metavar="STATISTIC",
                       help=f"with --soilgrids: {', '.join(SOILGRIDS_STATISTICS)} (default mean)")
    given = parser.add_argument_group("units")
    preset_option(given, metavar="PRESET",
                  help="soilgrids (sand, clay g/kg, bd cg/cm3, cf cm3/dm3, oc dg/kg) or percent (%%, g/cm3), "
                       "in any case")
    for quantity in INPUTS:
        given.add_argument(f"--{quantity}-units", type=_unit_of(quantity), metavar="UNIT",
                           help=f"the unit of the {quantity} map")
    nodata = parser.add_argument_group("no data (besides NaN, a mask band and, with SoilGrids units, -32768)")
    nodata.add_argument("--nodata", type=_number, metavar="VALUE",
                        help="the value that marks no data in every input, in place of what the files declare")
    for quantity in INPUTS:
        nodata.add_argument(f"--{quantity}-nodata", type=_number, metavar="VALUE",
                            help=f"the value that marks no data in the {quantity} map")
    results = parser.add_argument_group("the results")
    results.add_argument("--output-dir", required=True, metavar="DIR",
                         help="where dul.tif, ll.tif, pesw.tif, ksat.tif and verdict.tif are written")
    results.add_argument("--overwrite", action="store_true", help="replace results that exist (else refused)")
    results.add_argument("--co", action="append", default=[], type=_creation_option, metavar="KEY=VALUE",
                         help="a GDAL creation option of the GeoTIFFs, over the defaults (COMPRESS=DEFLATE, "
                              "ZLEVEL=1, PREDICTOR): COMPRESS=ZSTD, ZSTD_LEVEL=9, COMPRESS=LERC, MAX_Z_ERROR=0.001…; "
                              "repeatable")
    results.add_argument("--overviews", action="store_true",
                         help="build internal overviews (average for the values, nearest for the verdict): "
                              "cloud-optimized GeoTIFFs")
    run = parser.add_argument_group("the run")
    run.add_argument("--chunks", type=_block_size, metavar="N",
                     help=f"cells per side of a block, a multiple of {TILE} (default {DEFAULT_CHUNKS}, less on "
                          "a small grid)")
    run.add_argument("--threads", type=_count, metavar="N", help="threads (default: every CPU)")
    run.add_argument("--scheduler", type=_address, metavar="ADDRESS",
                     help="estimate on a dask.distributed cluster, such as tcp://host:8786")
    run.add_argument("--scheduler-timeout", type=_seconds, default=SCHEDULER_TIMEOUT, metavar="SECONDS",
                     help=f"how long to wait for the scheduler to answer (default {SCHEDULER_TIMEOUT})")
    run.add_argument("--strict", action="store_true",
                     help="fail, writing nothing, when the maps give a warning (a likely unit mistake, an "
                          "undeclared nodata value)")
    run.add_argument("--quiet", "-q", action="store_true",
                     help="no progress bar and no closing count of the outcomes (the warnings stay)")
    return parser


def _number(text):
    try:
        return float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number: {text!r}") from None


def _seconds(text):
    value = _number(text)
    if not value > 0:
        raise argparse.ArgumentTypeError(f"{text} is not a number of seconds above 0")
    return value


def _whole_number(what, fits):
    """An option's type: a whole number that `fits`, else a usage error
    saying that it must be `what`."""
    def parse(text):
        try:
            value = int(text)
        except ValueError:
            value = None
        if value is None or not fits(value):
            raise argparse.ArgumentTypeError(f"{text} is not {what}")
        return value

    return parse


_count = _whole_number("a whole number above 0", lambda n: n > 0)
_block_size = _whole_number(f"a positive multiple of {TILE}", lambda n: n > 0 and n % TILE == 0)


def _creation_option(text):
    """A creation option as given, where it can be one (GDAL says later
    whether it takes it)."""
    try:
        creation_options([text])
    except RasterError as error:
        raise argparse.ArgumentTypeError(str(error).removeprefix("--co ")) from None
    return text


def _unit_of(quantity):
    """The option's type: a unit of `quantity`, as given."""
    def unit(text):
        try:
            unit_table.power_of_ten(quantity, text)
        except ValueError as error:
            raise argparse.ArgumentTypeError(str(error)) from None
        return text

    return unit


def _address(text):
    try:
        return scheduler_address(text)
    except ValueError as error:
        raise argparse.ArgumentTypeError(f"{text!r}: {error}") from None


def _depths(text):
    """The SoilGrids depths an argument of --depth names: names separated by
    commas, or all."""
    names = [choice(d, SOILGRIDS_DEPTHS + ("all",)) for d in text.split(",") if d]
    return [d for name in names for d in (SOILGRIDS_DEPTHS if name == "all" else (name,))]


def _statistic(text):
    """The SoilGrids statistic named, refused in the words of --depth's."""
    return choice(text, SOILGRIDS_STATISTICS)


def _map_sets(args, parser):
    """The sets of five maps the command line names: one, or one per
    SoilGrids depth, each with its paths, units and preset."""
    per_input = {q: getattr(args, f"{q}_units") for q in INPUTS}
    files = {q: getattr(args, q) for q in INPUTS}
    nodata = {q: getattr(args, f"{q}_nodata") if getattr(args, f"{q}_nodata") is not None else args.nodata
              for q in INPUTS}
    if args.soilgrids is not None:
        named = [f"--{q}" for q, path in files.items() if path is not None]
        if named:
            parser.error(f"--soilgrids takes the five maps from its directory: leave out {' '.join(named)}")
        if any(per_input.values()) or args.units not in (None, "soilgrids"):
            parser.error("--soilgrids implies SoilGrids units: leave out --units and --…-units")
        if args.depth is None:
            parser.error("--soilgrids needs --depth")
        depths = list(dict.fromkeys(d for given in args.depth for d in given))  # in order, once each
        units = resolve_units("soilgrids")
        return [MapSet(soilgrids_paths(args.soilgrids, depth, args.statistic), units, nodata, "soilgrids",
                       f"_{depth}_{args.statistic}", depth if len(depths) > 1 else None) for depth in depths]
    missing = [f"--{q}" for q, path in files.items() if path is None]
    if missing:
        parser.error(f"missing {' '.join(missing)} (or --soilgrids DIR --depth DEPTH)")
    if args.depth is not None:
        parser.error("--depth goes with --soilgrids")
    try:
        units = resolve_units(args.units, per_input)
    except RasterError as error:  # the options' types took each unit: an input is left without one
        parser.error(str(error))
    return [MapSet(files, units, nodata, args.units)]


def main(argv=None):
    return run(SCRIPT, argv)


def execute(parser, args, argv):
    with _terminating_signals_raise():
        return _run(args, parser, argv)


def _terminating_signals_raise():
    """SIGTERM and SIGHUP end the run as an interrupt does, while it lasts
    (on the main thread, and where they are not ignored); their handlers are
    put back at its end."""
    return signals_set((signal.SIGTERM, signal.SIGHUP), _raise_interrupted, keep_ignored=True)


def _run(args, parser, argv):
    try:
        map_sets = _map_sets(args, parser)
        summaries = estimate_map_sets(
            map_sets, args.output_dir, chunks=args.chunks, threads=args.threads, scheduler=args.scheduler,
            progress=not args.quiet and sys.stderr.isatty(), strict=args.strict,
            warn=lambda line: print(f"{PROGRAM}: warning: {line}", file=sys.stderr), overwrite=args.overwrite,
            creation=args.co, overviews=args.overviews, command_line=" ".join([parser.prog, shlex.join(argv)]),
            scheduler_timeout=args.scheduler_timeout)
    except _Interrupted as interrupted:
        print(f"{PROGRAM}: ended by signal {interrupted.signum}; nothing was written under a final name",
              file=sys.stderr)
        return 128 + interrupted.signum
    if not args.quiet:
        for map_set, summary in zip(map_sets, summaries):
            label = "" if map_set.label is None else f"{map_set.label}: "
            print(f"{PROGRAM}: {label}{outcome_summary(summary.counts)}", file=sys.stderr)
    return 0
