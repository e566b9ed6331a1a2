"""python3 -m loamcalc.profile: the command (loamcalc.profile.command)."""

import sys

from loamcalc.profile.command import main

sys.exit(main())
