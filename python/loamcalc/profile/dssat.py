"""The DSSAT soil file (.SOL): its surface fields and texture codes, the
header lines and the columns its reader takes each value from, the root
growth factor, a profile's lines with every value fitted to its field, and
to_dssat."""

from decimal import Context, Decimal
from fractions import Fraction

from loamcalc.profile.estimates import _build, _mid_depth, _warn, clamp_notes, written_limits
from loamcalc.profile.hydrology import surface_value
from loamcalc.profile.exact import _fitted, _plain, _shortest, rounded
from loamcalc.profile.table import ProfileError, _depth
from loamcalc.textures import texture_class

# DSSAT's surface fields: the fewest decimals each is written with (the
# values: hydrology.surface_value).
SURFACE_DECIMALS = {"salb": 2, "slu1": 1, "sldr": 2, "slro": 1, "slnf": 2, "slpf": 2}

# DSSAT's texture codes for the USDA classes.
DSSAT_TEXTURES = {
    "sand": "S", "loamy sand": "LS", "sandy loam": "SL", "loam": "L", "silt loam": "SIL", "silt": "SI",
    "sandy clay loam": "SCL", "clay loam": "CL", "silty clay loam": "SICL", "sandy clay": "SC",
    "silty clay": "SIC", "clay": "C",
}
DSSAT_SOURCE = "loamcalc"
MISSING = "-99"
# The most layers DSSAT's soil reader takes of a profile.
DSSAT_MAX_LAYERS = 20

# The root growth factor: 1 for a layer whose bottom is at most 15 cm deep,
# below that exp(-0.02 * mid-depth in cm).
SRGF_FULL_TO = 15
SRGF_RATE = Decimal("-0.02")

DSSAT_SITE_HEADER = "@SITE        COUNTRY          LAT     LONG SCS FAMILY"
DSSAT_SURFACE_HEADER = "@ SCOM  SALB  SLU1  SLDR  SLRO  SLNF  SLPF  SMHB  SMPX  SMKE"
DSSAT_LAYER_HEADER = ("@  SLB  SLMH  SLLL  SDUL  SSAT  SRGF  SSKS  SBDM  SLOC  SLCL  SLSI  SLCF  SLNI  SLHW"
                      "  SLHB  SCEC  SADC")
# The inputs echoed in the layer table, and the fewest decimals of each.
DSSAT_INPUTS = (("SBDM", "bd", 2), ("SLOC", "oc", 2), ("SLCL", "clay", 1), ("SLSI", "silt", 1), ("SLCF", "cf", 1))
# The table's own columns passed through to the layer table where given.
DSSAT_PASSED = (("SLNI", "nitrogen", 2), ("SLHW", "ph", 1), ("SCEC", "cec", 1))


def root_growth_factor(layer):
    """SRGF: 1 for a layer whose bottom is at most 15 cm deep, else
    exp(-0.02 * mid-depth in cm), to 3 decimals."""
    if layer.bottom <= SRGF_FULL_TO:
        return Decimal("1.000")
    mid = _mid_depth(layer)
    context = Context(prec=40)  # the mid-depth, a decimal, is exact in 40 digits
    exponent = context.divide(Decimal(mid.numerator), Decimal(mid.denominator)) * Decimal(SRGF_RATE)
    return rounded(Fraction(context.exp(exponent)), 3)


def header_fields(header):
    """The fields of a DSSAT header line as its reader finds them: each
    header's name and the columns (from 1) its value is read from, from two
    past the end of the header before (the first from column 1) to the
    header's own last character."""
    fields, start, i = [], 1, 1  # the '@' is column 1
    while i < len(header):
        if header[i] == " ":
            i += 1
            continue
        end = header.find(" ", i)
        end = len(header) if end < 0 else end
        fields.append((header[i:end], start, end))
        start, i = end + 2, end
    return fields


