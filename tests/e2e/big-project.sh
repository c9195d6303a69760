#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Drives the real program under Xvfb with a big project (8 MIDI tracks of notes, made here):
# opening it through Ctrl+O and starting its playback with Space both run behind the busy
# overlay while the window keeps painting: two screenshots taken during the work both show the
# overlay and differ (its arc turned). Space and Escape pressed between them, while the
# playback's renders are made, are dropped: afterwards the project plays on, its time display
# running. How long the work lasts depends on the machine: when it ended before it could be
# looked at twice, the walk goes again with twice the notes, up to the program's limit.
#
# Usage: big-project.sh PROGRAM [OUTPUT_DIR]   (screenshots land in OUTPUT_DIR)
set -euo pipefail

program=${1:?usage: big-project.sh PROGRAM [OUTPUT_DIR]}
work=$(mktemp -d /tmp/zentriq-e2e.XXXXXX)
shots=${2:-$PWD/e2e-shots}
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# A PulseAudio server of its own, so that it runs beside the tests on the shared one.
use_own_pulse
start_pulse

# A project of 8 tracks of $1 thousand notes each, in clips of a thousand, as file $2.
make_project() {
  /usr/bin/python3 - "$1" "$2" <<'PY'
import json, sys
thousands, path = int(sys.argv[1]), sys.argv[2]
tracks = []
for t in range(8):
    clips = []
    for c in range(thousands):
        notes = [{"pitch": 40 + (n * 7 + t) % 40, "start": n * 0.01, "duration": 0.8, "velocity": 90}
                 for n in range(1000)]
        clips.append({"start": c * 10.0, "duration": 10.0, "notes": notes})
    tracks.append({"type": "midi", "name": f"MIDI {t + 1}", "color": "#4a90d9", "volume": 0.8, "midiClips": clips})
project = {"version": "1.0.0", "name": "big", "tracks": tracks,
           "settings": {"sampleRate": 44100, "tempo": 120, "midiFileTempo": 120, "bitDepth": 16, "channels": 2}}
with open(path, "w") as out:
    json.dump(project, out, indent=1)
PY
}

# Two screenshots while `what` works, with the keys named after it pressed in between: both
# show the overlay, so the keys came while it worked, and they differ, so the window painted.
# Returns 1 when the work was over before both were taken: too short to tell anything.
painting_while_busy() {
  local first=$1 second=$2 what=$3
  shift 3
  for _ in $(seq 50); do
    shot "$first"
    shows_busy "$shots/$first.png" && break
    sleep 0.1
  done
  shows_busy "$shots/$first.png" || return 1
  [[ $# -eq 0 ]] || xdotool key --delay 80 "$@"
  sleep 0.2
  shot "$second"
  shows_busy "$shots/$second.png" || return 1
  local differing
  differing=$(compare -metric AE "$shots/$first.png" "$shots/$second.png" null: 2>&1 || true)
  [[ $differing -gt 0 ]] || fail "the window did not paint while $what"
}

# The time display at the transport bar's right end, as the screenshot shows it.
time_shown() { convert "$shots/$1.png" -crop 260x50+1690+995 +repage "$work/$1-time.png"; echo "$work/$1-time.png"; }

# Opens and starts the project of $1 thousand notes a track, the checks above on both; returns
# 1 when either was over too soon to be looked at, with the project stopped.
open_and_start() {
  make_project "$1" "$work/big-$1.zqp"
  main_keys ctrl+o
  answer_file_dialog '打开Zentriq项目' "$work/big-$1.zqp"
  painting_while_busy 01-opening 02-opening-later "the project opened" || { wait_idle; return 1; }
  wait_idle "the project did not finish opening"
  shot 03-opened

  main_keys space
  if ! painting_while_busy 04-starting 05-starting-later "the playback's renders were made" space Escape; then
    wait_idle
    click_at "${stop_button[@]}"
    return 1
  fi
  wait_idle "the playback did not start"
  shot 06-playing
  sleep 1
  shot 07-playing-later
  [[ $(compare -metric AE "$(time_shown 06-playing)" "$(time_shown 07-playing-later)" null: 2>&1 || true) -gt 0 ]] \
    || fail "the project does not play on: a Space pressed while it started paused it"
}

start_program big
for thousands in 20 40 80 125; do
  open_and_start "$thousands" && { looked=1; break; }
  echo "e2e: $((8 * thousands)),000 notes were opened and started too fast to be looked at twice; again with more"
done
[[ ${looked:-0} == 1 ]] || fail "even a million notes were opened and started too fast to see the busy overlay twice"

quit_program
passed=1
