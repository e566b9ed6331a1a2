"""The profile command's estimate: every layer of the profiles estimated
in one call, the reasons a layer cannot be written, the profiles rendered
for a file or left out (`_build`), and the water contents as both files
write them (`written_limits`)."""

import warnings
from decimal import Decimal
from fractions import Fraction
from typing import NamedTuple

import numpy as np

import loamcalc
from loamcalc.profile.exact import _shortest, nearest_float32, rounded
from loamcalc.profile.table import _NAMES, ProfileError, ProfileSkipped, _depth, _table_profiles

PARTICLE_DENSITY = Fraction("2.65")  # Mg/m3: porosity is 1 - BD / 2.65

_VERDICT_REASONS = {
    loamcalc.Verdict.clay_zero: "clay is 0",
    loamcalc.Verdict.sand_zero: "sand is 0",
    loamcalc.Verdict.sand_clay_over_100: "sand + clay is above 100",
    loamcalc.Verdict.bd_too_high: "bulk density is above 2.65",
    loamcalc.Verdict.overflow: "sand is so large that the estimate's exponential overflows",
}
_MODEL_INPUTS = ("sand", "clay", "bd", "cf", "oc")


class Result(NamedTuple):
    """The estimate of one layer (float32 values; Ksat NaN where none exists)."""

    dul: np.float32
    ll: np.float32
    ksat: np.float32


def _reason(layer, verdict, result):
    """Why a layer cannot be written, or None: the model's verdict, a value
    no soil has, no Ksat, or a lower limit above the drained upper limit."""
    verdict = loamcalc.Verdict(int(verdict))
    if verdict == loamcalc.Verdict.missing_value:
        return "no value for " + ", ".join(_NAMES[n] for n in _MODEL_INPUTS if getattr(layer, n) is None)
    if verdict == loamcalc.Verdict.out_of_range:
        wide = [_NAMES[n] for n in _MODEL_INPUTS if not np.isfinite(nearest_float32(getattr(layer, n)))]
        return f"{', '.join(wide)} beyond the range of single precision"
    if verdict != loamcalc.Verdict.accepted:
        return _VERDICT_REASONS[verdict]
    if isinstance(layer.silt, float):
        return "silt is not a finite number"
    for name in ("sand", "silt", "clay", "cf", "oc"):
        if getattr(layer, name) < 0:
            return f"{_NAMES[name]} is below 0"
    if layer.bd <= 0:
        return "bulk density is not above 0"
    if layer.cf >= 100:
        return "coarse fragments are 100 % or more"
    if not np.isfinite(result.ksat):
        return f"the drained upper limit is {_shortest(result.dul)}, not above 0, so no Ksat exists"
    if result.ll > result.dul:
        return f"the lower limit {_shortest(result.ll)} is above the drained upper limit {_shortest(result.dul)}"
    return None


def estimate_profiles(profiles):
    """Each profile with its layers' estimates and the faults of the layers
    that cannot be written: [(profile, [Result], [fault])]."""
    layers = [layer for profile in profiles for layer in profile.layers]
    inputs = [np.array([nearest_float32(getattr(layer, name)) for layer in layers], dtype=np.float32)
              for name in _MODEL_INPUTS]
    estimate = loamcalc.estimate(*inputs)
    judged, k = [], 0
    for profile in profiles:
        results, faults = [], []
        for layer in profile.layers:
            result = Result(estimate.dul[k], estimate.ll[k], estimate.ksat[k])
            reason = _reason(layer, estimate.verdict[k], result)
            if reason:
                faults.append(f"layer {_depth(layer)} cm: {reason}")
            results.append(result)
            k += 1
        judged.append((profile, results, faults))
    return judged


def _build(df, columns, units, skip_rejected, render):
    """Each profile rendered for its file (`render(profile, results)`), and
    the messages naming the profiles left out. Raises ProfileError naming
    every fault, profile by profile: of the table, of the layers that cannot
    be written, of what the file cannot hold."""
    general, entries = _table_profiles(df, columns, units)
    estimated = {p.id: (results, faults) for p, results, faults in estimate_profiles([p for _, p, _ in entries if p])}
    errors, rendered, skipped = list(general), [], []
    for pid, p, faults in entries:
        if faults:
            errors += faults
            continue
        results, rejected = estimated[pid]
        if rejected and skip_rejected:
            skipped += [f"profile {pid} left out: {fault}" for fault in rejected]
        elif rejected:
            errors += [f"profile {pid}, {fault}" for fault in rejected]
        else:
            try:
                rendered.append(render(p, results))
            except ProfileError as error:
                errors += error.messages
    if errors:
        raise ProfileError(errors)
    if not rendered:
        raise ProfileError(skipped + ["every profile was left out: nothing to write"])
    return rendered, skipped


def _warn(skipped):
    for message in skipped:
        warnings.warn(message, ProfileSkipped, stacklevel=3)


class Written(NamedTuple):
    """A layer's water contents as written (Decimals of 3 places)."""

    ll: Decimal
    dul: Decimal
    sat: Decimal


def written_limits(result, bd_written):
    """LL and DUL rounded to 3 decimals (to the nearest, ties to even, from
    the float32's binary value), SAT the porosity 1 - BD / 2.65 of the bulk
    density as written, rounded down to 3 decimals. Rounding to the nearest
    keeps LL <= DUL; the estimate's DUL is at most 0.92 porosity - 0.01, which
    leaves at least 0.0085 between DUL and SAT after both roundings; rounding
    down keeps SAT at or below the porosity. SAT is never taken below DUL."""
    ll = rounded(Fraction(float(result.ll)), 3)
    dul = rounded(Fraction(float(result.dul)), 3)
    sat = max(rounded(1 - Fraction(bd_written) / PARTICLE_DENSITY, 3, down=True), dul)
    return Written(ll, dul, sat)


def _mid_depth(layer):
    return (layer.top + layer.bottom) / 2
