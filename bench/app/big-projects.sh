#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What the biggest projects the editor takes cost the real main window, each in a fresh process
# (media-flow-tool project-scale), on a private PulseAudio null sink so that Play really plays:
#   - 999 empty tracks, 999 tracks of one one-second clip (project_file_tool busy: three audio
#     tracks in four, every fourth MIDI with 40 notes), 1,000,000 notes on 10 MIDI tracks over
#     200 s (project_file_tool notes), each opened through the open action;
#   - 1000 empty audio tracks added to a new project one by one, as the add-track menu adds them.
# For each: opening (or adding), the start of playback (the tracks' renders), closing; CPU
# seconds of all threads, wall seconds, peak resident memory, and the longest the GUI thread
# kept a call posted every 20 ms waiting ("stall": how long the window did not answer).
# Usage: bench/app/big-projects.sh. BENCH_DIR picks another build's bench folder (say, one of
# an older commit) to compare against; RUNS (default 1) repeats each project. Run bench/build.sh first.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
bench=${BENCH_DIR:-$root/build-bench/bench}
runs=${RUNS:-1}
work=$(mktemp -d /tmp/zentriq-big-projects.XXXXXX)
pulse=
cleanup() {
  [[ -z $pulse ]] || { kill "$pulse" 2>/dev/null; wait "$pulse" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
export XDG_RUNTIME_DIR=$work/runtime && mkdir -m 700 "$XDG_RUNTIME_DIR" "$work/pulse"
export QT_QPA_PLATFORM=offscreen PULSE_SERVER=unix:$work/pulse/native ZENTRIQ_UPDATE_URL=http://127.0.0.1:9/update.json

pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
  -L "module-native-protocol-unix socket=$work/pulse/native auth-anonymous=1" \
  -L "module-null-sink sink_name=nullsink rate=48000 channels=2" >"$work/pulseaudio.log" 2>&1 &
pulse=$!
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || { echo "PulseAudio did not start" >&2; cat "$work/pulseaudio.log" >&2; exit 1; }

tool=$root/build-bench/bench/project_file_tool
"$tool" busy "$work/empty.zqp" 999 0 0 >/dev/null
"$tool" busy "$work/clips.zqp" 999 1 1 >/dev/null
"$tool" notes "$work/notes.zqp" 1000000 10 200 >/dev/null
echo "bench dir $bench; files: empty $(du -h "$work/empty.zqp" | cut -f1), clips $(du -h "$work/clips.zqp" | cut -f1)," \
     "notes $(du -h "$work/notes.zqp" | cut -f1)"

measure() {
  local name=$1
  shift
  for run in $(seq "$runs"); do
    echo "== $name (run $run)"
    "$bench/media-flow-tool" project-scale "$@" 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
  done
}
measure "999 empty tracks" "$work/empty.zqp"
measure "999 tracks of one 1 s clip" "$work/clips.zqp"
measure "1,000,000 notes on 10 MIDI tracks" "$work/notes.zqp"
measure "1000 empty tracks added" add-tracks 1000
