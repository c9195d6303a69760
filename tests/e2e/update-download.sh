#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Drives the real program under Xvfb as a person would, against a local update server: the
# silent check after start, through five redirects, finds nothing and shows nothing; a manual
# check of a 20 MB manifest fails at once with our own words and leaves the window usable;
# Help → 检查更新 then finds a newer version with long notes, the update dialog downloads the
# installer through five more redirects into a download folder that did not exist yet, shows
# "下载完成", and "打开安装包" asks the desktop to open that folder, never the installer. A
# stand-in xdg-open records what the desktop was asked to open. Then servers that send on
# without end, past the declared size of a download or past the manifest's limit: each is
# cut off with the limit's box, the server gets no more than the limit and what the sockets
# hold in flight sent before the connection closes, and the program's peak memory grows by
# less than 64 MB (figures printed).
#
# Usage: update-download.sh PROGRAM [OUTPUT_DIR]   (screenshots land in OUTPUT_DIR)
set -euo pipefail

program=${1:?usage: update-download.sh PROGRAM [OUTPUT_DIR]}
work=$(mktemp -d /tmp/zentriq-e2e.XXXXXX)
shots=${2:-$PWD/e2e-update-shots}
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# A sanitizer build keeps freed blocks aside (256 MB by default) before reusing them; the
# memory measured below is the program's own, not that reserve.
export ASAN_OPTIONS="$ASAN_OPTIONS:quarantine_size_mb=8"
server_script=$(dirname "${BASH_SOURCE[0]}")/../support/update_server.py
python=/usr/bin/python3
[[ -x $python ]] || python=python3

# The desktop: the first xdg-open on PATH writes down its arguments and opens nothing.
mkdir -p "$work/bin" "$work/site"
cat >"$work/bin/xdg-open" <<STUB
#!/bin/sh
printf '%s\n' "\$@" >>"$work/opened.txt"
STUB
chmod +x "$work/bin/xdg-open"
export PATH=$work/bin:$PATH
echo "XDG_DOWNLOAD_DIR=\"$work/downloads\"" >"$work/config/user-dirs.dirs"

# 2 MiB of noise as the installer, served by the local update server.
head -c 2097152 /dev/urandom >"$work/site/installer.bin"
"$python" "$server_script" "$work/site" --lifetime 600 >"$work/server.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [[ -s $work/server.log ]] && break; sleep 0.1; done
port=$(head -1 "$work/server.log")
[[ $port =~ ^[0-9]+$ ]] || fail "the update server did not start: $(cat "$work/server.log")"
export ZENTRIQ_UPDATE_URL="http://127.0.0.1:$port/update.json?hops=5"
# manifest VERSION [EXTRA_NOTE_LINES [DOWNLOAD_QUERY [FILE_SIZE]]]
manifest() {
  local notes='更快的混音导出\n修复了若干问题' i
  for ((i = 1; i <= ${2:-0}; i++)); do notes+="\\n$i. 修复了一个问题"; done
  printf '{"version": "%s", "build": 2, "downloadUrl": "http://127.0.0.1:%s/ZentriqStudio-0.2.0-Setup.exe?file=installer.bin%s", "releaseNotes": "%s", "fileSize": %s}\n' \
    "$1" "$port" "${3-&hops=5&form=absolute}" "$notes" "${4:-2097152}" >"$work/site/update.json"
}

# What the kernel lets one TCP connection hold in flight (the largest send and receive
# buffers), and 1 MiB for the network library's own.
in_flight=$(($(awk '{print $3}' /proc/sys/net/ipv4/tcp_wmem) + $(awk '{print $3}' /proc/sys/net/ipv4/tcp_rmem) + 1048576))
# The program's peak resident memory starts again from what it holds now.
reset_peak() { echo 5 >"/proc/$program_pid/clear_refs"; peak_before=$(awk '/^VmHWM:/ {print $2}' "/proc/$program_pid/status"); }
# expect_cut_off NAME PATH N LIMIT: the N-th answer to PATH (with its query) ended with the
# program closing the connection, having got no more than LIMIT and what is in flight sent,
# and the program's peak memory grew by less than 64 MiB since reset_peak.
expect_cut_off() {
  local line=
  for _ in $(seq 300); do
    line=$(grep -F "SENT	$2	" "$work/server.log" | sed -n "$3p" || true)
    [[ -n $line ]] && break
    sleep 0.2
  done
  [[ -n $line ]] || fail "$1: the server's answer did not end"
  local sent how growth
  sent=$(cut -f3 <<<"$line")
  how=$(cut -f4 <<<"$line")
  growth=$(($(awk '/^VmHWM:/ {print $2}' "/proc/$program_pid/status") - peak_before))
  echo "e2e: $1: the server sent $sent bytes (limit $4), answer ended: $how; the program's peak memory grew by $growth KiB"
  [[ $how == "client closed" ]] || fail "$1: the program did not close the connection ($how)"
  ((sent <= $4 + in_flight)) || fail "$1: the server sent $sent bytes, more than $4 + $in_flight"
  ((growth < 65536)) || fail "$1: the program's peak memory grew by $growth KiB"
}

