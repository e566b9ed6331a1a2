"""python3 -m loamcalc.raster: the command (loamcalc.raster.command), with a
missing optional dependency named in one line. The blocks sent to a
cluster's workers name functions of the package's modules, which the workers
import, never of this file run as __main__."""

import sys

from loamcalc._commands import run

sys.exit(run("loamcalc-raster"))
