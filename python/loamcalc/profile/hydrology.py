"""The profile's surface and drainage, as both crop models take them: the
runoff curve number from the hydrologic group, the drainage rate from the
drainage class, each by a published table, and the defaults where the table
gives neither the value nor its class."""

from fractions import Fraction

# The defaults of DSSAT's surface fields where a profile gives none (APSIM's
# water balance takes the same albedo, evaporation limit, curve number and
# drainage rate).
SURFACE_DEFAULTS = {
    "salb": Fraction("0.13"),  # albedo
    "slu1": Fraction(6),  # stage-1 evaporation limit, mm
    "sldr": Fraction("0.5"),  # drainage rate, fraction per day
    "slro": Fraction(75),  # runoff curve number
    "slnf": Fraction(1),  # mineralisation factor
    "slpf": Fraction(1),  # photosynthesis factor
}

# The runoff curve number of bare soil (fallow) by hydrologic group: USDA
# Soil Conservation Service (1986), Urban Hydrology for Small Watersheds,
# Technical Release 55, Table 2-2b. A dual group (A/D) is that of drained
# land, its first letter.
CURVE_NUMBERS = {"A": Fraction(77), "B": Fraction(86), "C": Fraction(91), "D": Fraction(94)}

# The fraction of the water above the drained upper limit that drains in a
# day, by drainage class: the table of DSSAT's soil-data documentation
# (DSSAT v3, Volume 2, the soil file's drainage rate SLDR).
DRAINAGE_RATES = {
    "excessively drained": Fraction("0.85"),
    "somewhat excessively drained": Fraction("0.75"),
    "well drained": Fraction("0.6"),
    "moderately well drained": Fraction("0.4"),
    "somewhat poorly drained": Fraction("0.25"),
    "poorly drained": Fraction("0.05"),
    "very poorly drained": Fraction("0.01"),
}


def surface_value(profile, field):
    """A surface field of a profile: the table's own value, else for the
    curve number and the drainage rate the value of the profile's class,
    else the default."""
    if field in profile.surface:
        return profile.surface[field]
    if field == "slro" and "hydgrp" in profile.classes:
        return CURVE_NUMBERS[profile.classes["hydgrp"][0]]
    if field == "sldr" and "drainagecl" in profile.classes:
        return DRAINAGE_RATES[profile.classes["drainagecl"]]
    return SURFACE_DEFAULTS[field]
