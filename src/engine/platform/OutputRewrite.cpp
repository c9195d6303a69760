// SPDX-License-Identifier: GPL-3.0-or-later
// The span, write order and underrun rule of a take-back of an output's queue.
#include "engine/platform/OutputRewrite.h"

#include <algorithm>
#include <cmath>

std::optional<OutputRewrite::Span> OutputRewrite::plan(std::int64_t framesWritten, double framesUnread, bool corked,
                                                       std::int64_t marginFrames, int blockFrames, int maxBlocks) noexcept
{
    if (blockFrames <= 0 || maxBlocks <= 0)
        return std::nullopt;
    const std::int64_t reading = framesWritten - std::int64_t(std::floor(framesUnread));
    const std::int64_t earliest = std::max<std::int64_t>(reading, 0) + (corked ? 0 : marginFrames);
    const std::int64_t blocks = std::min<std::int64_t>((framesWritten - earliest) / blockFrames, maxBlocks);
    if (blocks <= 0)
        return std::nullopt;
    return Span{framesWritten - blocks * blockFrames, int(blocks)};
}

OutputRewrite::Write OutputRewrite::write(int index, int blocks, std::int64_t blockBytes, std::int64_t frameBytes,
                                          std::int64_t endByte) noexcept
{
    const std::int64_t spanBytes = blocks * blockBytes;
    const std::int64_t fromByte = endByte - spanBytes;
    if (index >= blocks)
        return {endByte - frameBytes, spanBytes - frameBytes, frameBytes};
    const std::int64_t block = blocks - 1 - index;
    return {fromByte + block * blockBytes, block * blockBytes, blockBytes};
}

void OutputRewrite::noteRewritten(std::int64_t fromByte, std::int64_t endByte) noexcept
{
    rewritten[next] = {fromByte, endByte};
    next = (next + 1) % rewritten.size();
}

bool OutputRewrite::ranDryAt(std::int64_t at) const noexcept
{
    return std::none_of(rewritten.begin(), rewritten.end(),
                        [at](const Rewritten &span) { return at > span.fromByte && at < span.endByte; });
}

void OutputRewrite::forget() noexcept
{
    rewritten.fill({});
    next = 0;
}
