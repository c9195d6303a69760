#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The multitrack Play's render against `sox -m` on the same eight files.

Usage: bench/document/playback-render-vs-sox.py [--runs N] [--tracks 8] [--minutes 10]
Makes the files with sox (mono, 44.1 kHz, 16-bit WAV, a sine and pink noise each), then runs,
taking turns as bench/compare.py does, playback_render_tool (a project of one track per file
and one MIDI track as long, rendered as Play renders it: its first render is timed inside,
without the file loads) and `sox -m` mixing the files into one WAV (timed from outside, the
whole command). Prints the medians and the median of the pairwise ratios of our first render
to sox, then the tool's own medians for Play after Pause with nothing changed, after a volume,
mute, solo and pan change, and after an edit of one track's clip. Run bench/build.sh first."""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from compare import run_once  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
TOOL = os.path.join(os.environ.get("BENCH_DIR", os.path.join(ROOT, "build-bench", "bench")), "playback_render_tool")
RATE = 44100


def make_files(folder: str, tracks: int, minutes: float) -> list[str]:
    files = []
    for i in range(tracks):
        path = os.path.join(folder, f"track{i + 1}.wav")
        subprocess.run(["sox", "-n", "-r", str(RATE), "-c", "1", "-b", "16", path, "synth", str(minutes * 60),
                        "sine", str(100 + 37 * i), "pinknoise", "vol", "0.3"], check=True)
        files.append(path)
    return files


def run_tool(files: list[str], rounds: int) -> dict[str, tuple[float, int]]:
    """The tool's figures: for 'first play' and each scenario, the (median) ms and how many
    tracks it rendered."""
    out = subprocess.run([TOOL, str(rounds), *files], check=True, capture_output=True, text=True).stdout
    figures = {}
    for line in out.splitlines():
        found = re.match(r"(.+?): (?:median )?([0-9.]+) ms.*tracks rendered ([0-9]+)", line)
        if found:
            figures[found.group(1)] = (float(found.group(2)), int(found.group(3)))
    return figures


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--tracks", type=int, default=8)
    parser.add_argument("--minutes", type=float, default=10.0)
    args = parser.parse_args()
    runs = max(args.runs, 5)
    with tempfile.TemporaryDirectory(prefix="zentriq-playback-render.") as folder:
        files = make_files(folder, args.tracks, args.minutes)
        sox = "sox -m " + " ".join(files) + " " + os.path.join(folder, "mix.wav")
        run_tool(files, 1)
        run_once(sox)
        ours, peer, scenarios = [], [], []
        for _ in range(runs):
            figures = run_tool(files, 3)
            ours.append(figures["first play"][0] / 1000.0)
            scenarios.append(figures)
            peer.append(run_once(sox)[0])
    print(f"{args.tracks} mono tracks of {args.minutes:g} min at {RATE} Hz and one MIDI track, {runs} pairs")
    print(f"first Play's render: median {statistics.median(ours):.3f} s (min {min(ours):.3f}, max {max(ours):.3f})")
    print(f"sox -m: median {statistics.median(peer):.3f} s (min {min(peer):.3f}, max {max(peer):.3f})")
    ratios = [a / b for a, b in zip(ours, peer)]
    print(f"ratio render/sox: {statistics.median(ratios):.3f} (min {min(ratios):.3f}, max {max(ratios):.3f})")
    for name in ("play after pause", "after volume, mute, solo and pan", "after one clip edit"):
        values = [figures[name][0] for figures in scenarios]
        rendered = {figures[name][1] for figures in scenarios}
        print(f"{name}: median {statistics.median(values):.2f} ms (min {min(values):.2f}, max {max(values):.2f}),"
              f" tracks rendered {'/'.join(map(str, sorted(rendered)))}")


if __name__ == "__main__":
    main()
