// SPDX-License-Identifier: GPL-3.0-or-later
// Which of a sound server's notices that it found nothing to read left a silence in what it
// played.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

// A server renders a little ahead of what it plays. A write that comes too late for that render
// but before its frames play is rendered again in place of the silence (a PulseAudio sink
// rewinds), and the server has reported an underflow that nobody heard. So a notice that the
// server found nothing at byte `at` of its queue counts only when the server was playing past
// `at` by the time the first write to reach past `at` arrived.
//
// The server reads a connection in order. A timing question put alongside that write reaches it
// right behind the write, and its answer tells where the server played as the write arrived.
// Without one, that write arrived once it was handed over, and once the last timing question
// put before it was answered; it arrived before the first question put after it was answered,
// and just before, when that answer took long: the write was held up on its way, by a stall of
// the server or of the writer. Where the server played by then follows from its answers, on a
// line at real time: a server that froze catches up on what it missed, so answers from before a
// freeze hold after it, and those from within the catch-up lag behind the line and count for less
// until later ones are on it again. A notice not shown to be a dry spell by answers from well
// after the write arrived is none. The judging adds no question of its own.
//
// The rule is the same whatever made the server look: a late write, a stall of the server or
// of the writer, or a take-back whose writes were still arriving (the first write past a byte
// within its span came long before, and the server played the mix held there).
//
// Not thread-safe: the output's owner serialises the calls; none allocates.
class OutputDrySpells
{
public:
    // A write that reached byte `endByte` of the queue, further than any before it, was handed to
    // the connection at wall-clock second `sentAt`.
    void noteWrite(std::int64_t endByte, double sentAt) noexcept;
    // A timing answer of a playing output: the server was playing byte `playing` at wall-clock
    // second `answeredAt`, in answer to a question put at `askedAt`; it plays `bytesPerSecond`.
    struct Snapshot
    {
        std::int64_t playing = 0;
        double askedAt = 0.0;
        double answeredAt = 0.0;
        double bytesPerSecond = 0.0;
    };
    // How many of the notices in hand the answer shows to be dry spells.
    int answer(const Snapshot &snapshot) noexcept;
    // The server found nothing to read at byte `at`. How many dry spells what is in hand already
    // shows (0 or 1); otherwise the notice waits for the answers that tell.
    int noteUnderflow(std::int64_t at) noexcept;
    // The queue was emptied or started afresh: the writes, answers and notices in hand speak of
    // the bytes before it.
    void forget() noexcept;

private:
    // Whether the server ran dry at byte `at`; empty while what would tell is not in hand,
    // unless judged `now` on what is.
    std::optional<bool> ranDryAt(std::int64_t at, bool now) const noexcept;

    struct Write
    {
        std::int64_t endByte = 0;
        double sentAt = 0.0;
    };
    // The writes that reached further than any before them, oldest first; their ends rise.
    std::array<Write, 2048> writes{};
    std::size_t writeCount = 0;
    std::size_t nextWrite = 0;
    // The last answers, in the order the questions were put.
    std::array<Snapshot, 256> answers{};
    std::size_t answerCount = 0;
    std::size_t nextAnswer = 0;
    // Notices waiting for their answers, oldest first.
    std::array<std::int64_t, 8> waiting{};
    std::size_t waitingCount = 0;
};
