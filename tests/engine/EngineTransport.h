// SPDX-License-Identifier: GPL-3.0-or-later
// Either engine as a page drives it: what a transport test presses and reads.
#pragma once

#include "engine/AudioEngine.h"
#include "engine/MultiTrackAudioEngine.h"

#include <functional>
#include <vector>

struct EngineTransport
{
    std::function<bool()> play;
    std::function<void()> pause;
    std::function<bool()> settled;
    std::function<void()> resume;
    std::function<void()> stop;
    std::function<double()> heardSeconds;
    std::function<unsigned long()> underruns;
    std::function<double()> queue;

    // Plays `samples` from their start; they and the engine outlive the transport.
    static EngineTransport of(AudioEngine &engine, const std::vector<float> &samples, int rate)
    {
        return {[&engine, &samples, rate] { return engine.startPlayback(samples.data(), int(samples.size()), rate, 0); },
                [&engine] { engine.pausePlayback(); },
                [&engine] { return engine.pausedPositionSettled(); },
                [&engine] { engine.resumePlayback(); },
                [&engine] { engine.stopPlayback(); },
                [&engine, rate] { return double(engine.position()) / rate; },
                [&engine] { return engine.outputUnderruns(); },
                [&engine] { return engine.outputQueueSeconds(); }};
    }
    // Plays the engine's tracks from the start.
    static EngineTransport of(MultiTrackAudioEngine &engine)
    {
        return {[&engine] { return engine.startPlayback(0.0); },
                [&engine] { engine.pausePlayback(); },
                [&engine] { return engine.pausedPositionSettled(); },
                [&engine] { engine.resumePlayback(); },
                [&engine] { engine.stopPlayback(); },
                [&engine] { return engine.getPlaybackPosition(); },
                [&engine] { return engine.outputUnderruns(); },
                [&engine] { return engine.outputQueueSeconds(); }};
    }
};

// Gives the multitrack engine `samples` as its one track, centred at full volume.
inline void setOneTrack(MultiTrackAudioEngine &engine, const std::vector<float> &samples)
{
    MultiTrackAudioEngine::TrackSlot slot;
    slot.samples = samples.data();
    slot.sampleCount = int(samples.size());
    slot.volume = 1.0f;
    engine.setTracks({slot});
}
