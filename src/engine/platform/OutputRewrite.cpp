// SPDX-License-Identifier: GPL-3.0-or-later
// The span, write order and pacing of a take-back of an output's queue.
#include "engine/platform/OutputRewrite.h"

#include <algorithm>
#include <cmath>

namespace {
// The most of its thread's time that take-backs may take.
constexpr double takeBackShare = 0.2;
// How many times a take-back asks again while the server catches up.
constexpr int mostAskedAgain = 20;
// The fewest blocks a playing server's queue is taken back for: with fewer, the change is heard
// almost as soon without, and waiting for the server's answer with so short a queue risks
// running it dry.
constexpr int fewestPlayingBlocks = 4;
// Travel longer than this counts as this; answers ceasing for longer are a stall.
constexpr double longestTravelSeconds = 0.1;
// How long a server takes, after a stall, to catch up on what it missed and answer promptly.
constexpr double catchUpSeconds = 0.05;
// How long the longest travel takes to count half as much.
constexpr double travelHalfLifeSeconds = 5.0;
} // namespace

std::optional<OutputRewrite::Span> OutputRewrite::plan(std::int64_t framesWritten, double framesUnread, bool corked,
                                                       std::int64_t marginFrames, int blockFrames, int maxBlocks) noexcept
{
    if (blockFrames <= 0 || maxBlocks <= 0)
        return std::nullopt;
    const std::int64_t reading = framesWritten - std::int64_t(std::floor(framesUnread));
    const std::int64_t earliest = std::max<std::int64_t>(reading, 0) + (corked ? 0 : marginFrames);
    const std::int64_t blocks = std::min<std::int64_t>((framesWritten - earliest) / blockFrames, maxBlocks);
    if (blocks < (corked ? 1 : fewestPlayingBlocks))
        return std::nullopt;
    return Span{framesWritten - blocks * blockFrames, int(blocks)};
}

int OutputRewrite::writeCount(int blocks, int chunkBlocks) noexcept
{
    const int chunks = (blocks + chunkBlocks - 1) / chunkBlocks;
    return chunks > 1 ? chunks + 1 : chunks;
}

OutputRewrite::Write OutputRewrite::write(int index, int blocks, int chunkBlocks, std::int64_t blockBytes,
                                          std::int64_t frameBytes, std::int64_t endByte) noexcept
{
    const std::int64_t spanBytes = blocks * blockBytes;
    const int chunks = (blocks + chunkBlocks - 1) / chunkBlocks;
    if (index >= chunks)
        return {endByte - frameBytes, spanBytes - frameBytes, frameBytes};
    // Chunk `index` counted from the end; the nearest holds what is left.
    const std::int64_t endOfChunk = spanBytes - std::int64_t(index) * chunkBlocks * blockBytes;
    const std::int64_t startOfChunk = std::max<std::int64_t>(0, endOfChunk - std::int64_t(chunkBlocks) * blockBytes);
    return {endByte - spanBytes + startOfChunk, startOfChunk, endOfChunk - startOfChunk};
}

bool OutputRewrite::askAgain(double lagBytes, double blockBytes) noexcept
{
    if (lagBytes > blockBytes && askedAgain < mostAskedAgain && (askedAgain == 0 || lagBytes < askedLag)) {
        askedLag = lagBytes;
        ++askedAgain;
        return true;
    }
    caughtUp = askedAgain > 0;
    askedAgain = 0;
    return false;
}

void OutputRewrite::noteCost(double endedAt, double cpuSeconds) noexcept
{
    lastCost = cpuSeconds;
    nextStart = endedAt + cpuSeconds * (1.0 / takeBackShare - 1.0);
}

void OutputRewrite::noteTravel(double answeredAt, double travelSeconds) noexcept
{
    if (lastAnswer && answeredAt - *lastAnswer > longestTravelSeconds)
        stallEnded = answeredAt;
    lastAnswer = std::max(answeredAt, lastAnswer.value_or(answeredAt));
    if (answeredAt - travelSeconds < stallEnded + catchUpSeconds)
        return;
    const double latest = std::min(travelSeconds, longestTravelSeconds);
    if (latest >= travelAsOf(answeredAt)) {
        travel = latest;
        travelAt = answeredAt;
    }
}

double OutputRewrite::leadSeconds(double leastSeconds, double blockSeconds) const noexcept
{
    return leastSeconds + lastCost + travelAsOf(lastAnswer.value_or(travelAt)) + (caughtUp ? 2.0 : 1.0) * blockSeconds;
}

double OutputRewrite::travelAsOf(double at) const noexcept
{
    return travel * std::exp2(-(at - travelAt) / travelHalfLifeSeconds);
}

void OutputRewrite::forget() noexcept
{
    lastCost = 0.0;
    nextStart = -1e300;
    askedAgain = 0;
    caughtUp = false;
}
