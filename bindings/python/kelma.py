"""kelma for Python: drives a KELMA motion platform through the kelma library (ctypes).

    import kelma

    with kelma.Seat() as seat:           # kelmaOpen ... kelmaClose
        seat.wait_until_ready(20.0)
        packet = kelma.Packet(pitch=0.2)
        seat.write(packet)               # never waits for the device
        print(seat.state, kelma.backlog())

Several seats in one process, each chosen by its controller's serial number or its port:

    with kelma.Seat(serial="KELMA-SN-000001") as left, kelma.Seat(port="COM5") as right:
        left.write(kelma.Packet(pitch=0.2))
        right.write(kelma.Packet(roll=0.1))
    print(kelma.Seat.list())             # the serial ports, none of them opened
    print(kelma.Seat.probe())            # the seats that answer, never started or moved

The library is looked for, in this order: the file named by the environment variable
KELMA_LIBRARY; next to this module; in the install prefix this module belongs to (lib/, bin/).
Seat() with neither a serial number nor a port is the library-wide instance of the flat
functions, so one such Seat is open at a time; a Seat with a choice has a handle of its own.

Copyright (c) Travenor. MIT License.
"""

import ctypes
import enum
import os
import sys
import time
from typing import Any, Callable, Dict, List, Optional, Union

__all__ = [
    "COMMAND_BYTES",
    "Cueing",
    "KelmaError",
    "LibraryNotFound",
    "Packet",
    "PACKET_SIZE",
    "Pose",
    "Seat",
    "State",
    "Telemetry",
    "SeatInfo",
    "backlog",
    "backlog_size",
    "check_profile",
    "clear_backlog",
    "library",
    "model_name",
    "profile_folder",
    "set_log_callback",
    "state_name",
]

__version__ = "1.4.0"

PACKET_SIZE = 336
COMMAND_BYTES = 256


class KelmaError(Exception):
    """A call into the library was refused or failed."""


class LibraryNotFound(KelmaError, OSError):
    """The kelma library could not be loaded from any of the places looked in."""


class State(enum.IntEnum):
    """Connection states of kelmaGetState (in LAN mode the state reads RUNNING)."""

    NOT_OPEN = -1
    NO_DEVICE = 0
    UNKNOWN_DEVICE = 1
    ORIGIN_FAILED = 2
    ORIGIN_TIMEOUT = 3
    SHUT_DOWN = 4
    SERIAL_TIMEOUT = 5
    INITIAL = 6
    RUNNING = 7
    STOPPED = 8
    RESTART = 9


_FLOAT_FIELDS = (
    "axis1", "axis2", "axis3", "axis4", "axis5", "axis6",
    "speedAxis123", "accelAxis123", "speedAxis4", "accelAxis4",
    "roll", "pitch", "yaw", "heave", "sway", "surge",
    "rotationMR", "gravityMR",
)

# The values of the packet that the library itself starts from.
_DEFAULTS = dict(
    axis1=0.5, axis2=0.5, axis3=0.5, axis4=0.5, axis5=0.5, axis6=0.5,
    speedAxis123=1.0, accelAxis123=0.5, speedAxis4=1.0, accelAxis4=0.5,
    rotationMR=1.0, gravityMR=1.0,
)


class Packet(ctypes.Structure):
    """One motion packet, laid out as _kelma_data_packet (336 bytes, 4-byte packing).

    Packet() starts from the values of the library's own initial packet (actuators at 0.5,
    speeds 1.0, accelerations 0.5, both ratios 1.0, neutral pose, no raw commands); keyword
    arguments set fields by name. Targets, speeds and accelerations are fractions of 0 to 1, the
    pose inputs (roll, pitch, yaw, heave, sway, surge) -1 to 1.
    """

    _pack_ = 4
    _fields_ = [(name, ctypes.c_float) for name in _FLOAT_FIELDS] + [
        ("commandCount", ctypes.c_int32),
        ("commandStride", ctypes.c_int32),
        ("commandData", ctypes.c_char * COMMAND_BYTES),
    ]

    def __init__(self, **fields):
        super().__init__()
        for name, value in {**_DEFAULTS, **fields}.items():
            if name not in _FLOAT_FIELDS:
                raise TypeError(f"Packet has no field {name!r}")
            setattr(self, name, value)

    def set_commands(self, commands: List[Union[str, bytes]]) -> None:
        """Puts raw controller commands (texts or bytes, each a whole command such as
        "lock;") into the packet, all with one stride; [] removes them. Raises ValueError when
        they do not fit the 256 bytes of commandData, terminators included, or hold a zero byte.
        """
        encoded = []
        for command in commands:
            data = command.encode("ascii") if isinstance(command, str) else bytes(command)
            if not data or b"\0" in data:
                raise ValueError(f"raw command {command!r} is empty or holds a zero byte")
            encoded.append(data)
        stride = max((len(data) + 1 for data in encoded), default=0)
        if stride * len(encoded) > COMMAND_BYTES:
            raise ValueError(
                f"{len(encoded)} raw commands of stride {stride} need "
                f"{stride * len(encoded)} bytes; commandData holds {COMMAND_BYTES}"
            )
        ctypes.memset(ctypes.addressof(self) + Packet.commandData.offset, 0, COMMAND_BYTES)
        for i, data in enumerate(encoded):
            ctypes.memmove(
                ctypes.addressof(self) + Packet.commandData.offset + i * stride, data, len(data)
            )
        self.commandCount = len(encoded)
        self.commandStride = stride

    def __repr__(self) -> str:
        changed = [f"{name}={getattr(self, name):g}" for name in _FLOAT_FIELDS
                   if getattr(self, name) != ctypes.c_float(_DEFAULTS.get(name, 0.0)).value]
        if self.commandCount:
            changed.append(f"commands={self.commands()!r}")
        return f"kelma.Packet({', '.join(changed)})"

    def commands(self) -> List[bytes]:
        """The raw commands the packet carries, as bytes."""
        raw = ctypes.string_at(ctypes.addressof(self) + Packet.commandData.offset, COMMAND_BYTES)
        found = []
        for i in range(max(self.commandCount, 0)):
            start = i * self.commandStride
            end = raw.find(b"\0", start) if 0 <= start < COMMAND_BYTES else -1
            if end < 0:
                break
            found.append(raw[start:end])
        return found


assert ctypes.sizeof(Packet) == PACKET_SIZE and Packet.commandData.offset == 80


def _library_names():
    if sys.platform == "win32":
        return ["kelma.dll"]
    if sys.platform == "darwin":
        return ["libkelma.1.dylib", "libkelma.dylib"]
    return ["libkelma.so.1", "libkelma.so"]


# The names the library has on the other systems: found beside the module, they tell of a package
# made for another system.
_FOREIGN_NAMES = {
    "kelma.dll": "Windows",
    "libkelma.so": "Linux",
    "libkelma.so.1": "Linux",
    "libkelma.dylib": "macOS",
    "libkelma.1.dylib": "macOS",
}

_ELF_MACHINES = {3: "x86", 40: "arm", 62: "x86_64", 183: "aarch64"}
_PE_MACHINES = {0x14C: "x86", 0x8664: "x86_64", 0xAA64: "aarch64", 0x1C4: "arm"}


def _this_machine():
    """The machine of this Python process, named as _ELF_MACHINES and _PE_MACHINES name it."""
    import platform

    machine = platform.machine().lower()
    bits = ctypes.sizeof(ctypes.c_void_p) * 8
    if machine in ("x86_64", "amd64", "i386", "i686", "x86"):
        return "x86_64" if bits == 64 else "x86"
    if machine in ("aarch64", "arm64", "armv8l") or machine.startswith("arm"):
        return "aarch64" if bits == 64 else "arm"
    return machine


