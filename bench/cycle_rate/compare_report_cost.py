#!/usr/bin/python3
"""Runs report_cost of two builds in turns, in one run, and prints the new build's cycles per
second, CPU per cycle and operator new calls per cycle of the update thread as ratios to the
baseline build's (medians over the rounds; each program run is one round).

    compare_report_cost.py BASELINE_REPORT_COST NEW_REPORT_COST [rounds=6] [window=2]
        [speeds=fixed,changing]
"""
import statistics
import subprocess
import sys


def run(program, window, speed):
    out = subprocess.run([program, "1", str(window), speed], check=True, capture_output=True,
                         text=True).stdout
    for line in out.splitlines():
        if line.startswith("#") or not line.strip():
            continue
        _, cycles, cpu, allocs, read, lost = line.split()
        return float(cycles), float(cpu), float(allocs), int(read), int(lost)
    raise RuntimeError(f"{program} printed no round")


def main():
    base, new = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 6
    window = float(sys.argv[4]) if len(sys.argv) > 4 else 2.0
    speeds = (sys.argv[5] if len(sys.argv) > 5 else "fixed,changing").split(",")
    got = {}
    for r in range(rounds):
        for speed in speeds:
            # The two builds take turns, the first one alternating, so that the load touches both.
            order = [("base", base), ("new", new)]
            if r % 2:
                order.reverse()
            for build, program in order:
                got.setdefault((speed, build), []).append(run(program, window, speed))
    print(f"{rounds} rounds of {window} s windows; medians; ratio = new / baseline")
    print(f"{'speed':9} {'cycles/s base new':>18} {'ratio':>6} {'cpu us/cycle base new':>22} "
          f"{'ratio':>6} {'allocs/cycle base new':>22} {'reports read':>13} {'lost':>5}")
    for speed in speeds:
        b = [statistics.median(v[i] for v in got[(speed, "base")]) for i in range(3)]
        n = [statistics.median(v[i] for v in got[(speed, "new")]) for i in range(3)]
        read = sum(v[3] for v in got[(speed, "new")])
        lost = sum(v[4] for v in got[(speed, "new")])
        print(f"{speed:9} {b[0]:8.1f} {n[0]:8.1f}  {n[0] / b[0]:6.3f} {b[1]:10.2f} {n[1]:10.2f}  "
              f"{n[1] / b[1]:6.3f} {b[2]:10.3f} {n[2]:10.3f}  {read:13d} {lost:5d}")


if __name__ == "__main__":
    main()
