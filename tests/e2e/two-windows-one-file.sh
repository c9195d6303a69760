#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Two windows and one project file, driven as a person would: opening the file from a second
# window brings the first forward; after another program rewrote the file, Ctrl+S in the
# first window asks before overwriting it, Esc keeps the other program's version, and
# "仍然保存" writes this window's.
#
# Usage: two-windows-one-file.sh PROGRAM [OUTPUT_DIR]   (screenshots land in OUTPUT_DIR)
set -euo pipefail

program=${1:?usage: two-windows-one-file.sh PROGRAM [OUTPUT_DIR]}
work=$(mktemp -d /tmp/zentriq-e2e.XXXXXX)
shots=${2:-$PWD/e2e-shots}
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

tempo() { python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["settings"]["tempo"])' "$1"; }

start_program only
main_keys ctrl+shift+n
wait_window '新建项目设置' >/dev/null
keys Return
wait_gone '新建项目设置'
main_keys ctrl+s
answer_file_dialog '保存项目' "$work/song.zqp"
wait_file "$work/song.zqp" "song.zqp was not written"
first=$main

# Over an editor, a new project opens a second window on top of the first.
main_keys ctrl+shift+n
wait_window '新建项目设置' >/dev/null
keys Return
wait_gone '新建项目设置'
for _ in $(seq 100); do
  main=$(xdotool search --onlyvisible --name '^ZentriqStudio$' | grep -vx "$first" | tail -1 || true)
  [[ -n $main ]] && break
  sleep 0.2
done
[[ -n $main ]] || fail "no second window"
main_keys ctrl+o
answer_file_dialog '打开Zentriq项目' "$work/song.zqp"
for _ in $(seq 150); do
  [[ $(xdotool getwindowfocus) == "$first" ]] && break
  sleep 0.2
done
[[ $(xdotool getwindowfocus) == "$first" ]] || fail "the window holding song.zqp did not come forward"
shot 01-first-window-forward

# Another program changes the tempo in the file.
python3 - "$work/song.zqp" <<'PY'
import json, sys
project = json.load(open(sys.argv[1]))
project["settings"]["tempo"] = 97
json.dump(project, open(sys.argv[1], "w"), indent=4)
PY
second=$main
main=$first
main_keys ctrl+s
wait_window '保存项目' >/dev/null
sleep 0.5
shot 02-changed-file-question
repeat_until_gone '保存项目' 3 keys Escape
[[ $(tempo "$work/song.zqp") == 97 ]] || fail "Esc still overwrote the file"

main_keys ctrl+s
wait_window '保存项目' >/dev/null
# Focus starts on 取消; 仍然保存 is the first button.
keys shift+Tab shift+Tab
shot 03-overwrite-chosen
keys Return
wait_gone '保存项目'
wait_idle
[[ $(tempo "$work/song.zqp") == 120 ]] || fail "仍然保存 did not write this window's project"

# Neither window has unsaved changes: each closes without a question, the last one ends the
# program.
main_keys ctrl+q
for _ in $(seq 100); do
  xdotool search --onlyvisible --name '^ZentriqStudio$' | grep -qx "$first" || break
  sleep 0.2
done
main=$second
quit_program
passed=1
