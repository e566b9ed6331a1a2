"""The profile command: its arguments, the CSV table read, the file made by
one of the two writers and written whole or not at all, every fault of the
table or of the write named on standard error with status 1, then, once
the estimate ran, the count of each outcome (loamcalc._commands.run ends
it as every command)."""

import argparse
import io
import os
import sys
from fractions import Fraction

import pandas as pd

from loamcalc._commands import preset_option, report, run, unreadable, unwritable
from loamcalc._errors import Error
from loamcalc._estimator import __version__
from loamcalc._files import write_atomically
from loamcalc._plausibility import outcome_summary
from loamcalc.profile.apsim import (_apsim_file, _apsim_soil, _crop_name, _named_twice, _repeated_crops, apsim_text,
                                    initial_water_fraction)
from loamcalc.profile.dssat import DSSAT_MAX_LAYERS, _dssat_file, _dssat_profile
from loamcalc.profile.estimates import _build, unused_message
from loamcalc.profile.table import ProfileError

DESCRIPTION = """Soil profiles for crop models: a table of horizons in, a DSSAT soil file
(.SOL) or an APSIM Next Generation soil (JSON) out."""

FORMATS = ("dssat", "apsim")
SCRIPT = "loamcalc-profile"  # the console script; also python3 -m loamcalc.profile


def _columns(text):
    """The names and columns of one --columns: NAME=COLUMN[,...]."""
    columns = {}
    for item in text.split(","):
        name, equals, column = (part.strip() for part in item.partition("="))
        if not equals or not name or not column:
            raise argparse.ArgumentTypeError(f"{item!r}: give NAME=COLUMN")
        columns[name] = column
    return columns


def _option_type(check):
    """An option's type from a check that raises ProfileError: argparse's
    usage error for a value it refuses."""
    def parse(text):
        try:
            return check(text)
        except ProfileError as error:
            raise argparse.ArgumentTypeError("; ".join(error.messages)) from None

    return parse


def _read_table(path):
    """The table, every cell a text as written (an empty cell NaN), its
    header's names as written: two columns of one name are not renamed.
    The bytes are read here, not by pandas' parser, which would take an
    interrupt for a fault of the table."""
    with open(path, "rb") as file:
        data = file.read()
    try:
        cells = pd.read_csv(io.BytesIO(data), header=None, dtype=str, skipinitialspace=True, encoding="utf-8-sig",
                            keep_default_na=False, na_values=[""])
        table = cells.iloc[1:].reset_index(drop=True)
        table.columns = ["" if pd.isna(name) else name for name in cells.iloc[0]] if len(cells.index) else []
        return table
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
    return run(SCRIPT, argv)


def parser(prog):
    parser = argparse.ArgumentParser(prog=prog, description=DESCRIPTION)
    parser.add_argument("--version", action="version", version=f"loamcalc {__version__}")
    parser.add_argument("table", metavar="TABLE.csv", help="one row per layer")
    parser.add_argument("--format", required=True, choices=FORMATS, help="the crop model's soil file")
    parser.add_argument("--output", required=True, metavar="FILE", help="the soil file to write")
    parser.add_argument("--overwrite", action="store_true", help="replace FILE if it exists")
    parser.add_argument("--append", action="store_true",
                        help="DSSAT: add the table's profiles to FILE, keeping what it holds")
    parser.add_argument("--merge-layers", action="store_true",
                        help="DSSAT: join the thinnest neighbouring layers of a profile of more than 20")
    parser.add_argument("--crop", action="append", default=[], type=_option_type(_crop_name),
                        metavar="NAME",
                        help="APSIM: a SoilCrop for this crop (repeat for more crops)")
    parser.add_argument("--initial-water", type=_option_type(initial_water_fraction), metavar="FRACTION",
                        help="APSIM: the initial water, LL15 and this fraction of the range up to DUL (default 1)")
    parser.add_argument("--columns", action="append", default=[], type=_columns, metavar="NAME=COLUMN[,...]",
                        help="the table's column for a name it spells otherwise")
    preset_option(parser, default="percent",
                  help="the units of sand, silt, clay, bd, cf and oc (percent: %%, g/cm3)")
    parser.add_argument("--skip-rejected", action="store_true",
                        help="leave out, and name, each profile with a layer that cannot be written")
    parser.add_argument("--strict", action="store_true",
                        help="fail, writing nothing, where the values look like a unit mistake or most layers "
                             "share one rejection")
    parser.add_argument("--quiet", action="store_true", help="leave out the line counting each outcome")
    return parser


