// SPDX-License-Identifier: GPL-3.0-or-later
// Tracks of seeded noise clips and of MIDI notes, and the SoundFont, for the render tests.
#pragma once

#include "Signals.h"

#include "project/TrackData.h"

#include <QList>
#include <QString>

#include <cmath>
#include <utility>
#include <vector>

// A small General MIDI SoundFont from Debian (timgm6mb-soundfont).
inline const QString kSoundFont = QStringLiteral("/usr/share/sounds/sf2/TimGM6mb.sf2");

inline QList<float> noise(qsizetype frames, unsigned seed)
{
    return seededNoise<QList<float>>(std::size_t(frames), 0.5f, seed);
}

inline AudioClip clipOf(QList<float> samples, int sampleRate, double start)
{
    AudioClip clip;
    clip.samples = std::move(samples);
    clip.sampleRate = sampleRate;
    clip.start = start;
    return clip;
}

// A clip of `seconds` of seeded noise at `sampleRate`.
inline AudioClip noiseClip(double seconds, int sampleRate, double start, unsigned seed)
{
    return clipOf(noise(qsizetype(std::llround(seconds * sampleRate)), seed), sampleRate, start);
}

inline TrackData audioTrack(std::vector<AudioClip> clips)
{
    TrackData track;
    track.audioClips = std::move(clips);
    return track;
}

inline MidiClip midiClip(double start, double duration, std::vector<MidiNote> notes)
{
    MidiClip clip;
    clip.start = start;
    clip.duration = duration;
    clip.notes = std::move(notes);
    return clip;
}

inline TrackData midiTrack(std::vector<MidiClip> clips)
{
    TrackData track;
    track.type = TrackType::Midi;
    track.midiClips = std::move(clips);
    return track;
}
