#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Lists the streams that test processes opened on the test command's PulseAudio server without
holding the audio_device lock.

The server logs every stream it creates, with its client's properties, at log level info (-v).
Tests that hold the lock carry PULSE_PROP=zentriq.lock=audio_device, which libpulse adds to every
client they make. A stream from a program (it has application.process.binary) without that
property played into the monitor or listened to it while other tests could play: one line is
printed for each program, stream kind and device, and the exit status is 1.

Usage: shared_server_audit.py LOG [OFFSET]   (OFFSET: the byte of LOG to start reading at)
"""
import re
import sys
from collections import Counter

CREATED = re.compile(r'(sink-input|source-output)\.c: Created (?:input|output) \d+ ".*" on (\S+) with')
PROPERTY = re.compile(r'(sink-input|source-output)\.c:     (\S+) = "(.*)"$')


def streams(lines):
    """Each created stream as [kind, device, properties]. A property line belongs to the
    last stream of its kind: another thread of the server may log between them."""
    created, last = [], {}
    for line in lines:
        if match := CREATED.search(line):
            last[match[1]] = [match[1], match[2], {}]
            created.append(last[match[1]])
        elif (match := PROPERTY.search(line)) and match[1] in last:
            last[match[1]][2][match[2]] = match[3]
    return created


def main():
    with open(sys.argv[1], "rb") as log:
        log.seek(int(sys.argv[2]) if len(sys.argv) > 2 else 0)
        lines = log.read().decode("utf-8", "replace").splitlines()
    unlocked = Counter()
    for kind, device, props in streams(lines):
        binary = props.get("application.process.binary")
        if binary is not None and props.get("zentriq.lock") != "audio_device":
            unlocked[binary, "playback" if kind == "sink-input" else "recording", device] += 1
    for (binary, what, device), count in sorted(unlocked.items()):
        print(f"{binary}: {count} {what} streams on {device}")
    return 1 if unlocked else 0


if __name__ == "__main__":
    sys.exit(main())
