"""The Python binding against the native library and the controller simulator.

Run through tests/hosts/run-with-simulator.sh, which gives the library a remembered simulator
port in a private TMPDIR and names the simulator's command record in KELMA_SIM_LOG; the library
itself is named by KELMA_LIBRARY.
"""

import ctypes
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.environ["KELMA_PYTHON_BINDING"])
import kelma  # noqa: E402


def wait_for_command(command, times=1, timeout=10.0):
    """True once the simulator has received `command` (one line of its record) `times` times."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        with open(os.environ["KELMA_SIM_LOG"], "rb") as record:
            if record.read().splitlines().count(command.encode()) >= times:
                return True
        time.sleep(0.01)
    return False


class PacketTest(unittest.TestCase):
    def test_layout_matches_the_header(self):
        self.assertEqual(ctypes.sizeof(kelma.Packet), 336)
        for name, offset in [("axis1", 0), ("speedAxis123", 24), ("roll", 40),
                             ("gravityMR", 68), ("commandCount", 72), ("commandStride", 76),
                             ("commandData", 80)]:
            self.assertEqual(getattr(kelma.Packet, name).offset, offset, name)

    def test_starts_from_the_library_defaults_and_takes_fields_by_name(self):
        packet = kelma.Packet(pitch=0.25)
        self.assertEqual((packet.axis1, packet.speedAxis123, packet.pitch), (0.5, 1.0, 0.25))
        with self.assertRaisesRegex(TypeError, "no field 'pich'"):
            kelma.Packet(pich=0.2)

    def test_raw_commands_are_packed_with_one_stride(self):
        packet = kelma.Packet()
        packet.set_commands(["lock;", b"unlock;"])
        self.assertEqual((packet.commandCount, packet.commandStride), (2, 8))
        self.assertEqual(packet.commands(), [b"lock;", b"unlock;"])
        packet.set_commands([])
        self.assertEqual((packet.commandCount, packet.commands()), (0, []))

    def test_raw_commands_that_do_not_fit_are_refused(self):
        packet = kelma.Packet()
        cases = {
            "one over 255 characters": ["x" * 256],
            "together over 256 bytes": ["a" * 15 + ";"] * 17,
            "a zero byte": ["a\0b;"],
            "an empty one": [""],
        }
        for case, commands in cases.items():
            with self.subTest(case), self.assertRaises(ValueError):
                packet.set_commands(commands)
        packet.set_commands(["a" * 254 + ";"])  # 255 characters and the terminator fit
        self.assertEqual(packet.commandStride, 256)


class LibraryTest(unittest.TestCase):
    def test_a_missing_library_names_where_it_looked(self):
        script = ("import kelma\ntry:\n kelma.library()\nexcept kelma.LibraryNotFound as e:\n"
                  " print(e)\n")
        cases = {
            "KELMA_LIBRARY": ({"KELMA_LIBRARY": "/nonexistent/libkelma.so"},
                              ["KELMA_LIBRARY", "/nonexistent/libkelma.so (no such file)"]),
            "beside the module": ({}, ["next to kelma.py", os.path.join(
                os.environ["KELMA_PYTHON_BINDING"], "libkelma.so")]),
        }
        for case, (extra, expected) in cases.items():
            with self.subTest(case):
                env = {k: v for k, v in os.environ.items() if k != "KELMA_LIBRARY"}
                env.update(extra, PYTHONPATH=os.environ["KELMA_PYTHON_BINDING"])
                out = subprocess.run([sys.executable, "-c", script], env=env, check=True,
                                     capture_output=True, text=True).stdout
                for text in expected:
                    self.assertIn(text, out)

    def test_a_library_path_that_is_no_whole_library_is_refused_at_once(self):
        """A FIFO, a folder, a device, a cut library and foreign binaries: LibraryNotFound with
        the reason, without waiting on the FIFO and without the loader faulting."""
        import tempfile

        script = ("import kelma\ntry:\n kelma.library()\nexcept kelma.LibraryNotFound as e:\n"
                  " print(e)\n")
        real = open(os.environ["KELMA_LIBRARY"], "rb").read()
        with tempfile.TemporaryDirectory() as folder:
            def file(name, data):
                path = os.path.join(folder, name)
                with open(path, "wb") as out:
                    out.write(data)
                return path

            fifo = os.path.join(folder, "fifo.so")
            os.mkfifo(fifo)
            other_machine = bytearray(real)
            other_machine[18:20] = (0xB7).to_bytes(2, "little" if real[5] == 1 else "big")
            cases = {
                "a FIFO": (fifo, "a FIFO, not a library file"),
                "a folder": (folder, "a folder, not a library file"),
                "a device": ("/dev/null", "a device, not a library file"),
                "a cut library": (file("cut.so", real[: len(real) // 3]), "cut short"),
                "a header only": (file("head.so", real[:2048]), "cut short"),
                "a tiny file": (file("tiny.so", real[:64]), "64 bytes, not the size of a library"),
                "text": (file("text.so", b"not a library\n" * 200), "neither an ELF nor a PE"),
                "a cut PE": (file("cut.dll", b"MZ" + bytes(58) + (64).to_bytes(4, "little")
                                  + b"PE\0\0" + bytes(2000)), "cut short"),
                "another machine": (file("arm.so", bytes(other_machine)), "for aarch64"),
            }
            for case, (path, reason) in cases.items():
                with self.subTest(case):
                    env = dict(os.environ, KELMA_LIBRARY=path,
                               PYTHONPATH=os.environ["KELMA_PYTHON_BINDING"])
                    ran = subprocess.run([sys.executable, "-c", script], env=env,
                                         capture_output=True, text=True, timeout=20)
                    self.assertEqual(ran.returncode, 0, ran.stderr)
                    self.assertIn("KELMA_LIBRARY", ran.stdout)
                    self.assertIn(f"{path} (", ran.stdout)
                    self.assertIn(reason, ran.stdout)

    def test_without_an_instance(self):
        seat = kelma.Seat()
        self.assertEqual(seat.state, kelma.State.NOT_OPEN)
        self.assertEqual(seat.version, "")
        self.assertEqual(seat.serial_number, "")
        self.assertTrue(seat.running)
        self.assertFalse(seat.ready)
        self.assertFalse(seat.axis_processing)
        self.assertFalse(seat.parked)
        self.assertFalse(seat.reconnect)
        self.assertEqual(seat.host_timeout, 0)
        with self.assertRaisesRegex(kelma.KelmaError, "not open"):
            seat.host_timeout = 100
        with self.assertRaisesRegex(kelma.KelmaError, "not open"):
            seat.set_update_callback(lambda: None)
        with self.assertRaisesRegex(kelma.KelmaError, "not open"):
            seat.write(kelma.Packet())
        with self.assertRaisesRegex(kelma.KelmaError, "get_pose"):
            seat.get_pose()
        with self.assertRaisesRegex(ValueError, "no open seat"):
            seat.write_telemetry(kelma.Telemetry())
        self.assertIsNone(seat.info())
        with self.assertRaisesRegex(kelma.KelmaError, "no instance"):
            seat.cycles()
        with self.assertRaisesRegex(ValueError, "capacity"):
            seat.cycles(0)

    def test_bad_packets_are_refused_before_the_library(self):
        seat = kelma.Seat()
        cases = {
            "None": (None, ValueError, "packet is None"),
            "short buffer": (bytes(100), ValueError, "holds 100 bytes"),
            "long buffer": (bytearray(400), ValueError, "holds 400 bytes"),
            "not a buffer": (3.5, TypeError, "kelma.Packet or a 336-byte buffer"),
        }
        for case, (packet, error, message) in cases.items():
            with self.subTest(case), self.assertRaisesRegex(error, message):
                seat.write(packet)


class CueingStructTest(unittest.TestCase):
    def test_layouts_match_the_header(self):
        # The sizes and offsets kelma.h checks at compile time.
        for struct, size, offsets in [
                (kelma.Telemetry, 40, [("accelX", 8), ("rateRoll", 20), ("attitudePitch", 36)]),
                (kelma.Pose, 40, [("timeNs", 8), ("roll", 16), ("heave", 36)]),
                (kelma.Cueing, 204, [("translationGain", 8), ("tiltGain", 56),
                                     ("rotationGain", 72), ("workspace", 96),
                                     ("channelGain", 120), ("mode", 144),
                                     ("perceivedHorizon", 148), ("perceivedOnsetGain", 164),
                                     ("perceivedEdgeAccel", 188), ("perceivedMaxAccel", 200)]),
                (kelma.CycleReport, 192, [("cycle", 8), ("pose", 32), ("targetCount", 72),
                                          ("targets", 76), ("telemetry", 108), ("lost", 152),
                                          ("clamps", 160), ("safetyCuts", 184)])]:
            with self.subTest(struct=struct.__name__):
                self.assertEqual(ctypes.sizeof(struct), size)
                self.assertEqual(struct().size, size)
                for name, offset in offsets:
                    self.assertEqual(getattr(struct, name).offset, offset, name)


class SeatTest(unittest.TestCase):
    def setUp(self):
        kelma.clear_backlog()

    def test_safety_settings_and_the_software_stop(self):
        self.assertEqual(ctypes.sizeof(kelma.Safety), 84)
        self.assertEqual(kelma.Safety.stopTime.offset, 80)
        four = kelma.Safety.defaults(4)
        self.assertEqual(four.flags, kelma.SAFETY_ON)
        self.assertAlmostEqual(four.velocity[3], 1.5, places=6)
        with self.assertRaises(ValueError):
            kelma.Safety.defaults(5)
        with kelma.Seat() as seat:
            self.assertTrue(seat.wait_until_ready(20.0))
            self.assertEqual(seat.get_safety().flags, 0)
            seat.set_safety(four)
            self.assertAlmostEqual(seat.get_safety().acceleration[3], 100.0, places=6)
            bad = kelma.Safety.defaults(6)
            bad.jump[4] = -1.0
            with self.assertRaises(ValueError):
                seat.set_safety(bad)
            self.assertIn("Safety setting jump[4] is out of range", kelma.backlog())
            self.assertEqual(seat.get_safety().jump[4], four.jump[4])
            self.assertEqual(seat.safety_cuts["velocity"], [0] * 6)
            seat.write(kelma.Packet(pitch=0.3))
            seat.stop()
            self.assertIn(seat.stop_state, (kelma.StopState.PARKING, kelma.StopState.HELD))
            deadline = time.monotonic() + 10
            while seat.stop_state != kelma.StopState.HELD and time.monotonic() < deadline:
                time.sleep(0.01)
            self.assertEqual(seat.stop_state, kelma.StopState.HELD)
            seat.resume()
            while seat.stop_state != kelma.StopState.NONE and time.monotonic() < deadline:
                time.sleep(0.01)
            self.assertEqual(seat.stop_state, kelma.StopState.NONE)

    def test_telemetry_moves_the_pose_sent(self):
        with kelma.Seat() as seat:
            self.assertTrue(seat.wait_until_ready(20.0))
            parameters = seat.get_cueing()
            self.assertAlmostEqual(parameters.rotationWr[2], 2.5, places=6)
            parameters.rotationWr[2] = 1.0
            seat.set_cueing(parameters)
            self.assertAlmostEqual(seat.get_cueing().rotationWr[2], 1.0, places=6)
            parameters.mode = kelma.CUEING_PERCEIVED
            parameters.perceivedHorizon = 1.5
            seat.set_cueing(parameters)
            self.assertEqual(seat.get_cueing().mode, kelma.CUEING_PERCEIVED)
            self.assertAlmostEqual(seat.get_cueing().perceivedHorizon, 1.5, places=6)
            parameters.perceivedOnsetGain[1] = float("nan")
            with self.assertRaises(ValueError):
                seat.set_cueing(parameters)
            self.assertIn("perceivedOnsetGain", kelma.backlog())
            parameters.perceivedOnsetGain[1] = 0.0
            parameters.mode = kelma.CUEING_CLASSICAL
            seat.set_cueing(parameters)
            parameters.tiltWn = 0.0
            with self.assertRaises(ValueError):
                seat.set_cueing(parameters)
            self.assertIn("tiltWn", kelma.backlog())
            with self.assertRaises(ValueError):
                seat.write_telemetry(kelma.Telemetry(rateYaw=float("nan")))
            deadline = time.monotonic() + 10
            pose = seat.get_pose()
            while pose.yaw <= 0.05 and time.monotonic() < deadline:
                seat.write_telemetry(kelma.Telemetry(rateYaw=0.2))
                time.sleep(0.005)
                pose = seat.get_pose()
            self.assertGreater(pose.yaw, 0.05)
            self.assertGreater(pose.timeNs, 0)
            self.assertEqual(seat.cueing_clamps, 0)
            seat.stop_cueing()

    def test_drives_the_simulated_controller(self):
        with kelma.Seat() as seat:
            self.assertEqual(seat.version, "1.4.0")
            cycles = []
            seat.set_update_callback(lambda: cycles.append(1))
            self.assertTrue(seat.wait_until_ready(20.0))
            self.assertTrue(seat.ready)
            self.assertEqual(seat.serial_number, "KELMA-SN-000001")
            self.assertTrue(wait_for_command("p80808080;"))  # the initial packet
            seat.write(kelma.Packet(speedAxis123=0.5, pitch=1.0))
            self.assertTrue(wait_for_command("p03FCFC80;"))
            self.assertTrue(wait_for_command("a8080FFFF;"))
            self.assertEqual(seat.state, kelma.State.RUNNING)
            self.assertTrue(seat.running)
            seat.set_update_callback(None)
            self.assertGreater(len(cycles), 0)  # called on the update thread for each cycle

            seat.reconnect = True
            self.assertTrue(seat.reconnect)
            seat.reconnect = False
            self.assertFalse(seat.reconnect)
            for refused in (10, 60001, -5):
                with self.subTest(host_timeout=refused), self.assertRaises(ValueError):
                    seat.host_timeout = refused
            seat.host_timeout = 100
            self.assertEqual(seat.host_timeout, 100)
            deadline = time.monotonic() + 10
            while not seat.parked and time.monotonic() < deadline:  # no write for 100 ms
                time.sleep(0.01)
            self.assertTrue(seat.parked)
            seat.host_timeout = 0
            seat.write(kelma.Packet(speedAxis123=0.5))
            while seat.parked and time.monotonic() < deadline:  # the write ends the park
                time.sleep(0.01)
            self.assertFalse(seat.parked)

            packet = kelma.Packet(speedAxis123=0.5)
            packet.set_commands(["x1;", "x2;"])
            seat.write(packet)
            self.assertTrue(wait_for_command("x2;"))

            record = os.path.join(os.environ["TMPDIR"], "drive.kelmarec")
            seat.start_recording(record)
            with self.assertRaisesRegex(kelma.KelmaError, "returned -1"):
                seat.start_recording(record)  # one runs already
            seat.write(kelma.Packet(speedAxis123=0.6, pitch=1.0))
            self.assertTrue(wait_for_command("a9980FFFF;"))
            seat.stop_recording()
            with self.assertRaisesRegex(kelma.KelmaError, "no recording runs"):
                seat.stop_recording()
            self.assertGreater(os.path.getsize(record), 16)  # the header and some packets

            seat.axis_processing = False
            self.assertFalse(seat.axis_processing)
            seat.write(bytes(kelma.Packet(axis1=0.0, axis2=1.0, axis3=0.5, axis4=0.5)))
            self.assertTrue(wait_for_command("p03FC8080;"))

            seat.origin_mode = True
            self.assertTrue(seat.origin_mode)
            self.assertTrue(wait_for_command("pFF000080;"))
            with self.assertRaisesRegex(kelma.KelmaError, "open already"):
                kelma.Seat().open()
        self.assertEqual(seat.state, kelma.State.NOT_OPEN)
        log = kelma.backlog()
        self.assertIn("Successfully connected to the KELMA.\n", log)
        self.assertIn("The KELMA is now ready to go.\n", log)
        self.assertEqual(kelma.backlog_size(), len(log.encode("latin-1")))
        kelma.clear_backlog()
        self.assertEqual(kelma.backlog(), "")

    def test_reports_the_seat_and_what_each_cycle_sent(self):
        levels = []
        with kelma.Seat() as seat:
            seat.set_log_level_callback(lambda level, message: levels.append((level, message)))
            self.assertTrue(seat.wait_until_ready(20.0))
            info = seat.info()
            self.assertEqual((info["lan"], info["model"], info["serial_number"]),
                             (False, 0, "KELMA-SN-000001"))
            self.assertEqual(info["identification"], "KELMA-DEVICE")
            self.assertTrue(info["port"].startswith("pts/"), info["port"])
            self.assertTrue(wait_for_command("p80808080;"))  # the initial packet
            seat.axis_processing = False
            seat.write(kelma.Packet(axis1=0.25, axis2=0.75, speedAxis123=0.5))
            self.assertTrue(wait_for_command("p40BF8080;"))
            reports = seat.cycles()
            deadline = time.monotonic() + 10
            # The write's cycle is the last one.
            while (not reports or reports[-1].targets[1] != 0.75) and time.monotonic() < deadline:
                reports += seat.cycles()
            self.assertEqual([r.cycle for r in reports], list(range(1, len(reports) + 1)))
            last = reports[-1]
            self.assertEqual((last.size, last.link, last.targetCount, last.lost),
                             (192, kelma.LINK_SERIAL, 4, 0))
            self.assertEqual(list(last.targets), [0.25, 0.75, 0.5, 0.5, 0.0, 0.0])
            self.assertTrue(last.flags & kelma.CYCLE_POSITION_SENT)
            self.assertFalse(last.flags & kelma.CYCLE_AXIS_PROCESSING)
            self.assertEqual((last.speed, last.state), (0.5, kelma.State.RUNNING))
            self.assertEqual(seat.cycles(), [])  # each report is read once
        self.assertIsNone(seat.info())
        self.assertIn((kelma.LOG_INFO, "The KELMA is now ready to go."), levels)
        self.assertIn((kelma.LOG_INFO, "KELMA thread has ended."), levels)
        seat.set_log_level_callback(None)

    def test_a_raw_command_that_the_controller_answers_ends_the_cycles(self):
        # As docs/api.md warns: the answer to "v;" meets the next status read instead of a
        # status line.
        with kelma.Seat() as seat:
            self.assertTrue(seat.wait_until_ready(20.0))
            packet = kelma.Packet()
            packet.set_commands(["v;"])
            seat.write(packet)
            self.assertTrue(wait_for_command("v;", times=2))  # the start-up sent the first
            seat.write(kelma.Packet(pitch=0.5))  # its status read meets the version text
            deadline = time.monotonic() + 10
            while seat.running and time.monotonic() < deadline:
                time.sleep(0.01)
            self.assertEqual(seat.state, kelma.State.SHUT_DOWN)
            self.assertFalse(seat.running)
        self.assertIn("KELMA-FW-1.4.0\nCommunication with KELMA has been lost.\n", kelma.backlog())


if __name__ == "__main__":
    unittest.main(verbosity=2)
