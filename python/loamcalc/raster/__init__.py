"""Soil maps in, soil-water maps out: five GeoTIFFs of sand, clay, bulk
density, coarse fragments and organic carbon become GeoTIFFs of DUL, LL,
PESW, Ksat and the verdict, block by block.

Usage::

    python3 -m loamcalc.raster --sand S.tif --clay C.tif --bd B.tif --cf F.tif --oc O.tif
                               --output-dir DIR (--units soilgrids|percent | --sand-units U ...)
    loamcalc-raster --soilgrids DIR --depth 0-5cm 5-15cm|all [--statistic mean] --output-dir OUT

Each block of the grid is read once from the five files, converted exactly
to the model's units, estimated and written to the five results, on a
pool of threads or on a dask.distributed cluster (--scheduler). Memory
holds a few blocks per thread, never the grid. The results are written under
temporary names in the output directory and renamed when all five are
whole: a run that fails or is interrupted leaves nothing under a final name.
"""

from loamcalc.raster.blocks import DEFAULT_CHUNKS, TILE, block_windows, default_chunks, estimate_window
from loamcalc.raster.command import main
from loamcalc.raster.dataset import open_soil_maps
from loamcalc.raster.inputs import (GRID_TOLERANCE, INPUTS, SOILGRIDS_DEPTHS, SOILGRIDS_PROPERTIES,
                                    SOILGRIDS_STATISTICS, Source, check_same_grid, convert, open_source, read_window,
                                    resolve_units, soilgrids_paths)
# gdal_messages and _Output too, for the tests, which watch GDAL's messages and the writes.
from loamcalc.raster.messages import PROGRAM, RasterError, gdal_messages
from loamcalc.raster.outputs import CREATION, OUTPUTS, _Output, prepare_output_dir
from loamcalc.raster.schedule import (GDAL_CACHE_BYTES, SCHEDULER_TIMEOUT, MapSet, Summary, estimate_map_sets,
                                     estimate_maps)

__all__ = [
    "CREATION", "DEFAULT_CHUNKS", "GDAL_CACHE_BYTES", "GRID_TOLERANCE", "INPUTS", "MapSet", "OUTPUTS", "PROGRAM",
    "RasterError", "SCHEDULER_TIMEOUT", "SOILGRIDS_DEPTHS", "SOILGRIDS_PROPERTIES", "SOILGRIDS_STATISTICS", "Source",
    "Summary", "TILE", "block_windows", "check_same_grid", "convert", "default_chunks", "estimate_map_sets",
    "estimate_maps", "estimate_window", "main", "open_soil_maps", "open_source", "prepare_output_dir", "read_window",
    "resolve_units", "soilgrids_paths",
]
