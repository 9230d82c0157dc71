"""python -m kelma [--probe]: the version, the library loaded and the serial ports of this
computer, none of them opened. --probe asks every listed port and the network who is there (the
identification and serial number queries, and the LAN ping on every interface)."""

import argparse
import sys

import kelma


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python -m kelma", description=__doc__.splitlines()[0])
    parser.add_argument("--probe", action="store_true",
                        help="ask each port and the network who is there (sends queries)")
    parser.add_argument("--time-limit", type=float, default=5.0, metavar="SECONDS",
                        help="how long --probe may take (default 5)")
    options = parser.parse_args(argv)
    print(f"kelma {kelma.__version__} for Python")
    try:
        print(f"library: {kelma.library()._name}")
    except kelma.LibraryNotFound as error:
        print(f"library: {error}")
        return 1
    if not options.probe:
        ports = kelma.Seat.list()
        print("serial ports (none opened):" if ports else "serial ports: none")
        for port in ports:
            print(f"  {port['port']}")
        print("python -m kelma --probe asks them (and the network) who is there.")
        return 0
    seats = kelma.Seat.probe(time_limit=options.time_limit)
    print("seats:" if seats else "seats: none answered")
    for seat in seats:
        where = seat["address"] if seat["lan"] else seat["port"]
        print(f"  {where}  {seat.get('serial_number', '')}  {seat['model_name']}".replace("    ", "  "))
    return 0


sys.exit(main())
