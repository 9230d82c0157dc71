#!/usr/bin/python3
"""The cueing pose sent, end to end, against an independent reference.

The reference is scipy.signal simulating the continuous-time transfer functions of
docs/cueing.md (default parameters, workspace wide open) on the same zero-order-held input:
the telemetry as the host wrote it, at the times it wrote it. The host
(cueing_reference_host) writes at 30, 60, 144 and 1000 Hz with jitter to an object driving the
controller simulator and reports the pose of every cycle; each channel of every cycle must lie
within 1 % of the reference's peak on that channel (plus the pose's float encoding).

Usage: cueing_reference.py [--runner COMMAND... --] HOST [RATE ...]
With --runner the host runs through that command (the Wine runner of the DLL's tests: the
real kelma.dll under Wine), one rate after the other.
"""
import math
import os
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

import numpy as np
from scipy import signal

G = 9.80665
# Defaults of docs/cueing.md: the translation gain per axis x, y, z.
K, WN, ZETA, WB = (0.15, 0.15, 1.0), 2.5, 1.0, 0.25
TILT_WN, TILT_ZETA, TILT_RATE = 5.0, 1.0, math.radians(3.0)
WR = 2.5
DT = 1e-4  # the reference's own grid
RATES = (30, 60, 144, 1000)
DURATION = 18.0


def profile(t):
    """The eight telemetry values at time t: steps, ramps, sines of 0.1 to 5 Hz, a drive."""
    v = np.zeros(8)
    scale = np.array([1.0, -0.8, 0.6, 0.3, -0.2, 0.5, 0.05, -0.04])
    if t < 3.0:  # steps
        v = scale * (t >= 0.2)
    elif t < 6.0:  # ramps
        v = scale * (t - 3.0) / 3.0
    elif t < 12.0:  # sines
        s = sum(math.sin(2 * math.pi * f * (t - 6.0) + p)
                for f, p in ((0.1, 0.0), (0.5, 1.0), (2.0, 2.0), (5.0, 0.5)))
        v = scale * 0.5 * s
    else:  # a drive: launch, braking, a long corner, road bumps
        u = t - 12.0
        ax = 3.0 if u < 1.5 else (1.0 if u < 2.5 else (-6.0 if u < 3.3 else 0.0))
        corner = 3.3 <= u < 6.0
        v[0] = ax
        v[1] = 4.0 if corner else 0.0
        v[2] = 0.5 * math.sin(2 * math.pi * 3.0 * u)
        v[3] = -0.1 if corner else 0.0
        v[4] = -0.05 * ax
        v[5] = 0.3 if corner else 0.0
        v[6] = 0.03 if corner else 0.0
        v[7] = 0.02 * math.sin(2 * math.pi * 0.2 * u)
    return v


def schedule(rate, seed):
    """Write times at `rate` with up to 30 % jitter of the period, and the values."""
    rng = np.random.default_rng(seed)
    n = int(DURATION * rate)
    times = np.arange(n) / rate + rng.uniform(-0.3, 0.3, n) / rate
    times = np.maximum.accumulate(np.clip(times, 0.0, None))
    return [(t, profile(t)) for t in times]


def discrete(num, den):
    numd, dend, _ = signal.cont2discrete((num, den), DT, method="zoh")
    return np.ravel(numd), np.ravel(dend)


def simulate(num, den, u):
    b, a = discrete(num, den)
    return signal.lfilter(b, a, u)


def rate_limited(target, limit):
    out = np.empty_like(target)
    value = 0.0
    step = limit * DT
    for i, x in enumerate(target):
        value += min(max(x - value, -step), step)
        out[i] = value
    return out


