#!/usr/bin/python3
"""Runs line_speed of two or more builds in turns, in one run, and prints each figure of the new
build as a ratio to each baseline build's (medians over the rounds).

    compare_line_speed.py BASELINE_LINE_SPEED NEW_LINE_SPEED [rounds=3] [window=2]
        [deliveries=baud,pieces,split,instant] [MORE_BASELINE_LINE_SPEED ...]

The builds are named by their position: base (the first), new, and base2, base3, ... for the
further baselines; the order in which they run rotates by one every round, so that the load of
the machine touches all alike.
"""
import statistics
import subprocess
import sys


def run(program, delivery, window):
    out = subprocess.run([program, delivery, str(window)], check=True, capture_output=True,
                         text=True).stdout
    rows = {}
    for line in out.splitlines():
        if line.startswith("#") or not line.strip():
            continue
        name, _, cycles, cpu, calls, wakes = line.split()
        rows[name] = (float(cycles), float(cpu), float(calls), float(wakes))
    return rows


def main():
    base, new = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    window = float(sys.argv[4]) if len(sys.argv) > 4 else 2.0
    deliveries = (sys.argv[5] if len(sys.argv) > 5 else "baud,pieces,split,instant").split(",")
    builds = [("base", base), ("new", new)]
    builds += [(f"base{i + 2}", program) for i, program in enumerate(sys.argv[6:])]
    baselines = [name for name, _ in builds if name != "new"]
    got = {}  # (delivery, build) -> case -> list of rows
    for r in range(rounds):
        for delivery in deliveries:
            order = builds[r % len(builds):] + builds[:r % len(builds)]
            for build, program in order:
                for case, row in run(program, delivery, window).items():
                    got.setdefault((delivery, build), {}).setdefault(case, []).append(row)
    print(f"{rounds} rounds of {window} s windows; medians; ratio = new / baseline")
    for name, program in builds:
        print(f"  {name}: {program}")
    for baseline in baselines:
        print(f"\nagainst {baseline}")
        print(f"{'delivery':8} {'case':22} {'cycles/s':>17} {'ratio':>6} {'cpu us/exch':>15} "
              f"{'ratio':>6} {'calls/exch':>13} {'wakes/exch':>13}")
        for delivery in deliveries:
            for case in got[(delivery, baseline)]:
                b = [statistics.median(v[i] for v in got[(delivery, baseline)][case])
                     for i in range(4)]
                n = [statistics.median(v[i] for v in got[(delivery, "new")][case])
                     for i in range(4)]
                print(f"{delivery:8} {case:22} {b[0]:7.1f} {n[0]:7.1f}  {n[0] / b[0]:6.3f} "
                      f"{b[1]:6.1f} {n[1]:6.1f}  {n[1] / b[1]:6.3f} {b[2]:5.1f} {n[2]:5.2f}  "
                      f"{b[3]:5.1f} {n[3]:5.2f}")


if __name__ == "__main__":
    main()
