// SPDX-License-Identifier: GPL-3.0-or-later
// Triple-buffered coefficient hand-over, the crossfade between two sets, and the transposed
// direct form II loop.
#include "analysis/EqualizerPreviewFilter.h"

#include <algorithm>
#include <cmath>

namespace {
// Frames worked through at a time in a buffer on the stack.
constexpr int pieceFrames = 256;
// What a state may still hold of the input before a warm-up: -120 dB.
constexpr double forgotten = 1e-6;
} // namespace

// A 10 ms crossfade and at most half a second of warm-up: at 48000 Hz these are 480 and 24000
// frames. The minimums of 1 and 2 keep both usable at tiny rates.
EqualizerPreviewFilter::EqualizerPreviewFilter(int sampleRate)
    : fadeFrames(std::max(1, int(std::lround(sampleRate * 0.01))))
    , longestWarmUp(std::max(2, sampleRate / 2))
{
}

void EqualizerPreviewFilter::publish(const Settings &settings) noexcept
{
    // The GUI's own slot is never read by the stream thread, so it can be filled without a lock.
    sets[std::size_t(writeSlot)] = settings;
    // Handing the filled slot over, marked fresh, returns whichever slot sat in the middle, and
    // that slot becomes the next one to write. For example, writeSlot 2 and middle 1 give middle 6
    // (slot 2 with freshBit 4) and writeSlot 1.
    const std::uint8_t previous =
        middle.exchange(std::uint8_t(writeSlot) | freshBit, std::memory_order_acq_rel);
    writeSlot = previous & 3;
}

void EqualizerPreviewFilter::reset(std::span<const float> input) noexcept
{
    this->input = input;
    now = {};
    // The next process call takes zero states and treats the set it meets as already in force.
    // Dropping the checkpoints keeps rewindTo from restoring progress made before the reset.
    restarting = true;
    checkpointsTaken = 0;
    processed = 0;
}

void EqualizerPreviewFilter::process(float *samples, int count) noexcept
{
    // Swaps only when a set is waiting. Handing readSlot back without freshBit marks the middle as
    // read, and & 3 strips the bit from the slot taken.
    if (middle.load(std::memory_order_relaxed) & freshBit) {
        const std::uint8_t previous = middle.exchange(std::uint8_t(readSlot), std::memory_order_acq_rel);
        readSlot = previous & 3;
    }
    const Settings &wanted = sets[std::size_t(readSlot)];
    if (restarting) {
        now = {};
        now.heard.settings = wanted;
        restarting = false;
    }
    // Saved before advancing, at the frame where this call starts, so rewindTo can resume from any
    // recent call boundary. The ring keeps the last checkpointCount calls.
    checkpoints[checkpointsTaken++ % checkpointCount] = {processed, now, wanted};
    advance(now, wanted, samples, count, processed);
    processed += count;
}

void EqualizerPreviewFilter::rewindTo(std::int64_t frame) noexcept
{
    // The latest call that began at or before the frame: its progress, run on to the frame with
    // the set it met, is what the processing had there.
    const std::uint64_t oldest = checkpointsTaken > checkpointCount ? checkpointsTaken - checkpointCount : 0;
    // Walks back from the newest checkpoint past every one that starts after the frame.
    // Checkpoints older than `oldest` have already been overwritten.
    std::uint64_t taken = checkpointsTaken;
    while (taken > oldest && checkpoints[(taken - 1) % checkpointCount].frame > frame)
        --taken;
    if (taken > oldest) {
        const Checkpoint &from = checkpoints[(taken - 1) % checkpointCount];
        now = from.progress;
        std::array<float, pieceFrames> scratch{};
        // Runs the input again from the checkpoint to the frame with the set that call met,
        // clamped to the input's end.
        const std::int64_t end = std::min(frame, std::int64_t(input.size()));
        for (std::int64_t at = from.frame; at < end;) {
            const int count = int(std::min<std::int64_t>(pieceFrames, end - at));
            std::copy(input.begin() + at, input.begin() + at + count, scratch.begin());
            advance(now, from.wanted, scratch.data(), count, at);
            at += count;
        }
        // Dropping this checkpoint and the later ones lets the next process call, which starts at
        // `frame`, record its own in their place.
        checkpointsTaken = taken - 1;
    }
    // With no checkpoint old enough, the states stay as they are and only the frame count moves.
    processed = frame;
}