def _table_line(header, values):
    """A data line under a header: each value right-aligned to end under its
    header's last character, where the reader takes it from."""
    line = ""
    for (name, first, last), text in zip(header_fields(header), values):
        if len(text) > last - first + 1:
            raise AssertionError(f"{name} {text!r} is wider than the columns DSSAT reads")
        line += text.rjust(last - len(line))
    return line


def _dssat_text(pid, what, text, width, faults, word=False):
    """A text field of the DSSAT file: printable ASCII (one byte a column) of
    at most `width` characters, or -99; a field the reader takes as a word
    holds no space."""
    if text is None:
        return MISSING
    if not all(" " <= c <= "~" for c in text):
        faults.append(f"profile {pid!r}: the {what} {text!r} holds characters other than printable ASCII, "
                      f"which the DSSAT file's columns cannot hold")
    elif len(text) > width:
        faults.append(f"profile {pid!r}: the {what} {text!r} is longer than {width} characters")
    elif word and " " in text:
        faults.append(f"profile {pid!r}: the {what} {text!r} holds a space, where DSSAT's reader ends it")
    return text


def _ssks(ksat):
    """Ksat (cm/d) as SSKS, cm/h: 2 decimals, fewer where 5 characters cannot
    hold them (100 cm/h or more); None if not even the whole number fits."""
    for decimals in (2, 1, 0):
        text = format(rounded(Fraction(float(ksat)) / 24, decimals), "f")
        if len(text) <= 5:
            return text
    return None


def _dssat_profile(profile, results):
    """The lines of one profile; raises ProfileError for what the file cannot hold."""
    pid, faults = profile.id, []
    if len(profile.layers) > DSSAT_MAX_LAYERS:
        faults.append(f"profile {pid!r}: {len(profile.layers)} layers, more than the {DSSAT_MAX_LAYERS} DSSAT's "
                      f"reader takes (--merge-layers joins the thinnest neighbours)")
    if len(pid) > 10:
        faults.append(f"profile ID {pid!r} is longer than 10 characters")
    else:
        _dssat_text(pid, "profile ID", pid, 10, faults)
    site = _dssat_text(pid, "site", profile.site, 11, faults)
    country = _dssat_text(pid, "country", profile.country, 11, faults)
    name = _dssat_text(pid, "name", profile.name, 50, faults)
    family = _dssat_text(pid, "family", profile.classes.get("family"), 50, faults)
    scom = _dssat_text(pid, "scom", profile.classes.get("scom"), 5, faults, word=True)
    depth = _fitted(profile.layers[-1].bottom, 5, 0)
    if depth is None or Fraction(Decimal(depth)) != profile.layers[-1].bottom:
        faults.append(f"profile {pid!r}: its depth {_plain(profile.layers[-1].bottom)} cm does not fit "
                      f"the 5 characters of the header line")
    coordinates = []
    for what, value in (("lat", profile.lat), ("lon", profile.lon)):
        text = MISSING + ".000" if value is None else format(rounded(value, 3), "f")
        if len(text) > 8:
            faults.append(f"profile {pid!r}: {what} {_plain(value)} does not fit the 8 characters of its field")
        coordinates.append(text)
    top = profile.layers[0]
    texture = DSSAT_TEXTURES.get(texture_class(float(top.sand), float(top.clay)), MISSING)
    surface = []
    for field, places in SURFACE_DECIMALS.items():
        text = _fitted(surface_value(profile, field), 5, places)
        if text is None:
            faults.append(f"profile {pid!r}: {field} {_plain(profile.surface[field])} does not fit "
                          f"the 5 characters DSSAT reads")
        surface.append(text or MISSING)
    rows = []
    for layer, result in zip(profile.layers, results):
        where = f"profile {pid!r}, layer {_depth(layer)} cm"
        slb = _fitted(layer.bottom, 6, 0)
        if slb is None or Fraction(Decimal(slb)) != layer.bottom:
            faults.append(f"{where}: its bottom does not fit the 6 characters of SLB")
        echoed = {}
        horizon = _dssat_text(pid, f"horizon name of layer {_depth(layer)} cm", layer.horizon, 5, faults, word=True)
        for code, name_, places in DSSAT_INPUTS + DSSAT_PASSED:
            value = getattr(layer, name_)
            echoed[code] = MISSING if value is None else _fitted(value, 5, places)
            if echoed[code] is None:
                faults.append(f"{where}: {code} {_plain(getattr(layer, name_))} does not fit "
                              f"the 5 characters DSSAT reads")
        ssks = _ssks(result.ksat)
        if ssks is None:
            faults.append(f"{where}: Ksat of {_shortest(result.ksat)} cm/d does not fit the 5 characters of SSKS")
        if faults:
            continue
        limits = written_limits(result, Decimal(echoed["SBDM"]), layer.cf)
        rows.append(_table_line(DSSAT_LAYER_HEADER, [
            slb, horizon, str(limits.ll), str(limits.dul), str(limits.sat), str(root_growth_factor(layer)), ssks,
            *(echoed[code] for code, _, _ in DSSAT_INPUTS + DSSAT_PASSED[:2]), MISSING, echoed["SCEC"], MISSING]))
    if faults:
        raise ProfileError(faults)
    return [
        f"*{pid:<10}  {DSSAT_SOURCE:<11} {texture:<5} {depth:>5} {name}",
        DSSAT_SITE_HEADER,
        f" {site:<11} {country:<11} {coordinates[0]:>8} {coordinates[1]:>8} {family}",
        DSSAT_SURFACE_HEADER,
        _table_line(DSSAT_SURFACE_HEADER, [scom, *surface, MISSING, MISSING, MISSING]),
        DSSAT_LAYER_HEADER,
        *rows,
        *(f"! {note}" for note in clamp_notes(profile, results)),
    ]


