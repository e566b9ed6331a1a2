"""Types of the compiled estimator, loamcalc._estimator (python/estimator_binding.cpp and
python/batch_reader.cpp)."""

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
def texture_codes(sand: npt.NDArray[np.floating], clay: npt.NDArray[np.floating]) -> npt.NDArray[np.int8]: ...
def texture_class_names() -> list[str]: ...
def texture_parts() -> list[tuple[int, list[tuple[float, float, float, str, float]]]]: ...
def shift_decimal(values: npt.NDArray[np.generic], shift: int) -> npt.NDArray[np.float32]: ...
def read_batch_file(
    path: bytes,
) -> tuple[
    npt.NDArray[np.float32],
    npt.NDArray[np.float32],
    npt.NDArray[np.float32],
    npt.NDArray[np.float32],
    npt.NDArray[np.float32],
    int,
    str,
    int,
    int,
]: ...
def decimal_values(texts: list[str]) -> npt.NDArray[np.float32]: ...