void EqualizerPreviewFilter::advance(Progress &progress, const Settings &wanted, float *samples, int count,
                                     std::int64_t frame) const noexcept
{
    for (int done = 0; done < count;) {
        // A differing set starts a fade only when none is under way, so a set met mid-fade waits
        // for the current fade to end.
        if (!progress.fading && !(progress.heard.settings == wanted))
            beginFade(progress, wanted, frame + done);
        if (!progress.fading) {
            run(progress.heard, samples + done, count - done);
            return;
        }
        // With 480 fade frames, 400 already made and 256 to go, the first 80 finish the fade. The
        // loop then handles the remaining 176, starting a new fade if the set still differs.
        const int part = std::min(count - done, fadeFrames - progress.faded);
        crossfade(progress, samples + done, part);
        done += part;
        if (progress.faded == fadeFrames) {
            progress.heard = progress.incoming;
            progress.fading = false;
        }
    }
}

void EqualizerPreviewFilter::beginFade(Progress &progress, const Settings &wanted, std::int64_t frame) const noexcept
{
    // Warmed up on what came before, the new set sounds as if it had always run: no ringing of
    // its own as it fades in.
    progress.incoming = {wanted, {}};
    std::array<float, pieceFrames> scratch{};
    const std::int64_t end = std::min(frame, std::int64_t(input.size()));
    // Warms the incoming chain on up to warmUpFrames of input before the fade frame. Near the
    // start of the input it gets fewer frames.
    for (std::int64_t at = std::max<std::int64_t>(0, end - warmUpFrames(wanted)); at < end;) {
        const int count = int(std::min<std::int64_t>(pieceFrames, end - at));
        std::copy(input.begin() + at, input.begin() + at + count, scratch.begin());
        run(progress.incoming, scratch.data(), count);
        at += count;
    }
    progress.faded = 0;
    progress.fading = true;
}

void EqualizerPreviewFilter::crossfade(Progress &progress, float *samples, int count) const noexcept
{
    std::array<float, pieceFrames> fadingIn{};
    for (int done = 0; done < count;) {
        const int part = std::min(pieceFrames, count - done);
        float *out = samples + done;
        std::copy(out, out + part, fadingIn.begin());
        run(progress.heard, out, part);
        run(progress.incoming, fadingIn.data(), part);
        for (int i = 0; i < part; ++i) {
            // The weight (faded + i + 1) / fadeFrames reaches exactly 1 on the last frame. With
            // 480 frames, the first output frame is 1/480 new.
            const float weight = float(progress.faded + i + 1) / float(fadeFrames);
            out[i] += weight * (fadingIn[std::size_t(i)] - out[i]);
        }
        progress.faded += part;
        done += part;
    }
}

int EqualizerPreviewFilter::warmUpFrames(const Settings &settings) const noexcept
{
    // The slowest pole of any section decides how long the input is remembered.
    double radius = 0.0;
    for (int band = 0; band < bandCount; ++band) {
        if (!settings.enabled[std::size_t(band)])
            continue;
        const double a1 = settings.sections[std::size_t(band)].a1;
        const double a2 = settings.sections[std::size_t(band)].a2;
        const double discriminant = a1 * a1 - 4.0 * a2;
        // Complex poles lie at radius sqrt(a2). Real poles reach at most (|a1| +
        // sqrt(discriminant)) / 2.
        radius = std::max(radius, discriminant < 0.0 ? std::sqrt(a2) : (std::fabs(a1) + std::sqrt(discriminant)) / 2.0);
    }
    // Two frames fill the feed-forward part.
    if (radius <= 0.0)
        return 2;
    if (radius >= 1.0)
        return longestWarmUp;
    // The number of frames for the slowest pole to decay to 1e-6. A radius of 0.99 gives ceil(ln
    // 1e-6 / ln 0.99) = 1375, plus 2 is 1377, kept within [2, longestWarmUp].
    return int(std::clamp(std::ceil(std::log(forgotten) / std::log(radius)) + 2.0, 2.0, double(longestWarmUp)));
}

void EqualizerPreviewFilter::run(Chain &chain, float *samples, int count) noexcept
{
    // The enabled bands run one after another in place. Each keeps its two delay states in the
    // chain across calls.
    for (int band = 0; band < bandCount; ++band) {
        if (!chain.settings.enabled[std::size_t(band)])
            continue;
        const BiquadCoefficients &c = chain.settings.sections[std::size_t(band)];
        float z1 = chain.states[std::size_t(band)][0];
        float z2 = chain.states[std::size_t(band)][1];
        for (int i = 0; i < count; ++i) {
            const float x = samples[i];
            const float y = c.b0 * x + z1;
            z1 = c.b1 * x - c.a1 * y + z2;
            z2 = c.b2 * x - c.a2 * y;
            samples[i] = y;
        }
        chain.states[std::size_t(band)] = {z1, z2};
    }
}
