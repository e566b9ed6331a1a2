"""What a call over many samples says about them as a whole: the warning
class, and the warnings of the estimator's tally (the rules and their texts
are the library's, the same at every door)."""

import warnings

from loamcalc import _estimator


class PlausibilityWarning(UserWarning):
    """Most samples share one rejection, or an input mostly holds values no
    soil has; the message names the input, what it holds and the likely
    cause ("oc: median 120 %: dg/kg given as %?")."""


def findings(tally, units=None):
    """The warnings of a tally (:class:`loamcalc._estimator.Tally`) for the
    units the inputs were given in (a dict of input to unit; an input left
    out was given in the model's unit)."""
    return tally.findings({name: str(unit) for name, unit in (units or {}).items()})


def warn_findings(lines, stacklevel=3):
    """Each line as a :class:`PlausibilityWarning`."""
    for line in lines:
        warnings.warn(line, PlausibilityWarning, stacklevel=stacklevel)


def outcome_summary(counts):
    """One line counting each outcome that occurred, in the outcomes' order:
    "318000 samples: 210670 accepted, 107330 missing_value"."""
    names = _estimator.outcome_names()
    total = sum(counts)
    parts = [f"{count} {names[code]}" for code, count in enumerate(counts) if count]
    return f"{total} sample{'' if total == 1 else 's'}" + (": " + ", ".join(parts) if parts else "")
