"""Batch input files read as the calculator reads them: :func:`read_batch`."""

import os
from typing import NamedTuple

import numpy as np

from loamcalc import _estimator
from loamcalc._errors import Error


class Samples(NamedTuple):
    """The samples of a batch input file: one float32 array per input, a
    sample's five values at the same index."""

    sand: np.ndarray
    clay: np.ndarray
    bd: np.ndarray
    cf: np.ndarray
    oc: np.ndarray


class BatchInputError(Error, ValueError):
    """A batch input file on which the calculator ends its run: the condition
    that ends the read, in the calculator's words, and the line it is met on.

    Attributes
    ----------
    condition : int
        The calculator's condition number: 24 (end-of-file during read), 59
        (list-directed I/O syntax error), 64 (input conversion error) or 22
        (input record too long: no memory for the line).
    text : str
        The condition's words, as the calculator's diagnostic gives them.
    path : str, bytes or os.PathLike
        The file, as it was named.
    line : int
        The line (from 1) the reader stood on: the line of the value that
        cannot be read, or for 24 the last line taken (an empty line after
        the last sample, a Ctrl-Z line, the file's last line).
    samples : Samples
        The samples read before it: those the calculator writes out before
        it stops.
    """

    def __init__(self, path, line, condition, text, samples):
        super().__init__(f"{os.fsdecode(path)}:{line}: severe ({condition}): {text}")
        self.path, self.line, self.condition, self.text, self.samples = path, line, condition, text, samples

    def __reduce__(self):
        return type(self), (self.path, self.line, self.condition, self.text, self.samples)


# Shown, and pickled, as the package's own names.
Samples.__module__ = BatchInputError.__module__ = "loamcalc"


def read_batch(path):
    """Read a batch input file as the calculator reads it.

    The file holds samples in free format, as the calculator's batch run
    takes them: five values (sand, clay, BD, CF, OC) per sample, separated by
    blanks, tabs, commas or line ends, with null values, repeat counts and
    slash; each sample starts on a new line and takes what it leaves unset
    from the sample before (0 at the start); lines end at LF, one CR before
    it dropped, and a line holding only Ctrl-Z marks the end of the data.
    The same file gives the same samples as the calculator, or the same
    condition.

    Parameters
    ----------
    path : str, bytes or os.PathLike
        The file.

    Returns
    -------
    Samples
        The named tuple ``(sand, clay, bd, cf, oc)`` of float32 arrays, one
        value per sample.

    Raises
    ------
    BatchInputError
        Where the calculator ends its run on the file's content: a value that
        is not a number (59), a number beyond single precision (64), the data
        ending inside a sample (24). It carries the condition, its words, the
        line and the samples read before.
    OSError
        When the file cannot be opened or read (FileNotFoundError,
        IsADirectoryError, PermissionError, ...).

    Examples
    --------
    >>> sand, clay, bd, cf, oc = loamcalc.read_batch("soil.txt")
    >>> loamcalc.estimate(*loamcalc.read_batch("soil.txt")).dul
    """
    *columns, condition, text, line, error = _estimator.read_batch_file(os.fsencode(path))
    if error:
        raise OSError(error, os.strerror(error), path)
    samples = Samples(*columns)
    if condition:
        raise BatchInputError(path, line, condition, text, samples)
    return samples