def _dssat_file(profiles):
    """The file's text from each profile's lines."""
    lines = ["*SOILS: loamcalc soil profiles"]
    for profile_lines in profiles:
        lines += [""] + profile_lines
    return "\n".join(lines) + "\n"


def to_dssat(df, *, columns=None, units="percent", skip_rejected=False, merge_layers=False):
    """A DSSAT soil file (.SOL) of the table's profiles, as text.

    Parameters
    ----------
    df : pandas.DataFrame
        One row per layer (the columns are described in the module's help).
    columns : dict, optional
        The table's column for each name it spells otherwise, such as
        ``{"profile": "cokey"}``.
    units : str or dict, optional
        The units of sand, silt, clay, bd, cf and oc: a preset of
        :data:`loamcalc.units.PRESETS` or a unit per quantity.
    skip_rejected : bool, optional
        Leave out each profile with a layer that cannot be written (rejected
        by the model, without Ksat), with a :class:`ProfileSkipped` warning
        naming it, instead of raising.
    merge_layers : bool, optional
        Join the thinnest neighbouring layers of a profile of more than 20
        (the most DSSAT reads) until 20 are left, instead of raising: the
        contents by mass, bulk density and pH by thickness, each join a
        :class:`ProfileClamped` warning.

    Returns
    -------
    str
        The file's text: the title line, then per profile its header line,
        the site line, the surface line and the layer table.

    Raises
    ------
    ProfileError
        Naming every fault: of the table, of a layer (the profile, the
        layer's depth and the reason), of a value the file cannot hold (a
        profile of more than 20 layers without `merge_layers`).

    Warns
    -----
    ProfileColumnsUnused
        Naming, in one line, the table's columns no name takes.
    ProfileClamped
        Per layer whose DUL, LL or SAT was held at a bound (also a ``!``
        line under its profile), and per join of `merge_layers`.
    loamcalc.PlausibilityWarning
        Where most layers share a rejection or an input looks like a unit
        mistake.
    """
    built = _build(df, columns, units, skip_rejected, _dssat_profile, DSSAT_MAX_LAYERS if merge_layers else None)
    _warn(built)
    return _dssat_file(built.rendered)
