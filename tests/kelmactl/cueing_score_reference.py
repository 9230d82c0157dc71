#!/usr/bin/python3
"""kelmactl cueing score against an independent reference.

Runs `kelmactl cueing score --series FILE` (and again with a profile's cueing section) and
checks, for every manoeuvre of the set:
- the vestibular model: scipy.signal simulating the otolith and the semicircular canal of
  docs/cueing.md (their published transfer functions) on the same zero-order-held inputs, the
  vehicle's specific force and rates from the telemetry and the seat's from the seat pose (the
  specific force from its translation acceleration and gravity's share in its tilt, the rates
  from its angles), against the perceived signals the command wrote: within 1e-7 of each
  signal's peak;
- the table: every figure of the row recomputed here from the documented definitions, within the
  printed rounding.

Usage: cueing_score_reference.py KELMACTL
"""
import math
import os
import subprocess
import sys
import tempfile

import numpy as np
from scipy import signal

G = 9.80665
DT = 0.001
# Otolith (Telban and Cardullo): K (tau_a s + 1) / ((tau_L s + 1)(tau_S s + 1)).
OTO_K, OTO_TA, OTO_TL, OTO_TS = 0.4, 13.2, 5.33, 0.66
# Semicircular canal: tau_a tau_L s^2 / ((tau_a s + 1)(tau_L s + 1)(tau_S s + 1)).
SCC_TA, SCC_TL, SCC_TS = 30.0, 5.9, 0.005
THRESHOLD = (0.17, 0.17, 0.28)
NAMES = ("launch", "braking", "corner", "lane change", "bumps", "lap")
CHANNELS = ("roll", "pitch", "yaw", "surge", "sway", "heave")

OTOLITH = signal.lti([OTO_K * OTO_TA, OTO_K], np.polymul([OTO_TL, 1], [OTO_TS, 1]))
CANAL = signal.lti([SCC_TA * SCC_TL, 0, 0],
                   np.polymul(np.polymul([SCC_TA, 1], [SCC_TL, 1]), [SCC_TS, 1]))

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def respond(system, u):
    t = np.arange(len(u)) * DT
    _, y, _ = signal.lsim(system, u, t, interp=False)
    return y


def read_series(path):
    with open(path) as f:
        header = f.readline().strip().split(",")
        rows = {}
        for line in f:
            parts = line.rstrip("\n").split(",")
            rows.setdefault(parts[0], []).append([float(x) for x in parts[1:]])
    col = {name: i - 1 for i, name in enumerate(header)}
    return {name: np.array(r) for name, r in rows.items()}, col


def read_table(text):
    rows = {}
    for line in text.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) == 10 and cells[0] not in ("manoeuvre", "---"):
            rows[cells[0]] = cells
    return rows


def close(printed, value, decimals, slack=0.0):
    if printed == "-":
        return math.isnan(value)
    return abs(float(printed) - value) <= 0.5 * 10 ** -decimals + 1e-9 + slack


