// SPDX-License-Identifier: GPL-3.0-or-later
// The equaliser's preview filters: five biquads in series run on the stream thread, their
// coefficients handed over from the GUI thread without a lock, a change heard as a short
// crossfade instead of a click.
#pragma once

#include "audio/BiquadCoefficients.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <span>

// One GUI thread calls publish() and reset(); one stream thread calls process() and
// rewindTo(). publish(), process() and rewindTo() never block, allocate or wait: the sets
// travel through a triple buffer, so the processing always works with whole sets from
// publish() and the GUI never writes a set the stream thread reads. Everything else belongs
// to the stream thread; reset() may only run while no process() call can happen (before the
// callback is installed).
//
// A change is a property of the frames, not of the calls: from the frame of the first block
// that meets a set other than the one in force, the output goes over the n frames of 10 ms
// (rounded) in a straight line from the old set's output to the new set's, frame i (0-based)
// of it being old * (1 - (i + 1) / n) + new * (i + 1) / n. Both sets filter as if they had
// always run: the new set's states are made by running it over the input before that frame
// (as far back as its sections remember, at most half a second). A set met during a crossfade
// waits until it has ended, so a change is complete at most two crossfades after it is met.
// The warm-ups and rewindTo() make states from the input itself, so process() must get the
// input's own frames (an engine volume of 1).
class EqualizerPreviewFilter
{
public:
    static constexpr int bandCount = 5;

    // Bands without a section pass the audio unchanged.
    struct Settings
    {
        std::array<BiquadCoefficients, bandCount> sections{};
        std::array<bool, bandCount> enabled{};

        bool operator==(const Settings &) const = default;
    };

    // `sampleRate` is the input's: it sets the length of a crossfade.
    explicit EqualizerPreviewFilter(int sampleRate);
    EqualizerPreviewFilter(const EqualizerPreviewFilter &) = delete;
    EqualizerPreviewFilter &operator=(const EqualizerPreviewFilter &) = delete;

    void publish(const Settings &settings) noexcept;
    // Starts over at frame 0 of `input`, which stays borrowed until the next reset: zero
    // states, and the set published last in force from the first frame, without a crossfade.
    void reset(std::span<const float> input) noexcept;
    // In place, the next `count` frames of the input, as `samples` holds them.
    void process(float *samples, int count) noexcept;
    // The output from input frame `frame` on is made again: puts everything back as it was when
    // the processing reached that frame, from the input and what was in force then, so that a
    // crossfade under way goes on. Goes as far back as the last few seconds processed; from
    // further back the states stay as they are.
    void rewindTo(std::int64_t frame) noexcept;

private:
    using States = std::array<std::array<float, 2>, bandCount>;
    struct Chain
    {
        Settings settings{};
        States states{};
    };
    // All the output at a frame depends on besides the input.
    struct Progress
    {
        Chain heard;       // in force; fading out while a crossfade is under way
        Chain incoming;    // fading in
        int faded = 0;     // frames of the crossfade made
        bool fading = false;
    };
    // The progress at the start of a recent process() call, and the set it met.
    struct Checkpoint
    {
        std::int64_t frame = -1;
        Progress progress{};
        Settings wanted{};
    };
    // About five seconds of 512-frame calls at 48 kHz, more than an output ever holds queued.
    static constexpr std::size_t checkpointCount = 512;
    static constexpr std::uint8_t freshBit = 4;

    // Input frames [frame, frame + count) in `samples`, with `wanted` the latest set.
    void advance(Progress &progress, const Settings &wanted, float *samples, int count, std::int64_t frame) const noexcept;
    void beginFade(Progress &progress, const Settings &wanted, std::int64_t frame) const noexcept;
    void crossfade(Progress &progress, float *samples, int count) const noexcept;
    static void run(Chain &chain, float *samples, int count) noexcept;
    int warmUpFrames(const Settings &settings) const noexcept;

    const int fadeFrames;
    const int longestWarmUp;
    std::span<const float> input;
    std::array<Settings, 3> sets{};
    Progress now{};
    bool restarting = true;
    std::array<Checkpoint, checkpointCount> checkpoints{};
    std::uint64_t checkpointsTaken = 0;
    std::int64_t processed = 0;
    // Index of the slot between the two sides, with freshBit while it holds an unread set.
    std::atomic<std::uint8_t> middle{1};
    int writeSlot = 2;  // the GUI's own
    int readSlot = 0;   // the stream thread's own
};
