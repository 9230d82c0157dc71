#!/usr/bin/python3
"""The perceived cueing mode against an independent reference, and its figures against the
classical filters'.

1. Runs `kelmactl cueing score --mode perceived --series FILE` and simulates the perceived mode
   from the formulas of docs/cueing.md ("The perceived mode") on the same telemetry: the
   coefficients by scipy.integrate.quad, the otolith's partial fractions from scipy.signal, the
   rotation's s / (s + wr)^2 (the rate through s^2 / (s + wr)^2, integrated) discretised by
   scipy.signal.cont2discrete, the steps of 0.5 ms with each 1 ms sample held; every pose
   channel of every sample within 1e-6 of the channel's peak (the pose passes through single-precision floats).
2. Runs `kelmactl cueing score --mode both --rate R` at host rates of 30, 60, 144 and 1000 Hz and
   checks, at each: no time at an edge and no manoeuvre worse than no motion in the perceived
   mode; its false-cue time at most half the classical defaults'; its mean force error below the
   classical defaults' (the ratio is printed); the tilt never faster than its limit; and the
   same figures at every rate (mean force error within 0.02, false cue within 0.1 s).

Usage: cueing_perceived_reference.py KELMACTL
"""
import math
import os
import re
import subprocess
import sys
import tempfile

import numpy as np
from scipy import integrate, signal

G = 9.80665
SAMPLE = 0.001
STEP = 0.0005
# The otolith of the perceived mode: K (tau_a s + 1) / ((tau_L s + 1)(tau_S s + 1)).
K, TAU_A, TAU_L, TAU_S = 0.4, 13.2, 5.33, 0.66
# The documented defaults, as the single-precision fields of kelma_cueing hold them.
f32 = lambda value: float(np.float32(value))
HORIZON, DECAY, SHARE, TILT_EDGE_TIME = 2.0, 2.0, f32(0.9), f32(0.3)
ONSET = (f32(0.1), f32(0.1), 1.0)
CENTRE_WN = (f32(0.3), f32(0.3), 0.5)
EDGE_ACCEL = (1.0, 1.0, 1.0)
MAX_ACCEL = 6.0
TILT_RATE = float(np.float32(math.radians(3)))
WORKSPACE = [float(np.float32(math.radians(15)))] * 3 + [float(np.float32(0.1))] * 3
ROTATION_WR = 2.5
CHANNELS = ("roll", "pitch", "yaw", "surge", "sway", "heave")
NAMES = ("launch", "braking", "corner", "lane change", "bumps", "lap")

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def otolith_fractions():
    """Residues and poles of the otolith, from scipy.signal's partial-fraction expansion."""
    residues, poles, _ = signal.residue([K * TAU_A, K], np.polymul([TAU_L, 1], [TAU_S, 1]))
    order = np.argsort(-poles.real)  # the slow pole first
    return residues.real[order], poles.real[order]


R, P = otolith_fractions()


def ramp_response(t):
    return sum(R[j] * (math.expm1(P[j] * t) - P[j] * t) / P[j] ** 2 for j in range(2))


def coefficients(horizon, decay):
    d = 1.0 / decay
    quad = lambda f: integrate.quad(f, 0.0, horizon, epsabs=1e-13, epsrel=1e-12, limit=200)[0]
    cz = [R[i] * quad(lambda t, i=i: math.exp(P[i] * t) * ramp_response(t)) for i in range(2)]
    cv = [R[i] * quad(lambda t, i=i: (math.exp(P[i] * t) - math.exp(-d * t)) / (P[i] + d)
                      * ramp_response(t)) for i in range(2)]
    cs = [R[i] * quad(lambda t, i=i: math.expm1(P[i] * t) / P[i] * ramp_response(t))
          for i in range(2)]
    css = quad(lambda t: ramp_response(t) ** 2)
    return cz, cv, cs, css


def rotation_step():
    """The rotation channel, angle = s / (s + wr)^2 of the rate, held over a step (scipy's ZOH)."""
    a, b, c, d = signal.tf2ss([1.0, 0.0], [1.0, 2.0 * ROTATION_WR, ROTATION_WR ** 2])
    ad, bd, cd, dd, _ = signal.cont2discrete((a, b, c, d), STEP, method="zoh")
    return ad, bd[:, 0], cd[0], float(dd[0, 0])


