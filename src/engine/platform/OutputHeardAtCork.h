// SPDX-License-Identifier: GPL-3.0-or-later
// How many of an output's frames were heard, from the server's answer to a question put as the
// output corked.
#pragma once

#include <cstdint>
#include <optional>

// Not thread-safe: the output's owner serialises the calls; none allocates. Indexes are the
// server's, in bytes; frames count from the start of the run.
//
// The answer gives where the server read; frames heard are those written less what lay between
// that and the write index. A flush leaves the write index unknown until the server answers a
// question put after it, so an answer that comes first (a server that froze) is measured
// instead from where the server read when it took the flush: the queue was corked and empty
// there, so the first frame written after it lands at that index. Answers come in the order
// the questions were put, so that one has come by then. The output writes nothing after a drop
// until that question is answered (dropUnanswered).
class OutputHeardAtCork
{
public:
    // A new stream: nothing has been dropped.
    void reset();
    // A run starts counting its frames from 0 where the last drop left the queue.
    void restartCount() { framesAtDrop = 0; }
    // The queue was flushed with `framesWritten` handed over; `asked` when a question followed.
    void noteDrop(std::int64_t framesWritten, bool asked);
    // The server answered the question put after the earliest drop not yet answered: it read
    // `readIndex`, or did not say.
    void noteDropAnswered(std::optional<std::int64_t> readIndex);
    // The output corked with `framesWritten` handed over and its write index then, if known.
    void noteCork(std::int64_t framesWritten, std::optional<std::int64_t> writeIndex);
    // The question put after the last drop is unanswered: the write index is unknown.
    bool dropUnanswered() const { return dropsAnswered < lastDrop; }
    // Frames heard by the cork, from an answer that read `readIndex` with `writeIndex` known or
    // not; empty when neither index tells.
    std::optional<std::int64_t> heard(std::int64_t readIndex, std::optional<std::int64_t> writeIndex,
                                      std::int64_t frameBytes) const;

    // What a notice that the server found nothing to read at byte `at` tells of the audio
    // handed over by the last cork. A server waking from a freeze may read past writes that
    // were still on their way, and drops them when they come: if it found nothing before the
    // cork's write index and before where it read once the cork held, that audio was lost.
    // Past there lies what was written after the cork. Until the cork's answer says where
    // that is, the notice waits, while `answerComing`.
    enum class Notice { OfOtherAudio, LostAudio, Waiting };
    Notice noteUnderflow(std::int64_t at, bool answerComing);
    // The cork's answer came: the server read `readIndex`. Whether the notices that waited for
    // it tell of a dry spell that lost audio (one, however many notices told of it).
    bool noteCorkAnswered(std::int64_t readIndex);

private:
    // Drops count from 1; 0 is none whose read index was asked for.
    std::int64_t dropsAsked = 0;
    std::int64_t dropsAnswered = 0;
    std::int64_t lastDrop = 0;
    std::int64_t framesAtDrop = 0;
    std::optional<std::int64_t> dropReadIndex;
    // What the cork's answer is measured against.
    std::int64_t corkedFramesWritten = 0;
    std::optional<std::int64_t> corkedWriteIndex;
    std::int64_t corkedDrop = 0;
    std::int64_t corkedFramesAtDrop = 0;
    std::optional<std::int64_t> corkedReadIndex;
    // Where the earliest notice waiting for the cork's answer found nothing.
    std::optional<std::int64_t> waitingNotice;
};
