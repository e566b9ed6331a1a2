"""python3 -m loamcalc: lists the package's commands (loamcalc._commands)."""

import sys

from loamcalc._commands import main

sys.exit(main())
