"""The names the national soil databases give the inputs' columns, read by
estimate_frame and by the profile command alike."""

from loamcalc import _estimator

#: A database column's name -> the input (or layer column) it holds. `om` is
#: organic matter, converted to organic carbon as OM / 1.724. The estimator
#: library's table (estimate/column_names.h), which the R package reads too.
ALIASES = dict(_estimator.column_aliases())


def aliases(name):
    """The database names of one input or column, in the table's order."""
    return [alias for alias, target in ALIASES.items() if target == name]
