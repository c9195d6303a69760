#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes on the single-track page in the real window under Xvfb, on a PulseAudio server of
# this script's own, while another client (pacat) plays a never-repeating noise into the null
# sink whose monitor is the input. 录制 is clicked, and clicked again 4-6 s later; the takes
# are exported and found in the noise by cross-correlation. When each part of the noise was
# heard comes from the player's own timing, what the sink really held from a second monitor
# recording (parec, at the sink's latency, so that it changes nothing), and when the program
# handled each click from its log.
#   1. A player at low latency: each take holds the noise from when its stream opened on, and
#      up to the stop, within 50 ms; where the program handled both clicks at once, from
#      within 50 ms of the click on and as long as the time between the clicks within 50 ms.
#   2. A player at the default latency (2 s): the sink renders that far ahead and its monitor
#      hands each stretch over as it renders it, so a stream that joins gets nothing until the
#      sink renders again. The take begins with the first audio delivered, no later than the
#      sink's latency after its stream opened, and ends at the stop.
# Either way every take is the monitor's audio without a gap and the status line's seconds are
# the inserted length.
#
# Usage: single-track-takes.sh PROGRAM [OUTPUT_DIR]   (screenshots land in OUTPUT_DIR)
set -euo pipefail

program=${1:?usage: single-track-takes.sh PROGRAM [OUTPUT_DIR]}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d /tmp/zentriq-e2e.XXXXXX)
shots=${2:-$PWD/e2e-shots}
source "$here/lib.sh"
command -v pacat >/dev/null || fail "pacat is missing (pulseaudio-utils)"

# The program's server, not the shared one.
use_own_pulse
start_pulse
# Log lines carry the wall time, so that each click can be matched with its handling.
export QT_MESSAGE_PATTERN='%{time yyyy-MM-dd hh:mm:ss.zzz} %{message}'

cat >"$work/takes.py" <<'PY'
"""The noise and its player, and the judgement of the takes."""
import datetime, json, re, signal, subprocess, sys, threading, time
import numpy as np

RATE = 48000

def noise_second(i):
    # Each second from its own seed: any stretch can be made again to look for a take in it.
    return (np.random.default_rng([57, i]).standard_normal(RATE) * 0.2).clip(-0.9, 0.9).astype("<f4")

def noise(first, last):
    return np.concatenate([noise_second(i) for i in range(first, last)])

