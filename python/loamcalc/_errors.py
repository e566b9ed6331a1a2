"""The root of the package's own errors: every one it raises for bad input
or a file that cannot be read or written is a loamcalc.Error, so that one
`except loamcalc.Error` catches them all; each keeps the base it had before
(RasterError an Exception, the others ValueErrors)."""


class Error(Exception):
    """A fault of the input (a file, a table, a map, an option) or of a read
    or a write, in words that name it."""


Error.__module__ = "loamcalc"
