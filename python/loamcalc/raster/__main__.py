"""python3 -m loamcalc.raster: the command (loamcalc.raster.command). The
blocks sent to a cluster's workers name functions of the package's modules,
which the workers import, never of this file run as __main__."""

import sys

from loamcalc.raster.command import main

sys.exit(main())
