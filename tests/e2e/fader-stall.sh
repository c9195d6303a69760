#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A track's volume fader moved while the multitrack editor plays and the audio server freezes
# just after, through the real window under Xvfb, on a PulseAudio server of this script's own.
# A long sine made by sox is imported into a new 48 kHz project and played; two 0.7 s freezes
# (SIGSTOP/SIGCONT of the server) grow the output's queue past 1 s. Then, recorded from the null
# sink's monitor: a drag up the fader from 80 to 150 with a 0.7 s freeze 0.8 s into it, and
# seven clicks on the fader's groove, each a page step down (150 to 80), each followed 5-50 ms
# later by a 0.7 s freeze. fader-stall-judge.py fits the tone in every 5 ms of the recordings:
# each level heard must be the tone's amplitude times a fader gain, once a new level is heard an
# older one never comes back, the tone's phase never steps and it never falls silent; the last
# level heard must be the volume the saved project holds. Screenshots show the page playing and
# the fader in the drag, after it and after the clicks.
#
# Usage: fader-stall.sh PROGRAM [OUTPUT_DIR]   (screenshots land in OUTPUT_DIR)
set -euo pipefail

program=${1:?usage: fader-stall.sh PROGRAM [OUTPUT_DIR]}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d /tmp/zentriq-e2e.XXXXXX)
shots=${2:-$PWD/e2e-shots}
source "$here/lib.sh"

use_own_pulse
start_pulse
# A server left frozen acts on the clean-up's SIGTERM only once it goes on.
trap 'kill -CONT "$pulse_pid" 2>/dev/null || true; cleanup' EXIT

freeze_seconds=0.7
# 997 Hz at 48 kHz: a step of the clip's time shows as a step of the tone's phase.
sox -n -r 48000 -e floating-point -b 32 -c 1 "$work/tone.wav" synth 240 sine 997 vol 0.5

# The first track's volume slider in the maximised window (range 0..150, page step 10): its
# groove spans x 19..138 at y 146, with the handle's centre at x = 25 + 0.713 x value.
groove_y=146
groove_start_x=22
handle_x() { echo $((25 + $1 * 713 / 1000)); }

# Records the monitor as mono floats into $work/$1.raw while the script acts; a reader drains
# parec at once (parec drops what it cannot hand over) and notes when each piece arrived, in
# $work/$1.arrivals, which tells the wall-clock time of the recording's frames.
start_recording() {
  rm -f "$work/$1.fifo"
  mkfifo "$work/$1.fifo"
  /usr/bin/python3 -c '
import os, sys, time
raw, arrivals = open(sys.argv[1] + ".raw", "wb"), open(sys.argv[1] + ".arrivals", "w")
fifo, total = os.open(sys.argv[1] + ".fifo", os.O_RDONLY), 0
while piece := os.read(fifo, 1 << 16):
    raw.write(piece)
    total += len(piece)
    arrivals.write(f"{total // 4} {time.time():.6f}\n")
' "$work/$1" &
  reader_pid=$!
  pids+=($reader_pid)
  parec --device=@DEFAULT_SOURCE@ --format=float32le --rate=48000 --channels=1 --latency-msec=20 \
    >"$work/$1.fifo" 2>"$work/parec-$1.log" &
  parec_pid=$!
  pids+=($parec_pid)
  # Seconds on a busy machine before parec hands over its first piece.
  for _ in $(seq 300); do [[ -s $work/$1.raw ]] && break; sleep 0.1; done
  [[ -s $work/$1.raw ]] || fail "parec recorded nothing"
}
stop_recording() {
  kill "$parec_pid"
  wait "$parec_pid" 2>/dev/null || true
  wait "$reader_pid" || fail "the recording's reader failed"
}

# Waits $1 seconds without starting a process, which on a busy machine can take longer than a
# freeze is meant to: nothing is ever written to this pipe.
exec {never}<> <(:)
pause() { read -r -t "$1" -u "$never" || true; }
# Freezes the server for $freeze_seconds; sets $frozen and $went_on to when it froze and went on.
freeze() {
  kill -STOP "$pulse_pid"
  frozen=$EPOCHREALTIME
  pause "$freeze_seconds"
  kill -CONT "$pulse_pid"
  went_on=$EPOCHREALTIME
}