def play(timing_path, *options):
    """Plays the noise into the default sink with pacat, writing pacat's timing: the wall time
    of each of its reports and the stream time in it, the frame the sink plays then."""
    player = subprocess.Popen(["pacat", "-v", "--raw", "--format=float32le", "--rate=48000", "--channels=1", *options],
                              stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    def feed():
        try:
            for i in range(10 ** 6):
                player.stdin.write(noise_second(i).tobytes())
        except (BrokenPipeError, ValueError):
            pass
    threading.Thread(target=feed, daemon=True).start()
    signal.signal(signal.SIGTERM, lambda *_: (player.terminate(), player.wait(), sys.exit(0)))
    out, rest = open(timing_path, "w", buffering=1), b""
    while chunk := player.stderr.read1(4096):
        now = time.time()
        *lines, rest = re.split(rb"[\r\n]", rest + chunk)
        for line in lines:
            if m := re.search(rb"Time: ([0-9.]+) sec", line):
                out.write(f"{now:.4f} {m.group(1).decode()}\n")

def log_time(line):
    return datetime.datetime.strptime(line[:23], "%Y-%m-%d %H:%M:%S.%f").timestamp()

def entry(log, start, stop):
    """One take as JSON: its clicks, when the program handled them by its log, and what the
    status line said."""
    start, stop = float(start), float(stop)
    lines = open(log, encoding="utf-8", errors="replace").read().splitlines()
    def first(pattern, since):
        return min((log_time(l) for l in lines if pattern in l and log_time(l) >= since - 0.01), default=None)
    status = [l for l in lines if "AudioEditorPage: Status: 录音完成" in l][-1]
    m = re.search(r"共 ([0-9.]+) 秒，已插入 ([0-9]+) 个样本", status)
    print(json.dumps({"start": start, "stop": stop, "seconds": float(m.group(1)), "inserted": int(m.group(2)),
                      # the engine made, its stream running, and the recording stopped
                      "handled": first("AudioEngine: Initialized", start), "up": first("AudioEngine: Started", start),
                      "stopped": first("AudioEngine: Recording stopped", stop)}))

def read_wav(path):
    raw = subprocess.run(["sox", path, "-t", "f32", "-c", "1", "-"], capture_output=True, check=True).stdout
    return np.frombuffer(raw, dtype="<f4")

def find(piece, haystack):
    n = 1 << int(np.ceil(np.log2(haystack.size + piece.size)))
    c = np.fft.irfft(np.fft.rfft(haystack, n) * np.conj(np.fft.rfft(piece, n)), n)[: haystack.size - piece.size + 1]
    k = int(np.argmax(c))
    return k, c[k] / (np.linalg.norm(piece) * np.linalg.norm(haystack[k:k + piece.size]) + 1e-12)

def judge(scenario, export, offset, monitor, player, takes_json, gap_ms):
    """Prints a table of the takes and returns what failed. `gap_ms`: how long the input may
    deliver nothing after a stream opens."""
    takes = json.load(open(takes_json))
    audio = read_wav(export)[offset:]
    heard = np.fromfile(monitor, dtype="<f4")
    timing = np.loadtxt(player, ndmin=2)
    heard_at = lambda position: float(np.interp(position, timing[:, 1], timing[:, 0]))
    playing_at = lambda wall: float(np.interp(wall, timing[:, 0], timing[:, 1]))
    ms = lambda seconds: round(1000 * seconds)
    probe = RATE // 10
    failures, prompt, at = [], 0, 0
    print(f"{scenario}: take | clicks apart | click handled, stream up, stop handled (after the clicks) | inserted | "
          "status | first frame heard after click, after stream up | last after stop click, after stop handled | "
          "length - clicks")
    for n, take in enumerate(takes, 1):
        frames = take["inserted"]
        piece = audio[at:at + frames]
        at += frames
        # Where the take lies in the noise, searched around what played at the clicks.
        first = max(0, int(playing_at(take["start"])) - 3)
        source = noise(first, int(playing_at(take["stop"])) + 4)
        head, head_score = find(piece[:probe], source)
        tail, tail_score = find(piece[-probe:], source)
        began, ended = heard_at(first + head / RATE), heard_at(first + (tail + probe) / RATE)
        handled, up, stopped = take["handled"] - take["start"], take["up"] - take["start"], take["stopped"] - take["stop"]
        apart = take["stop"] - take["start"]
        # The take against what the sink held: the same frames, none lost or repeated.
        middle = frames // 2
        k, score = find(piece[middle:middle + probe], heard)
        k -= middle
        whole = score > 0.9 and 0 <= k and k + frames <= heard.size and np.abs(heard[k:k + frames] - piece).max() < 1e-3
        print(f"  {n} | {apart:.3f} s | {ms(handled)}, {ms(up)}, {ms(stopped)} ms | {frames / RATE:.3f} s | "
              f"{take['seconds']:.2f} s | {ms(began - take['start']):+d}, {ms(began - take['up']):+d} ms | "
              f"{ms(ended - take['stop']):+d}, {ms(ended - take['stopped']):+d} ms | {ms(frames / RATE - apart):+d} ms"
              f"{'' if whole else ' | not the monitor audio'}")
        if abs(take["seconds"] - frames / RATE) > 0.005:
            failures.append(f"take {n}: the status says {take['seconds']} s, {frames / RATE:.3f} s went in")
        if not whole:
            failures.append(f"take {n} is not the monitor's audio without a gap")
        # Where the player itself ran dry at an end, the sink played silence there, and that end
        # cannot be placed.
        if head_score > 0.9 and not take["handled"] - 0.05 <= began <= take["up"] + (gap_ms + 50) / 1000:
            failures.append(f"take {n} begins {ms(began - take['up']):+d} ms after its stream opened")
        if tail_score > 0.9 and abs(ended - take["stopped"]) > 0.05:
            failures.append(f"take {n} ends {ms(ended - take['stopped']):+d} ms from when the stop was handled")
        # The clicks themselves, where the program handled both at once: on a busy machine the
        # scheduler may hold its GUI thread, which tells nothing of the capture.
        if head_score < 0.9 or tail_score < 0.9 or handled > 0.01 or up > 0.03 or stopped > 0.03:
            continue
        prompt += 1
        if not -0.05 <= began - take["start"] <= (gap_ms + 50) / 1000:
            failures.append(f"take {n} begins {ms(began - take['start']):+d} ms after the click")
        if gap_ms == 0 and abs(frames / RATE - apart) > 0.05:
            failures.append(f"take {n} is {ms(frames / RATE - apart):+d} ms off the time between the clicks")
    print(f"{scenario}: {prompt} of {len(takes)} takes had both clicks handled at once")
    return failures

if __name__ == "__main__":
    command, args = sys.argv[1], sys.argv[2:]
    if command == "play":
        play(*args)
    elif command == "entry":
        entry(*args)
    elif command == "judge":
        failures = judge(args[0], args[1], int(args[2]), args[3], args[4], args[5], float(args[6]))
        for failure in failures:
            print(f"e2e: {args[0]}: {failure}")
        sys.exit(1 if failures else 0)
PY
py() { /usr/bin/python3 "$work/takes.py" "$@"; }
# Clicks at ($1, $2) through XTest and prints when the press reached the X server.
cat >"$work/click.py" <<'PY'
import ctypes, sys, time
xlib, xtst = ctypes.cdll.LoadLibrary("libX11.so.6"), ctypes.cdll.LoadLibrary("libXtst.so.6")
xlib.XOpenDisplay.restype = ctypes.c_void_p
display = ctypes.c_void_p(xlib.XOpenDisplay(None))
xtst.XTestFakeMotionEvent(display, -1, int(sys.argv[1]), int(sys.argv[2]), 0)
xlib.XSync(display, 0)
time.sleep(0.1)
xtst.XTestFakeButtonEvent(display, 1, 1, 0)
xlib.XSync(display, 0)
pressed = time.time()
xtst.XTestFakeButtonEvent(display, 1, 0, 0)
xlib.XSync(display, 0)
print(f"{pressed:.4f}")
PY
click() { /usr/bin/python3 "$work/click.py" "$@"; }

# The noise into the sink by another client, and the monitor recorded at the sink's own
# latency (no latency asked for). $1: the scenario, then pacat's options.
player_pids=()
start_player() {
  local name=$1
  shift
  /usr/bin/python3 "$work/takes.py" play "$work/$name-player.txt" "$@" &
  player_pids=($!)
  parec --raw --format=float32le --rate=48000 --channels=1 >"$work/$name-monitor.raw" 2>/dev/null &
  player_pids+=($!)
  pids+=("${player_pids[@]}")
  for _ in $(seq 100); do [[ -s $work/$name-player.txt ]] && break; sleep 0.1; done
  sleep 2
}
stop_player() {
  kill "${player_pids[@]}" 2>/dev/null || true
  wait "${player_pids[@]}" 2>/dev/null || true
  for _ in $(seq 100); do [[ -z $(pactl list short sink-inputs) ]] && return 0; sleep 0.1; done
  fail "the player's stream stayed on the sink"
}

status_count() { grep -c 'AudioEditorPage: Status: 录音完成' "$log" || true; }

# $2 takes of 4-6 s, appended to the clip; their clicks, the program's handling of them and
# the status lines go to $work/$1-takes.json.
record_takes() {
  local name=$1 n seen start stop entries=()
  # 录制 in the transport bar at the bottom left of the page.
  eval "$(xdotool getwindowgeometry --shell "$main")"
  local x=$((X + 332)) y=$((Y + HEIGHT - 82))
  for n in $(seq "$2"); do
    wait_idle
    seen=$(status_count)
    start=$(click "$x" "$y")
    sleep "4.$((n * 37 % 10))"
    stop=$(click "$x" "$y")
    for _ in $(seq 300); do [[ $(status_count) -gt $seen ]] && break; sleep 0.1; done
    [[ $(status_count) -gt $seen ]] || fail "take $n with the $name player did not end"
    entries+=("$(py entry "$log" "$start" "$stop")")
    sleep 1
  done
  (IFS=,; echo "[${entries[*]}]") >"$work/$name-takes.json"
}

start_program takes
main_keys ctrl+n
wait_window '新建项目设置' >/dev/null
keys Down
keys Return
wait_gone '新建项目设置'

# 1. A player at low latency.
start_player low --latency-msec=40
record_takes low 5
shot 01-takes-low-latency
stop_player

# 2. A player at the default latency.
start_player default
sink_latency_ms=$(pactl list sinks | sed -n 's/.*configured \([0-9]*\) usec.*/\1/p' | head -1)
sink_latency_ms=$((sink_latency_ms / 1000))
echo "e2e: the sink runs ${sink_latency_ms} ms ahead with the default-latency player"
record_takes default 2
shot 02-takes-default-latency
stop_player

export_wav takes
[[ $(soxi -r "$work/takes.wav") == 48000 ]] || fail "the project is not at the sink's rate, 48 kHz"
low_frames=$(/usr/bin/python3 -c 'import json, sys; print(sum(t["inserted"] for t in json.load(open(sys.argv[1]))))' \
  "$work/low-takes.json")
judged=0
py judge low-latency "$work/takes.wav" 0 "$work/low-monitor.raw" "$work/low-player.txt" "$work/low-takes.json" 0 \
  || judged=1
py judge default-latency "$work/takes.wav" "$low_frames" "$work/default-monitor.raw" "$work/default-player.txt" \
  "$work/default-takes.json" "$sink_latency_ms" || judged=1
[[ $judged == 0 ]] || fail "the takes above"

main_keys ctrl+s
answer_file_dialog '保存项目' "$work/takes"
wait_file "$work/takes.zqp" "takes.zqp was not written"
quit_program
passed=1
echo "e2e: screenshots in $shots"
