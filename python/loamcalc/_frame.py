"""The estimator on a pandas DataFrame: the five inputs from its columns, by
the names given, their own names or the national soil databases' names,
organic carbon or organic matter; the five results added as columns, the
verdict as a Categorical of the verdicts' names."""

import pandas as pd

from loamcalc import _containers, _inputs, _names
from loamcalc import units as _units
from loamcalc._arrays import Verdict

#: The verdict column's categories, in the order of their codes.
VERDICT_CATEGORIES = tuple(v.name for v in Verdict)


def _column(df, column):
    values = df[column]
    if isinstance(values, pd.DataFrame):
        raise ValueError(f"the frame has more than one column {column!r}")
    return values


def estimate_frame(df, columns=None, *, units=None, threads=None):
    """Estimate the soil water limits and Ksat of the samples in a DataFrame.

    Parameters
    ----------
    df : pandas.DataFrame
        One sample per row, with columns for the five inputs (sand, clay
        and cf in %, bd in Mg/m3, oc in %, or in the `units` given).
        Missing values (NaN, NA) give the verdict ``missing_value``.
        A column is found by its input's name, or by the name the national
        soil databases give it (``sandtotal_r``, ``claytotal_r``,
        ``dbthirdbar_r``, ``fragvol_r``; the table
        ``loamcalc.profile.ALIASES``). Organic carbon may come as organic
        matter instead, in a column ``om`` or ``om_r``: it is converted to
        organic carbon as OM / 1.724, exactly as the profile command does
        (after any conversion of its unit).
    columns : dict, optional
        The frame's column of each input where it is not found by name,
        such as ``{"sand": "Sand_pct", "clay": "Clay_pct"}``; ``"om"``
        names a column of organic matter, in the place of ``"oc"``.
    units : str or dict, optional
        The inputs' units where they are not the model's, as for
        :func:`loamcalc.estimate`; organic matter (``"om"``) takes its own
        unit if one is given, else that of ``"oc"``.
    threads : int, optional
        As for :func:`loamcalc.estimate`.

    Returns
    -------
    pandas.DataFrame
        A copy of the frame, index and all, with the columns ``dul``,
        ``ll``, ``pesw`` (m3/m3), ``ksat`` (cm/d) as float32 (NaN where
        there is no value) and ``verdict``, a Categorical of the names of
        :class:`loamcalc.Verdict`, added (or replaced, if the frame has
        columns of those names).

    Raises
    ------
    KeyError
        If a column for an input is missing.
    ValueError
        If two columns give one input (``sand`` and ``sandtotal_r``), or
        both organic carbon and organic matter are given.
    TypeError
        If `df` is not a DataFrame or a column is not numbers.

    Warns
    -----
    loamcalc.PlausibilityWarning
        When more than half of the samples that are not missing share one
        outcome other than accepted, or an input's values lie mostly
        outside what soils hold (as for :func:`loamcalc.estimate`).

    Examples
    --------
    >>> import pandas as pd, loamcalc
    >>> horizons = pd.DataFrame({"sandtotal_r": [40.0, 60.0], "claytotal_r": [20.0, 45.0],
    ...                          "dbthirdbar_r": 1.4, "fragvol_r": 0.0, "om_r": 1.724}, index=["A", "Bt"])
    >>> out = loamcalc.estimate_frame(horizons)
    >>> out[["dul", "verdict"]]
             dul             verdict
    A   0.246154            accepted
    Bt       NaN  sand_clay_over_100
    """
    if not isinstance(df, pd.DataFrame):
        raise TypeError(f"df must be a pandas DataFrame, not {_inputs.describe(df)}")
    chosen = _inputs.find_inputs(list(df.columns), columns, "columns", "the frame has no column",
                                 aliases=_names.aliases)
    named = {name: _column(df, column) for name, column in chosen.items()}
    r = _containers.estimate_series(named, _inputs.unit_arguments(units), [_units.preset_nodata(units)],
                                    _inputs.check_threads(threads))
    verdict = pd.Categorical.from_codes(r.verdict.to_numpy(), categories=VERDICT_CATEGORIES)
    return df.assign(dul=r.dul, ll=r.ll, pesw=r.pesw, ksat=r.ksat, verdict=pd.Series(verdict, index=df.index))
