"""Types of the compiled estimator, loamcalc._estimator (python/estimator_binding.cpp)."""

import numpy as np
import numpy.typing as npt

__version__: str

def estimate_flat(
    sand: npt.NDArray[np.floating],
    clay: npt.NDArray[np.floating],
    bd: npt.NDArray[np.floating],
    cf: npt.NDArray[np.floating],
    oc: npt.NDArray[np.floating],
    size: int,
    threads: int,
) -> tuple[
    npt.NDArray[np.float32],
    npt.NDArray[np.float32],
    npt.NDArray[np.float32],
    npt.NDArray[np.float32],
    npt.NDArray[np.int8],
]: ...
def outcome_names() -> list[str]: ...
def texture_codes(sand: npt.NDArray[np.float64], clay: npt.NDArray[np.float64]) -> npt.NDArray[np.int8]: ...
def texture_class_names() -> list[str]: ...
def texture_parts() -> list[tuple[int, list[tuple[float, float, float, str, float]]]]: ...
def shift_decimal(values: npt.NDArray[np.generic], shift: int) -> npt.NDArray[np.float32]: ...
