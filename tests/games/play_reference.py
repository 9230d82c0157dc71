#!/usr/bin/python3
"""The cueing pose that kelmactl play's seat computed from a game's datagrams, against the
independent scipy reference of tests/engine/cueing_reference.py (the transfer functions of
docs/cueing.md, default parameters, workspace wide open), fed with the telemetry at the times
play received each datagram.

Usage: play_reference.py FILE LIMIT
FILE holds "W t accelX ... attitudePitch" rows (t in s: a datagram's arrival and what it decodes
to) and "P t roll pitch yaw surge sway heave" rows (a cycle's start and its cueing pose). Every
channel of every cycle must lie within LIMIT (a fraction) of the reference's peak on it.
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "engine"))
import cueing_reference  # noqa: E402


def main():
    path, limit = sys.argv[1], float(sys.argv[2])
    writes, poses = [], []
    with open(path) as f:
        for line in f:
            fields = line.split()
            (writes if fields[0] == "W" else poses).append([float(x) for x in fields[1:]])
    writes, poses = np.array(writes), np.array(poses)
    grid, ref = cueing_reference.reference(writes[:, 0], writes[:, 1:], poses[-1, 0] + 0.01)
    failures = 0
    for c, name in enumerate(("roll", "pitch", "yaw", "surge", "sway", "heave")):
        expected = np.interp(poses[:, 0], grid, ref[c])
        peak = np.max(np.abs(ref[c]))
        error = np.abs(poses[:, 1 + c] - expected)
        allowed = limit * max(peak, 1e-3) + 1e-5
        print(f"{name:6s}: {len(poses)} cycles, peak {peak:.5f}, largest error "
              f"{error.max():.6f} ({100 * error.max() / max(peak, 1e-9):.3f} % of the peak)")
        if error.max() > allowed:
            worst = int(np.argmax(error))
            print(f"FAIL {name}: {poses[worst, 1 + c]:.6f} at {poses[worst, 0]:.4f} s, "
                  f"reference {expected[worst]:.6f}")
            failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
