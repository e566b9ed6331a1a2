"""The profile command's estimate: every layer of the profiles estimated
in one call, the reasons a layer cannot be written, the profiles rendered
for a file or left out (`_build`), and the water contents as both files
write them (`written_limits`)."""

import math
import warnings
from decimal import Decimal
from fractions import Fraction
from typing import NamedTuple

import numpy as np

import loamcalc
from loamcalc import _arrays, _estimator
from loamcalc._inputs import INPUTS, given_units
from loamcalc._plausibility import PlausibilityWarning
from loamcalc import units as unit_table
from loamcalc.profile.exact import _fitted, _plain, _shortest, nearest_float32, rounded
from loamcalc.profile.table import _NAMES, ProfileError, ProfileSkipped, _depth, _table_profiles, merged_layers

PARTICLE_DENSITY = Fraction("2.65")  # Mg/m3: porosity is 1 - BD / 2.65

# The model's bounds on its water limits, as it holds them (single
# precision): the drained upper limit at most DUL_CEILING_FRACTION of the
# porosity less DUL_CEILING_OFFSET, the lower limit at least LL_FLOOR.
DUL_CEILING_FRACTION = np.float32(0.92)
DUL_CEILING_OFFSET = np.float32(0.01)
LL_FLOOR = np.float32(0.01)
_PARTICLE_DENSITY32 = np.float32(2.65)


class ProfileColumnsUnused(UserWarning):
    """The table holds columns that no name of the command takes."""


class ProfileClamped(UserWarning):
    """A layer's value held at a bound: DUL at the porosity's ceiling, LL at
    its floor, SAT at DUL."""


class Result(NamedTuple):
    """The estimate of one layer (float32 values; NaN where the model gives
    none), and whether the model held its drained upper limit at the
    porosity's ceiling or its lower limit at the floor of 0.01."""

    dul: np.float32
    ll: np.float32
    ksat: np.float32
    dul_at_ceiling: bool = False
    ll_at_floor: bool = False


def dul_ceiling(bd):
    """The most the model lets the drained upper limit be at a bulk density
    (float32): 0.92 * (1 - BD / 2.65) - 0.01 in double, stored in single
    precision, as the model takes it when its estimate lies above."""
    porosity = 1 - float(np.float32(bd)) / float(_PARTICLE_DENSITY32)
    return np.float32(float(DUL_CEILING_FRACTION) * porosity - float(DUL_CEILING_OFFSET))


def _wide(value):
    """An exact value as a double, an infinity beyond the doubles' range."""
    try:
        return float(value)
    except OverflowError:
        return math.copysign(math.inf, value)


def model_inputs(layers):
    """The five inputs of the layers as the estimator takes them (float32
    arrays in the model's units): each the float32 nearest the table's
    decimal, and organic carbon from organic matter by the units' one rule
    (loamcalc.units.organic_carbon of the decimal, OM / 1.724)."""
    inputs = {name: np.array([nearest_float32(getattr(layer, name)) for layer in layers], dtype=np.float32)
              for name in INPUTS}
    from_om = [i for i, layer in enumerate(layers) if layer.om is not None]
    if from_om:
        om = np.array([_wide(layers[i].om) for i in from_om], dtype=np.float64)
        inputs["oc"][from_om] = unit_table.organic_carbon(om, "%")
    return [inputs[name] for name in INPUTS]


def _named(names):
    return ", ".join(_NAMES[n] for n in names)


def _not_a_soil(layer):
    """Which of a layer's inputs no soil has."""
    found = [f"{_NAMES[name]} {_plain(getattr(layer, name))} is below 0" for name in ("sand", "clay", "cf", "oc")
             if getattr(layer, name) < 0]
    if layer.bd <= 0:
        found.append(f"bulk density {_plain(layer.bd)} is not above 0")
    if layer.cf >= 100:
        found.append(f"coarse fragments of {_plain(layer.cf)} % are 100 % or more")
    return " and ".join(found)