# A library file is at least this large (a whole header and a little code) and at most this
# large; anything outside is not looked into further.
_SMALLEST_LIBRARY = 1024
_LARGEST_LIBRARY = 1 << 30


def _read_regular(path):
    """The bytes of the regular file at path, or why it is not one that may be loaded: looked at
    without waiting (a FIFO is never opened for a blocking read) and of a plausible size."""
    import stat

    try:
        status = os.stat(path)
    except OSError as error:
        return None, error.strerror or str(error)
    kinds = (
        (stat.S_ISDIR, "a folder"),
        (stat.S_ISFIFO, "a FIFO"),
        (stat.S_ISCHR, "a device"),
        (stat.S_ISBLK, "a device"),
        (stat.S_ISSOCK, "a socket"),
    )
    for test, name in kinds:
        if test(status.st_mode):
            return None, f"{name}, not a library file"
    if not stat.S_ISREG(status.st_mode):
        return None, "not a regular file"
    if not _SMALLEST_LIBRARY <= status.st_size <= _LARGEST_LIBRARY:
        return None, f"{status.st_size} bytes, not the size of a library"
    flags = os.O_RDONLY | getattr(os, "O_NONBLOCK", 0) | getattr(os, "O_BINARY", 0)
    try:
        descriptor = os.open(path, flags)
    except OSError as error:
        return None, error.strerror or str(error)
    with os.fdopen(descriptor, "rb") as binary:
        # What the name stood for may have changed since the look; the open file decides.
        opened = os.fstat(binary.fileno())
        if not stat.S_ISREG(opened.st_mode) or opened.st_size > _LARGEST_LIBRARY:
            return None, "not a regular file"
        return binary.read(), None


def _whole_elf(data):
    """Why an ELF file is not whole (its headers or segments reach past its end), or None."""
    import struct

    if len(data) < 64 or data[4] not in (1, 2) or data[5] not in (1, 2):
        return "an ELF header that is not whole"
    order = "<" if data[5] == 1 else ">"
    wide = data[4] == 2
    if wide:
        phoff, shoff = struct.unpack_from(order + "QQ", data, 32)
        phentsize, phnum, shentsize, shnum = struct.unpack_from(order + "HHHH", data, 54)
    else:
        phoff, shoff = struct.unpack_from(order + "II", data, 28)
        phentsize, phnum, shentsize, shnum = struct.unpack_from(order + "HHHH", data, 42)
    if phnum == 0 or phentsize < (56 if wide else 32) or phoff + phnum * phentsize > len(data):
        return "cut short: its program headers reach past its end"
    if shoff and shoff + shnum * shentsize > len(data):
        return "cut short: its section headers reach past its end"
    for index in range(phnum):
        at = phoff + index * phentsize
        if wide:
            (offset,) = struct.unpack_from(order + "Q", data, at + 8)
            (size,) = struct.unpack_from(order + "Q", data, at + 32)
        else:
            (offset,) = struct.unpack_from(order + "I", data, at + 4)
            (size,) = struct.unpack_from(order + "I", data, at + 16)
        if offset + size > len(data):
            return "cut short: a segment reaches past its end"
    return None


def _whole_pe(data):
    """Why a PE file is not whole (its headers or sections reach past its end), or None."""
    import struct

    if len(data) < 64:
        return "a PE header that is not whole"
    (offset,) = struct.unpack_from("<I", data, 60)
    if offset + 24 > len(data) or data[offset : offset + 4] != b"PE\0\0":
        return "a PE header that is not whole"
    (sections,) = struct.unpack_from("<H", data, offset + 6)
    (optional,) = struct.unpack_from("<H", data, offset + 20)
    table = offset + 24 + optional
    if sections == 0 or table + sections * 40 > len(data):
        return "cut short: its section table reaches past its end"
    for index in range(sections):
        size, start = struct.unpack_from("<II", data, table + index * 40 + 16)
        if start + size > len(data):
            return "cut short: a section reaches past its end"
    return None


def _not_loadable(path):
    """Why the file at path is not a whole library file, or None: a regular file of a plausible
    size whose ELF or PE headers and contents lie inside it. Nothing else is given to the
    system's loader, which may wait on a FIFO or fault on a file cut short."""
    data, why = _read_regular(path)
    if why:
        return why
    if data[:4] == b"\x7fELF":
        return _whole_elf(data)
    if data[:2] == b"MZ":
        return _whole_pe(data)
    return "neither an ELF nor a PE library"


def _binary_kind(path):
    """("ELF" or "PE", machine) of a library file; None when it is neither or cannot be read."""
    import struct

    import stat

    flags = os.O_RDONLY | getattr(os, "O_NONBLOCK", 0) | getattr(os, "O_BINARY", 0)
    try:
        # Only a regular file is opened (a device is never touched), and never blocking: what
        # the name stands for may change between the look and the open.
        if not stat.S_ISREG(os.stat(path).st_mode):
            return None
        with os.fdopen(os.open(path, flags), "rb") as binary:
            if not stat.S_ISREG(os.fstat(binary.fileno()).st_mode):
                return None
            head = binary.read(64)
            if head[:4] == b"\x7fELF" and len(head) >= 20:
                order = "<" if head[5] == 1 else ">"
                (machine,) = struct.unpack(order + "H", head[18:20])
                return "ELF", _ELF_MACHINES.get(machine, f"machine {machine}")
            if head[:2] == b"MZ" and len(head) >= 64:
                (offset,) = struct.unpack("<I", head[60:64])
                binary.seek(offset)
                pe = binary.read(6)
                if pe[:4] == b"PE\0\0":
                    (machine,) = struct.unpack("<H", pe[4:6])
                    return "PE", _PE_MACHINES.get(machine, f"machine {machine:#x}")
    except OSError:
        pass
    return None


def _unfit(path):
    """Why the library file cannot be loaded into this process, or None when it may be."""
    kind = _binary_kind(path)
    if kind is None:
        return None  # let the loader judge it
    wanted = "PE" if sys.platform == "win32" else "ELF"
    machine = _this_machine()
    if kind[0] != wanted or kind[1] != machine:
        article = "an" if wanted == "ELF" else "a"
        return (
            f"a {kind[0]} library for {kind[1]}; this Python needs {article} {wanted} library"
            f" for {machine}"
        )
    return None


def _candidates():
    here = os.path.dirname(os.path.abspath(__file__))
    folders = [here]
    # Installed as <prefix>/share/kelma/python/kelma.py, or in the Windows SDK folder as
    # <sdk>/bindings/python/kelma.py.
    for prefix in (os.path.join(here, "..", "..", ".."), os.path.join(here, "..", "..")):
        prefix = os.path.normpath(prefix)
        for sub in ("lib", "lib64", "bin"):
            folders.append(os.path.join(prefix, sub))
        multiarch = getattr(sys.implementation, "_multiarch", None)
        if multiarch:
            folders.append(os.path.join(prefix, "lib", multiarch))
    seen = []
    for folder in folders:
        for name in _library_names():
            path = os.path.join(folder, name)
            if path not in seen:
                seen.append(path)
    return seen


def _foreign_libraries():
    """Libraries for another system beside this module (a package made for another system)."""
    here = os.path.dirname(os.path.abspath(__file__))
    found = []
    for name, system in _FOREIGN_NAMES.items():
        if name not in _library_names() and os.path.exists(os.path.join(here, name)):
            found.append(f"{name} (for {system})")
    return found


