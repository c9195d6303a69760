#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Drives the real program under Xvfb as a person would, with a file size limit below the
# size of the project, as `ulimit -f` in a shell sets it: a project is saved without the
# limit, then the program is started again under it (with the signal a write past the limit
# raises left at its default, as a shell leaves it), the project reopened and saved over.
# The save must fail with a message while the program stays up, and the old file must stay
# byte for byte. An audio export past the limit must fail the same way and leave no file.
#
# Usage: save-size-limit.sh PROGRAM [OUTPUT_DIR]   (screenshots land in OUTPUT_DIR)
set -euo pipefail

program=${1:?usage: save-size-limit.sh PROGRAM [OUTPUT_DIR]}
work=$(mktemp -d /tmp/zentriq-e2e.XXXXXX)
shots=${2:-$PWD/e2e-shots}
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# 10 s of stereo: some 7 MB of project and 1.7 MB of 16-bit WAV, both past the limit below.
sox -n -r 44100 -b 16 -c 2 "$work/input.wav" synth 10 sine 440 sine 660 gain -6
limit_kb=1024

# 1. The project, saved without a limit.
start_program unlimited
keys ctrl+n
wait_window '新建项目设置' >/dev/null
keys Return
wait_gone '新建项目设置'
import_audio "$work/input.wav"
main_keys ctrl+s
answer_file_dialog '保存项目' "$work/limited"
wait_file "$work/limited.zqp" "limited.zqp was not written"
quit_program
size=$(stat -c %s "$work/limited.zqp")
[[ $size -gt $((2 * limit_kb * 1024)) ]] || fail "the project is only $size bytes: not past the limit"
cp "$work/limited.zqp" "$work/before.zqp"

# 2. Under the limit, below the 64 MB the audio server's shared memory needs as well. The
# test runner may ignore the signal, which a program inherits: set it back to the default.
log=$work/program-limited.log
env --default-signal=XFSZ bash -c 'ulimit -f "$1" && exec "$2"' limit "$limit_kb" "$program" >"$log" 2>&1 &
program_pid=$!
pids+=($program_pid)
main=$(wait_window '^ZentriqStudio$')
sleep 1
main_keys ctrl+o
answer_file_dialog '打开Zentriq项目' "$work/limited.zqp"
main_keys ctrl+s
wait_window '保存失败' >/dev/null
shot 01-save-failed
kill -0 "$program_pid" 2>/dev/null || fail "the program ended during the save (status of the limit's signal is 153)"
cmp -s "$work/limited.zqp" "$work/before.zqp" || fail "the old project file changed"
leftovers=$(find "$work" -maxdepth 1 -name 'limited.zqp?*')
[[ -z $leftovers ]] || fail "a temporary file was left: $leftovers"

# 3. The message goes, and the program goes on with the project open.
keys Return
wait_gone '保存失败'
sleep 1
kill -0 "$program_pid" 2>/dev/null || fail "the program ended after the failed save"
shown '^ZentriqStudio$' \
  || fail "the main window is gone"
shot 02-still-open

# 4. An export past the limit fails the same way, and leaves nothing behind.
main_keys alt+f w
answer_file_dialog '导出WAV' "$work/limited.wav"
wait_window '导出失败' >/dev/null
shot 03-export-failed
kill -0 "$program_pid" 2>/dev/null || fail "the program ended during the export"
[[ -z $(find "$work" -maxdepth 1 -name 'limited.wav*') ]] || fail "the failed export left a file"
keys Return
wait_gone '导出失败'
kill -0 "$program_pid" 2>/dev/null || fail "the program ended after the failed export"
# Closing would ask to save the unsaved project again: end it without asking.
kill -KILL "$program_pid"
wait "$program_pid" 2>/dev/null || true
passed=1
echo "e2e: the save and the export under a ${limit_kb} KB file size limit failed with a message; the old project is unchanged"
echo "e2e: screenshots in $shots"
