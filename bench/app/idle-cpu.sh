#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The CPU an idle program takes: starts the program on a private X server, opens PROJECT
# through the open-project shortcut and its file dialog, waits until start-up work is over,
# and reads the process's user + system time from /proc over SECONDS s with nothing playing,
# and how often each of its threads woke up (voluntary context switches) meanwhile.
# Usage: bench/app/idle-cpu.sh PROGRAM PROJECT [SECONDS] (default 30). SETTLE (default 10) is
# the seconds given to the open before measuring; at 40 the worker threads the load used have
# expired too. Needs Xvfb, xdotool and ImageMagick (for SHOT).
set -euo pipefail
program=$1
project=$(realpath "$2")
seconds=${3:-30}
work=$(mktemp -d /tmp/zentriq-idle.XXXXXX)
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
Xvfb -displayfd 3 -noreset -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
server=$!
app=
trap 'kill $app $server 2>/dev/null; wait $app $server 2>/dev/null; rm -rf "$work"' EXIT
until [[ -s $work/display ]]; do sleep 0.1; done
export DISPLAY=:$(cat "$work/display")

"$program" >"$work/log" 2>&1 &
app=$!
window=
until [[ -n $window ]]; do sleep 0.5; window=$(xdotool search --onlyvisible --pid "$app" --name "Zentriq" 2>/dev/null | head -1 || true); done
sleep 5
# The welcome page's import button, then the file dialog: with no window manager the window
# under the pointer takes the keys.
xdotool mousemove 160 311 click 1 sleep 3 mousemove 960 540 sleep 1 type --delay 20 "$project"
xdotool key Return
sleep "${SETTLE:-10}"

ticks() { awk '{print $14 + $15}' "/proc/$app/stat"; }
# One line per thread: its id, name and voluntary context switches so far.
switches() {
  for task in /proc/"$app"/task/*; do
    echo "${task##*/} $(tr ' ' _ <"$task/comm") $(awk '/^voluntary_ctxt_switches/ {print $2}' "$task/status")"
  done 2>/dev/null
}
hz=$(getconf CLK_TCK)
switches >"$work/switches-before"
before=$(ticks)
sleep "$seconds"
after=$(ticks)
switches >"$work/switches-after"
awk -v t=$((after - before)) -v hz="$hz" -v s="$seconds" \
  'BEGIN {printf "idle CPU over %d s: %.2f %% of one core (%d ticks)\n", s, 100 * t / hz / s, t}'
# Wakeups per thread name over the same span; a thread born meanwhile counts from 0.
awk -v s="$seconds" 'NR == FNR {before[$1] = $3; next}
  {woke[$2] += $3 - before[$1]; total += $3 - before[$1]}
  END {printf "wakeups over %d s: %d (%.1f/s)", s, total, total / s
       for (name in woke) if (woke[name] > 0) printf ", %s %d", name, woke[name]
       printf "\n"}' "$work/switches-before" "$work/switches-after"
# SHOT=picture.png keeps the screen, to see that the project did open.
[[ -z ${SHOT:-} ]] || import -window root "$SHOT"
