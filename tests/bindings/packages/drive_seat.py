"""Drives the simulated controller through an installed kelma wheel: run with the virtual
environment's python, no PYTHONPATH, no LD_LIBRARY_PATH (tests/hosts/run-with-simulator.sh)."""

import os
import sys
import time

import kelma

prefix = os.path.realpath(sys.prefix)
assert os.path.realpath(kelma.__file__).startswith(prefix), kelma.__file__
assert os.path.realpath(kelma.library()._name).startswith(prefix), kelma.library()._name


def wait_for_command(command, timeout=10.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        with open(os.environ["KELMA_SIM_LOG"], "rb") as record:
            if command.encode() in record.read().splitlines():
                return True
        time.sleep(0.01)
    return False


with kelma.Seat() as seat:
    assert seat.version == kelma.__version__, (seat.version, kelma.__version__)
    assert seat.wait_until_ready(20.0), kelma.backlog()
    seat.write(kelma.Packet(speedAxis123=0.5, pitch=1.0))
    assert wait_for_command("p03FCFC80;"), "pitch 1 never reached the controller"
print("drove the simulator with", kelma.library()._name)
