// SPDX-License-Identifier: GPL-3.0-or-later
// Everything one track's playback render is made of, kept beside the render so that a Play
// can tell which renders still hold.
#pragma once

#include "project/TrackData.h"

#include <QList>

// The instrument a MIDI track sounds through. A SoundFont is told apart by its load count,
// since a file of the same name may be replaced, and by the preset of the track's channel.
struct MidiInstrument
{
    enum class Kind { None, Piano, SoundFont };
    Kind kind = Kind::None;
    quint64 loadCount = 0;
    int preset = 0;

    bool operator==(const MidiInstrument &) const = default;
};

// Two tracks with equal inputs render the same bits. Copying shares the clips' samples, and
// comparing lists that share their samples costs nothing.
struct TrackRenderInputs
{
    // First what is cheapest to compare.
    int sampleRate = 0;
    MidiInstrument instrument;  // None for an audio track
    // The track as it sounds: MIDI times at the project tempo, a recording's clip left out,
    // and what only the engine slot uses (volume, pan, mute, solo) or only the window shows
    // (name, colour) at its default.
    TrackData played;

    bool operator==(const TrackRenderInputs &) const = default;
};

// A render with what it was made of.
struct KeptRender
{
    TrackRenderInputs inputs;
    QList<float> samples;  // mono at inputs.sampleRate from timeline 0; empty for silence
};
