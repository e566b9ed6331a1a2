"""The profile command: its arguments, the CSV table read, the file made by
one of the two writers and written whole or not at all, every fault named
on standard error with status 1."""

import argparse
import os
import stat
import sys
import tempfile

import pandas as pd

from loamcalc import units as unit_table
from loamcalc._plausibility import outcome_summary
from loamcalc.profile.apsim import _apsim_file, _apsim_soil, _crop_names, apsim_text
from loamcalc.profile.dssat import _dssat_file, _dssat_profile
from loamcalc.profile.estimates import _build
from loamcalc.profile.table import ProfileError

DESCRIPTION = """Soil profiles for crop models: a table of horizons in, a DSSAT soil file
(.SOL) or an APSIM Next Generation soil (JSON) out."""

FORMATS = ("dssat", "apsim")


def write_atomically(path, text):
    """Writes the whole text or nothing: into a new file beside `path`,
    renamed over it once complete, with the mode of the file it replaces (or
    the one a new file gets). What is not a regular file (a pipe, a device)
    cannot be replaced and is written into."""
    data = text.encode("utf-8")
    try:
        existing = os.stat(path)
    except FileNotFoundError:
        existing = None
    if existing is not None and not stat.S_ISREG(existing.st_mode) and not stat.S_ISDIR(existing.st_mode):
        with open(path, "wb") as out:
            out.write(data)
        return
    fd, temporary = tempfile.mkstemp(prefix=".", suffix=".part", dir=os.path.dirname(os.path.abspath(path)))
    try:
        with os.fdopen(fd, "wb") as out:
            out.write(data)
            out.flush()
            os.fsync(out.fileno())
        if existing is not None:
            mode = stat.S_IMODE(existing.st_mode)
        else:
            mask = os.umask(0)
            os.umask(mask)
            mode = 0o666 & ~mask
        os.chmod(temporary, mode)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def _parse_columns(texts):
    columns, errors = {}, []
    for text in texts:
        for item in text.split(","):
            name, equals, column = (part.strip() for part in item.partition("="))
            if not equals or not name or not column:
                errors.append(f"--columns {item!r}: give NAME=COLUMN")
            else:
                columns[name] = column
    if errors:
        raise ProfileError(errors)
    return columns


def _read_table(path):
    try:
        return pd.read_csv(path, dtype=str, skipinitialspace=True, encoding="utf-8-sig")
    except pd.errors.EmptyDataError:
        raise ProfileError(["the table is empty"]) from None
    except pd.errors.ParserError as error:
        raise ProfileError([f"not a CSV table: {str(error).strip()}"]) from None
    except UnicodeDecodeError as error:
        raise ProfileError([f"not UTF-8 text: {error.reason} at byte {error.start}"]) from None


def _report(prefix, messages, findings):
    """The messages, then a warning per finding."""
    for message in messages:
        print(prefix + message, file=sys.stderr)
    for finding in findings or ():
        print(f"loamcalc.profile: warning: {finding}", file=sys.stderr)


def _summary(counts, quiet):
    """The last line: the count of each outcome, unless quiet or nothing was estimated."""
    if counts is not None and not quiet:
        print(f"loamcalc.profile: {outcome_summary(counts)}", file=sys.stderr)


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m loamcalc.profile", description=DESCRIPTION)
    parser.add_argument("table", metavar="TABLE.csv", help="one row per layer")
    parser.add_argument("--format", required=True, choices=FORMATS, help="the crop model's soil file")
    parser.add_argument("--output", required=True, metavar="FILE", help="the soil file to write")
    parser.add_argument("--crop", action="append", default=[], metavar="NAME",
                        help="APSIM: a SoilCrop for this crop (repeat for more crops)")
    parser.add_argument("--columns", action="append", default=[], metavar="NAME=COLUMN[,...]",
                        help="the table's column for a name it spells otherwise")
    parser.add_argument("--units", default="percent", choices=sorted(unit_table.PRESETS),
                        help="the units of sand, silt, clay, bd, cf and oc (percent: %%, g/cm3)")
    parser.add_argument("--skip-rejected", action="store_true",
                        help="leave out, and name, each profile with a layer that cannot be written")
    parser.add_argument("--strict", action="store_true",
                        help="fail, writing nothing, where the values look like a unit mistake or most layers "
                             "share one rejection")
    parser.add_argument("--quiet", action="store_true", help="leave out the line counting each outcome")
    args = parser.parse_args(argv)
    if args.crop and args.format != "apsim":
        parser.error("--crop is for --format apsim")
    prefix = f"loamcalc.profile: {args.table}: "
    try:
        columns = _parse_columns(args.columns)
        crops = _crop_names(args.crop)
        df = _read_table(args.table)
        if args.format == "dssat":
            built = _build(df, columns, args.units, args.skip_rejected, _dssat_profile)
            text = _dssat_file(built.rendered)
        else:
            built = _build(df, columns, args.units, args.skip_rejected,
                           lambda p, results: _apsim_soil(p, results, crops))
            text = apsim_text(_apsim_file(built.rendered)) + "\n"
    except OSError as error:
        print(f"loamcalc.profile: cannot read {args.table}: {error.strerror}", file=sys.stderr)
        return 1
    except ProfileError as error:
        _report(prefix, error.messages, error.findings)
        _summary(error.counts, args.quiet)
        return 1
    _report(prefix, built.skipped, built.findings)
    status = _write(args, text) if not (args.strict and built.findings) else _refused(args)
    _summary(built.counts, args.quiet)
    return status


def _refused(args):
    print(f"loamcalc.profile: --strict: nothing written to {args.output}", file=sys.stderr)
    return 1


def _write(args, text):
    try:
        write_atomically(args.output, text)
    except OSError as error:
        print(f"loamcalc.profile: cannot write {args.output}: {error.strerror}", file=sys.stderr)
        return 1
    return 0