# 1. Up to date at start: the silent check after 3 s shows nothing.
manifest 0.1.0
start_program first
for _ in $(seq 100); do grep -q $'^GET\t/update.json?hops=0' "$work/server.log" && break; sleep 0.1; done
grep -q $'^GET\t/update.json?hops=0\tZentriqStudio/0.1.0$' "$work/server.log" || fail "no silent check after start"
[[ $(grep -c $'^GET\t/update.json?hops=' "$work/server.log") == 6 ]] \
  || fail "the five redirects were not followed one by one: $(grep $'^GET\t' "$work/server.log")"
sleep 1
for title in '检查更新' '发现新版本'; do
  ! shown "$title" || fail "the silent check showed '$title'"
done
shot 01-after-silent-check

# 2. A manifest of 20 MB in 1.5 million lines: refused after its first megabyte.
"$python" -c 'import sys; sys.stdout.write("{\"version\": \"0.2.0\", \"releaseNotes\": \"" + "修复问题\\n" * 1500000 + "\"}")' \
  >"$work/site/update.json"
main_keys alt+h
keys u
wait_window '检查更新' >/dev/null
sleep 0.3
shot 02-oversized-manifest
keys Return
wait_gone '检查更新'

# 3. A newer version with long notes, found through the Help menu.
manifest 0.2.0 300
main_keys alt+h
shot 03-help-menu
keys u
dialog=$(wait_window '发现新版本')
sleep 0.5
shot 04-update-dialog

# 4. Download: the focused first button is "立即下载".
keys space
wait_window '下载完成' >/dev/null
sleep 0.3
shot 05-download-done
keys Return
wait_gone '下载完成'
cmp -s "$work/site/installer.bin" "$work/downloads/ZentriqStudio-0.2.0-Setup.exe" \
  || fail "the installer in the download folder differs from the served one"
[[ $(ls -A "$work/downloads") == ZentriqStudio-0.2.0-Setup.exe ]] || fail "other files in the download folder: $(ls -A "$work/downloads")"

# 5. "打开安装包", the first button of the row once the download is done.
xdotool windowfocus --sync "$dialog" 2>/dev/null || true
eval "$(xdotool getwindowgeometry --shell "$dialog")"
xdotool mousemove --sync $((X + 20 + 50)) $((Y + HEIGHT - 20 - 16)) click 1
sleep 1
shot 06-opened
for _ in $(seq 50); do [[ -s $work/opened.txt ]] && break; sleep 0.1; done
[[ -s $work/opened.txt ]] || fail "the desktop was not asked to open anything"
opened=$(cat "$work/opened.txt")
[[ $opened == "file://$work/downloads" || $opened == "$work/downloads" ]] \
  || fail "the desktop was asked to open '$opened', not the download folder"

keys Escape
wait_gone '发现新版本'

# 6. A server that sends on past the declared size of the installer.
manifest 0.2.0 0 '&endless=1'
main_keys alt+h
keys u
dialog=$(wait_window '发现新版本')
sleep 0.5
reset_peak
keys space
wait_window '下载失败' >/dev/null
sleep 0.3
shot 07-sent-past-declared-size
keys Return
wait_gone '下载失败'
expect_cut_off "a download longer than declared" "/ZentriqStudio-0.2.0-Setup.exe?file=installer.bin&endless=1" 1 2097152
[[ -z $(ls -A "$work/downloads" | grep -v '^ZentriqStudio-0.2.0-Setup.exe$') ]] \
  || fail "the cut-off download left files: $(ls -A "$work/downloads")"
xdotool windowfocus --sync "$dialog" 2>/dev/null || true
keys Escape
wait_gone '发现新版本'
quit_program

# 7. A manifest that never ends, from a fresh start: its silent check and then a manual one.
export ZENTRIQ_UPDATE_URL="http://127.0.0.1:$port/update.json?endless=1"
start_program second
reset_peak
expect_cut_off "an endless manifest, silent check" "/update.json?endless=1" 1 1048576
! shown '检查更新' || fail "the silent check showed a box"
# The first manual check also lays out the menu and the box for the first time: the second
# one's memory is the request's.
for check in 2 3; do
  reset_peak
  main_keys alt+h
  keys u
  wait_window '检查更新' >/dev/null
  sleep 0.3
  shot 08-endless-manifest-$check
  keys Return
  wait_gone '检查更新'
  [[ $check == 2 ]] || expect_cut_off "an endless manifest, manual check" "/update.json?endless=1" $check 1048576
done
quit_program
passed=1
echo "e2e: installer downloaded; the desktop was asked to open $opened"
echo "e2e: screenshots in $shots"
