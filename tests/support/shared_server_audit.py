#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Lists the streams that test processes opened on the test command's PulseAudio server without
holding the audio_device lock.

The server logs every stream it creates, with its client's properties, at log level info (-v).
Tests that hold the lock carry PULSE_PROP=zentriq.lock=audio_device, which libpulse adds to every
client they make. A stream from a program (it has application.process.binary) without that
property played into the monitor or listened to it while other tests could play: one line is
printed for each program and stream kind, and the exit status is 1.

Usage: shared_server_audit.py LOG [OFFSET]   (OFFSET: the byte of LOG to start reading at)
"""
import re
import sys

CREATED = re.compile(r'(sink-input|source-output)\.c: Created (?:input|output) \d+ "(.*)" on (\S+) with')
PROPERTY = re.compile(r'(sink-input|source-output)\.c:     (\S+) = "(.*)"$')


def streams(lines):
    """Each created stream as (kind, name, device, properties)."""
    stream = None
    for line in lines:
        if created := CREATED.search(line):
            if stream:
                yield stream
            stream = (created[1], created[2], created[3], {})
        elif stream and (prop := PROPERTY.search(line)) and prop[1] == stream[0]:
            stream[3][prop[2]] = prop[3]
        elif stream:
            yield stream
            stream = None
    if stream:
        yield stream


def main():
    with open(sys.argv[1], "rb") as log:
        log.seek(int(sys.argv[2]) if len(sys.argv) > 2 else 0)
        lines = log.read().decode("utf-8", "replace").splitlines()
    unlocked = {}
    for kind, name, device, props in streams(lines):
        binary = props.get("application.process.binary")
        if binary is None or props.get("zentriq.lock") == "audio_device":
            continue
        what = "playback" if kind == "sink-input" else "recording"
        key = (binary, what)
        unlocked.setdefault(key, set()).add(f'"{name}" on {device}')
    for (binary, what), where in sorted(unlocked.items()):
        print(f"{binary}: {what} {', '.join(sorted(where))}")
    return 1 if unlocked else 0


if __name__ == "__main__":
    sys.exit(main())
