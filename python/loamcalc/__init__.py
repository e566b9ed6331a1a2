"""loamcalc: soil water limits and Ksat from soil texture, bulk density,
coarse fragments and organic carbon.

The estimator is the C++ library of the loamcalc calculator, called on whole
arrays: the values are those of the calculator, bit for bit.

- :func:`estimate` on array-likes (scalars, lists, numpy arrays, pandas columns);
- :func:`estimate_dataset` on an xarray Dataset, lazily chunk by chunk when it
  holds Dask arrays;
- :func:`read_batch` reads a batch input file as the calculator does;
- ``python3 -m loamcalc.triangle`` draws the texture triangle shaded by one
  estimated property.
"""

from loamcalc._arrays import Estimate, Verdict, estimate
from loamcalc._batch import BatchInputError, Samples, read_batch

__all__ = ["BatchInputError", "Estimate", "Samples", "Verdict", "estimate", "estimate_dataset", "read_batch"]


def __getattr__(name):
    # xarray is imported only when the Dataset function is first used, so that
    # the array function needs numpy alone.
    if name == "estimate_dataset":
        from loamcalc._dataset import estimate_dataset

        return estimate_dataset
    raise AttributeError(f"module 'loamcalc' has no attribute {name!r}")