def _reason(layer, verdict, inputs):
    """Why a layer cannot be written, or None: the outcome's meaning from the
    outcomes' table with what in the layer brought it, or a silt that no
    soil has."""
    verdict = loamcalc.Verdict(int(verdict))
    meaning = verdict.meaning
    if verdict == loamcalc.Verdict.missing_value:
        return f"{meaning}: {_named(n for n in INPUTS if np.isnan(inputs[n]))}"
    if verdict == loamcalc.Verdict.out_of_range:
        return f"{meaning}: {_named(n for n in INPUTS if np.isinf(inputs[n]))}"
    if verdict == loamcalc.Verdict.not_a_soil:
        return f"{meaning}; here {_not_a_soil(layer)}"
    if verdict in (loamcalc.Verdict.dul_not_positive, loamcalc.Verdict.ll_above_dul):
        return (f"{meaning}; at the bulk density {_shortest(inputs['bd'])} the drained upper limit is at most "
                f"{_shortest(dul_ceiling(inputs['bd']))} (0.92 of the porosity less 0.01)")
    if verdict != loamcalc.Verdict.accepted:
        return meaning
    if isinstance(layer.silt, float):
        return "silt is beyond single precision"
    if layer.silt < 0:
        return f"silt {_plain(layer.silt)} is below 0"
    return None


def _estimate(profiles):
    """Each profile with its layers' estimates and the faults of the layers
    that cannot be written, and the tally of every layer's inputs and
    outcome."""
    layers = [layer for profile in profiles for layer in profile.layers]
    inputs = model_inputs(layers)
    tally = _estimator.Tally()  # its warnings are said once, by _build
    estimate = loamcalc.Estimate(*_arrays.estimate_arrays(inputs, tally=tally))
    judged, k = [], 0
    for profile in profiles:
        results, faults = [], []
        for layer in profile.layers:
            dul, ll = estimate.dul[k], estimate.ll[k]
            result = Result(dul, ll, estimate.ksat[k], bool(dul == dul_ceiling(inputs[2][k])), bool(ll == LL_FLOOR))
            reason = _reason(layer, estimate.verdict[k], dict(zip(INPUTS, (a[k] for a in inputs))))
            if reason:
                faults.append(f"layer {_depth(layer)} cm: {reason}")
            results.append(result)
            k += 1
        judged.append((profile, results, faults))
    return judged, tally


def estimate_profiles(profiles):
    """Each profile with its layers' estimates and the faults of the layers
    that cannot be written: [(profile, [Result], [fault])]."""
    return _estimate(profiles)[0]


class Built(NamedTuple):
    """What _build makes: each profile rendered, the messages naming the
    profiles left out, the count of each outcome over every layer estimated
    and the findings of the tally (a likely unit mistake, a rejection most
    layers share)."""

    rendered: list
    skipped: list
    counts: list
    findings: list
    unused: list  # the table's columns that no name takes
    notes: list  # the layers whose values the model or the file held at a bound


def _given_units(units, om_given):
    """The unit each of the estimator's inputs was given in, for the
    tally's findings (organic carbon in organic matter's, where it is)."""
    return given_units(unit_table.resolve_units(units, tuple(unit_table.MODEL_UNITS)), ["om"] if om_given else [])


def _build(df, columns, units, skip_rejected, render, merge_to=None):
    """Each profile rendered for its file (`render(profile, results)`), with
    what the estimate says of all layers (a Built). Raises ProfileError
    naming every fault, profile by profile: of the table, of the layers that
    cannot be written, of what the file cannot hold; the error's `counts`
    and `findings` are the Built's (None where nothing was estimated). With
    `merge_to`, a profile of more layers has its thinnest neighbours joined
    (merged_layers), each join among the notes."""
    general, entries, unused = _table_profiles(df, columns, units)
    joins = []
    if merge_to is not None:
        for k, (pid, p, faults) in enumerate(entries):
            if p is not None and len(p.layers) > merge_to:
                layers, joined = merged_layers(p.layers, merge_to)
                entries[k] = (pid, p._replace(layers=layers), faults)
                joins += [f"profile {pid!r}: {line} (--merge-layers)" for line in joined]
    profiles = [p for _, p, _ in entries if p]
    judged, tally = _estimate(profiles)
    estimated = {p.id: (results, faults) for p, results, faults in judged}
    om_given = any(layer.om is not None for p in profiles for layer in p.layers)
    counts, findings = tally.counts(), tally.findings(_given_units(units, om_given))
    errors, rendered, skipped = list(general), [], []
    for pid, p, faults in entries:
        if faults:
            errors += faults
            continue
        results, rejected = estimated[pid]
        if rejected and skip_rejected:
            skipped += [f"profile {pid!r} left out: {fault}" for fault in rejected]
        elif rejected:
            errors += [f"profile {pid!r}, {fault}" for fault in rejected]
        else:
            try:
                rendered.append(render(p, results))
            except ProfileError as error:
                errors += error.messages
    if not rendered and not errors:
        errors = skipped + ["every profile was left out: nothing to write"]
    if errors:
        error = ProfileError(errors)
        error.counts, error.findings = (counts, findings) if profiles else (None, None)
        raise error
    notes = [f"profile {p.id!r}, {note}" for p in profiles if not estimated[p.id][1] for note in
             clamp_notes(p, estimated[p.id][0])]
    return Built(rendered, skipped, counts, findings, unused, joins + notes)


