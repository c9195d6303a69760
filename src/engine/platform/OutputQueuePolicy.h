// SPDX-License-Identifier: GPL-3.0-or-later
// How much audio an output keeps queued at a sound server: as little as lets a fader act at
// once, as much as the machine's stalls have shown they need.
#pragma once

#include <array>
#include <cstdint>

// Decides the queue from what the stream saw, with no clock and no server of its own: the
// played time, each stall (how long the output went unfed between two blocks, which is how
// far the queue's fill fell, unless a shrunk queue was playing down to its new size) and each
// time the output ran dry. A timeline of those events alone gives the size, so the rule can
// be tried without a server.
//
// It grows at once, when the output runs dry, to what the stall behind it used plus a
// margin. It comes back down only on evidence: after a verification stretch of played time
// without running dry, to what the longest stall of that stretch needs, each step to no less
// than a quarter, a step at most every eighth of the stretch. A stall the queue absorbed
// still counts as a need, so a machine that keeps stalling keeps its queue. A shrink followed by running dry within the
// stretch doubles the stretch (up to four times); a shrink that holds for a whole stretch
// halves it again.
//
// Not thread-safe: its owner serialises the calls.
class OutputQueuePolicy
{
public:
    // `verifySeconds`: played time without running dry before the queue may shrink; a stall
    // is remembered as long.
    explicit OutputQueuePolicy(double verifySeconds);

    // The output's block and the queue a fresh output starts with; keeps what was learnt
    // (a queue grown by an earlier stream stays).
    void setBlock(double blockSeconds, double startSeconds);
    // `seconds` more of output were handed over.
    void notePlayed(double seconds);
    // The output went `seconds` without a block.
    void noteStall(double seconds);
    void noteUnderrun();

    double queueSeconds() const { return queue; }

    static constexpr double longestQueueSeconds = 2.0;

private:
    // What a stall of `seconds` needs queued: the stall, half again as margin, and the block
    // the device holds.
    double need(double stallSeconds) const;
    void grow(double seconds);
    void considerShrinking();
    // The longest stall of the last verification stretch.
    double longestRecentStall() const;

    // The longest stall of each step of played time, in a ring long enough for the longest
    // stretch.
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
    std::array<Step, stepsPerStretch * longestBackoff + 1> steps{};
    // The longest stall lately, to explain an underrun that arrives just after it.
    double lastStall = 0.0;
    double lastStallAt = -1e300;
    double lastUnderrunAt = -1e300;
    double lastShrinkAt = -1e300;
    double lastStepAt = -1e300;
    bool shrinkUnproven = false;
    // What the shrinks left queued over the size, which plays before the server asks for more.
    double playingDown = 0.0;
};
