#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Drives the real program under Xvfb with real keys, as a person would: in a single-track
# project a file is imported and given gain, then another file is imported over it.
# 1. The import asks first; 取消 keeps the edited clip (its export is bit-exact to the one
#    made before) and its history: undo takes the gain back, and one more undo says that
#    nothing is left.
# 2. Redo, then the import again: 丢弃 replaces the clip with the new file (bit-exact to sox's
#    reading of it).
# 3. The unedited clip is replaced by a third import without a question.
#
# Usage: import-over-edits.sh PROGRAM [OUTPUT_DIR]   (screenshots land in OUTPUT_DIR)
set -euo pipefail

program=${1:?usage: import-over-edits.sh PROGRAM [OUTPUT_DIR]}
work=$(mktemp -d /tmp/zentriq-e2e.XXXXXX)
shots=${2:-$PWD/e2e-shots}
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

sox -n -r 44100 -b 16 -c 1 "$work/a.wav" synth 2 sine 440 gain -12
sox -n -r 44100 -b 16 -c 1 "$work/b.wav" synth 1 sine 660 gain -12

# The question shares its title with the file dialog; it is the small window of the two.
question() {
  local id
  for id in $(xdotool search --onlyvisible --name '^导入音频/视频$' 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$id")"
    if (( HEIGHT < 300 )); then
      echo "$id"
      return 0
    fi
  done
  return 1
}

# Chooses the file in the import dialog; Return goes once only, since a second one would
# answer the question that may follow.
import_file() {
  main_keys alt+f i
  wait_window '导入音频/视频' >/dev/null
  sleep 0.5
  keys ctrl+a
  xdotool type --delay 20 "$1"
  keys Return
}

wait_question() {
  local id
  for _ in $(seq 150); do
    if id=$(question); then
      xdotool windowfocus --sync "$id" 2>/dev/null || xdotool windowfocus "$id"
      sleep 0.5
      return 0
    fi
    sleep 0.2
  done
  fail "the import did not ask before replacing the edited clip"
}

start_program imports
keys ctrl+n
wait_window '新建项目设置' >/dev/null
keys Return
wait_gone '新建项目设置'
import_file "$work/a.wav"
wait_gone '导入音频/视频'
wait_idle "the import did not end"

# Gain: the dialog's spin box takes the arrow keys; 应用 sits left of 取消 in its corner.
main_keys ctrl+g
dialog=$(wait_window '增益调整')
sleep 0.5
keys Up Up Up Up Up Up Up Up Up Up Up Up
eval "$(xdotool getwindowgeometry --shell "$dialog")"
repeat_until_gone '增益调整' 10 xdotool mousemove $((X + WIDTH - 108)) $((Y + HEIGHT - 32)) click 1
wait_idle "the gain did not end"
export_wav edited

# 1. 取消 keeps the clip and its history.
import_file "$work/b.wav"
wait_question
shot 01-import-question
repeat_until_gone '^导入音频/视频$' 3 keys Escape
export_wav kept
status_after '已撤销: 增益' ctrl+z
export_wav gain-undone
status_after '没有可撤销的操作' ctrl+z
shot 02-nothing-left-to-undo

# 2. 丢弃 replaces it: the middle of the question's three buttons in its bottom right corner.
status_after '已重做: 增益' ctrl+shift+z
import_file "$work/b.wav"
wait_question
shown_question=$(question)
eval "$(xdotool getwindowgeometry --shell "$shown_question")"
repeat_until_gone '^导入音频/视频$' 5 xdotool mousemove $((X + WIDTH - 189)) $((Y + HEIGHT - 32)) click 1
wait_idle "the import did not end"
shot 03-discarded
export_wav replaced

# 3. Nothing to lose now: the next import asks nothing.
import_file "$work/a.wav"
for _ in $(seq 15); do
  question >/dev/null && fail "the import asked over a clip without edits"
  sleep 0.2
done
wait_gone '导入音频/视频'
wait_idle "the import did not end"
export_wav reimported
main_keys ctrl+s
answer_file_dialog '保存项目' "$work/imports"
wait_file "$work/imports.zqp" "imports.zqp was not written"
quit_program

/usr/bin/python3 - "$work" <<'PY' || fail "an export is not the clip it should be"
import subprocess, sys
import numpy as np

work = sys.argv[1]

def decode(name):
    raw = subprocess.run(["sox", f"{work}/{name}.wav", "-t", "f32", "-c", "1", "-"],
                         capture_output=True, check=True).stdout
    return np.frombuffer(raw, dtype="<f4")

a, b, edited = decode("a"), decode("b"), decode("edited")
assert edited.shape == a.shape and np.abs(edited).max() > 1.2 * np.abs(a).max(), "the gain was not applied"
for name, expected in (("kept", edited), ("gain-undone", a), ("replaced", b), ("reimported", a)):
    got = decode(name)
    assert got.shape == expected.shape, f"{name}: {got.size} frames, expected {expected.size}"
    worst = np.abs(got.astype(np.float64) - expected).max()
    assert worst == 0.0, f"{name}: differs by up to {worst:.3g}"
print("e2e: the edited clip stayed through 取消, undo reached the file as imported, 丢弃 took the new file")
PY
passed=1
echo "e2e: screenshots in $shots"
