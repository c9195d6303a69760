// SPDX-License-Identifier: GPL-3.0-or-later
// How a take-back writes an output's queue at a sound server again: the span it mixes anew, the
// order of its writes, and when it starts.
#pragma once

#include <cstdint>
#include <optional>

// The server holds a queue of bytes it reads in order, and data written at a byte replaces what
// was there. A take-back mixes the whole span from a margin past where the server reads up to the
// end of what was written, and writes it back to front: a server that reads (or catches up after a
// freeze) while the writes arrive finds the mix that was replaced and then the new one, never the
// other way round, and once they have all arrived it holds nothing of the replaced mix. No rule
// here depends on when the server reads or how long it stalls.
//
// Not thread-safe: the output's owner serialises the calls; none allocates.
class OutputRewrite
{
public:
    // What a take-back mixes again: `blocks` blocks from output frame `fromFrame`.
    struct Span
    {
        std::int64_t fromFrame = 0;
        int blocks = 0;
    };
    // `framesWritten` went to the server, of which it has yet to read `framesUnread`; a playing
    // server must not reach the span before its writes do (`marginFrames` past what it reads), a
    // corked one reads nothing. The span ends where the writes ended and holds whole blocks, at most
    // `maxBlocks`: frames before it keep the mix they had, which then plays before the new one. Empty
    // when fewer than four whole blocks lie that far ahead of a playing server, or not one ahead of
    // a corked one.
    static std::optional<Span> plan(std::int64_t framesWritten, double framesUnread, bool corked, std::int64_t marginFrames,
                                    int blockFrames, int maxBlocks) noexcept;

    // One write of a span: `bytes` of the mixed span from byte `source` on, to byte `at` of the
    // server's queue.
    struct Write
    {
        std::int64_t at = 0;
        std::int64_t source = 0;
        std::int64_t bytes = 0;
    };
    // The writes of a span of `blocks` blocks that ends at byte `endByte` of the server's queue,
    // `chunkBlocks` blocks a write but the nearest, which takes what is left: the furthest first;
    // last, where there is more than one, the span's last frame again, which leaves the server's
    // write index at the span's end, where it was before. The server takes each write whole (a
    // memory block handed over), so what it holds is the replaced mix and then the new one
    // whenever it reads.
    static int writeCount(int blocks, int chunkBlocks) noexcept;
    static Write write(int index, int blocks, int chunkBlocks, std::int64_t blockBytes, std::int64_t frameBytes,
                       std::int64_t endByte) noexcept;

    // The server's answer to where it reads lies `lagBytes` behind where it is estimated to read
    // by now. A server waking from a freeze catches up on what it missed quickly but not in an
    // instant, and may end a little past where it would have been: while such answers come
    // closer each time, the take-back asks again, at most a few times, so that it starts from
    // where the server reads once it has caught up.
    bool askAgain(double lagBytes, double blockBytes) noexcept;
    // A take-back ended at steady-clock second `endedAt`, having cost its thread `cpuSeconds` to
    // mix and write. Changes that come faster than that are merged: the next take-back waits until
    // the thread has spent four times as long on anything else, so that take-backs take at most a
    // fifth of it however fast a drag goes and whatever the mix costs, and the latest change wins.
    void noteCost(double endedAt, double cpuSeconds) noexcept;
    bool mayStart(double now) const noexcept { return now >= nextStart; }
    // The server took a question `travelSeconds` after it was asked and answered it at
    // `answeredAt`: a take-back's writes, sent the same way, take as long to reach it. On a busy
    // machine that is often tens of milliseconds, and a take-back whose writes come later than
    // the server reads is heard joined to the queue it replaced part-way through. The longest
    // travel of late counts, fading by half every few seconds, up to a bound. A question asked
    // before a stall of the answers ended (the server or this process standing still), or while
    // the server caught up after it, waited out the stall, which a take-back meets by asking
    // again: it is left out.
    void noteTravel(double answeredAt, double travelSeconds) noexcept;
    // How far past where the server reads a take-back must start, at the least, for its writes to
    // reach the server first: `leastSeconds`, what the last take-back cost to mix and write, how
    // long writes take to reach the server of late, and the block the server renders ahead; a
    // block more once the server caught up after a freeze, since it then renders up to a block
    // further ahead than when it plays on evenly.
    double leadSeconds(double leastSeconds, double blockSeconds) const noexcept;
    // The queue was emptied or started afresh: what the last take-backs cost and met is no guide.
    // How long writes take to reach the server still is.
    void forget() noexcept;

private:
    // The longest travel of late, faded to second `at`.
    double travelAsOf(double at) const noexcept;

    double lastCost = 0.0;
    double nextStart = -1e300;

    // The longest travel of late as of the answer at `travelAt`; the last answer, and the first
    // after the last stall of the answers.
    double travel = 0.0;
    double travelAt = 0.0;
    std::optional<double> lastAnswer;
    double stallEnded = -1e300;

    // The last lag asked again for, how many times, and whether the take-back being made asked
    // again at all.
    double askedLag = 0.0;
    int askedAgain = 0;
    bool caughtUp = false;
};
