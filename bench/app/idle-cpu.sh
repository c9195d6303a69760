#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The CPU an idle program takes: starts the program on a private X server, opens PROJECT
# through the open-project shortcut and its file dialog, waits until start-up work is over,
# and reads the process's user + system time from /proc over SECONDS s with nothing playing.
# Usage: bench/app/idle-cpu.sh PROGRAM PROJECT [SECONDS] (default 30). Needs Xvfb, xdotool
# and ImageMagick (for SHOT).
set -euo pipefail
program=$1
project=$(realpath "$2")
seconds=${3:-30}
work=$(mktemp -d /tmp/zentriq-idle.XXXXXX)
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
Xvfb -displayfd 3 -noreset -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
server=$!
app=
trap 'kill $app $server 2>/dev/null; rm -rf "$work"' EXIT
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
sleep 10

ticks() { awk '{print $14 + $15}' "/proc/$app/stat"; }
hz=$(getconf CLK_TCK)
before=$(ticks)
sleep "$seconds"
after=$(ticks)
awk -v t=$((after - before)) -v hz="$hz" -v s="$seconds" \
  'BEGIN {printf "idle CPU over %d s: %.2f %% of one core (%d ticks)\n", s, 100 * t / hz / s, t}'
# SHOT=picture.png keeps the screen, to see that the project did open.
[[ -z ${SHOT:-} ]] || import -window root "$SHOT"
