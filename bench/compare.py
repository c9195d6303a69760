#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Times one of our commands against a peer tool on the same input and prints the ratio.

Usage: bench/compare.py [--runs N] "<our command>" "<peer command>"
Both run through the shell; make the shared input first (for example with sox), and give
both sides the same work (same output format and channel count). After one warm-up of
each, the two take turns (A B A B ...), so a load that comes and goes on a shared machine
weighs on both alike. The ratio is the median of the N pairwise ratios ours/peer, with
their min and max, for wall time and for CPU seconds (user + system of the command and every
process it waited for, so `a && b` counts both); the peak resident memory of each side is
its largest over the runs."""
import argparse
import os
import statistics
import subprocess
import time


def run_once(command: str) -> tuple[float, int, float]:
    """Wall time in seconds, peak resident memory in KiB and CPU seconds of one run of `command`."""
    start = time.perf_counter()
    process = subprocess.Popen(command, shell=True,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        raise subprocess.CalledProcessError(process.returncode, command)
    return elapsed, usage.ru_maxrss, usage.ru_utime + usage.ru_stime


def best_of(command: str, runs: int) -> float:
    return min(run_once(command)[0] for _ in range(runs))


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("ours")
    parser.add_argument("peer")
    args = parser.parse_args()
    runs = max(args.runs, 5)
    run_once(args.ours)
    run_once(args.peer)
    ours, peer = [], []
    for _ in range(runs):
        ours.append(run_once(args.ours))
        peer.append(run_once(args.peer))
    for name, side in (("ours", ours), ("peer", peer)):
        print(f"{name}: {statistics.median(t for t, _, _ in side):.4f} s,"
              f" CPU {statistics.median(c for _, _, c in side):.4f} s,"
              f" peak {max(m for _, m, _ in side) / 1024:.1f} MiB")
    for what, index in (("ratio ours/peer", 0), ("CPU ratio ours/peer", 2)):
        ratios = [a[index] / max(b[index], 1e-6) for a, b in zip(ours, peer)]
        print(f"{what}: {statistics.median(ratios):.2f} (min {min(ratios):.2f}, max {max(ratios):.2f}, N={runs})")


if __name__ == "__main__":
    main()