def execute(parser, args, argv):
    if args.format != "apsim" and (args.crop or args.initial_water is not None):
        parser.error("--crop and --initial-water are for --format apsim")
    if (args.append or args.merge_layers) and args.format != "dssat":
        parser.error("--append and --merge-layers are for --format dssat")
    if args.append and args.overwrite:
        parser.error("--append and --overwrite: choose one")
    repeated = _repeated_crops(args.crop)  # each a crop's name: its option's type took it
    if repeated:
        parser.error(f"--crop: {'; '.join(map(_named_twice, repeated))}")
    columns = {name: column for given in args.columns for name, column in given.items()}
    fraction = Fraction(1) if args.initial_water is None else args.initial_water
    prefix = f"loamcalc.profile: {args.table}: "
    if _same_file(args.table, args.output):
        raise Error(f"--output {args.output} is the table {args.table}: nothing written")
    try:
        df = _read_table(args.table)
        if args.format == "dssat":
            built = _build(df, columns, args.units, args.skip_rejected, _dssat_profile,
                           DSSAT_MAX_LAYERS if args.merge_layers else None)
        else:
            built = _build(df, columns, args.units, args.skip_rejected,
                           lambda p, results: _apsim_soil(p, results, args.crop, fraction))
    except OSError as error:
        raise unreadable(args.table, error) from None
    except ProfileError as error:
        _report(prefix, error.messages, error.findings)
        _summary(error.counts, args.quiet)
        return 1
    warnings = [unused_message(built.unused)] if built.unused else []
    if args.format == "dssat":
        warnings += _name_warnings(args.output, [lines[0][1:11].rstrip() for lines in built.rendered])
    _report(prefix, built.skipped + built.notes, warnings + built.findings)
    try:
        status = _refused(args) if args.strict and built.findings else _write(args, built)
    except Error as error:  # the file is not written: the line, then what the estimate found, as for the table's
        report("loamcalc.profile", error)
        status = 1
    _summary(built.counts, args.quiet)
    return status


def _same_file(table, output):
    """Whether the output names the table itself (by another name, a link)."""
    try:
        return os.path.samefile(table, output)
    except OSError:
        return False


def _name_warnings(output, ids):
    """Where DSSAT will look for each profile, if not in the file written:
    SOIL.SOL or the file named by the ID's first two characters."""
    name = os.path.basename(output)
    looked = {}
    for pid in ids:
        wanted = f"{pid[:2]}.SOL"
        if name not in ("SOIL.SOL", wanted):
            looked.setdefault(wanted, []).append(pid)
    return [f"DSSAT looks for profile{'s' if len(p) > 1 else ''} {', '.join(map(repr, p))} in SOIL.SOL or {wanted}, "
            f"not in {name}" for wanted, p in looked.items()]


def _refused(args):
    print(f"loamcalc.profile: --strict: nothing written to {args.output}", file=sys.stderr)
    return 1


def _existing(path):
    """The bytes of the file at path, None if there is none; OSError if it
    cannot be read."""
    try:
        with open(path, "rb") as old:
            return old.read()
    except FileNotFoundError:
        return None


def _write(args, built):
    """The file written whole or not at all; an existing file is replaced
    only with --overwrite, added to with --append."""
    try:
        is_file = os.path.isfile(args.output)
        if args.append:
            old = _existing(args.output)
            text = _dssat_file(built.rendered) if not (old or b"").strip() else \
                _appended(args.output, old, built.rendered)
            if text is None:
                return 1
            data = text if isinstance(text, bytes) else text.encode("utf-8")
        else:
            if is_file and not args.overwrite:
                raise Error(f"{args.output} exists: give --overwrite to replace it"
                            + (" or --append to add to it" if args.format == "dssat" else ""))
            text = _dssat_file(built.rendered) if args.format == "dssat" else \
                apsim_text(_apsim_file(built.rendered)) + "\n"
            data = text.encode("utf-8")
        write_atomically(args.output, data)
    except OSError as error:
        raise unwritable(args.output, error) from None
    return 0


def _appended(path, old, rendered):
    """The old file's bytes as they are and the new profiles after them, or
    None (and the IDs named) where an ID is already in the file."""
    lines = old.decode("utf-8", errors="replace").splitlines()
    first = next((line for line in lines if line.strip() and not line.startswith("!")), "")
    if not first.startswith("*"):  # neither *SOILS nor a profile: some other file
        print(f"loamcalc.profile: {path}: not a DSSAT soil file (its first line is not *SOILS or a profile's): "
              "nothing added", file=sys.stderr)
        return None
    held = set()
    for line in lines:
        if line.startswith("*") and not line.upper().startswith("*SOILS"):
            held.add(line[1:11].rstrip())
    ids = [lines[0][1:11].rstrip() for lines in rendered]
    taken = [pid for pid in ids if pid in held]
    if taken:
        for pid in taken:
            print(f"loamcalc.profile: {path}: profile {pid!r} is already in it: nothing added", file=sys.stderr)
        return None
    text = "".join("\n" + "\n".join(lines) + "\n" for lines in rendered).encode("utf-8")
    return old + (b"" if not old or old.endswith(b"\n") else b"\n") + text
