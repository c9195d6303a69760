#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What a fader drag costs while the multitrack engine plays through PulseAudio with a 2 s output
# queue, against calm play: engine_drag_cost for 2 and 64 tracks at three pairs of project and
# server rate, on a private PulseAudio server with a null sink at 48000 Hz and one at 44100 Hz.
# CPU is in seconds per second (cores): our whole process, and the server's apart.
# Usage: bench/engine/drag-cost.sh [SEED]. BENCH_DIR picks another build's bench folder. Run
# bench/build.sh first.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
tool=${BENCH_DIR:-$root/build-bench/bench}/engine_drag_cost
seed=${1:-1}
work=$(mktemp -d /tmp/zentriq-drag-cost.XXXXXX)
pulse=
cleanup() {
  # A server left frozen by a tool that died mid-stall acts on SIGTERM only once it goes on.
  [[ -z $pulse ]] || { kill -TERM "$pulse" 2>/dev/null; kill -CONT "$pulse" 2>/dev/null; wait "$pulse" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR=$work/runtime PULSE_RUNTIME_PATH=$work/pulse && mkdir -m 700 "$XDG_RUNTIME_DIR" "$work/pulse"
export PULSE_SERVER=unix:$work/pulse/native

pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
  -L "module-native-protocol-unix socket=$work/pulse/native auth-anonymous=1" \
  -L "module-null-sink sink_name=sink48000 rate=48000 channels=2" \
  -L "module-null-sink sink_name=sink44100 rate=44100 channels=2" >"$work/pulseaudio.log" 2>&1 &
pulse=$!
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || { echo "PulseAudio did not start" >&2; cat "$work/pulseaudio.log" >&2; exit 1; }

# tracks, project rate, server rate
rows=("2 48000 48000" "2 44100 48000" "2 48000 44100" "64 48000 48000" "64 44100 48000" "64 48000 44100")
for row in "${rows[@]}"; do
  read -r tracks project server <<<"$row"
  PULSE_SINK=sink$server "$tool" "$tracks" "$project" "$pulse" "$seed" >>"$work/results" \
    || echo "tracks=$tracks project=$project server=$server failed" >>"$work/results"
  # A tool that died while it froze the server must not leave the next row a frozen server.
  kill -CONT "$pulse"
done

awk 'BEGIN {
       printf "%6s %7s %6s %5s | %6s %6s %6s | %6s %6s %6s | %6s %9s\n", "tracks", "project", "server", "queue",
              "calm", "drag", "above", "srv", "srv", "srv", "change", "underruns"
       printf "%6s %7s %6s %5s | %6s %6s %6s | %6s %6s %6s | %6s %9s\n", "", "Hz", "Hz", "s",
              "", "", "", "calm", "drag", "above", "/s", ""
     }
     {
       delete f
       for (i = 1; i <= NF; ++i) { split($i, kv, "="); f[kv[1]] = kv[2] }
       if ($NF == "failed") { printf "%6s %7s %6s failed\n", f["tracks"], f["project"], f["server"]; next }
       printf "%6s %7s %6s %5.2f | %6.3f %6.3f %6.3f | %6s %6s %6s | %6.1f %9s\n", f["tracks"], f["project"],
              f["server"], f["queue"], f["calm"], f["drag"], f["above"], f["server_calm"], f["server_drag"],
              f["server_above"], f["changes_per_s"], f["underruns"]
     }' "$work/results"
