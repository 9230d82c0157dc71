"""python -m kelma: the version, the library loaded and the seats (or, with a binding that has
no seat list, the serial ports) of this computer."""

import sys

import kelma


def _serial_ports():
    """The serial port names this computer lists (none is opened or probed)."""
    if sys.platform == "win32":
        import winreg

        names = []
        try:
            key = winreg.OpenKey(winreg.HKEY_LOCAL_MACHINE, r"HARDWARE\DEVICEMAP\SERIALCOMM")
        except OSError:
            return names
        with key:
            index = 0
            while True:
                try:
                    names.append(str(winreg.EnumValue(key, index)[1]))
                except OSError:
                    break
                index += 1
        return sorted(names, key=lambda name: (len(name), name))
    import glob

    patterns = ("/dev/ttyUSB*", "/dev/ttyACM*", "/dev/cu.usbserial*", "/dev/cu.usbmodem*")
    return sorted(path for pattern in patterns for path in glob.glob(pattern))


def main():
    print(f"kelma {kelma.__version__} for Python")
    try:
        print(f"library: {kelma.library()._name}")
    except kelma.LibraryNotFound as error:
        print(f"library: {error}")
        return 1
    seat_list = getattr(kelma.Seat, "list", None)
    if seat_list is not None:
        seats = seat_list()
        print("seats:" if seats else "seats: none answered")
        for seat in seats:
            where = seat.get("address") if seat.get("lan") else seat.get("port")
            print(f"  {where}  {seat.get('serial_number', '')}  model {seat.get('model')}".rstrip())
        return 0
    ports = _serial_ports()
    print("serial ports:" if ports else "serial ports: none")
    for port in ports:
        print(f"  {port}")
    return 0


sys.exit(main())