def reference(write_t, write_v, end):
    """The pose on the reference grid: roll, pitch, yaw, surge, sway, heave."""
    grid = np.arange(0.0, end, DT)
    index = np.searchsorted(write_t, grid, side="right") - 1
    u = np.where(index[:, None] >= 0, write_v[np.maximum(index, 0)], 0.0)
    # Translation: k s^3/((s+wb)(s^2+2 z wn s+wn^2)), then 1/s^2: k s/((s+wb)(s^2+...)).
    den3 = np.polymul([1.0, WB], [1.0, 2 * ZETA * WN, WN * WN])
    trans = [simulate([K[i], 0.0], den3, u[:, i]) for i in range(3)]
    # Rotation: s^2/(s+wr)^2, then 1/s: s/(s+wr)^2.
    rot = [simulate([1.0, 0.0], np.polymul([1.0, WR], [1.0, WR]), u[:, 3 + i]) for i in range(3)]
    # Tilt: the low-pass, asin(a/g) (attitude added), the rate limit.
    lp = lambda x: simulate([TILT_WN ** 2], [1.0, 2 * TILT_ZETA * TILT_WN, TILT_WN ** 2], x)
    tilt_roll = rate_limited(np.arcsin(np.clip(lp(u[:, 1]) / G, -1, 1)) + lp(u[:, 6]), TILT_RATE)
    tilt_pitch = rate_limited(-np.arcsin(np.clip(lp(u[:, 0]) / G, -1, 1)) + lp(u[:, 7]),
                              TILT_RATE)
    pose = [rot[0] + tilt_roll, rot[1] + tilt_pitch, rot[2], trans[0], trans[1], trans[2]]
    return grid, pose


def check(runner, host, rate, folder):
    rows = schedule(rate, seed=rate)
    inp = os.path.join(folder, f"in{rate}.txt")
    out = os.path.join(folder, f"out{rate}.txt")
    with open(inp, "w") as f:
        for t, v in rows:
            f.write(f"{t:.9f} " + " ".join(f"{x:.9g}" for x in v) + "\n")
    run = subprocess.run(runner + [host, inp, out], capture_output=True, text=True, timeout=180)
    if run.returncode != 0:
        return [f"{rate} Hz: host failed ({run.returncode}): {run.stderr}"]
    writes, poses = [], []
    with open(out) as f:
        for line in f:
            fields = line.split()
            (writes if fields[0] == "W" else poses).append([float(x) for x in fields[1:]])
    writes, poses = np.array(writes), np.array(poses)
    grid, ref = reference(writes[:, 0], writes[:, 1:], poses[-1, 0] + 0.01)
    names = ("roll", "pitch", "yaw", "surge", "sway", "heave")
    failures = []
    for c, name in enumerate(names):
        expected = np.interp(poses[:, 0], grid, ref[c])
        peak = np.max(np.abs(ref[c]))
        error = np.abs(poses[:, 1 + c] - expected)
        allowed = 0.01 * peak + 4 * np.finfo(np.float32).eps * np.maximum(1.0, np.abs(expected))
        worst = int(np.argmax(error / allowed))
        print(f"{rate:5d} Hz {name:6s}: {len(poses)} cycles, peak {peak:.5f}, "
              f"largest error {error.max():.6f} ({100 * error.max() / peak:.3f} % of the peak)")
        if error[worst] > allowed[worst]:
            failures.append(f"{rate} Hz {name}: {poses[worst, 1 + c]:.6f} at "
                            f"{poses[worst, 0]:.4f} s, reference {expected[worst]:.6f}")
    return failures


def main():
    args = sys.argv[1:]
    runner = []
    if args and args[0] == "--runner":
        end = args.index("--")
        runner, args = args[1:end], args[end + 1:]
    host = args[0]
    rates = [int(r) for r in args[1:]] or list(RATES)
    print(f"reference: scipy {__import__('scipy').__version__} on {sys.executable}")
    with tempfile.TemporaryDirectory() as folder:
        with ThreadPoolExecutor(1 if runner else len(rates)) as pool:
            results = list(pool.map(lambda r: check(runner, host, r, folder), rates))
    failures = [f for result in results for f in result]
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
