#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Drives the multitrack transport through the real window under Xvfb: a click track is
# imported and played with the play button while the null sink's monitor listens, stopped
# (the playhead returns to the start), then the track is armed and recorded onto while its
# own clip plays, take after take, at the sink's rate (48 kHz), at 44.1 kHz, where both
# streams are converted, and at 44.1 kHz again with every core busy. Each take is saved and
# then undone, so the next one does not hear it: it must hold every click it spans, each
# within 10 ms of where it was played, and the monitor must have heard the clicks on the beat.
# A play or take that lacked a click is made again; the program logs at its quit how often its
# output ran dry, and each one made again must have met one of those times, else the click
# was lost while the output kept up. Screenshots show the playhead while playing, after Stop
# and while recording.
#
# Usage: multitrack-transport.sh PROGRAM [OUTPUT_DIR]   (screenshots land in OUTPUT_DIR)
set -euo pipefail

program=${1:?usage: multitrack-transport.sh PROGRAM [OUTPUT_DIR]}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d /tmp/zentriq-e2e.XXXXXX)
shots=${2:-$PWD/e2e-shots}
source "$here/lib.sh"
# A PulseAudio server of its own, so that it runs beside the tests on the shared one.
use_own_pulse
start_pulse

takes=5
take_seconds=4

# A 10 ms 1 kHz beep every 0.5 s for 10 s, at each project rate.
for rate in 48000 44100; do
  sox -n -r $rate -e floating-point -b 32 -c 1 "$work/clicks-$rate.wav" synth 0.01 sine 1000 pad 0 0.49 repeat 19
done

cat >"$work/judge.py" <<'PY'
"""Judges one recording against the click track made above: `heard RAW`, what the monitor heard
while the program played, or `take PROJECT RATE MOVED`, a saved take that the program moved by
MOVED frames to place it. Exits 3 when the only fault is clicks missing, 1 on any other."""
import base64, json, sys
import numpy as np

BEAT, CLICK, CLICKS = 0.5, 0.010, 20
TOLERANCE = 0.010  # how far a click may sit from its beat
THRESHOLD = 0.05

def onsets(x, rate):
    found, i = [], 0
    while i < len(x):
        if abs(x[i]) > THRESHOLD:
            found.append(i)
            i += rate // 4
        else:
            i += 1
    return np.array(found, dtype=float) / rate

def heard(path, rate=48000):
    """The clicks must be 0.5 s apart, or a multiple of it where some went unheard; when the
    play began and ended is not known, so only the gaps between them tell."""
    times = onsets(np.fromfile(path, dtype="<f4"), rate)
    if len(times) < 4:
        sys.exit(f"the monitor heard {len(times)} clicks while playing")
    gaps = np.diff(times)
    beats = np.round(gaps / BEAT)
    if np.any((beats == 0) | (np.abs(gaps - beats * BEAT) >= TOLERANCE)):
        sys.exit(f"clicks heard {gaps} s apart")
    unheard = int(np.sum(beats - 1))
    print(f"e2e: {len(times)} clicks heard 0.5 s apart" + (f", {unheard} unheard between them" if unheard else ""))
    return unheard == 0

def take(path, rate, moved):
    """Every beat the take spans must have its click, and every click must be on a beat. Moved
    later, the take begins with silence put in front of what was captured: it spans the beats
    from there on, the last where the whole click fits even when it sits late."""
    name = path.rsplit("/", 1)[-1]
    clips = json.load(open(path))["tracks"][0]["audioBlocks"]
    if len(clips) != 2:
        sys.exit(f"{name}: the track holds {len(clips)} clips")
    audio = clips[1]["audioData"]
    if int(audio["sampleRate"]) != rate:
        sys.exit(f"{name}: the take is at {audio['sampleRate']} Hz")
    samples = np.frombuffer(base64.b64decode(audio["channels"][0]), dtype="<f4")
    if len(samples) <= rate:
        sys.exit(f"{name}: the take holds only {len(samples)} samples")
    start = float(clips[1]["start"])
    end = start + len(samples) / rate
    times = start + onsets(samples, rate)
    if len(times) < 2:
        sys.exit(f"{name}: the take holds {len(times)} clicks")
    errors = times - np.round(times / BEAT) * BEAT
    worst = errors[np.argmax(np.abs(errors))]
    captured = start + max(moved, 0) / rate
    spanned = [b for b in np.arange(CLICKS) * BEAT if captured <= b and b + CLICK + TOLERANCE <= end]
    missing = [b for b in spanned if not np.any(np.abs(times - b) < TOLERANCE)]
    print(f"e2e: {name}, moved by {moved}: {len(spanned) - len(missing)} of {len(spanned)} clicks, worst {worst * 1000:+.1f} ms"
          + (f"; none at {', '.join(f'{b:.1f}' for b in missing)} s" if missing else ""))
    if abs(worst) > TOLERANCE:
        sys.exit(f"{name}: a click sits {worst * 1000:+.1f} ms off the beat")
    return not missing

