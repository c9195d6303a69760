// SPDX-License-Identifier: GPL-3.0-or-later
// Frames heard by a cork, from the server's read index.
#include "engine/platform/OutputHeardAtCork.h"

#include <algorithm>
#include <utility>

void OutputHeardAtCork::reset()
{
    *this = OutputHeardAtCork();
}

void OutputHeardAtCork::noteDrop(std::int64_t framesWritten, bool asked)
{
    // A drop without a question sets lastDrop to 0, so dropUnanswered() stays false and heard()
    // cannot measure from that drop's read index.
    framesAtDrop = framesWritten;
    lastDrop = asked ? ++dropsAsked : 0;
}

void OutputHeardAtCork::noteDropAnswered(std::optional<std::int64_t> readIndex)
{
    // Answers arrive in the order questions were put, so this count names the drop whose read
    // index this is.
    ++dropsAnswered;
    dropReadIndex = readIndex;
}

void OutputHeardAtCork::noteCork(std::int64_t framesWritten, std::optional<std::int64_t> writeIndex)
{
    corkedFramesWritten = framesWritten;
    corkedWriteIndex = writeIndex;
    // The drop state is copied here so that drops after the cork do not change what its answer is
    // measured against.
    corkedDrop = lastDrop;
    corkedFramesAtDrop = framesAtDrop;
    corkedReadIndex.reset();
    waitingNotice.reset();
}

std::optional<std::int64_t> OutputHeardAtCork::heard(std::int64_t readIndex, std::optional<std::int64_t> writeIndex,
                                                     std::int64_t frameBytes) const
{
    // The flush that follows the question leaves a late answer's write index behind it.
    if (corkedWriteIndex)
        writeIndex = corkedWriteIndex;
    // For example, 1000 frames written, 800 bytes between the indexes and 8-byte frames leave 100
    // queued, so 900 are heard.
    if (writeIndex)
        return std::max<std::int64_t>(0, corkedFramesWritten - std::max<std::int64_t>(0, (*writeIndex - readIndex) / frameBytes));
    // Only the cork's own drop can be the reference, and only once its answer is the latest one in
    // hand.
    if (corkedDrop == 0 || dropsAnswered != corkedDrop || !dropReadIndex)
        return std::nullopt;
    return corkedFramesAtDrop
           + std::clamp<std::int64_t>((readIndex - *dropReadIndex) / frameBytes, 0,
                                      std::max<std::int64_t>(0, corkedFramesWritten - corkedFramesAtDrop));
}

OutputHeardAtCork::Notice OutputHeardAtCork::noteUnderflow(std::int64_t at, bool answerComing)
{
    if (!corkedWriteIndex || at >= *corkedWriteIndex || (corkedReadIndex ? at >= *corkedReadIndex : !answerComing))
        return Notice::OfOtherAudio;
    if (corkedReadIndex)
        return Notice::LostAudio;
    waitingNotice = std::min(at, waitingNotice.value_or(at));
    return Notice::Waiting;
}

bool OutputHeardAtCork::noteCorkAnswered(std::int64_t readIndex)
{
    corkedReadIndex = readIndex;
    // Clears the waiting notice; with none waiting, value_or(readIndex) makes the result false.
    return std::exchange(waitingNotice, std::nullopt).value_or(readIndex) < readIndex;
}
