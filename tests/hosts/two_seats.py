"""Two seats at once through the Python binding: one chosen by its serial number, one by its
port (run by tests/hosts/run-with-seats.sh)."""

import os
import sys
import time

import kelma


def drive(seat, pitch):
    for _ in range(50):
        seat.write(kelma.Packet(speedAxis123=0.5, pitch=pitch))
        time.sleep(0.01)


def main():
    serial = os.environ["KELMA_SEAT_SERIAL"]
    port = os.environ["KELMA_SEAT_PORT"]
    with kelma.Seat(serial=serial) as first, kelma.Seat(port=port) as second:
        for seat in (first, second):
            if not seat.wait_until_ready(20.0):
                print("not ready:", seat.state, seat.messages, file=sys.stderr)
                return 1
        assert first.serial_number == serial, first.serial_number
        assert second.serial_number == "KELMA-SN-000202", second.serial_number
        assert first.state == kelma.State.RUNNING
        assert kelma.state_name(first.state) == "Running"
        drive(first, 1.0)
        drive(second, -1.0)
        # Telemetry written to one seat's handle moves that seat's pose alone.
        cueing = first.get_cueing()
        cueing.rotationWr[2] = 1.0
        first.set_cueing(cueing)
        deadline = time.monotonic() + 10
        while first.get_pose().yaw <= 0.05 and time.monotonic() < deadline:
            first.write_telemetry(kelma.Telemetry(rateYaw=0.2))
            time.sleep(0.005)
        assert first.get_pose().yaw > 0.05, first.get_pose().yaw
        assert second.get_pose().yaw == 0.0, second.get_pose().yaw
        assert abs(second.get_cueing().rotationWr[2] - 2.5) < 1e-6
        assert first.cueing_clamps == 0
        first.stop_cueing()
        # Each seat's messages are its own.
        assert first.messages.count("Successfully connected to the KELMA.\n") == 1
        try:
            kelma.Seat(serial=serial)
        except kelma.KelmaError as error:
            assert "chosen it already" in str(error), error
        else:
            raise AssertionError("a second Seat took the same serial number")
        try:
            kelma.Seat(serial="x" * 64)
        except ValueError:
            pass
        else:
            raise AssertionError("a serial number of 64 bytes was taken")
        # Listed while both move: their ports are held, so the list asks neither of them.
        found = kelma.Seat.probe(time_limit=1.0)
        assert all(seat.get("port") != port for seat in found), found
    return 0


if __name__ == "__main__":
    sys.exit(main())
