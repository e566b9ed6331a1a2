"""The names the national soil databases give the inputs' columns, read by
estimate_frame and by the profile command alike."""

#: A database column's name -> the input (or layer column) it holds. `om` is
#: organic matter, converted to organic carbon as OM / 1.724.
ALIASES = {
    "hzdept_r": "top",
    "hzdepb_r": "bottom",
    "sandtotal_r": "sand",
    "silttotal_r": "silt",
    "claytotal_r": "clay",
    "dbthirdbar_r": "bd",
    "om_r": "om",
    "fragvol_r": "cf",
}


def aliases(name):
    """The database names of one input or column, in the table's order."""
    return [alias for alias, target in ALIASES.items() if target == name]
