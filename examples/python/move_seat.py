"""Moves the seat from Python: opens the library, waits for the start-up, heaves the seat up and
down for three seconds at 100 packets a second, and closes."""

import math
import os
import sys
import time

try:
    import kelma  # the wheel (pip install kelma-*.whl), or kelma.py on PYTHONPATH
except ImportError:
    # Run from an install: the binding is share/kelma/python/kelma.py, beside this examples folder.
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python"))
    import kelma

with kelma.Seat() as seat:
    if not seat.wait_until_ready(20.0):
        raise SystemExit(f"no platform: state {seat.state!r}\n{kelma.backlog()}")
    packet = kelma.Packet(speedAxis123=0.5)
    for i in range(300):
        packet.heave = 0.3 * math.sin(i * 0.02 * math.pi)
        seat.write(packet)
        time.sleep(0.01)
    print(f"kelma {seat.version}, state {seat.state.name}, running {seat.running}")
print(kelma.backlog(), end="")
