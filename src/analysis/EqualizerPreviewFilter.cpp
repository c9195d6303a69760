// SPDX-License-Identifier: GPL-3.0-or-later
// Triple-buffered coefficient hand-over and the transposed direct form II loop.
#include "analysis/EqualizerPreviewFilter.h"

#include <algorithm>

void EqualizerPreviewFilter::publish(const Settings &settings) noexcept
{
    sets[std::size_t(writeSlot)] = settings;
    const std::uint8_t previous =
        middle.exchange(std::uint8_t(writeSlot) | freshBit, std::memory_order_acq_rel);
    writeSlot = previous & 3;
}

void EqualizerPreviewFilter::reset() noexcept
{
    for (auto &state : states)
        state = {0.0f, 0.0f};
    checkpointsTaken = 0;
    processed = 0;
}

void EqualizerPreviewFilter::process(float *samples, int count) noexcept
{
    if (middle.load(std::memory_order_relaxed) & freshBit) {
        const std::uint8_t previous = middle.exchange(std::uint8_t(readSlot), std::memory_order_acq_rel);
        readSlot = previous & 3;
    }
    const Settings &settings = sets[std::size_t(readSlot)];
    checkpoints[checkpointsTaken++ % checkpointCount] = {processed, states, settings};
    run(settings, states, samples, count);
    processed += count;
}

void EqualizerPreviewFilter::rewindTo(std::int64_t frame, const float *dry) noexcept
{
    // The latest call that began at or before the frame: its states, run on to the frame with
    // its set, are what the processing had there.
    const std::uint64_t oldest = checkpointsTaken > checkpointCount ? checkpointsTaken - checkpointCount : 0;
    std::uint64_t taken = checkpointsTaken;
    while (taken > oldest && checkpoints[(taken - 1) % checkpointCount].frame > frame)
        --taken;
    if (taken > oldest) {
        const Checkpoint &from = checkpoints[(taken - 1) % checkpointCount];
        states = from.states;
        std::array<float, 256> scratch{};
        for (std::int64_t at = from.frame; at < frame;) {
            const int count = int(std::min<std::int64_t>(std::int64_t(scratch.size()), frame - at));
            std::copy(dry + at, dry + at + count, scratch.begin());
            run(from.settings, states, scratch.data(), count);
            at += count;
        }
        checkpointsTaken = taken - 1;
    }
    processed = frame;
}

void EqualizerPreviewFilter::run(const Settings &settings, States &bandStates, float *samples, int count) noexcept
{
    for (int band = 0; band < bandCount; ++band) {
        if (!settings.enabled[std::size_t(band)])
            continue;
        const BiquadCoefficients &c = settings.sections[std::size_t(band)];
        float z1 = bandStates[std::size_t(band)][0];
        float z2 = bandStates[std::size_t(band)][1];
        for (int i = 0; i < count; ++i) {
            const float x = samples[i];
            const float y = c.b0 * x + z1;
            z1 = c.b1 * x - c.a1 * y + z2;
            z2 = c.b2 * x - c.a2 * y;
            samples[i] = y;
        }
        bandStates[std::size_t(band)] = {z1, z2};
    }
}
