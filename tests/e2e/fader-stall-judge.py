# SPDX-License-Identifier: GPL-3.0-or-later
"""Judges what the monitor heard in fader-stall.sh: usage fader-stall-judge.py WORK.

The tone is fitted in every 5 ms window with its known frequency by least squares, which gives
its amplitude and phase exactly in a window of any length. A mono track at the centre is heard
as sample x volume x 0.707 on each side, so a level is the tone's amplitude (measured in the
file sox wrote) times a fader value / 100 times 0.707. Prints what it measured on "[ measure ]"
lines and exits 1 on any fault: a level no fader position gives, an older level after a newer
one, a step of the tone's phase (the clip's time), a silence, a last level other than the one
saved."""
import json
import subprocess
import sys

import numpy as np

RATE = 48000
TONE_HZ = 997.0
WINDOW = 240  # 5 ms
PAN_LAW = np.float32(0.707)
LEVEL_TOLERANCE = 0.01  # neighbouring click levels differ by 7 % or more
PHASE_STEP = 0.02  # radians; a clean window's phase is good to 1e-4
SILENT, SILENCE_FRAMES = 1e-3, 120  # the quietest level heard is 0.28: its sine never stays below this
CLICK_VALUES = list(range(150, 79, -10))

work = sys.argv[1]
faults = []


def measure(text):
    print(f"[ measure ] {text}")


def load(name):
    return np.fromfile(f"{work}/{name}.raw", dtype="<f4").astype(np.float64)


def fit(x):
    """Amplitude, phase and relative residual of the tone in each whole window."""
    count = len(x) // WINDOW
    n = np.arange(count * WINDOW, dtype=np.float64)
    c, s = np.cos(2 * np.pi * TONE_HZ / RATE * n), np.sin(2 * np.pi * TONE_HZ / RATE * n)
    y = x[: count * WINDOW]
    sums = lambda v: v.reshape(count, WINDOW).sum(axis=1)
    cc, ss, cs, yc, ys = sums(c * c), sums(s * s), sums(c * s), sums(y * c), sums(y * s)
    det = cc * ss - cs * cs
    a = (yc * ss - ys * cs) / det
    b = (ys * cc - yc * cs) / det
    amplitude = np.hypot(a, b)
    residual = np.sqrt(sums((y - np.repeat(a, WINDOW) * c - np.repeat(b, WINDOW) * s) ** 2) / WINDOW)
    return amplitude, np.arctan2(a, b), residual / np.maximum(amplitude, 1e-9)


tone_amplitude = fit(np.frombuffer(subprocess.run(["sox", f"{work}/tone.wav", "-t", "f32", "-"], capture_output=True,
                                                  check=True).stdout, dtype="<f4")[:RATE].astype(np.float64))[0].mean()


def level(value):
    return tone_amplitude * float(np.float32(value / 100.0) * PAN_LAW)


def clean_windows(amplitude, residual):
    """Windows that hold the tone at one level: a change of level or a step of the phase within a
    window leaves a residual of several per cent."""
    return (residual < 0.05) & (amplitude > 0.03)


def start_time(name):
    """Wall-clock time of the recording's first frame: each piece arrived no earlier than its
    last frame was rendered, and the earliest arrival bounds it best."""
    arrivals = np.loadtxt(f"{work}/{name}.arrivals", ndmin=2)
    return float(np.min(arrivals[:, 1] - arrivals[:, 0] / RATE))


def silences(x):
    """(first frame, length) of each run of SILENCE_FRAMES or more silent frames between the first
    and last sound."""
    loud = np.flatnonzero(np.abs(x) >= SILENT)
    if len(loud) == 0:
        return [(0, len(x))]
    gaps = np.diff(loud)
    return [(int(loud[i]) + 1, int(gaps[i]) - 1) for i in np.flatnonzero(gaps > SILENCE_FRAMES)]


def ms(frames):
    return f"{frames * 1000 / RATE:.0f} ms"


def judge_continuity(name, x, amplitude, phase, residual):
    """No silence, and the phase of the tone does not step between clean windows where it sounds."""
    quiet = silences(x)
    measure(f"{name}: silences: " + (", ".join(f"{ms(length)} at {first / RATE:.3f} s" for first, length in quiet) or "none"))
    if quiet:
        faults.append(f"{name}: the clip fell silent {len(quiet)} times, {ms(sum(l for _, l in quiet))} in all")
    # Each clean window against the last one before it: a step inside a window spoils that window's fit.
    steps, last = [], None
    for k in np.flatnonzero(clean_windows(amplitude, residual)):
        if last is not None:
            jump = (phase[k] - phase[last] + np.pi) % (2 * np.pi) - np.pi
            if abs(jump) > PHASE_STEP:
                steps.append((k, jump))
        last = k
    measure(f"{name}: steps of the clip's time: " + (", ".join(
        f"{jump * RATE / (2 * np.pi * TONE_HZ):+.1f} frames (mod {RATE / TONE_HZ:.2f}) at {k * WINDOW / RATE:.3f} s"
        for k, jump in steps) or "none"))
    if steps:
        faults.append(f"{name}: the clip's time stepped {len(steps)} times")


def older_episodes(order):
    """Runs of windows whose rank is below the highest heard before them: (first window, windows,
    the newer rank, the oldest rank in the run). Ranks are None where no level was recognised."""
    episodes, newest = [], None
    for k, rank in enumerate(order):
        if rank is None:
            continue
        if newest is not None and rank < newest:
            if episodes and episodes[-1][0] + episodes[-1][1] >= k - 1 and episodes[-1][2] == newest:
                first, _, _, oldest = episodes[-1]
                episodes[-1] = (first, k - first + 1, newest, min(oldest, rank))
            else:
                episodes.append((k, 1, newest, rank))
        newest = rank if newest is None else max(newest, rank)
    return episodes