def _load():
    """Loads the first candidate that exists and fits this process: next to this module comes
    first, which is where the wheel puts its own library. A file of another system or machine is
    passed over and named in the LibraryNotFound that follows."""
    tried = []
    explicit = os.environ.get("KELMA_LIBRARY")
    paths = [explicit] if explicit else _candidates()
    for path in paths:
        if not os.path.exists(path):
            tried.append(f"{path} (no such file)")
            continue
        # A library of another known system or machine says so, whatever else is wrong with it;
        # one whose machine its header does not name is judged by its being whole first.
        foreign, broken = _unfit(path), _not_loadable(path)
        unfit = foreign if foreign and " for machine " not in foreign else (broken or foreign)
        if unfit:
            tried.append(f"{path} ({unfit})")
            continue
        try:
            return ctypes.CDLL(path)
        except OSError as error:
            tried.append(f"{path} ({error})")
    where = "KELMA_LIBRARY" if explicit else "next to kelma.py and in its install prefix"
    message = f"the kelma library was not found ({where}); looked at: " + "; ".join(tried)
    foreign = _foreign_libraries()
    if foreign and not explicit:
        message += (
            f". This package was made for another system: it carries {', '.join(foreign)}, and this"
            f" Python runs on {sys.platform} {_this_machine()}; install the package made for it"
        )
    raise LibraryNotFound(message)


_lib = None

# void (*)(void), called on the library's update thread.
_UPDATE_CALLBACK = ctypes.CFUNCTYPE(None)


def _declare(lib, name, restype, *argtypes):
    function = getattr(lib, name, None)
    if function is None:
        raise LibraryNotFound(f"{lib._name} does not export {name}: not a kelma 1.4 library")
    function.restype = restype
    function.argtypes = list(argtypes)


def library():
    """The loaded library with every function declared; loads it on the first call."""
    global _lib
    if _lib is not None:
        return _lib
    lib = _load()
    c_bool, c_int, c_uint, c_void_p = ctypes.c_bool, ctypes.c_int, ctypes.c_uint, ctypes.c_void_p
    # Texts are static or library-owned: read as addresses, never freed here.
    _declare(lib, "kelmaOpen", c_int)
    _declare(lib, "kelmaClose", c_int)
    _declare(lib, "kelmaWrite", c_int, ctypes.c_void_p)
    _declare(lib, "kelmaSetOriginMode", None, c_bool)
    _declare(lib, "kelmaGetOriginMode", c_bool)
    _declare(lib, "kelmaSetAxisProcessingMode", None, c_bool)
    _declare(lib, "kelmaGetAxisProcessingMode", c_bool)
    _declare(lib, "kelmaGetState", c_int)
    _declare(lib, "kelmaGetStatusEXT4", c_int)
    _declare(lib, "kelmaGetVersion", c_void_p)
    _declare(lib, "kelmaIsRunning", c_bool)
    _declare(lib, "kelmaGetBackLog", c_void_p)
    _declare(lib, "kelmaGetBackLogSize", c_uint)
    _declare(lib, "kelmaClearBackLog", None)
    _declare(lib, "kelmaStartRecording", c_int, ctypes.c_char_p)
    _declare(lib, "kelmaStopRecording", c_int)
    _declare(lib, "kelmaLoadProfile", c_int, ctypes.c_char_p)
    _declare(lib, "kelmaGetSerialNumber", c_void_p)
    _declare(lib, "kelmaSetCallbackUpdateFunction", c_int, _UPDATE_CALLBACK)
    _declare(lib, "kelmaSetHostTimeout", c_int, c_int)
    _declare(lib, "kelmaGetHostTimeout", c_int)
    _declare(lib, "kelmaIsParked", c_bool)
    _declare(lib, "kelmaSetReconnect", None, c_bool)
    _declare(lib, "kelmaGetReconnect", c_bool)
    _declare(lib, "kelmaIsReady", c_bool)
    # Motion cueing: pointers to kelma_telemetry, kelma_pose, kelma_cueing (include/kelma.h).
    _declare(lib, "kelmaWriteTelemetry", c_int, c_void_p)
    _declare(lib, "kelmaGetPose", c_int, c_void_p)
    _declare(lib, "kelmaSetCueing", c_int, c_void_p)
    _declare(lib, "kelmaGetCueing", c_int, c_void_p)
    _declare(lib, "kelmaStopCueing", c_int)
    _declare(lib, "kelmaGetCueingClamps", ctypes.c_uint64)
    # The safety limiter and the software stop: pointers to kelma_safety and to 18 counts.
    _declare(lib, "kelmaSetSafety", c_int, c_void_p)
    _declare(lib, "kelmaGetSafety", c_int, c_void_p)
    _declare(lib, "kelma_safety_defaults", c_int, c_int, c_void_p)
    _declare(lib, "kelmaGetSafetyCuts", c_int, c_void_p, c_int)
    _declare(lib, "kelmaStop", c_int)
    _declare(lib, "kelmaResume", c_int)
    _declare(lib, "kelmaGetStopState", c_int)
    # The local channel: a name (bytes), None for off, b"" for the program's name.
    _declare(lib, "kelmaSetLocalChannel", c_int, ctypes.c_char_p)
    # What the instance drives and what each cycle sent (kelma_seat_info, kelma_cycle_report).
    _declare(lib, "kelmaGetSeatInfo", c_int, c_void_p)
    _declare(lib, "kelmaReadCycles", c_int, c_void_p, c_int)
    _declare_seats(lib)
    _declare_tools(lib)
    _lib = lib
    return lib


# void (*)(const char* message, void* user), called on the thread that logged the message.
_LOG_CALLBACK = ctypes.CFUNCTYPE(None, ctypes.c_char_p, ctypes.c_void_p)
# void (*)(int level, const char* message, kelma_seat* seat, void* user), likewise.
_LOG_LEVEL_CALLBACK = ctypes.CFUNCTYPE(None, ctypes.c_int, ctypes.c_char_p, ctypes.c_void_p,
                                       ctypes.c_void_p)

# The levels the level callback receives (KELMA_LOG_*).
LOG_ERROR, LOG_WARNING, LOG_INFO, LOG_DEBUG = 0, 1, 2, 3


class _Sized(ctypes.Structure):
    """A struct of kelma.h that starts with its own size, filled in here."""

    def __init__(self, **fields):
        super().__init__(size=ctypes.sizeof(self), **fields)

    def __repr__(self) -> str:
        def shown(value):
            if isinstance(value, ctypes.Array):
                return "[" + ", ".join(f"{item:g}" for item in value) + "]"
            return f"{value:g}" if isinstance(value, float) else str(value)

        fields = ", ".join(f"{name}={shown(getattr(self, name))}" for name, _ in self._fields_
                           if name not in ("size", "flags"))
        return f"kelma.{type(self).__name__}({fields})"


class Telemetry(_Sized):
    """kelma_telemetry: body-frame accelerations (m/s^2, x forward, y left, z up, gravity
    excluded), rates (rad/s) and the vehicle's own attitude (rad)."""

    _fields_ = [("size", ctypes.c_uint32), ("flags", ctypes.c_uint32)] + [
        (name, ctypes.c_float) for name in ("accelX", "accelY", "accelZ", "rateRoll",
                                            "ratePitch", "rateYaw", "attitudeRoll",
                                            "attitudePitch")]