def simulate(telemetry):
    """The documented perceived mode on `telemetry` (rows accelX .. rateYaw, one per sample):
    the pose at every sample's time, before the sample acts."""
    cz, cv, cs, css = coefficients(HORIZON, DECAY)
    decay = [math.exp(P[i] * STEP) for i in range(2)]
    hold = [math.expm1(P[i] * STEP) / P[i] for i in range(2)]
    rot_a, rot_b, rot_c, _ = rotation_step()
    zv = [[0.0, 0.0], [0.0, 0.0]]
    zs = [[0.0, 0.0], [0.0, 0.0]]
    theta = [0.0, 0.0]
    x = [0.0, 0.0, 0.0]
    v = [0.0, 0.0, 0.0]
    rotation = [np.zeros(2) for _ in range(3)]
    tilt_edge = [SHARE * WORKSPACE[1], SHARE * WORKSPACE[0]]  # x into pitch, y into roll
    move_edge = [SHARE * WORKSPACE[3 + i] for i in range(3)]
    poses = np.zeros((len(telemetry), 6))
    for k, row in enumerate(telemetry):
        phi = [float(rot_c @ state) for state in rotation]
        poses[k] = (phi[0] + theta[1], phi[1] - theta[0], phi[2], x[0], x[1], x[2])
        ax, ay, az, rr, rp, ry = (float(value) for value in row)
        for _ in range(2):
            force = (ax, ay)
            demand = [ONSET[0] * (ax - G * math.sin(theta[0])),
                      ONSET[1] * (ay - G * math.sin(theta[1])), ONSET[2] * az]
            for a in range(2):
                seat = G * math.sin(theta[a])
                free = sum(cz[i] * (zv[a][i] - zs[a][i]) + cv[i] * force[a] - cs[i] * seat
                           for i in range(2))
                w = free / (G * max(math.cos(theta[a]), 1e-3) * css)
                up = min(TILT_RATE, max(0.0, (tilt_edge[a] - theta[a]) / TILT_EDGE_TIME))
                down = min(TILT_RATE, max(0.0, (tilt_edge[a] + theta[a]) / TILT_EDGE_TIME))
                w = min(max(w, -down), up)
                for i in range(2):
                    zv[a][i] = decay[i] * zv[a][i] + hold[i] * force[a]
                    zs[a][i] = decay[i] * zs[a][i] + hold[i] * seat
                theta[a] += w * STEP
            for i in range(3):
                wanted = demand[i] - CENTRE_WN[i] ** 2 * x[i] - 2 * CENTRE_WN[i] * v[i]
                fastest = math.sqrt(2 * EDGE_ACCEL[i] * max(move_edge[i] - x[i], 0.0))
                slowest = -math.sqrt(2 * EDGE_ACCEL[i] * max(move_edge[i] + x[i], 0.0))
                high = min(MAX_ACCEL, (fastest - v[i]) / STEP)
                low = max(-MAX_ACCEL, (slowest - v[i]) / STEP)
                accel = (min(max(0.5 * (low + high), -MAX_ACCEL), MAX_ACCEL) if low > high
                         else min(max(wanted, low), high))
                v[i] += accel * STEP
                x[i] += v[i] * STEP
            for i, rate in enumerate((rr, rp, ry)):
                rotation[i] = rot_a @ rotation[i] + rot_b * rate
    return poses


def read_series(path):
    with open(path) as f:
        header = f.readline().strip().split(",")
        rows = {}
        for line in f:
            parts = line.rstrip("\n").split(",")
            rows.setdefault(parts[0], []).append([float(value) for value in parts[1:]])
    col = {name: i - 1 for i, name in enumerate(header)}
    return {name: np.array(r) for name, r in rows.items()}, col


def run(command):
    result = subprocess.run(command, capture_output=True, text=True, timeout=600)
    check(result.returncode == 0, f"{command} exited {result.returncode}: {result.stderr}")
    return result.stdout