def score(name, data, col, workspace, row):
    n = len(data)
    veh_f = data[:, [col["accelX"], col["accelY"], col["accelZ"]]]
    veh_w = data[:, [col["rateRoll"], col["ratePitch"], col["rateYaw"]]]
    pose = data[:, [col[c] for c in CHANNELS]]
    # The pose one step beyond the last sample is not written: the last sample's seat
    # acceleration and rate are left out of the comparison of the inputs (not of the outputs,
    # which depend only on earlier inputs).
    before = np.vstack([pose[:1], pose[:-1]])
    after = np.vstack([pose[1:], pose[-1:]])
    accel = (after[:, 3:] - 2 * pose[:, 3:] + before[:, 3:]) / DT**2
    rate = (after[:, :3] - before[:, :3]) / (2 * DT)
    roll, pitch = pose[:, 0], pose[:, 1]
    seat_f = np.column_stack([
        accel[:, 0] - G * np.sin(pitch),
        accel[:, 1] + G * np.sin(roll) * np.cos(pitch),
        accel[:, 2] + G * (np.cos(roll) * np.cos(pitch) - 1.0)])
    perceived = {}
    for label, system, u in (("vehicleF", OTOLITH, veh_f), ("seatF", OTOLITH, seat_f),
                             ("vehicleW", CANAL, veh_w), ("seatW", CANAL, rate)):
        y = np.column_stack([respond(system, u[:, i]) for i in range(3)])
        written = data[:, [col[label + a] for a in "xyz"]]
        peak = max(np.abs(y).max(), 1e-12)
        error = np.abs(y - written).max() / peak
        check(error < 1e-7, f"{name}: {label} differs from the reference by {error:.2e} of its peak")
        perceived[label] = y
    pv, ps = perceived["vehicleF"], perceived["seatF"]
    rv, rs = perceived["vehicleW"], perceived["seatW"]
    force = math.sqrt(((ps - pv) ** 2).sum() / (pv**2).sum())
    rate_share = math.sqrt(((rs - rv) ** 2).sum() / (rv**2).sum()) if (rv**2).sum() > 0 else math.nan
    rate_rms = math.degrees(math.sqrt(((rs - rv) ** 2).sum() / n))
    corr = (ps * pv).sum() / math.sqrt((ps**2).sum() * (pv**2).sum())
    # Lag of the largest cross-correlation within +-5 s in 10 ms, on every tenth sample.
    best, lag = -math.inf, 0.0
    for shift in range(-5000, 5001, 10):
        k = np.arange(max(0, -shift), n - max(0, shift), 10)
        c = (ps[k + shift] * pv[k]).sum()
        if c > best:
            best, lag = c, shift * DT
    wrong = np.zeros(n, dtype=bool)
    for i in range(3):
        wrong |= (np.abs(ps[:, i]) > THRESHOLD[i]) & (ps[:, i] * pv[:, i] <= 0)
    use = np.abs(pose) / workspace
    at_edge = (np.abs(pose) >= workspace).any(axis=1)
    # The channel named: the one that first reached the largest share (in pose order at a tie).
    first = int(np.argmax(use.max(axis=1) == use.max()))
    channel = CHANNELS[int(np.argmax(use[first]))]
    expected = [force, rate_share, rate_rms, corr, lag, wrong.sum() * DT, use.max(), at_edge.sum() * DT]
    check(row[1] == f"{n * DT:.1f}", f"{name}: printed length {row[1]}")
    for (label, decimals, slack), cell, value in zip(
            (("force error", 3, 0), ("rate error", 3, 0), ("rate error deg/s", 3, 0),
             ("correlation", 3, 0), ("lag", 3, 0.0101), ("false cue", 3, 0.0021),
             ("workspace use", 3, 0), ("edge", 3, 0.0011)),
            row[2:], expected):
        if label == "workspace use":
            printed, printed_channel = cell.split()
            check(printed_channel == channel, f"{name}: workspace channel {printed_channel}, reference {channel}")
            cell = printed
        check(close(cell, value, decimals, slack), f"{name}: {label} printed {cell}, reference {value:.6f}")
    return force, wrong.sum() * DT, at_edge.sum() * DT


def run(kelmactl, folder, profile, workspace):
    series = os.path.join(folder, "series.csv")
    command = [kelmactl, "cueing", "score", "--series", series]
    if profile:
        command += ["--profile", profile]
    result = subprocess.run(command, capture_output=True, text=True, timeout=300)
    check(result.returncode == 0, f"{command} exited {result.returncode}: {result.stderr}")
    table = read_table(result.stdout)
    data, col = read_series(series)
    check(list(data) == list(NAMES), f"series holds {list(data)}")
    for name in NAMES:
        check(name in table, f"no row for {name} in:\n{result.stdout}")
    sums = np.zeros(3)
    for name in NAMES:
        if name in table and name in data:
            sums += score(name, data[name], col, workspace, table[name])
    mean = table.get("mean")
    check(mean is not None, "no mean row")
    if mean:
        means = sums / len(NAMES)
        check(close(mean[2], means[0], 3), f"mean force error {mean[2]}, reference {means[0]:.6f}")
        check(close(mean[7], means[1], 3, 0.0021), f"mean false cue {mean[7]}, reference {means[1]:.6f}")
        check(close(mean[9], means[2], 3, 0.0011), f"mean edge {mean[9]}, reference {means[2]:.6f}")
    return table


def main():
    kelmactl = sys.argv[1]
    workspace = np.array([math.radians(15)] * 3 + [0.1] * 3, dtype=np.float32).astype(float)
    with tempfile.TemporaryDirectory() as folder:
        defaults = run(kelmactl, folder, None, workspace)
        # A profile's cueing section: a low translation gain and a wider sway workspace.
        profile = os.path.join(folder, "soft.json")
        with open(profile, "w") as f:
            f.write('{"version": 1, "cueing": {"translationGain": [0.05, 0.05, 1],'
                    ' "workspace": [0.2617993877991494, 0.2617993877991494, 0.2617993877991494,'
                    ' 0.1, 0.15, 0.1]}}')
        wide = workspace.copy()
        wide[4] = np.float32(0.15)
        soft = run(kelmactl, folder, profile, wide)
        check(defaults.get("launch") != soft.get("launch"), "the profile changed nothing")
    for failure in failures:
        print("FAIL:", failure)
    print("checked", len(NAMES), "manoeuvres twice;", len(failures), "failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
