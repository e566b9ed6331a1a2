"""loamcalc: soil water limits and Ksat from soil texture, bulk density,
coarse fragments and organic carbon.

The estimator is the C++ library of the loamcalc calculator, called on whole
arrays: the values are those of the calculator, bit for bit.

- :func:`estimate` on numbers, lists, numpy and masked arrays, pandas
  Series, xarray DataArrays and Dask arrays, which come back as they went in;
- :func:`estimate_frame` on the columns of a pandas DataFrame;
- :func:`estimate_dataset` on an xarray Dataset, lazily chunk by chunk when it
  holds Dask arrays;
- :func:`read_batch` reads a batch input file as the calculator does;
- :func:`texture_class`, the USDA texture class of sand and clay;
- :mod:`loamcalc.units`, the units soil data comes in, converted exactly;
- :class:`Error`, the root of the package's errors (a batch file, a sample
  file, a profile table, a map that cannot be read; each also a ValueError
  but the raster command's);
- :class:`PlausibilityWarning`, said when what came out shows that the
  inputs cannot be what was meant (units mistaken, no data read as values);
- ``python3 -m loamcalc.triangle`` draws the texture triangle shaded by one
  estimated property.
"""

from loamcalc._arrays import Estimate, Verdict, estimate
from loamcalc._batch import BatchInputError, Samples, read_batch
from loamcalc._errors import Error
from loamcalc._estimator import __version__
from loamcalc._plausibility import PlausibilityWarning
from loamcalc.textures import texture_class

__all__ = ["BatchInputError", "Error", "Estimate", "PlausibilityWarning", "Samples", "Verdict", "__version__",
           "estimate", "estimate_dataset", "estimate_frame", "read_batch", "texture_class"]

# pandas and xarray are imported only when the frame and Dataset functions
# are first used, so that the array function needs numpy alone.
_LAZY = {"estimate_dataset": "loamcalc._dataset", "estimate_frame": "loamcalc._frame"}


def __getattr__(name):
    if name in _LAZY:
        import importlib

        return getattr(importlib.import_module(_LAZY[name]), name)
    raise AttributeError(f"module 'loamcalc' has no attribute {name!r}")


def __dir__():
    return sorted(set(globals()) | set(_LAZY))
