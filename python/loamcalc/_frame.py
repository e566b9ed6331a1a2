"""The estimator on a pandas DataFrame: the five inputs from its columns, by
their own names or by the names given, and the five results added as
columns, the verdict as a Categorical of the verdicts' names."""

import pandas as pd

from loamcalc import _inputs
from loamcalc._arrays import Verdict, estimate

#: The verdict column's categories, in the order of their codes.
VERDICT_CATEGORIES = tuple(v.name for v in Verdict)


def _column(df, name, column):
    if column not in df.columns:
        raise KeyError(f"the frame has no column {column!r} for {name} (its columns: "
                       f"{', '.join(map(str, df.columns))}; columns= names others)")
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
    columns : dict, optional
        The frame's column of each input where it is not the input's own
        name, such as ``{"sand": "sandtotal_r", "clay": "claytotal_r",
        "bd": "dbthirdbar_r"}``.
    units : str or dict, optional
        The inputs' units where they are not the model's, as for
        :func:`loamcalc.estimate`.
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
    TypeError
        If `df` is not a DataFrame or a column is not numbers.

    Examples
    --------
    >>> import pandas as pd, loamcalc
    >>> horizons = pd.DataFrame({"sandtotal_r": [40.0, 60.0], "claytotal_r": [20.0, 45.0],
    ...                          "dbthirdbar_r": 1.4, "cf": 0.0, "oc": 1.0}, index=["A", "Bt"])
    >>> out = loamcalc.estimate_frame(horizons, {"sand": "sandtotal_r", "clay": "claytotal_r",
    ...                                          "bd": "dbthirdbar_r"})
    >>> out[["dul", "verdict"]]
             dul             verdict
    A   0.246154            accepted
    Bt       NaN  sand_clay_over_100
    """
    if not isinstance(df, pd.DataFrame):
        raise TypeError(f"df must be a pandas DataFrame, not {_inputs.describe(df)}")
    names = _inputs.input_names(columns, "columns")
    inputs = [_column(df, name, names[name]) for name in _inputs.INPUTS]
    r = estimate(*inputs, units=units, threads=threads)
    verdict = pd.Categorical.from_codes(r.verdict.to_numpy(), categories=VERDICT_CATEGORIES)
    return df.assign(dul=r.dul, ll=r.ll, pesw=r.pesw, ksat=r.ksat, verdict=pd.Series(verdict, index=df.index))
