#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times Play after Pause on the multitrack page against a private PulseAudio null sink, as the
# test command sets one up, recording its monitor: play_after_pause_probe's rows, from the
# press to the first sound. Run bench/build.sh first.
# Usage: bench/multitrack/play-after-pause.sh [rounds]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
probe=${BENCH_DIR:-$root/build-bench/bench}/play_after_pause_probe

run=$(mktemp -d /tmp/zentriq-play-after-pause.XXXXXX)
pulse_pid=
cleanup() {
  if [[ -n $pulse_pid ]]; then
    kill "$pulse_pid" 2>/dev/null || true
    wait "$pulse_pid" 2>/dev/null || true
  fi
  rm -rf "$run"
}
trap cleanup EXIT

mkdir -p "$run"/{home,runtime,pulse}
chmod 700 "$run/runtime"
export HOME=$run/home XDG_RUNTIME_DIR=$run/runtime PULSE_RUNTIME_PATH=$run/pulse
export PULSE_SERVER=unix:$run/pulse/native
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
  -L "module-native-protocol-unix socket=$run/pulse/native auth-anonymous=1" \
  -L "module-null-sink sink_name=nullsink rate=48000 channels=2" \
  -L module-always-sink >"$run/pulseaudio.log" 2>&1 &
pulse_pid=$!
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl set-default-sink nullsink
export PULSE_SOURCE=nullsink.monitor ZENTRIQ_AUDIO_API=pulse
"$probe" "$@"