class Pose(_Sized):
    """kelma_pose: the pose the last cycle sent (rad, m), the time it stands for (ns), and in
    flags the channels whose motion cue is at its workspace edge (POSE_EDGE_*)."""

    _fields_ = [("size", ctypes.c_uint32), ("flags", ctypes.c_uint32),
                ("timeNs", ctypes.c_int64)] + [
        (name, ctypes.c_float) for name in ("roll", "pitch", "yaw", "surge", "sway", "heave")]


POSE_EDGE_ROLL, POSE_EDGE_PITCH, POSE_EDGE_YAW = 1 << 0, 1 << 1, 1 << 2
POSE_EDGE_SURGE, POSE_EDGE_SWAY, POSE_EDGE_HEAVE = 1 << 3, 1 << 4, 1 << 5

CUEING_CLASSICAL = 0
CUEING_PERCEIVED = 1
CUEING_SIZE_1 = 144  # the first layout of kelma_cueing (up to channelGain), still taken


class Cueing(_Sized):
    """kelma_cueing: the washout and tilt-coordination parameters and the algorithm (mode:
    CUEING_CLASSICAL or CUEING_PERCEIVED); docs/cueing.md."""

    _fields_ = [("size", ctypes.c_uint32), ("flags", ctypes.c_uint32),
                ("translationGain", ctypes.c_float * 3), ("translationWn", ctypes.c_float * 3),
                ("translationZeta", ctypes.c_float * 3), ("translationWb", ctypes.c_float * 3),
                ("tiltGain", ctypes.c_float), ("tiltWn", ctypes.c_float),
                ("tiltZeta", ctypes.c_float), ("tiltRateLimit", ctypes.c_float),
                ("rotationGain", ctypes.c_float * 3), ("rotationWr", ctypes.c_float * 3),
                ("workspace", ctypes.c_float * 6), ("channelGain", ctypes.c_float * 6),
                ("mode", ctypes.c_uint32), ("perceivedHorizon", ctypes.c_float),
                ("perceivedDecay", ctypes.c_float), ("perceivedEdgeShare", ctypes.c_float),
                ("perceivedTiltEdgeTime", ctypes.c_float),
                ("perceivedOnsetGain", ctypes.c_float * 3),
                ("perceivedCentreWn", ctypes.c_float * 3),
                ("perceivedEdgeAccel", ctypes.c_float * 3), ("perceivedMaxAccel", ctypes.c_float)]


SAFETY_ON = 1


class Safety(_Sized):
    """kelma_safety: the safety limiter's limits per actuator (range/s, range/s^2, range per
    cycle) and the software stop's time (s); docs/safety.md. Safety.defaults(4 or 6) gives a
    model's documented defaults, switched on."""

    _fields_ = [("size", ctypes.c_uint32), ("flags", ctypes.c_uint32),
                ("velocity", ctypes.c_float * 6), ("acceleration", ctypes.c_float * 6),
                ("jump", ctypes.c_float * 6), ("stopTime", ctypes.c_float)]

    @staticmethod
    def defaults(actuators):
        safety = Safety()
        if _load().kelma_safety_defaults(actuators, ctypes.byref(safety)) != 0:
            raise ValueError("actuators must be 4 or 6")
        return safety


class StopState(enum.IntEnum):
    """Seat.stop_state: what the software stop does."""
    NONE = 0
    PARKING = 1
    HELD = 2
    RESUMING = 3


class SeatInfo(ctypes.Structure):
    """One entry of kelma_seat_list and kelma_seat_list_ports."""

    _fields_ = [
        ("lan", ctypes.c_int),
        ("model", ctypes.c_int),
        ("port", ctypes.c_char * 64),
        ("identification", ctypes.c_char * 128),
        ("serial_number", ctypes.c_char * 64),
        ("address", ctypes.c_char * 32),
    ]


# kelma_cycle_report.link and .flags (include/kelma.h).
LINK_NONE, LINK_SERIAL, LINK_LAN = 0, 1, 2
CYCLE_ORIGIN_MODE = 1 << 0
CYCLE_AXIS_PROCESSING = 1 << 1
CYCLE_LAN = 1 << 2
CYCLE_PARKED = 1 << 3
CYCLE_GENTLE_RESUME = 1 << 4
CYCLE_CUEING = 1 << 5
CYCLE_PROFILE = 1 << 6
CYCLE_PARKING = 1 << 7
CYCLE_SAFETY = 1 << 8
CYCLE_STOPPED = 1 << 9
CYCLE_TELEMETRY = 1 << 10
CYCLE_SPEED_SENT = 1 << 11
CYCLE_POSITION_SENT = 1 << 12


class CycleReport(_Sized):
    """kelma_cycle_report: what one cycle sent. targets are fractions of 0 to 1, as the position
    command encodes them; the first targetCount are in use."""

    _fields_ = [("size", ctypes.c_uint32), ("flags", ctypes.c_uint32),
                ("cycle", ctypes.c_uint64), ("timeNs", ctypes.c_int64),
                ("state", ctypes.c_int32), ("link", ctypes.c_int32), ("pose", Pose),
                ("targetCount", ctypes.c_int32), ("targets", ctypes.c_float * 6),
                ("speed", ctypes.c_float), ("accel", ctypes.c_float),
                ("telemetry", Telemetry), ("profile", ctypes.c_uint32),
                ("lost", ctypes.c_uint32), ("clamps", ctypes.c_uint64),
                ("parks", ctypes.c_uint64), ("reconnections", ctypes.c_uint64),
                ("safetyCuts", ctypes.c_uint64)]


assert ctypes.sizeof(CycleReport) == 192, "kelma_cycle_report is 192 bytes"

CHANNEL_PARK = 1
CHANNEL_STOP = 2
CHANNEL_RESUME = 3


class ChannelStatus(_Sized):
    """kelma_channel_status: what a local channel's client knows of the seat."""

    _fields_ = [("size", ctypes.c_uint32), ("state", ctypes.c_int), ("stop_state", ctypes.c_int),
                ("ready", ctypes.c_int), ("parked", ctypes.c_int),
                ("origin_mode", ctypes.c_int), ("running", ctypes.c_int),
                ("cycles", ctypes.c_uint64), ("serial_number", ctypes.c_char * 64),
                ("name", ctypes.c_char * 56)]


assert ctypes.sizeof(ChannelStatus) == 160, "kelma_channel_status is 160 bytes"


