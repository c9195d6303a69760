// SPDX-License-Identifier: GPL-3.0-or-later
// The output queue's size from a timeline of stalls, underruns and played time.
#include "engine/platform/OutputQueuePolicy.h"

#include <algorithm>
#include <cmath>

namespace {
// An underrun and the stall behind it belong together when no more played time than the
// stall and this lies between them.
constexpr double explainSeconds = 0.5;
// A stall needs itself and half again queued: the next one may be a little longer.
constexpr double stallMargin = 1.5;
// An underrun that no stall explains grows the queue by this much at least.
constexpr double unexplainedGrowth = 1.5;
// Each shrink keeps at least this share of the queue.
constexpr double shrinkFactor = 0.25;
} // namespace

OutputQueuePolicy::OutputQueuePolicy(double verifySeconds)
    : baseVerifySeconds(verifySeconds), stepSeconds(verifySeconds / stepsPerStretch), verify(verifySeconds)
{
}

void OutputQueuePolicy::setBlock(double block, double start)
{
    const bool grown = queue > startSeconds;
    // A new stream fills its queue from empty.
    playingDown = 0.0;
    blockSeconds = block;
    startSeconds = start;
    queue = grown ? std::min(longestQueueSeconds, std::max(queue, start)) : start;
}

void OutputQueuePolicy::notePlayed(double seconds)
{
    played += seconds;
}

void OutputQueuePolicy::noteStall(double seconds)
{
    // After a shrink the server asks for nothing until the queue has played down to its new
    // size: that wait is no stall.
    const double playedDown = std::min(seconds, playingDown);
    playingDown -= playedDown;
    seconds -= playedDown;
    Step &step = currentStep();
    step.longestStall = std::max(step.longestStall, seconds);
    // The output ran dry while this stall went on.
    if (played - lastUnderrunAt <= seconds + explainSeconds)
        grow(need(seconds));
    if (seconds >= lastStall || !lastStallExplainsUnderrun()) {
        lastStall = seconds;
        lastStallAt = played;
    }
    // Shrinking as a block is handed over makes the next stall the one that plays the shrink
    // down, whether the played time is told before each stall or after.
    considerShrinking();
}

void OutputQueuePolicy::noteUnderrun()
{
    // The last shrink went too far, however long ago: remember longer before the next.
    if (shrinkUnproven)
        verify = std::min(verify * 2.0, longestVerify());
    shrinkUnproven = false;
    const bool explained = lastStallExplainsUnderrun();
    double wanted = queue;
    if (explained)
        wanted = std::max(wanted, need(lastStall));
    // The underruns of one stall come together, within the stall and the window after it:
    // only the first grows the queue blindly.
    if (played - lastUnderrunAt > explainSeconds + (explained ? lastStall : 0.0))
        wanted = std::max(wanted, queue * unexplainedGrowth);
    lastUnderrunAt = played;
    playingDown = 0.0;
    grow(wanted);
}

double OutputQueuePolicy::need(double stallSeconds) const
{
    return stallSeconds * stallMargin + blockSeconds;
}

void OutputQueuePolicy::grow(double seconds)
{
    queue = std::min(longestQueueSeconds, std::max(queue, seconds));
}

void OutputQueuePolicy::considerShrinking()
{
    // A shrink that held for the longest memory was right: no longer memory would have kept
    // the queue for a stall that came later.
    if (shrinkUnproven && played - lastShrinkAt >= longestVerify()) {
        verify = std::max(baseVerifySeconds, verify / 2.0);
        shrinkUnproven = false;
    }
    if (queue <= startSeconds || played - lastUnderrunAt < verify || played - lastShrinkAt < stepSeconds)
        return;
    const double target = std::max(startSeconds, need(longestRememberedStall()));
    if (target >= queue)
        return;
    const double shrunk = std::max(target, queue * shrinkFactor);
    playingDown += queue - shrunk;
    queue = shrunk;
    lastShrinkAt = played;
    shrinkUnproven = true;
}

bool OutputQueuePolicy::lastStallExplainsUnderrun() const
{
    return played - lastStallAt <= lastStall + explainSeconds;
}

double OutputQueuePolicy::longestRememberedStall() const
{
    const std::int64_t now = std::int64_t(std::floor(played / stepSeconds));
    const auto stretch = std::int64_t(std::ceil(verify / stepSeconds - 1e-9)) + 1;
    double longest = 0.0;
    for (const Step &step : steps) {
        if (step.index > now - stretch && step.index <= now)
            longest = std::max(longest, step.longestStall);
    }
    return longest;
}

OutputQueuePolicy::Step &OutputQueuePolicy::currentStep()
{
    const std::int64_t index = std::int64_t(std::floor(played / stepSeconds));
    Step &step = steps[std::size_t(index % std::int64_t(steps.size()))];
    if (step.index != index)
        step = {index, 0.0};
    return step;
}
