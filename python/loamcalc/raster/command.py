"""The raster command: its arguments (five files or a SoilGrids
directory, the units), the run, and how it ends: a failure in one line with
status 1, an interrupt or a terminating signal with 128 + the signal."""

import argparse
import os
import signal
import sys

from loamcalc.raster.blocks import DEFAULT_CHUNKS, TILE
from loamcalc.raster.inputs import (INPUTS, SOILGRIDS_DEPTHS, SOILGRIDS_PROPERTIES, SOILGRIDS_STATISTICS,
                                    resolve_units)
from loamcalc.raster.messages import PROGRAM, RasterError
from loamcalc.raster.schedule import estimate_maps

class _Interrupted(BaseException):
    def __init__(self, signum):
        super().__init__(signum)
        self.signum = signum


def _raise_interrupted(signum, frame):
    raise _Interrupted(signum)


def _parser():
    parser = argparse.ArgumentParser(
        prog=f"python3 -m {PROGRAM}",
        description="Estimates DUL, LL, PESW and Ksat on every cell of five soil maps and writes them, with "
                    "each cell's verdict, as GeoTIFFs.")
    files = parser.add_argument_group("the inputs: five files, or a SoilGrids directory")
    for quantity, meaning in zip(INPUTS, ("sand content", "clay content", "bulk density", "coarse fragments",
                                          "organic carbon")):
        files.add_argument(f"--{quantity}", metavar="FILE", help=f"the map of {meaning}")
    files.add_argument("--soilgrids", metavar="DIR",
                       help="take the five maps from a directory of SoilGrids downloads "
                            "(sand_, clay_, bdod_, cfvo_, soc_<depth>_<statistic>.tif), in SoilGrids units")
    files.add_argument("--depth", help=f"with --soilgrids: {', '.join(SOILGRIDS_DEPTHS)}")
    files.add_argument("--statistic", default="mean",
                       help=f"with --soilgrids: {', '.join(SOILGRIDS_STATISTICS)} (default mean)")
    given = parser.add_argument_group("units")
    given.add_argument("--units", metavar="PRESET",
                       help="soilgrids (sand, clay g/kg, bd cg/cm3, cf cm3/dm3, oc dg/kg) or percent (%%, g/cm3)")
    for quantity in INPUTS:
        given.add_argument(f"--{quantity}-units", metavar="UNIT", help=f"the unit of the {quantity} map")
    parser.add_argument("--output-dir", required=True, metavar="DIR",
                        help="where dul.tif, ll.tif, pesw.tif, ksat.tif and verdict.tif are written")
    parser.add_argument("--chunks", type=int, metavar="N",
                        help=f"cells per side of a block, a multiple of {TILE} (default {DEFAULT_CHUNKS}, less on "
                             "a small grid)")
    parser.add_argument("--threads", type=int, metavar="N", help="threads (default: every CPU)")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="estimate on a dask.distributed cluster, such as tcp://host:8786")
    parser.add_argument("--quiet", "-q", action="store_true", help="no progress bar")
    return parser


def _inputs_from(args, parser):
    """The five paths and the units the command line names."""
    per_input = {q: getattr(args, f"{q}_units") for q in INPUTS}
    files = {q: getattr(args, q) for q in INPUTS}
    if args.soilgrids is not None:
        named = [f"--{q}" for q, path in files.items() if path is not None]
        if named:
            parser.error(f"--soilgrids takes the five maps from its directory: leave out {' '.join(named)}")
        if args.units is not None or any(per_input.values()):
            parser.error("--soilgrids implies SoilGrids units: leave out --units and --…-units")
        if args.depth is None:
            parser.error("--soilgrids needs --depth")
        if args.depth not in SOILGRIDS_DEPTHS:
            raise RasterError(f"--depth {args.depth}: not a SoilGrids depth ({', '.join(SOILGRIDS_DEPTHS)})")
        if args.statistic not in SOILGRIDS_STATISTICS:
            raise RasterError(f"--statistic {args.statistic}: not a SoilGrids statistic of the properties "
                              f"({', '.join(SOILGRIDS_STATISTICS)})")
        files = {q: os.path.join(args.soilgrids, f"{p}_{args.depth}_{args.statistic}.tif")
                 for q, p in SOILGRIDS_PROPERTIES.items()}
        return files, resolve_units("soilgrids")
    missing = [f"--{q}" for q, path in files.items() if path is None]
    if missing:
        parser.error(f"missing {' '.join(missing)} (or --soilgrids DIR --depth DEPTH)")
    if args.depth is not None:
        parser.error("--depth goes with --soilgrids")
    return files, resolve_units(args.units, per_input)


def main(argv=None):
    parser = _parser()
    args = parser.parse_args(argv)
    for sig in (signal.SIGTERM, signal.SIGHUP):
        if signal.getsignal(sig) is not signal.SIG_IGN:
            signal.signal(sig, _raise_interrupted)
    try:
        files, units = _inputs_from(args, parser)
        estimate_maps(files, args.output_dir, units, chunks=args.chunks, threads=args.threads,
                      scheduler=args.scheduler, progress=not args.quiet and sys.stderr.isatty())
    except RasterError as error:
        print(f"{PROGRAM}: {error}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print(f"{PROGRAM}: interrupted; nothing was written under a final name", file=sys.stderr)
        return 128 + signal.SIGINT
    except _Interrupted as interrupted:
        print(f"{PROGRAM}: ended by signal {interrupted.signum}; nothing was written under a final name",
              file=sys.stderr)
        return 128 + interrupted.signum
    return 0
