#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the test command ROUNDS times in a row (default 3) while every core is kept busy by
# spinning processes this script starts and stops by their ids; arguments after ROUNDS go to
# the test command. Prints each round's result and duration; exits non-zero if any round failed.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
rounds=${1:-3}
shift || true

spinners=()
stop_spinners() {
  for pid in "${spinners[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${spinners[@]}"; do wait "$pid" 2>/dev/null || true; done
  spinners=()
}
trap stop_spinners EXIT
# Stopped from outside, it takes its spinners with it rather than leaving them to load the machine.
trap 'exit 143' TERM INT

for _ in $(seq "$(nproc)"); do
  (while :; do :; done) &
  spinners+=($!)
done
echo "busy-check: ${#spinners[@]} spinners running"

failed=0
for round in $(seq "$rounds"); do
  start=$(date +%s)
  if bash "$root/scripts/test.sh" "$@"; then result=pass; else result=FAIL; failed=1; fi
  echo "busy-check: round $round/$rounds $result in $(($(date +%s) - start)) s, load $(cut -d' ' -f1 /proc/loadavg)"
done
exit "$failed"
