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
// server found nothing at byte `at` of its queue is judged by the server's first snapshot taken
// after a write reached past `at`: it ran dry there when it was playing past `at` by the time
// that write arrived. The server reads a connection in order, so the write arrived after the
// question before it was answered and after its own question was put, and before that one was
// answered: what the server played between is not held against it, and a dry spell no longer
// than that is not counted. Asked just before and after the write, the server takes the three
// together however late it comes to them, so the time between is short even then. The rule is
// the same whatever made the server look: a late write, a stall of the server or of the writer,
// or a take-back whose writes were still arriving (the server then reads the mix held past its
// write index, and plays no silence).
//
// Not thread-safe: the output's owner serialises the calls; none allocates.
class OutputDrySpells
{
public:
    // Whether another snapshot may be asked for: only so many are followed at once, half of
    // what libpulse lets a stream have unanswered, so that the output's other questions always
    // find room.
    bool mayAsk() const noexcept { return askedCount - answeredCount < asked.size(); }
    // A snapshot was asked for once the writes up to byte `writtenTo` had gone to the server,
    // which answers in order.
    void ask(std::int64_t writtenTo) noexcept;
    // The server's answer to a snapshot: it was playing byte `playing` when it took it, which
    // lay between the wall-clock seconds `askedAt`, when the question was put, and
    // `answeredAt`; it plays `bytesPerSecond`.
    struct Snapshot
    {
        std::int64_t playing = 0;
        double askedAt = 0.0;
        double answeredAt = 0.0;
        double bytesPerSecond = 0.0;
    };
    // The oldest snapshot asked for and not yet answered came; empty when it failed or told no
    // position. How many dry spells it shows.
    int answer(std::optional<Snapshot> snapshot) noexcept;
    // The server found nothing to read at byte `at`. How many dry spells the snapshots in hand
    // already show (0 or 1); otherwise the notice waits for the first that tells.
    int noteUnderflow(std::int64_t at) noexcept;
    // The queue was emptied or started afresh: snapshots asked for so far and notices in hand
    // speak of the bytes before it.
    void forget() noexcept;

private:
    // Where the server played at the least once the writes up to `writtenTo` had arrived.
    struct Played
    {
        std::int64_t writtenTo = 0;
        std::int64_t leastPlaying = 0;
    };
    // Snapshots asked for, by the order they were asked in; those before `firstCurrent` were
    // asked before the last forget().
    std::array<std::int64_t, 16> asked{};
    std::uint64_t askedCount = 0;
    std::uint64_t answeredCount = 0;
    std::uint64_t firstCurrent = 0;
    // The last snapshots answered: a notice may come after the snapshot that judges it.
    std::array<Played, 64> answered{};
    std::size_t answeredKept = 0;
    std::size_t nextAnswered = 0;
    // When the last snapshot was answered, while the answers in order are known.
    std::optional<double> lastAnsweredAt;
    // Notices waiting for their snapshot.
    std::array<std::int64_t, 8> waiting{};
    std::size_t waitingCount = 0;
};
