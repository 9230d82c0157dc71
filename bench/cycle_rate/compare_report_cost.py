#!/usr/bin/python3
"""Runs report_cost of two builds in turns, in one run, and prints the new build's cycles per
second, CPU per cycle and operator new calls per cycle of the update thread as ratios to the
baseline build's (medians over the rounds; each program run is one round). The baseline runs
twice per round: the ratio of its second run to its first is the noise of the machine, against
which the new build's ratio is to be read.

    compare_report_cost.py BASELINE_REPORT_COST NEW_REPORT_COST [rounds=12] [window=2]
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
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 12
    window = float(sys.argv[4]) if len(sys.argv) > 4 else 2.0
    speeds = (sys.argv[5] if len(sys.argv) > 5 else "fixed,changing").split(",")
    got = {}
    for r in range(rounds):
        for speed in speeds:
            # The runs take turns, the order rotating each round, so that the load touches all.
            order = [("base", base), ("new", new), ("control", base)]
            order = order[r % 3:] + order[:r % 3]
            for build, program in order:
                got.setdefault((speed, build), []).append(run(program, window, speed))
    print(f"{rounds} rounds of {window} s windows; medians; ratio = new / baseline; control = "
          "the baseline's second run / its first")
    print(f"{'speed':9} {'cycles/s base new':>18} {'ratio':>6} {'cpu us/cycle base new':>22} "
          f"{'ratio':>6} {'control':>7} {'allocs/cycle base new':>22} {'reports read':>13} "
          f"{'lost':>5}")
    for speed in speeds:
        b, n, c = ([statistics.median(v[i] for v in got[(speed, build)]) for i in range(3)]
                   for build in ("base", "new", "control"))
        read = sum(v[3] for v in got[(speed, "new")])
        lost = sum(v[4] for v in got[(speed, "new")])
        print(f"{speed:9} {b[0]:8.1f} {n[0]:8.1f}  {n[0] / b[0]:6.3f} {b[1]:10.2f} {n[1]:10.2f}  "
              f"{n[1] / b[1]:6.3f} {c[1] / b[1]:7.3f} {b[2]:10.3f} {n[2]:10.3f}  {read:13d} "
              f"{lost:5d}")


if __name__ == "__main__":
    main()