start_program run
main_keys ctrl+shift+n
wait_window '新建项目设置' >/dev/null
keys Down  # 48 kHz, the sink's rate: nothing is resampled
keys Return
wait_gone '新建项目设置'
import_audio "$work/tone.wav"

click_at "${play_button[@]}"
wait_log 'MultiTrackAudioEngine: Playback started from' "playback did not start"
for _ in $(seq 200); do [[ -n $(pactl list short sink-inputs 2>/dev/null) ]] && break; sleep 0.1; done
[[ -n $(pactl list short sink-inputs 2>/dev/null) ]] || fail "no stream on the server"
sleep 1
shot 01-playing

# 1. Two freezes grow the queue: the first runs the output dry, the second should not.
start_recording growth
for _ in 1 2; do
  sleep 1
  freeze
  sleep 2.5
done
stop_recording

# 2. A drag from the handle up the groove and past its end, where the fader stops at 150, a pixel
# a step, with a freeze some 0.8 s into it.
start_recording drag
x=$(handle_x 80)
xdotool mousemove --sync "$x" "$groove_y"
sleep 1
# xdotool sends the press some time before it returns: the freeze comes 0.7 s after that, some
# 0.8 s into the drag, which the judge measures from before the press.
pressed=$EPOCHREALTIME
xdotool mousedown 1
(pause 0.7; freeze; echo "$frozen $went_on" >"$work/drag.freeze") &
freezer_pid=$!
pids+=($freezer_pid)
for step in $(seq 60); do
  x=$((x + 1))
  xdotool mousemove "$x" "$groove_y"
  sleep 0.05
  if [[ $step == 30 ]]; then shot 02-dragging; fi
done
xdotool mouseup 1
released=$EPOCHREALTIME
wait "$freezer_pid"
echo "$pressed $released $(cat "$work/drag.freeze")" >"$work/drag.times"
sleep 2.5
shot 03-after-drag
stop_recording

# 3. Clicks on the groove left of the handle, each followed by a freeze this many ms later.
# xdotool takes 70-150 ms to start and send a click, too long to place a freeze 5 ms after it:
# the clicks go through XTest from one process, which notes when each was sent and freezes.
cat >"$work/click-and-freeze.py" <<'PY'
import ctypes, os, signal, sys, time
x11, xtst = ctypes.CDLL("libX11.so.6"), ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
display = ctypes.c_void_p(x11.XOpenDisplay(None))
server, freeze_s, gap_s = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3])
for offset_ms in map(int, sys.argv[4:]):
    xtst.XTestFakeButtonEvent(display, 1, True, 0)
    xtst.XTestFakeButtonEvent(display, 1, False, 0)
    x11.XSync(display, False)
    clicked = time.time()
    time.sleep(max(0.0, clicked + offset_ms / 1000 - time.time()))
    os.kill(server, signal.SIGSTOP)
    frozen = time.time()
    time.sleep(freeze_s)
    os.kill(server, signal.SIGCONT)
    print(f"{clicked:.6f} {frozen:.6f} {time.time():.6f}", flush=True)
    time.sleep(gap_s)
PY
start_recording clicks
xdotool mousemove --sync "$groove_start_x" "$groove_y"
sleep 1
/usr/bin/python3 "$work/click-and-freeze.py" "$pulse_pid" "$freeze_seconds" 2.5 5 15 25 35 45 50 40 \
  >"$work/clicks.times" || fail "the clicks could not be sent"
shot 04-after-clicks
stop_recording

click_at "${stop_button[@]}"
main_keys ctrl+s
answer_file_dialog '保存项目' "$work/fader"
wait_file "$work/fader.zqp" "fader.zqp was not written"
quit_program
grep -o 'MultiTrackAudioEngine: the output ran dry [0-9]*.*' "$log" | sed 's/^/e2e: /' || true

/usr/bin/python3 "$here/fader-stall-judge.py" "$work" || fail "the fader was not heard as it moved"
passed=1
echo "e2e: screenshots in $shots"
