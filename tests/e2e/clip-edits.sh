#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Drives the real program under Xvfb with the mouse, as a person would: one audio file in a
# new multitrack project is dragged 1 s to the right with snapping off, split at the playhead
# with the scissor tool, and the split and then the drag are undone; a WAV is exported after
# each step. Checks with sox: every export after the drag equals the first export delayed by
# 1 s (sox pad), and the export after undoing both equals the first. Last, a double-click opens
# the clip editor, which must fit the screen with its toolbar's last button, 宽度, in view and
# 取消 in its bottom right corner.
#
# Usage: clip-edits.sh PROGRAM [OUTPUT_DIR]   (screenshots land in OUTPUT_DIR)
set -euo pipefail

program=${1:?usage: clip-edits.sh PROGRAM [OUTPUT_DIR]}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d /tmp/zentriq-e2e.XXXXXX)
shots=${2:-$PWD/e2e-shots}
source "$here/lib.sh"
# A PulseAudio server of its own, so that it runs beside the tests on the shared one.
use_own_pulse
start_pulse

sox -n -r 44100 -e floating-point -b 32 -c 1 "$work/tone.wav" synth 2 sine 220 sine 330 gain -6

start_program run
main_keys ctrl+shift+n
wait_window '新建项目设置' >/dev/null
keys Tab End
keys Return
wait_gone '新建项目设置'
import_audio "$work/tone.wav"
sleep 1
shot 01-imported
export_wav original

# The window sits at the screen's origin. At zoom 1 a second is 100 pixels; the lanes begin
# right of the 188-pixel header column and the first lane spans y 79..198.
lane_x0=188
lane_y=140
mouse() { xdotool mousemove --sync "$1" "$2"; sleep 0.1; }

# Drag the clip's body 100 pixels (1 s) to the right; snapping is off in a new project.
mouse $((lane_x0 + 60)) $lane_y
xdotool mousedown 1
for dx in 10 40 70 100; do mouse $((lane_x0 + 60 + dx)) $lane_y; done
xdotool mouseup 1
sleep 0.5
shot 02-dragged-1s
export_wav dragged

# Playhead to 1.7 s by a click on the clip, then the scissor on the clip.
mouse $((lane_x0 + 170)) $lane_y
xdotool click 1
sleep 0.3
mouse 36 55
xdotool click 1
sleep 0.3
mouse $((lane_x0 + 250)) $lane_y
xdotool click 1
sleep 0.5
shot 03-split-at-1.7s
export_wav split

main_keys ctrl+z
sleep 0.5
shot 04-split-undone
export_wav split-undone
main_keys ctrl+z
sleep 0.5
shot 05-drag-undone
export_wav drag-undone
# The clip editor, from a double-click on the clip. Its toolbar ends in 宽度 (52 pixels wide),
# the spacing, a separator and the padding (4, 13 and 8 pixels); on a mono clip it answers with
# a status text. 取消 is the bottom right button, 80 pixels wide. The scissor goes off first, so
# the clicks do not cut.
mouse 36 55
xdotool click 1
sleep 0.3
mouse $((lane_x0 + 60)) $lane_y
xdotool click --repeat 2 --delay 80 1
editor=$(wait_window '^编辑音频 - tone$')
eval "$(xdotool getwindowgeometry --shell "$editor")"
(( X >= 0 && Y >= 0 && X + WIDTH <= 1920 && Y + HEIGHT <= 1080 )) ||
  fail "the clip editor, ${WIDTH}x$HEIGHT at $X,$Y, does not fit the screen"
shot 06-clip-editor
click_at $((X + WIDTH - 51)) $((Y + 27))
wait_log '立体声宽度效果需要立体声音频' "宽度 is not at the right end of the clip editor's toolbar"
repeat_until_gone '^编辑音频 - tone$' 3 click_at $((X + WIDTH - 40)) $((Y + HEIGHT - 16))

main_keys ctrl+s
answer_file_dialog '保存项目' "$work/edits"
wait_file "$work/edits.zqp" "edits.zqp was not written"
quit_program

# sox does the arithmetic: the first export delayed by 1 s, and each export minus its
# expectation must be exactly silent.
sox "$work/original.wav" "$work/delayed.wav" pad 1
/usr/bin/python3 - "$work" <<'PY' || fail "an export differs from sox's arithmetic"
import subprocess, sys
import numpy as np

work = sys.argv[1]

def decode(name):
    raw = subprocess.run(["sox", f"{work}/{name}.wav", "-t", "f32", "-"], capture_output=True, check=True).stdout
    return np.frombuffer(raw, dtype="<f4").reshape(-1, 2)

original = decode("original")
delayed = decode("delayed")
assert np.abs(original).max() > 0.1, "the first export is silent"
for name, expected in (("dragged", delayed), ("split", delayed), ("split-undone", delayed), ("drag-undone", original)):
    got = decode(name)
    assert got.shape == expected.shape, f"{name}: {got.shape[0]} frames, expected {expected.shape[0]}"
    worst = np.abs(got.astype(np.float64) - expected).max()
    assert worst == 0.0, f"{name}: differs by up to {worst:.3g}"
print(f"e2e: {len(original)} frames before, {len(delayed)} after the drag; every export bit-exact to sox")
PY
passed=1
echo "e2e: screenshots in $shots"
