// SPDX-License-Identifier: GPL-3.0-or-later
// How much audio an output keeps queued at a sound server: as little as lets a fader act at
// once, as much as the machine's stalls have shown they need.
#pragma once

#include <array>
#include <cstdint>

// Decides the queue from what the stream saw, with no clock and no server of its own: the
// time the server played (not what was written), each stall (how long the running output
// went without a block, less what a shrunk queue had to play down to its new size) and each
// time the output ran dry. A timeline of those events alone gives the size, so the rule can
// be tried without a server.
//
// It grows at once, when the output runs dry, to what the stall behind it used, half again
// and a block; the underruns of one stall grow it once. It comes back down only on evidence:
// after a verification stretch of played time without running dry, to what the longest
// stall of that stretch needs (one it absorbed too), each step to no less than a quarter, a
// step at most every eighth of the shortest stretch. A shrink followed by running dry,
// however long after, doubles the stretch (up to four times); a shrink that held for the
// longest stretch halves it.
//
// Not thread-safe: its owner serialises the calls.
class OutputQueuePolicy
{
public:
    // `verifySeconds`: the shortest stretch of played time without running dry before the
    // queue may shrink; a stall is remembered at least as long.
    explicit OutputQueuePolicy(double verifySeconds);

    // The output's block and the queue a fresh output starts with; keeps what was learnt
    // (a queue grown by an earlier stream stays).
    void setBlock(double blockSeconds, double startSeconds);
    // The server played `seconds` more: the time the output ran uncorked. A stall's time may
    // be told before the stall or after it.
    void notePlayed(double seconds);
    // The running output went `seconds` without a block.
    void noteStall(double seconds);
    // The running output ran dry.
    void noteUnderrun();

    double queueSeconds() const { return queue; }

    static constexpr double longestQueueSeconds = 2.0;
    // Ten minutes: a machine that stalls every few minutes of play keeps its queue.
    static constexpr double defaultVerifySeconds = 600.0;

private:
    // What a stall of `seconds` needs queued: the stall, half again as margin, and the block
    // the device holds.
    double need(double stallSeconds) const;
    void grow(double seconds);
    void considerShrinking();
    // Whether the last stall explains an underrun now: the two are reported by different
    // threads, in either order.
    bool lastStallExplainsUnderrun() const;
    double longestVerify() const { return baseVerifySeconds * longestBackoff; }
    // The longest stall of the current step and of the whole steps of the stretch before it.
    double longestRememberedStall() const;

    // The longest stall of each step of played time, in a ring long enough for the longest
    // stretch and the current step.
    struct Step
    {
        std::int64_t index = -1;
        double longestStall = 0.0;
    };
    static constexpr int stepsPerStretch = 8;
    static constexpr int longestBackoff = 4;
    Step &currentStep();

    const double baseVerifySeconds;
    const double stepSeconds;
    double blockSeconds = 0.0;
    double startSeconds = 0.0;
    double queue = 0.0;
    double verify;
    double played = 0.0;
    std::array<Step, stepsPerStretch * longestBackoff + 2> steps{};
    // The longest stall lately, to explain an underrun reported before or after it.
    double lastStall = 0.0;
    double lastStallAt = -1e300;
    double lastUnderrunAt = -1e300;
    double lastShrinkAt = -1e300;
    bool shrinkUnproven = false;
    // What the shrinks left queued over the size, which plays before the server asks for more.
    double playingDown = 0.0;
};