whole = heard(sys.argv[2]) if sys.argv[1] == "heard" else take(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
sys.exit(0 if whole else 3)
PY

# A new project at 44.1 kHz (the dialog's default) or, with $1 = 48000, at 48 kHz, with the
# click track of that rate imported.
new_project() {
  main_keys ctrl+shift+n
  wait_window '新建项目设置' >/dev/null
  [[ $1 == 48000 ]] && keys Down
  shot "00-new-project-$1"
  keys Return
  wait_gone '新建项目设置'
  import_audio "$work/clicks-$1.wav"
}

# Judges a recording (see judge.py): true when it lacked a click, and is to be made again; it is
# counted in $lacking for the check at the quit.
lacking=0
lacks_clicks() {
  local verdict=0
  /usr/bin/python3 "$work/judge.py" "$@" || verdict=$?
  (( verdict == 0 )) && return 1
  (( verdict == 3 )) || fail "the playback or a take is not where the clicks are"
  lacking=$((lacking + 1))
}

# The output runs dry mostly as a stream starts, until its queue has grown to what the machine
# needs; a recording that lacked a click is made again, at most $attempts times.
attempts=3

# Plays for a while, listening on the monitor, then stops.
count_log() { grep -c -- "$1" "$log" || true; }
listen_to_play() {
  local attempt stopped parec_pid
  for attempt in $(seq "$attempts"); do
    stopped=$(count_log 'MultiTrackAudioEngine: Playback stopped')
    parec --device=@DEFAULT_SOURCE@ --format=float32le --rate=48000 --channels=1 --latency-msec=20 \
      >"$work/heard.raw" 2>"$work/parec.log" &
    parec_pid=$!
    pids+=($parec_pid)
    sleep 1
    click_at "${play_button[@]}"
    sleep 4
    shot 01-playing
    click_at "${stop_button[@]}"
    for _ in $(seq 100); do (( $(count_log 'MultiTrackAudioEngine: Playback stopped') > stopped )) && break; sleep 0.2; done
    shot 02-stopped
    kill "$parec_pid"; wait "$parec_pid" 2>/dev/null || true
    lacks_clicks heard "$work/heard.raw" || return 0
    echo "e2e: play $attempt: clicks went unheard; played again"
  done
  fail "clicks went unheard in every play"
}

# Records $takes takes of the armed track from the start at $2 Hz, saving each as
# take-$1-N.zqp and undoing it; the project is saved as $work/take.zqp from the first save on.
record_takes() {
  local n attempt placed moved before saved_once=0
  rm -f "$work/take.zqp"
  for n in $(seq "$takes"); do
    for attempt in $(seq "$attempts"); do
      placed=$(count_log 'MultiTrack: take placed by the stream clocks')
      click_at "${record_button[@]}"
      sleep "$take_seconds"
      [[ $n == 1 ]] && shot "03-recording-$1"
      click_at "${record_button[@]}"
      sleep 1
      # Stop sets the playhead back to where the take began.
      click_at "${stop_button[@]}"
      # Saved to the same name after the first time: each save puts a new file in its place,
      # told by its inode, whole once it is there. Removing the file instead would have the
      # program ask before saving over a file that went away.
      before=$(stat -c %i "$work/take.zqp" 2>/dev/null || echo none)
      main_keys ctrl+s
      if [[ $saved_once == 0 ]]; then
        answer_file_dialog '保存项目' "$work/take"
        saved_once=1
      fi
      for _ in $(seq 600); do
        [[ $(stat -c %i "$work/take.zqp" 2>/dev/null || echo none) != "$before" ]] && break
        sleep 0.5
      done
      [[ $(stat -c %i "$work/take.zqp" 2>/dev/null || echo none) != "$before" ]] || fail "take $n of $1 was not saved"
      cp "$work/take.zqp" "$work/take-$1-$n.zqp"
      main_keys ctrl+z
      # Logged at the stop, before the save; none when the streams gave no timing.
      moved=$({ grep -o 'MultiTrack: take placed by the stream clocks, moved by -\?[0-9]*' "$log" || true; } |
        sed -n "$((placed + 1))s/.* //p")
      lacks_clicks take "$work/take-$1-$n.zqp" "$2" "${moved:-0}" || continue 2
      echo "e2e: take $n of $1, attempt $attempt: clicks missing; taken again"
    done
    fail "take $n of $1 lacked clicks in every attempt"
  done
}

# The program logs how often its output ran dry as its stream closes, at the latest when it
# quits: each recording that lacked a click must have met one of those times, else it was
# lost while the output kept up.
quit_and_check_dry_runs() {
  local dry
  quit_program
  dry=$({ grep -o 'MultiTrackAudioEngine: the output ran dry [0-9]*' "$log" || true; } | awk '{ n += $NF } END { print n + 0 }')
  echo "e2e: $1: $lacking recordings made again; the output ran dry $dry times"
  (( lacking <= dry )) || fail "$1: $lacking recordings lacked clicks, but the output ran dry only $dry times"
  lacking=0
}

start_program 48k
# 48 kHz, the sink's rate first: playback is heard as it is mixed.
new_project 48000
listen_to_play
# Then the track is armed and recorded onto while its clip plays.
click_at "${arm_button[@]}"
record_takes 48k 48000
shot 04-recorded
quit_and_check_dry_runs 48k

# The same at 44.1 kHz, in a fresh run of the program.
start_program 44k
new_project 44100
click_at "${arm_button[@]}"
record_takes 44k 44100
quit_and_check_dry_runs 44k

# Again at 44.1 kHz with every core kept busy by spinning shells, stopped by their ids.
spinners=()
for _ in $(seq "$(nproc)"); do
  sh -c 'while :; do :; done' &
  spinners+=($!)
  pids+=($!)
done
# Longer takes: a busy machine starts the streams later.
take_seconds=5
start_program 44k-busy
new_project 44100
click_at "${arm_button[@]}"
record_takes 44k-busy 44100
quit_and_check_dry_runs 44k-busy
kill "${spinners[@]}"
wait "${spinners[@]}" 2>/dev/null || true
passed=1
