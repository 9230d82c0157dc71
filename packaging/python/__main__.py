"""python -m kelma: the version, the library found and the serial ports of this computer."""

import sys

from kelma import _main

sys.exit(_main())
