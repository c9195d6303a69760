// SPDX-License-Identifier: GPL-3.0-or-later
// The equaliser's preview filters: five biquads in series run on the stream thread, their
// coefficients handed over from the GUI thread without a lock.
#pragma once

#include "audio/BiquadCoefficients.h"

#include <array>
#include <atomic>
#include <cstdint>

// One GUI thread calls publish() and reset(); one stream thread calls process() and
// rewindTo(). publish(), process() and rewindTo() never block, allocate or wait: the sets
// travel through a triple buffer, so process() always runs a whole set from one publish() and
// the GUI never writes the set the stream thread reads. The filter states belong to the stream
// thread; reset() may only run while no process() call can happen (before the callback is
// installed).
class EqualizerPreviewFilter
{
public:
    static constexpr int bandCount = 5;

    // Bands without a section pass the audio unchanged.
    struct Settings
    {
        std::array<BiquadCoefficients, bandCount> sections{};
        std::array<bool, bandCount> enabled{};
    };

    EqualizerPreviewFilter() = default;
    EqualizerPreviewFilter(const EqualizerPreviewFilter &) = delete;
    EqualizerPreviewFilter &operator=(const EqualizerPreviewFilter &) = delete;

    void publish(const Settings &settings) noexcept;
    // Zero states; the frames processed count from 0 again.
    void reset() noexcept;
    // In place, band 0 first, the next `count` frames of the input; the states carry over to
    // the next call.
    void process(float *samples, int count) noexcept;
    // The output from input frame `frame` on is made again: puts the states back where they
    // were when the processing reached it, from the input `dry` (frames from 0) and the sets
    // in force then. Goes as far back as the last few seconds processed; from further back the
    // states stay as they are.
    void rewindTo(std::int64_t frame, const float *dry) noexcept;

private:
    static constexpr std::uint8_t freshBit = 4;
    using States = std::array<std::array<float, 2>, bandCount>;
    static void run(const Settings &settings, States &bandStates, float *samples, int count) noexcept;

    // The states and the set at the start of each recent process() call.
    struct Checkpoint
    {
        std::int64_t frame = -1;
        States states{};
        Settings settings{};
    };
    // About five seconds of 512-frame calls at 48 kHz, more than an output ever holds queued.
    static constexpr std::size_t checkpointCount = 512;

    std::array<Settings, 3> sets{};
    States states{};
    std::array<Checkpoint, checkpointCount> checkpoints{};
    std::uint64_t checkpointsTaken = 0;
    std::int64_t processed = 0;
    // Index of the slot between the two sides, with freshBit while it holds an unread set.
    std::atomic<std::uint8_t> middle{1};
    int writeSlot = 2;  // the GUI's own
    int readSlot = 0;   // the stream thread's own
};
