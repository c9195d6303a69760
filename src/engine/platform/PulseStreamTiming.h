// SPDX-License-Identifier: GPL-3.0-or-later
// The server's timing of one PulseAudio stream, asked for after every block, and where the
// stream's frame 0 meets the device by each snapshot of it.
#pragma once

#include "engine/StreamClock.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

struct pa_operation;
struct pa_stream;

// Stream thread and main loop, with the loop's lock held, but line(), which any thread may call.
class PulseStreamTiming
{
public:
    explicit PulseStreamTiming(bool input) : input(input) {}

    // After a block went through `stream`, asks for the next timing update and adds where frame
    // 0 meets the device: `framesSoFar` at `rate` have gone through and the server's latency of
    // the stream tells when the next one does; `alreadyReadBytes` of the record fragment in hand
    // were read already, which the server does not know yet.
    void note(pa_stream *stream, std::int64_t framesSoFar, std::size_t alreadyReadBytes, unsigned int rate) noexcept;
    // An update asked for since the last forget() has arrived: the stream's timing is no older.
    bool fresh() const noexcept { return answered; }
    // Drops the update asked for and what was learnt of the updates so far; the lines stay.
    void forget() noexcept;
    void clearLines() noexcept
    {
        lines.clear();
        started.store(notStarted);
    }
    // Steady-clock seconds at which frame 0 meets the device: the median of the lines, since a
    // late timing update skews single ones either way. Empty before the first.
    std::optional<double> line() const { return lines.median(); }
    // An output starts playing now from `firstFrame`, at `rate`: until its first line, frame 0
    // meets the device no earlier than startLine(); empty before the start.
    void noteStart(std::int64_t firstFrame, unsigned int rate) noexcept;
    std::optional<double> startLine() const;

private:
    // Asks for the next update once the last one has arrived.
    void request(pa_stream *stream) noexcept;

    const bool input;
    pa_operation *pending = nullptr;
    bool answered = false;
    // The server's time of the last snapshot a line came from, in microseconds.
    std::uint64_t lastSnapshot = 0;
    LineWindow lines;
    static constexpr double notStarted = -1.0e300;
    std::atomic<double> started{notStarted};
};
