// SPDX-License-Identifier: GPL-3.0-or-later
// The MIDI track the playback benchmarks render: a note every half second, walking up and down.
#pragma once

#include "project/MidiClip.h"
#include "project/TrackData.h"

// A note every half second, 0.45 s long, walking up and down two octaves, for `seconds`.
inline TrackData midiWalkTrack(double seconds)
{
    MidiClip clip;
    clip.duration = seconds;
    for (int i = 0; i * 0.5 + 0.45 < seconds; ++i) {
        const int step = i % 28;
        clip.notes.push_back({48 + (step < 14 ? step : 28 - step) * 2, i * 0.5, 0.45, 90});
    }
    TrackData track;
    track.type = TrackType::Midi;
    track.midiClips = {clip};
    return track;
}