def check_reference(kelmactl, folder):
    series = os.path.join(folder, "perceived.csv")
    run([kelmactl, "cueing", "score", "--mode", "perceived", "--series", series])
    data, col = read_series(series)
    check(list(data) == list(NAMES), f"series holds {list(data)}")
    worst = 0.0
    for name in NAMES:
        if name not in data:
            continue
        rows = data[name]
        telemetry = rows[:, [col[c] for c in
                             ("accelX", "accelY", "accelZ", "rateRoll", "ratePitch", "rateYaw")]]
        written = rows[:, [col[c] for c in CHANNELS]]
        reference = simulate(telemetry)
        for i, channel in enumerate(CHANNELS):
            peak = np.abs(reference[:, i]).max()
            if peak == 0:
                check(np.abs(written[:, i]).max() == 0, f"{name}: {channel} moves")
                continue
            error = np.abs(written[:, i] - reference[:, i]).max() / peak
            worst = max(worst, error)
            check(error < 1e-6, f"{name}: {channel} differs from the reference by {error:.2e} "
                  "of its peak")
    print(f"reference: every pose channel within {worst:.2e} of its peak")


def read_tables(text):
    tables, mode = {}, None
    for line in text.splitlines():
        found = re.match(r"mode: (\w+)", line)
        if found:
            mode = found.group(1)
            tables[mode] = {}
            continue
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if mode and len(cells) == 10 and cells[0] not in ("manoeuvre", "---"):
            tables[mode][cells[0]] = cells
    rates = {m.group(1): float(m.group(2))
             for m in re.finditer(r"^(\w+): mean force error .*largest tilt rate ([0-9.]+) deg/s",
                                  text, re.M)}
    return tables, rates


def check_goals(kelmactl):
    figures = {}
    for rate in (30, 60, 144, 1000):
        text = run([kelmactl, "cueing", "score", "--mode", "both", "--rate", str(rate)])
        tables, tilt_rates = read_tables(text)
        classical, perceived = tables.get("classical", {}), tables.get("perceived", {})
        check(set(NAMES) | {"mean"} <= set(classical) and set(NAMES) | {"mean"} <= set(perceived),
              f"{rate} Hz: tables incomplete:\n{text}")
        if not (classical.get("mean") and perceived.get("mean")):
            continue
        force = (float(perceived["mean"][2]), float(classical["mean"][2]))
        false_cue = (float(perceived["mean"][7]), float(classical["mean"][7]))
        for name in NAMES:
            row = perceived[name]
            check(float(row[2]) < 1.0, f"{rate} Hz: {name} force error {row[2]}, worse than none")
            check(float(row[9]) == 0.0, f"{rate} Hz: {name} at an edge for {row[9]} s")
        check(false_cue[0] <= 0.5 * false_cue[1],
              f"{rate} Hz: false cue {false_cue[0]} s against classical {false_cue[1]} s")
        check(force[0] < force[1], f"{rate} Hz: force error {force[0]} against {force[1]}")
        # The pose is single precision: 3 deg/s measured over 1 ms within its rounding.
        check(tilt_rates.get("perceived", 99.0) <= 3.0 + 0.005,
              f"{rate} Hz: tilt rate {tilt_rates.get('perceived')} deg/s")
        figures[rate] = (force[0], false_cue[0])
        print(f"{rate} Hz: perceived {force[0]:.3f} / classical {force[1]:.3f} = "
              f"{force[0] / force[1]:.3f} force error; false cue {false_cue[0]:.3f} / "
              f"{false_cue[1]:.3f} s = {false_cue[0] / false_cue[1]:.3f}")
    if 1000 in figures:
        for rate, (force, false_cue) in figures.items():
            check(abs(force - figures[1000][0]) <= 0.02, f"{rate} Hz: force error {force}")
            check(abs(false_cue - figures[1000][1]) <= 0.1, f"{rate} Hz: false cue {false_cue}")


def main():
    kelmactl = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        check_reference(kelmactl, folder)
    check_goals(kelmactl)
    for failure in failures:
        print("FAIL:", failure)
    print(len(failures), "failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