def unrecognised_runs(known, clean):
    """Runs of two or more clean windows whose level is none of the fader's: a gain change falls
    within one window, so only its own window is in between."""
    runs, start = [], None
    for k in range(len(known) + 1):
        odd = k < len(known) and clean[k] and not known[k]
        if odd and start is None:
            start = k
        elif not odd and start is not None:
            if k - start >= 2:
                runs.append((start, k - start))
            start = None
    return runs


def judge_unrecognised(name, known, clean, values):
    odd = unrecognised_runs(known, clean)
    measure(f"{name}: levels no fader position gives: " + (", ".join(
        f"{ms(n * WINDOW)} at {k * WINDOW / RATE:.3f} s ({values[k]:.2f})" for k, n in odd) or "none"))
    if odd:
        faults.append(f"{name}: levels no fader position gives for {ms(sum(n for _, n in odd) * WINDOW)}")


def judge_drag():
    """The drag moves the fader up only, from 80 to where it stops, 150: every level heard is at or
    above the highest before it."""
    x = load("drag")
    amplitude, phase, residual = fit(x)
    clean = clean_windows(amplitude, residual)
    value = amplitude / level(100) * 100
    known = clean & (np.abs(value - np.round(value)) < 0.15) & (np.round(value) <= 150)
    values = [int(round(value[k])) if known[k] else None for k in range(len(value))]
    episodes = older_episodes(values)
    pressed, released, frozen, went_on = np.loadtxt(f"{work}/drag.times")
    origin = start_time("drag")
    heard = [v for v in values if v is not None]
    changes = sum(1 for a, b in zip(heard, heard[1:]) if a != b)
    measure(f"drag: server frozen {(frozen - pressed) * 1000:.0f} ms after the press for {(went_on - frozen) * 1000:.0f} ms, "
            f"released {(released - pressed) * 1000:.0f} ms after it; heard from {heard[0]} up to {heard[-1]} "
            f"in {changes} changes")
    measure("drag: older level after a newer one: " + (", ".join(
        f"{oldest} after {newest} for {ms(n * WINDOW)}, "
        f"{(origin + first * WINDOW / RATE - pressed) * 1000:.0f} ms after the press" for first, n, newest, oldest in episodes)
        or "none"))
    for first, n, newest, oldest in episodes:
        faults.append(f"drag: {oldest} heard for {ms(n * WINDOW)} after {newest}")
    judge_unrecognised("drag", known, clean, value)
    if (heard[0], heard[-1]) != (80, 150):
        faults.append(f"drag: heard from {heard[0]} to {heard[-1]}, not from 80 to 150")
    judge_continuity("drag", x, amplitude, phase, residual)


def judge_clicks(saved_value):
    """Each click pages the fader down by 10 from 150: a level's rank is its click's."""
    x = load("clicks")
    amplitude, phase, residual = fit(x)
    clean = clean_windows(amplitude, residual)
    levels = np.array([level(v) for v in CLICK_VALUES])
    nearest = np.argmin(np.abs(amplitude[:, None] / levels[None, :] - 1), axis=1)
    known = clean & (np.abs(amplitude / levels[nearest] - 1) < LEVEL_TOLERANCE)
    ranks = [int(nearest[k]) if known[k] else None for k in range(len(amplitude))]
    origin = start_time("clicks")
    episodes = older_episodes(ranks)
    for i, (clicked, frozen, went_on) in enumerate(np.loadtxt(f"{work}/clicks.times", ndmin=2), start=1):
        value = CLICK_VALUES[i]
        text = (f"click {i} ({CLICK_VALUES[i - 1]} to {value}), server frozen {(frozen - clicked) * 1000:.0f} ms after it "
                f"for {(went_on - frozen) * 1000:.0f} ms: ")
        heard = [k for k, rank in enumerate(ranks) if rank is not None and rank >= i]
        if not heard:
            measure(text + "never heard")
            faults.append(f"click {i}: {value} was never heard")
            continue
        delay = origin + heard[0] * WINDOW / RATE - clicked
        measure(text + f"heard {delay * 1000:.0f} ms after the click; older level after it: " + (", ".join(
            f"{CLICK_VALUES[oldest]} for {ms(n * WINDOW)} from {(first - heard[0]) * WINDOW * 1000 / RATE:.0f} ms after "
            f"{value} was first heard" for first, n, newest, oldest in episodes if newest == i) or "none"))
    for first, n, newest, oldest in episodes:
        faults.append(f"clicks: {CLICK_VALUES[oldest]} heard for {ms(n * WINDOW)} after {CLICK_VALUES[newest]}")
    judge_unrecognised("clicks", known, clean, amplitude / level(100) * 100)
    last = CLICK_VALUES[[r for r in ranks if r is not None][-1]]
    measure(f"clicks: last level heard {last}, the project saved {saved_value}")
    if last != saved_value:
        faults.append(f"clicks: the last level heard is {last}, the project saved {saved_value}")
    judge_continuity("clicks", x, amplitude, phase, residual)


x = load("growth")
measure("growth: silences while two freezes grew the queue: " + (", ".join(
    f"{ms(length)} at {first / RATE:.3f} s" for first, length in silences(x)) or "none"))
judge_drag()
judge_clicks(round(json.load(open(f"{work}/fader.zqp"))["tracks"][0]["volume"] * 100))
for fault in faults:
    print(f"e2e: {fault}", file=sys.stderr)
sys.exit(1 if faults else 0)