def _declare_tools(lib):
    """The part of kelma.h for tools and hosts (recordings, profiles, cueing filters, the
    virtual controller, the console, the remembered port): declared with plain pointers, for
    callers that build the structs themselves."""
    _declare(lib, "kelma_model_origin", ctypes.c_int, ctypes.c_int, ctypes.c_void_p)
    _declare(lib, "kelma_packet_command", ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int)
    _declare(lib, "kelma_recording_open", ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int)
    _declare(lib, "kelma_recording_version", ctypes.c_int, ctypes.c_void_p)
    _declare(lib, "kelma_recording_read", ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
    _declare(lib, "kelma_recording_message", ctypes.c_void_p, ctypes.c_void_p)
    _declare(lib, "kelma_recording_rewind", ctypes.c_int, ctypes.c_void_p)
    _declare(lib, "kelma_recording_close", None, ctypes.c_void_p)
    _declare(lib, "kelma_seat_select_links", ctypes.c_int, ctypes.c_void_p, ctypes.c_int)
    _declare(lib, "kelma_seat_select_virtual", ctypes.c_int, ctypes.c_void_p, ctypes.c_int)
    _declare(lib, "kelma_seat_packet_waiting", ctypes.c_bool, ctypes.c_void_p)
    _declare(lib, "kelma_seat_write_record", ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
    _declare(lib, "kelma_remembered_port_file", ctypes.c_int, ctypes.c_void_p, ctypes.c_int)
    _declare(lib, "kelma_get_remembered_port", ctypes.c_int, ctypes.c_void_p, ctypes.c_int)
    _declare(lib, "kelma_set_remembered_port", ctypes.c_int, ctypes.c_void_p)
    _declare(lib, "kelma_forget_remembered_port", ctypes.c_int)
    _declare(lib, "kelma_cueing_defaults", ctypes.c_int, ctypes.c_void_p)
    _declare(lib, "kelma_cueing_check", ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int)
    _declare(lib, "kelma_cueing_filter_create", ctypes.c_void_p, ctypes.c_void_p)
    _declare(lib, "kelma_cueing_filter_step", ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_double)
    _declare(lib, "kelma_cueing_filter_pose", ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p)
    _declare(lib, "kelma_cueing_filter_seat", ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
    _declare(lib, "kelma_cueing_filter_destroy", None, ctypes.c_void_p)
    _declare(lib, "kelma_profile_open", ctypes.c_void_p, ctypes.c_void_p)
    _declare(lib, "kelma_profile_valid", ctypes.c_int, ctypes.c_void_p)
    _declare(lib, "kelma_profile_refusal", ctypes.c_void_p, ctypes.c_void_p)
    _declare(lib, "kelma_profile_unknown_keys", ctypes.c_void_p, ctypes.c_void_p)
    _declare(lib, "kelma_profile_json", ctypes.c_void_p, ctypes.c_void_p)
    _declare(lib, "kelma_profile_get_cueing", ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
    _declare(lib, "kelma_profile_step", ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_double)
    _declare(lib, "kelma_profile_settled", ctypes.c_int, ctypes.c_void_p)
    _declare(lib, "kelma_profile_reset", ctypes.c_int, ctypes.c_void_p)
    _declare(lib, "kelma_profile_close", None, ctypes.c_void_p)
    _declare(lib, "kelma_profile_choose", ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int)
    _declare(lib, "kelma_console_open", ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p)
    _declare(lib, "kelma_console_state", ctypes.c_int, ctypes.c_void_p)
    _declare(lib, "kelma_console_send", ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
    _declare(lib, "kelma_console_receive", ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int)
    _declare(lib, "kelma_console_close", None, ctypes.c_void_p)
    _declare(lib, "kelma_port_probe", ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
    # A client of a seat's local channel: kelma_channel_status and kelma_cycle_report pointers.
    _declare(lib, "kelma_channel_list", ctypes.c_int, ctypes.c_char_p, ctypes.c_int)
    _declare(lib, "kelma_channel_open", ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int)
    _declare(lib, "kelma_channel_close", None, ctypes.c_void_p)
    _declare(lib, "kelma_channel_get_status", ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
    _declare(lib, "kelma_channel_get_info", ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
    _declare(lib, "kelma_channel_read_cycles", ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int)
    _declare(lib, "kelma_channel_read_message", ctypes.c_int, ctypes.c_void_p,
             ctypes.POINTER(ctypes.c_int), ctypes.c_char_p, ctypes.c_int)
    _declare(lib, "kelma_channel_request", ctypes.c_int, ctypes.c_void_p, ctypes.c_int)


def _declare_seats(lib):
    """The seat handle functions: every one takes the handle first."""
    c_bool, c_int, c_uint, c_void_p = ctypes.c_bool, ctypes.c_int, ctypes.c_uint, ctypes.c_void_p
    h = c_void_p
    _declare(lib, "kelma_seat_create", h)
    _declare(lib, "kelma_seat_destroy", None, h)
    _declare(lib, "kelma_seat_select_serial", c_int, h, ctypes.c_char_p)
    _declare(lib, "kelma_seat_select_port", c_int, h, ctypes.c_char_p)
    _declare(lib, "kelma_seat_open", c_int, h)
    _declare(lib, "kelma_seat_open_async", c_int, h)
    _declare(lib, "kelma_seat_close", c_int, h)
    _declare(lib, "kelma_seat_write", c_int, h, c_void_p)
    _declare(lib, "kelma_seat_set_origin_mode", None, h, c_bool)
    _declare(lib, "kelma_seat_get_origin_mode", c_bool, h)
    _declare(lib, "kelma_seat_set_axis_processing_mode", None, h, c_bool)
    _declare(lib, "kelma_seat_get_axis_processing_mode", c_bool, h)
    _declare(lib, "kelma_seat_get_state", c_int, h)
    _declare(lib, "kelma_seat_get_status_ext4", c_int, h)
    _declare(lib, "kelma_seat_get_version", c_void_p, h)
    _declare(lib, "kelma_seat_is_running", c_bool, h)
    _declare(lib, "kelma_seat_get_serial_number", c_void_p, h)
    _declare(lib, "kelma_seat_set_callback_update_function", c_int, h, _UPDATE_CALLBACK)
    _declare(lib, "kelma_seat_set_host_timeout", c_int, h, c_int)
    _declare(lib, "kelma_seat_get_host_timeout", c_int, h)
    _declare(lib, "kelma_seat_is_parked", c_bool, h)
    _declare(lib, "kelma_seat_set_reconnect", None, h, c_bool)
    _declare(lib, "kelma_seat_get_reconnect", c_bool, h)
    _declare(lib, "kelma_seat_is_ready", c_bool, h)
    _declare(lib, "kelma_seat_start_recording", c_int, h, ctypes.c_char_p)
    _declare(lib, "kelma_seat_stop_recording", c_int, h)
    _declare(lib, "kelma_seat_load_profile", c_int, h, ctypes.c_char_p)
    _declare(lib, "kelma_seat_get_backlog", c_void_p, h)
    _declare(lib, "kelma_seat_get_backlog_size", c_uint, h)
    _declare(lib, "kelma_seat_clear_backlog", None, h)
    _declare(lib, "kelma_seat_set_log_callback", c_int, h, _LOG_CALLBACK, c_void_p)
    # Motion cueing of the handle's seat: pointers to kelma_telemetry, kelma_pose, kelma_cueing.
    _declare(lib, "kelma_seat_write_telemetry", c_int, h, c_void_p)
    _declare(lib, "kelma_seat_get_pose", c_int, h, c_void_p)
    _declare(lib, "kelma_seat_set_cueing", c_int, h, c_void_p)
    _declare(lib, "kelma_seat_get_cueing", c_int, h, c_void_p)
    _declare(lib, "kelma_seat_stop_cueing", c_int, h)
    _declare(lib, "kelma_seat_get_cueing_clamps", ctypes.c_uint64, h)
    # The safety limiter and the software stop of the handle's seat.
    _declare(lib, "kelma_seat_set_safety", c_int, h, c_void_p)
    _declare(lib, "kelma_seat_get_safety", c_int, h, c_void_p)
    _declare(lib, "kelma_seat_get_safety_cuts", c_int, h, c_void_p, c_int)
    _declare(lib, "kelma_seat_stop", c_int, h)
    _declare(lib, "kelma_seat_resume", c_int, h)
    _declare(lib, "kelma_seat_get_stop_state", c_int, h)
    _declare(lib, "kelma_seat_set_local_channel", c_int, h, ctypes.c_char_p)
    _declare(lib, "kelma_set_log_callback", None, _LOG_CALLBACK, c_void_p)
    _declare(lib, "kelma_state_name", c_void_p, c_int)
    _declare(lib, "kelma_seat_list", c_int, ctypes.POINTER(SeatInfo), c_int, c_int)
    _declare(lib, "kelma_seat_list_ports", c_int, ctypes.POINTER(SeatInfo), c_int)
    _declare(lib, "kelma_seat_wait_ready", c_int, h, c_int)
    _declare(lib, "kelmaWaitReady", c_int, c_int)
    _declare(lib, "kelma_model_name", c_void_p, c_int, c_int)
    _declare(lib, "kelma_profile_folder", c_int, ctypes.c_char_p, c_int)
    _declare(lib, "kelma_profile_check", c_int, ctypes.c_char_p, ctypes.c_char_p, c_int)
    _declare(lib, "kelma_seat_get_info", c_int, h, c_void_p)
    _declare(lib, "kelma_seat_read_cycles", c_int, h, c_void_p, c_int)
    _declare(lib, "kelma_seat_set_log_level_callback", c_int, h, _LOG_LEVEL_CALLBACK, c_void_p)
    _declare(lib, "kelma_set_log_level_callback", None, _LOG_LEVEL_CALLBACK, c_void_p)


def _text(address):
    return ctypes.string_at(address).decode("latin-1") if address else ""


def backlog() -> str:
    """The diagnostic backlog: the oldest 100 messages since the last clear, one a line."""
    return _text(library().kelmaGetBackLog())


def backlog_size() -> int:
    """The size of the backlog text in bytes (not a number of messages)."""
    return library().kelmaGetBackLogSize()


def clear_backlog() -> None:
    library().kelmaClearBackLog()


_library_log_callback = None


def set_log_callback(callback: Optional[Callable[[str], None]]) -> None:
    """Calls callback(message) for every message of the library as it is logged, on the thread
    that logged it (a seat's update thread for most); None removes it. It may call the library;
    while it runs it delays that thread only."""
    global _library_log_callback
    function = _log_function(callback)
    library().kelma_set_log_callback(function, None)
    _library_log_callback = function  # kept alive for as long as the library may call it


def state_name(state: int) -> str:
    """The name of a state number: "Running", "No KELMA", ..."""
    return _text(library().kelma_state_name(int(state)))


def model_name(model: int, lan: bool = False) -> str:
    """The name of a model number of Seat.probe(): "four-axis", "six-axis", "HA", "BRUMLEX";
    "unknown" for other numbers. lan: the number is a LAN unit's."""
    return _text(library().kelma_model_name(1 if lan else 0, int(model)))


def profile_folder() -> Optional[str]:
    """The user's lasting profiles folder (docs/profiles.md), which may not exist yet; None
    when the system names none."""
    lib = library()
    length = lib.kelma_profile_folder(None, 0)
    if length < 0:
        return None
    buffer = ctypes.create_string_buffer(length + 1)
    lib.kelma_profile_folder(buffer, length + 1)
    return buffer.value.decode("utf-8", "replace")


def check_profile(path: Union[str, os.PathLike]) -> Optional[str]:
    """Reads and checks the profile file as a seat would, applying nothing: None when it is
    valid, else why it is refused (with the line and key where there are ones)."""
    message = ctypes.create_string_buffer(512)
    if library().kelma_profile_check(os.fsencode(path), message, 512) == 0:
        return None
    return message.value.decode("utf-8", "replace")


def _log_function(callback):
    if callback is None:
        return _LOG_CALLBACK()
    return _LOG_CALLBACK(lambda message, user: callback(message.decode("latin-1")))


def _packet_address(packet):
    """The address of 336 bytes to hand to kelmaWrite; refuses anything else."""
    if packet is None:
        raise ValueError("packet is None; kelmaWrite needs a packet of 336 bytes")
    if isinstance(packet, Packet):
        return ctypes.addressof(packet), packet
    try:
        view = memoryview(packet).cast("B")
    except TypeError:
        raise TypeError(f"packet must be a kelma.Packet or a 336-byte buffer, not {type(packet)}")
    if view.nbytes != PACKET_SIZE:
        raise ValueError(f"packet buffer holds {view.nbytes} bytes; a packet is {PACKET_SIZE}")
    copy = Packet.from_buffer_copy(view)
    return ctypes.addressof(copy), copy


class _Shared:
    """The library-wide instance: the kelma* functions."""

    def __init__(self, lib):
        self._lib = lib

    def __getattr__(self, name):
        return getattr(self._lib, "kelma" + name)

    def destroy(self):
        pass


class _Handle:
    """A seat handle of its own: the kelma_seat_* functions with the handle first."""

    _NAMES = {
        "Open": "open", "OpenAsync": "open_async", "Close": "close", "Write": "write",
        "SetOriginMode": "set_origin_mode", "GetOriginMode": "get_origin_mode",
        "SetAxisProcessingMode": "set_axis_processing_mode",
        "GetAxisProcessingMode": "get_axis_processing_mode", "GetState": "get_state",
        "GetStatusEXT4": "get_status_ext4", "GetVersion": "get_version",
        "IsRunning": "is_running", "GetSerialNumber": "get_serial_number",
        "SetCallbackUpdateFunction": "set_callback_update_function",
        "SetHostTimeout": "set_host_timeout", "GetHostTimeout": "get_host_timeout",
        "IsParked": "is_parked", "SetReconnect": "set_reconnect", "GetReconnect": "get_reconnect",
        "IsReady": "is_ready", "StartRecording": "start_recording",
        "StopRecording": "stop_recording", "GetBackLog": "get_backlog",
        "GetBackLogSize": "get_backlog_size", "ClearBackLog": "clear_backlog",
        "LoadProfile": "load_profile",
        "SetLogCallback": "set_log_callback", "WriteTelemetry": "write_telemetry",
        "GetPose": "get_pose", "SetCueing": "set_cueing", "GetCueing": "get_cueing",
        "StopCueing": "stop_cueing", "GetCueingClamps": "get_cueing_clamps",
        "WaitReady": "wait_ready",
        "SetSafety": "set_safety", "GetSafety": "get_safety", "GetSafetyCuts": "get_safety_cuts",
        "Stop": "stop", "Resume": "resume", "GetStopState": "get_stop_state",
        "GetSeatInfo": "get_info", "ReadCycles": "read_cycles",
        "SetLogLevelCallback": "set_log_level_callback",
    }

    def __init__(self, lib):
        self._lib = lib
        self.handle = lib.kelma_seat_create()
        if not self.handle:
            raise MemoryError("kelma_seat_create returned NULL")

    def __getattr__(self, name):
        function = getattr(self._lib, "kelma_seat_" + self._NAMES[name])
        handle = self.handle
        return lambda *args: function(handle, *args)

    def destroy(self):
        if self.handle:
            self._lib.kelma_seat_destroy(self.handle)
            self.handle = None


def _seat_entry(entry):
    """A SeatInfo as a dict."""
    name = model_name(entry.model, lan=bool(entry.lan))
    if entry.lan:
        return {"lan": True, "address": entry.address.decode(), "model": entry.model,
                "model_name": name}
    return {"lan": False, "port": entry.port.decode("utf-8", "replace"),
            "identification": entry.identification.decode("latin-1"),
            "serial_number": entry.serial_number.decode("latin-1"), "model": entry.model,
            "model_name": name}


_SELECT_ERRORS = {
    -2: (ValueError, "a serial number over 63 bytes or with a control character, or a port "
         "name that is a path"),
    -3: (KelmaError, "the seat is open"),
    -4: (KelmaError, "another seat of this process has chosen it already"),
}


class Seat:
    """A seat: opened on entering a with block (or by open()), closed on leaving it (or by
    close()).

    Seat() is the library-wide instance of the flat functions (one open at a time). Seat(serial=
    "KELMA-SN-000001") drives only the controller that answers with that serial number, found on
    whatever port it is (its port is remembered under the number); Seat(port="COM5") only the
    controller on that port (a name as Seat.list() gives it). Such a seat has a handle of its
    own: several are open at once, each with its own messages. A choice that is refused raises
    ValueError (a bad serial number or port name) or KelmaError (chosen by another seat)."""

    def __init__(self, serial: Optional[str] = None, port: Optional[str] = None):
        self._lib = library()
        self._open = False
        self._callback = None
        self._log_callback = None
        self._log_level_callback = None
        self.serial = serial
        self.port = port
        if serial is None and port is None:
            self._calls = _Shared(self._lib)
            return
        if serial is not None and port is not None:
            raise ValueError("choose a seat by its serial number or by its port, not both")
        self._calls = _Handle(self._lib)
        try:
            if serial is not None:
                result = self._lib.kelma_seat_select_serial(self._calls.handle, serial.encode())
            else:
                result = self._lib.kelma_seat_select_port(self._calls.handle, port.encode())
            if result != 0:
                error, why = _SELECT_ERRORS.get(result, (KelmaError, f"returned {result}"))
                raise error(f"seat {serial or port!r} cannot be chosen: {why}")
        except BaseException:
            self._calls.destroy()
            raise

    @staticmethod
    def list(capacity: int = 256) -> List[Dict[str, Any]]:
        """The computer's serial ports as the library lists them, none of them opened and no
        controller asked: each a dict {"lan": False, "port": name}. probe() asks who is there."""
        entries = (SeatInfo * capacity)()
        count = library().kelma_seat_list_ports(entries, capacity)
        if count < 0:
            raise ValueError("kelma_seat_list_ports refused its arguments")
        return [{"lan": False, "port": entry.port.decode("utf-8", "replace")}
                for entry in entries[: min(count, capacity)]]

    @staticmethod
    def probe(time_limit: float = 5.0, capacity: int = 64) -> List[Dict[str, Any]]:
        """The seats that answer: each a dict with "port", "identification", "serial_number",
        "model", "model_name" (serial controllers) or "address", "model", "model_name" (LAN
        units), found with the identification, serial number and LAN ping queries only (sent to
        every listed port and, the ping, on every network interface), within time_limit
        seconds. Ports that a seat of this process holds are not asked."""
        entries = (SeatInfo * capacity)()
        count = library().kelma_seat_list(entries, capacity, int(time_limit * 1000))
        if count < 0:
            raise ValueError("kelma_seat_list refused its arguments")
        return [_seat_entry(entry) for entry in entries[: min(count, capacity)]]

    def __repr__(self) -> str:
        chosen = (f"serial={self.serial!r}" if self.serial is not None
                  else f"port={self.port!r}" if self.port is not None else "library-wide")
        if not self._open:
            return f"<kelma.Seat {chosen}, closed>"
        name = state_name(self.state)
        return (f"<kelma.Seat {chosen}, {name}, {'ready' if self.ready else 'not ready'}"
                f"{', parked' if self.parked else ''}>")

    def open(self) -> "Seat":
        """Finds the controller (the port search runs on this thread) and starts the update
        thread. Raises KelmaError when the seat is open already."""
        if self._calls.Open() != 0:
            raise KelmaError("open returned -1: the seat is open already")
        self._open = True
        return self

    def open_async(self) -> "Seat":
        """As open(), but returns at once: the search and the start-up run on the seat's update
        thread; follow them with ready and state. Only for a seat with a handle."""
        if isinstance(self._calls, _Shared):
            raise KelmaError("open_async needs a seat with a handle: Seat(serial=...) or Seat(port=...)")
        if self._calls.OpenAsync() != 0:
            raise KelmaError("open_async returned -1: the seat is open already")
        self._open = True
        return self

    def close(self) -> None:
        """Stops the update thread and waits for it (how long: docs/api.md, "Threads and
        blocking")."""
        if self._open:
            self._open = False
            result = self._calls.Close()
            self._callback = None  # the update thread has ended: nothing calls it any more
            return result
        return -1

    def destroy(self) -> None:
        """Closes the seat and lets its handle go; the Seat is not to be used afterwards."""
        self.close()
        self._calls.destroy()

    def __del__(self):
        calls = getattr(self, "_calls", None)
        if isinstance(calls, _Handle):
            calls.destroy()

    def __enter__(self) -> "Seat":
        return self.open()

    def __exit__(self, *exc):
        self.close()
        return False

    def write(self, packet: Union["Packet", bytes, bytearray, memoryview]) -> None:
        """Hands a copy of the packet to the update thread without waiting."""
        address, keep = _packet_address(packet)
        result = self._calls.Write(address)
        del keep
        if result != 0:
            raise KelmaError("kelmaWrite returned -1: the library is not open")

    def write_telemetry(self, telemetry: "Telemetry") -> None:
        """Hands a Telemetry to the update thread (never waits); cueing is on until
        stop_cueing(). Raises ValueError for a value the library refuses."""
        if self._calls.WriteTelemetry(ctypes.byref(telemetry)) != 0:
            raise ValueError("telemetry refused: not finite, out of range, or no open seat")

    def get_pose(self) -> "Pose":
        """The Pose the last cycle sent; works with or without cueing."""
        pose = Pose()
        if self._calls.GetPose(ctypes.byref(pose)) != 0:
            raise KelmaError("get_pose returned -1")
        return pose

    def set_cueing(self, parameters: "Cueing") -> None:
        """Sets the Cueing parameters from the next cycle; ValueError (the field named in the
        messages) for a value out of range."""
        if self._calls.SetCueing(ctypes.byref(parameters)) != 0:
            raise ValueError("cueing parameters refused: see messages for the field")

    def get_cueing(self) -> "Cueing":
        """The Cueing parameters in use (the defaults until set_cueing)."""
        parameters = Cueing()
        if self._calls.GetCueing(ctypes.byref(parameters)) != 0:
            raise KelmaError("get_cueing returned -1")
        return parameters

    def stop_cueing(self) -> None:
        """Cueing washes out to rest and ends, until the next write_telemetry."""
        self._calls.StopCueing()

    @property
    def cueing_clamps(self) -> int:
        """How many cycles clamped a cueing output at the workspace's edge."""
        return self._calls.GetCueingClamps()

    def set_safety(self, safety):
        """Sets the Safety limits from the next cycle; ValueError (the field named in the
        messages) for a value the library refuses."""
        if self._calls.SetSafety(ctypes.byref(safety)) != 0:
            raise ValueError("safety settings refused: see messages for the field")

    def get_safety(self):
        """The Safety settings in use (the six-actuator defaults, off, until set_safety)."""
        safety = Safety()
        if self._calls.GetSafety(ctypes.byref(safety)) != 0:
            raise KelmaError("get_safety returned -1")
        return safety

    @property
    def safety_cuts(self):
        """Cycles each limit cut each actuator's target: a dict of "velocity", "acceleration"
        and "jump", each a list for actuators 1 to 6."""
        counts = (ctypes.c_uint64 * 18)()
        if self._calls.GetSafetyCuts(counts, 18) < 0:
            raise KelmaError("get_safety_cuts returned -1")
        return {kind: list(counts[6 * i:6 * i + 6])
                for i, kind in enumerate(("velocity", "acceleration", "jump"))}

    def stop(self):
        """The software stop: the seat ramps to its origin and holds until resume(). Only sets
        a flag: safe from any thread and from a signal handler. NOT an emergency stop: the seat
        needs a hard-wired stop that cuts the motors' power."""
        self._calls.Stop()

    def resume(self):
        """Ends a software stop: the seat moves back to the written motion gently."""
        self._calls.Resume()

    @property
    def stop_state(self):
        """A StopState."""
        return StopState(self._calls.GetStopState())

    def start_recording(self, path: Union[str, os.PathLike]) -> None:
        """The update thread appends every packet it processes to the file (docs/recording.md).
        Raises KelmaError when a recording runs already, the seat is not open, another seat
        records to that file or it cannot be created (the backlog says why)."""
        if self._calls.StartRecording(os.fsencode(path)) != 0:
            raise KelmaError(f"kelmaStartRecording({path!r}) returned -1; see kelma.backlog()")

    def stop_recording(self) -> None:
        """Ends the recording. Raises KelmaError when no recording runs."""
        if self._calls.StopRecording() != 0:
            raise KelmaError("kelmaStopRecording returned -1: no recording runs")

    def load_profile(self, path: Union[str, os.PathLike]) -> None:
        """kelmaLoadProfile: reads, checks and blends in the profile (docs/profiles.md). Raises
        KelmaError when it is refused (the backlog names the line and key) or nothing is open."""
        if self._calls.LoadProfile(os.fsencode(path)) != 0:
            raise KelmaError(f"kelmaLoadProfile({path!r}) returned -1; see kelma.backlog()")

    @property
    def state(self) -> Union["State", int]:
        value = self._calls.GetState()
        try:
            return State(value)
        except ValueError:
            return value

    @property
    def running(self) -> bool:
        return bool(self._calls.IsRunning())

    @property
    def ready(self) -> bool:
        """The start-up is over and the cycles run, so written packets move the seat; false
        before, while reconnecting and after the update thread has ended."""
        return bool(self._calls.IsReady())

    @property
    def serial_number(self) -> str:
        """The controller's serial number; "" before the start-up has read it."""
        return _text(self._calls.GetSerialNumber())

    def set_update_callback(self, callback: Optional[Callable[[], None]]) -> None:
        """Calls callback() on the library's update thread at the end of every serial cycle;
        None removes it. Keep it short: the cycle waits for it. An exception in it is printed
        and dropped (ctypes). Waits for a running cycle to end; not to be called from the
        callback itself."""
        # A CFUNCTYPE made without a function is the null pointer that removes the callback.
        function = _UPDATE_CALLBACK(callback) if callback is not None else _UPDATE_CALLBACK()
        if self._calls.SetCallbackUpdateFunction(function) != 0:
            raise KelmaError("kelmaSetCallbackUpdateFunction returned -1: the library is not open")
        self._callback = function  # kept alive for as long as the library may call it

    @property
    def messages(self) -> str:
        """This seat's own messages (the same texts as in kelma.backlog(), which has every
        seat's), one a line; for Seat() the library-wide backlog."""
        return _text(self._calls.GetBackLog())

    def clear_messages(self) -> None:
        self._calls.ClearBackLog()

    def set_log_callback(self, callback: Optional[Callable[[str], None]]) -> None:
        """Calls callback(message) for each of this seat's messages as it is logged, on the
        thread that logged it; None removes it. For Seat(): every message of the library."""
        function = _log_function(callback)
        if isinstance(self._calls, _Shared):
            self._lib.kelma_set_log_callback(function, None)
            global _library_log_callback
            _library_log_callback = function
        else:
            self._calls.SetLogCallback(function, None)
        self._log_callback = function  # kept alive for as long as the library may call it

    def set_log_level_callback(self, callback):
        """Calls callback(level, message) for each of this seat's messages as it is logged, level
        one of LOG_ERROR, LOG_WARNING, LOG_INFO, LOG_DEBUG; None removes it. For Seat(): every
        message of the library. The texts are those of set_log_callback and the backlog."""
        if callback is None:
            function = _LOG_LEVEL_CALLBACK()
        else:
            function = _LOG_LEVEL_CALLBACK(
                lambda level, message, seat, user: callback(level, message.decode("latin-1")))
        if isinstance(self._calls, _Shared):
            self._lib.kelma_set_log_level_callback(function, None)
        else:
            self._calls.SetLogLevelCallback(function, None)
        self._log_level_callback = function  # kept alive for as long as the library may call it

    def info(self):
        """The seat this one drives now, as Seat.probe() gives an entry (a dict), or None while it
        is not open, still starting up, reconnecting, or has ended. After a reconnection on
        another port it names the new one."""
        entry = SeatInfo()
        if self._calls.GetSeatInfo(ctypes.byref(entry)) != 0:
            return None
        return _seat_entry(entry)

    def cycles(self, capacity=256):
        """The cycle reports written since the last call (of any thread), oldest first: a list of
        CycleReport, at most capacity. A report's `lost` counts those overwritten unread just
        before it (the ring holds 2048 cycles). A closed seat keeps its last run's reports."""
        if capacity < 1:
            raise ValueError("capacity must be 1 or more")
        reports = (CycleReport * capacity)()
        reports[0].size = ctypes.sizeof(CycleReport)
        count = self._calls.ReadCycles(reports, capacity)
        if count < 0:
            raise KelmaError("reading the cycle reports returned -1: no instance")
        return list(reports[:count])

    @property
    def host_timeout(self) -> int:
        """The host watchdog's time-out in ms, 0 when off (docs/api.md, Safety)."""
        return self._calls.GetHostTimeout()

    @host_timeout.setter
    def host_timeout(self, milliseconds: int) -> None:
        if self._calls.SetHostTimeout(int(milliseconds)) != 0:
            if isinstance(self._calls, _Shared) and not self._open:
                raise KelmaError("kelmaSetHostTimeout returned -1: the library is not open")
            raise ValueError(f"host timeout {milliseconds} ms: 0 (off) or 50 to 60000")

    @property
    def parked(self) -> bool:
        """True while the host watchdog holds the seat parked."""
        return bool(self._calls.IsParked())

    @property
    def reconnect(self) -> bool:
        """Reconnection after a lost link (off after open)."""
        return bool(self._calls.GetReconnect())

    @reconnect.setter
    def reconnect(self, on: bool) -> None:
        self._calls.SetReconnect(bool(on))

    def wait_until_ready(self, timeout: float) -> bool:
        """Waits up to timeout seconds for ready; returns it. Ends early when the seat stops
        running (no controller found, communication lost)."""
        return self._calls.WaitReady(max(0, int(timeout * 1000))) == 1

    @property
    def version(self) -> str:
        """"1.4.0" while open ("" for Seat() otherwise)."""
        return _text(self._calls.GetVersion())

    @property
    def status_ext4(self) -> int:
        return self._calls.GetStatusEXT4()

    @property
    def origin_mode(self) -> bool:
        return bool(self._calls.GetOriginMode())

    @origin_mode.setter
    def origin_mode(self, on: bool) -> None:
        self._calls.SetOriginMode(bool(on))

    @property
    def axis_processing(self) -> bool:
        return bool(self._calls.GetAxisProcessingMode())

    @axis_processing.setter
    def axis_processing(self, on: bool) -> None:
        self._calls.SetAxisProcessingMode(bool(on))
