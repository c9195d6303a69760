#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Drives the real program under Xvfb as a person would: a new single-track project, a video
# imported through the File menu, its sound in the editor, and the preview window following
# playback: after the first second it shows the blue that follows. Then a square 1080x1080
# video, the phone format, imported over it and played the same way: its preview shows the
# picture up to the right edge and follows playback.
#
# Usage: video-import.sh PROGRAM [OUTPUT_DIR]   (screenshots land in OUTPUT_DIR)
set -euo pipefail

program=${1:?usage: video-import.sh PROGRAM [OUTPUT_DIR]}
work=$(mktemp -d /tmp/zentriq-e2e.XXXXXX)
shots=${2:-$PWD/e2e-shots}
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# A PulseAudio server of its own, so that it runs beside the tests on the shared one.
use_own_pulse
start_pulse

# 1 s of red, 5 s of blue and 1 s of lime at 25 fps in pictures of $1 pixels, with a 440 Hz
# stereo sine, made by ffmpeg into file $2. The blue lasts long enough to be seen by polling
# screenshots, however slowly a busy machine takes them.
coloured_video() {
  local colours=
  for colour in red:1 blue:5 lime:1; do colours+="color=${colour%:*}:s=$1:r=25:d=${colour#*:}[${colour%:*}];"; done
  ffmpeg -v error -y -f lavfi -i "${colours}[red][blue][lime]concat=n=3:v=1:a=0,format=yuv420p" \
    -f lavfi -i "sine=f=440:r=48000:d=7" -ac 2 -c:v libx264 -g 25 -c:a aac -shortest "$2"
}
coloured_video 320x240 "$work/b.mp4"
coloured_video 1080x1080 "$work/square.mp4"

# The pixel of screenshot $1 at ImageMagick gravity $2 (center; east, 2 pixels in from the
# middle of the right edge) as "r g b".
pixel() {
  convert "$1" -gravity "$2" -crop 1x1+2+0 +repage -depth 8 txt:- \
    | sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p' | head -1
}

# How many lines of the program's log match $1.
log_count() { grep -c -- "$1" "$work/program-video.log" || true; }

# Imports video $1 through the File menu; the editor must get as many stereo frames as
# ffmpeg decodes from it. Sets `preview` to the preview window.
import_video() {
  local frames imports
  frames=$(ffmpeg -v error -i "$1" -map 0:a:0 -f f32le - | wc -c)
  frames=$((frames / 8))
  imports=$(log_count "\[Import\] stereo samples: ")
  main_keys alt+f i
  answer_file_dialog '导入音频/视频' "$1"
  for _ in $(seq 300); do
    (( $(log_count "\[Import\] stereo samples: ") > imports )) && break
    sleep 0.2
  done
  grep "\[Import\] stereo samples: " "$work/program-video.log" | tail -1 | grep -q "frames: $frames\$" \
    || fail "the editor did not get the $frames stereo frames of $1"
  preview=$(wait_window '^视频预览$')
  sleep 0.5
}

# The editor's Play button, and its Stop button, which also takes the playhead back to the
# start, in screen pixels of the maximised 1920x1080 window.
editor_play_button=(108 998)
editor_stop_button=(269 998)

# Plays from the start, with the editor's Space key or (with $2 = button) its Play button,
# then stops with the Stop button; the preview follows the playhead. The clock starts when the audio engine does, which takes a moment after the key.
# The sound server can hold a new stream back for a moment before audio flows, so the
# picture is polled: it must turn from red to blue (after the first second), never skipping it.
# The last picture polled is "$shots/$1.png".
play_to_blue() {
  local started seen=
  started=$(log_count "AudioEngine: Playback started from sample 0")
  if [[ ${2:-} == button ]]; then click_at "${editor_play_button[@]}"; else main_keys space; fi
  for _ in $(seq 100); do
    (( $(log_count "AudioEngine: Playback started from sample 0") > started )) && break
    sleep 0.05
  done
  (( $(log_count "AudioEngine: Playback started from sample 0") > started )) || fail "playback did not start"
  for _ in $(seq 80); do
    sleep 0.1
    import -window "$preview" "$shots/$1.png"
    read -r r g b < <(pixel "$shots/$1.png" center)
    if (( b > 200 && r < 60 && g < 60 )); then seen=blue; break; fi
    (( g > 200 && r < 60 && b < 60 )) && fail "the preview skipped the blue second ($r $g $b)"
  done
  shot "$1-screen"
  [[ $seen == blue ]] || fail "the preview does not show blue in 80 looks during playback ($r $g $b)"
  click_at "${editor_stop_button[@]}"
}

start_program video
keys ctrl+n
wait_window '新建项目设置' >/dev/null
keys Return
wait_gone '新建项目设置'
import_video "$work/b.mp4"
shot 01-imported
import -window "$preview" "$shots/02-preview-first.png"
read -r r g b < <(pixel "$shots/02-preview-first.png" center)
(( r > 200 && g < 60 && b < 60 )) || fail "the preview does not open on the red first picture ($r $g $b)"
play_to_blue 03-preview-playing

# Saved, so quitting asks nothing; the project holds the video's sound.
main_keys ctrl+s
answer_file_dialog '保存项目' "$work/video"
wait_file "$work/video.zqp" "video.zqp was not written"

# The square video: its first and its played pictures are whole up to the right edge.
import_video "$work/square.mp4"
shot 04-square-imported
import -window "$preview" "$shots/05-square-first.png"
for side in center east; do
  read -r r g b < <(pixel "$shots/05-square-first.png" $side)
  (( r > 200 && g < 60 && b < 60 )) || fail "the square preview is not red at $side ($r $g $b)"
done
play_to_blue 06-square-playing button
read -r r g b < <(pixel "$shots/06-square-playing.png" east)
(( b > 200 && r < 60 && g < 60 )) || fail "the played square picture is not blue at its right edge ($r $g $b)"
quit_program
passed=1
echo "e2e: video import passed; screenshots in $shots"