def _warn(built):
    """The functions' warnings: each profile left out, the columns not
    used, each value held at a bound, then each finding."""
    for message in built.skipped:
        warnings.warn(message, ProfileSkipped, stacklevel=3)
    if built.unused:
        warnings.warn(unused_message(built.unused), ProfileColumnsUnused, stacklevel=3)
    for message in built.notes:
        warnings.warn(message, ProfileClamped, stacklevel=3)
    for message in built.findings:
        warnings.warn(message, PlausibilityWarning, stacklevel=3)


class Written(NamedTuple):
    """A layer's water contents as written (Decimals of 3 places), and
    whether SAT was held at DUL."""

    ll: Decimal
    dul: Decimal
    sat: Decimal
    sat_at_dul: bool = False


def whole_soil_porosity(bd, cf):
    """The porosity of the whole soil, fine earth and coarse fragments, as
    the model reduces the water limits: the fine earth's porosity 1 - BD /
    2.65 times the fine earth's share of the volume, 1 / (1 + (BD / 2.65) /
    (100 / CF - 1)) for coarse fragments of CF % by mass (exact)."""
    r = Fraction(bd) / PARTICLE_DENSITY
    share = 1 if not cf else 1 / (1 + r / (100 / Fraction(cf) - 1))
    return (1 - r) * share


def written_limits(result, bd_written, cf=0):
    """LL and DUL rounded to 3 decimals (to the nearest, ties to even, from
    the float32's binary value), SAT the whole soil's porosity of the bulk
    density as written and the coarse fragments (whole_soil_porosity),
    rounded down to 3 decimals. Rounding to the nearest keeps LL <= DUL;
    without coarse fragments the estimate's DUL is at most 0.92 porosity -
    0.01, which leaves at least 0.0085 between DUL and SAT after both
    roundings; rounding down keeps SAT at or below the porosity. SAT is never
    taken below DUL: where the reduced porosity lies below it, SAT is DUL."""
    ll = rounded(Fraction(float(result.ll)), 3)
    dul = rounded(Fraction(float(result.dul)), 3)
    porosity = rounded(whole_soil_porosity(bd_written, cf), 3, down=True)
    return Written(ll, dul, max(porosity, dul), porosity < dul)


def clamp_notes(profile, results):
    """What the model or the file held at a bound in a profile's layers, one
    line each: a DUL at the porosity's ceiling, an LL at its floor of 0.01, a
    SAT at DUL."""
    notes = []
    for layer, result in zip(profile.layers, results):
        where = f"layer {_depth(layer)} cm: "
        if result.dul_at_ceiling:
            notes.append(where + f"DUL held at its ceiling {_shortest(result.dul)}, 0.92 of the porosity less 0.01 "
                         f"(bulk density {_plain(layer.bd)})")
        if result.ll_at_floor:
            notes.append(where + "LL held at its floor 0.01")
        if written_limits(result, _bd_written(layer.bd), layer.cf).sat_at_dul:
            notes.append(where + "SAT held at DUL: the porosity less the coarse fragments lies below it")
    return notes


def _bd_written(bd):
    """The bulk density as both files write it: the decimal of the table,
    to at most the 5 characters of DSSAT's SBDM."""
    return Decimal(_fitted(bd, 5, 2))


def unused_message(unused):
    return f"the table's columns {', '.join(map(repr, unused))} are not used (no name of the command takes them)"


def _mid_depth(layer):
    return (layer.top + layer.bottom) / 2
