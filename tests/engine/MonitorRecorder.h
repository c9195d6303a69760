// SPDX-License-Identifier: GPL-3.0-or-later
// Records the default input, the null sink's monitor, through an engine of its own, into a
// buffer sized up front so that the stream thread never allocates.
#pragma once

#include "engine/AudioEngine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

class MonitorRecorder
{
public:
    static constexpr int rate = 48000;

    explicit MonitorRecorder(double seconds, int blockFrames = 512)
        : samples(std::size_t(seconds * rate))
    {
        engine.initialize(rate, blockFrames);
        engine.setRecordCallback([this](const float *input, int frames) {
            const std::size_t at = filled.load();
            const std::size_t n = std::min(samples.size() - at, std::size_t(frames));
            std::copy(input, input + n, samples.begin() + std::ptrdiff_t(at));
            filled.store(at + n);
        });
    }
    ~MonitorRecorder()
    {
        engine.stopRecording();
        engine.shutdown();
    }
    bool start() { return engine.startRecording(); }
    std::size_t recorded() const { return filled.load(); }
    std::vector<float> taken() const { return {samples.begin(), samples.begin() + std::ptrdiff_t(filled.load())}; }
    // A frame below recorded(), read while the recording goes on.
    float at(std::size_t frame) const { return samples[frame]; }
    // The recorded frame that sounded at `steadySeconds`, by the server's timing of the
    // capture; empty while the capture has no timing yet.
    std::optional<std::int64_t> frameAt(double steadySeconds) const
    {
        const std::optional<double> line = engine.inputTiming().reportedLine;
        if (!line)
            return std::nullopt;
        return std::llround((steadySeconds - *line) * rate);
    }
    // When recorded `frame` sounded; empty while the capture has no timing yet.
    std::optional<double> timeOf(std::int64_t frame) const
    {
        const std::optional<double> line = engine.inputTiming().reportedLine;
        if (!line)
            return std::nullopt;
        return *line + double(frame) / rate;
    }

private:
    AudioEngine engine;
    std::vector<float> samples;
    std::atomic<std::size_t> filled{0};
};
