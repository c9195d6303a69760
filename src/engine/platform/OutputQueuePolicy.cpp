// SPDX-License-Identifier: GPL-3.0-or-later
// The output queue's size from a timeline of stalls, underruns and played time.
#include "engine/platform/OutputQueuePolicy.h"

#include <algorithm>
#include <cmath>

namespace {
// An underrun and the stall behind it are reported by different threads, in either order:
// they belong together when no more played time than this lies between them.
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
    considerShrinking();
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
    if (played - lastUnderrunAt <= explainSeconds)
        grow(need(seconds));
    if (seconds >= lastStall || played - lastStallAt > explainSeconds) {
        lastStall = seconds;
        lastStallAt = played;
    }
}

void OutputQueuePolicy::noteUnderrun()
{
    // The last shrink went too far: verify longer before the next.
    if (shrinkUnproven && played - lastShrinkAt < verify)
        verify = std::min(verify * 2.0, baseVerifySeconds * longestBackoff);
    shrinkUnproven = false;
    double wanted = queue;
    if (played - lastStallAt <= explainSeconds)
        wanted = std::max(wanted, need(lastStall));
    // The underruns of one stall come together: only the first grows the queue blindly.
    if (played - lastUnderrunAt > explainSeconds)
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
    // A shrink that held for a whole stretch was right: the stretch comes back down.
    if (shrinkUnproven && played - lastShrinkAt >= verify) {
        verify = std::max(baseVerifySeconds, verify / 2.0);
        shrinkUnproven = false;
    }
    if (queue <= startSeconds || played - lastUnderrunAt < verify || played - lastStepAt < stepSeconds)
        return;
    lastStepAt = played;
    const double target = std::max(startSeconds, need(longestRecentStall()));
    if (target >= queue)
        return;
    const double shrunk = std::max(target, queue * shrinkFactor);
    playingDown += queue - shrunk;
    queue = shrunk;
    lastShrinkAt = played;
    shrinkUnproven = true;
}

double OutputQueuePolicy::longestRecentStall() const
{
    const std::int64_t now = std::int64_t(std::floor(played / stepSeconds));
    const auto stretch = std::int64_t(std::ceil(verify / stepSeconds - 1e-9));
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
