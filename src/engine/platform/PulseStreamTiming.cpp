// SPDX-License-Identifier: GPL-3.0-or-later
// Lines from the server's timing snapshots of a PulseAudio stream.
#include "engine/platform/PulseStreamTiming.h"

#include <pulse/operation.h>
#include <pulse/stream.h>
#include <pulse/timeval.h>

void PulseStreamTiming::request(pa_stream *stream) noexcept
{
    if (pending) {
        const pa_operation_state_t state = pa_operation_get_state(pending);
        if (state == PA_OPERATION_RUNNING)
            return;
        answered = answered || state == PA_OPERATION_DONE;
        pa_operation_unref(pending);
    }
    pending = pa_stream_update_timing_info(stream, nullptr, nullptr);
}

void PulseStreamTiming::forget() noexcept
{
    if (pending)
        pa_operation_unref(pending);
    pending = nullptr;
    answered = false;
    lastSnapshot = 0;
}

void PulseStreamTiming::note(pa_stream *stream, std::int64_t framesSoFar, std::size_t alreadyReadBytes,
                             unsigned int rate) noexcept
{
    // The server's own updates come further apart the longer a stream runs, and one from
    // before the start misses how the start changed the device's latency: each block asks.
    request(stream);
    const pa_timing_info *timing = pa_stream_get_timing_info(stream);
    // Before an output starts playing, its time stands still and says nothing of when it will.
    if (!answered || !timing || (!input && !timing->playing))
        return;
    // One line per snapshot: one that stays longest must not outweigh the others.
    const pa_usec_t snapshot = pa_timeval_load(&timing->timestamp);
    if (snapshot == lastSnapshot)
        return;
    // Without interpolation the latency is the one the snapshot tells, as of when its answer
    // arrived (libpulse adds the transport time): nothing that happens in this process after
    // that changes it. libpulse's interpolation instead smooths its way towards the server's
    // time over seconds, and on a busy machine starts tens of milliseconds off.
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream, &latency, &negative) < 0)
        return;
    lastSnapshot = snapshot;
    const double answeredAt = double(snapshot + timing->transport_usec) / 1e6;
    // Playback: the frame after the last one written is heard `latency` after the answer.
    // Record: the frame after the last one read was captured `latency` before it, less what
    // of the held fragment is read already. A monitor of a sink hands over what the sink
    // has yet to play, so a record latency can be negative.
    double seconds = (negative ? -1.0 : 1.0) * double(latency) / 1e6;
    if (input)
        seconds = -(seconds - double(alreadyReadBytes) / double(pa_bytes_per_second(pa_stream_get_sample_spec(stream))));
    // Snapshots are stamped with the wall clock; lines are kept on the steady one.
    timeval wall{};
    const double steadyFromWall = StreamClock::steadySeconds() - double(pa_timeval_load(pa_gettimeofday(&wall))) / 1e6;
    lines.add(answeredAt + steadyFromWall + seconds - double(framesSoFar) / rate);
}

void PulseStreamTiming::noteStart(std::int64_t firstFrame, unsigned int rate) noexcept
{
    started.store(StreamClock::steadySeconds() - double(firstFrame) / rate);
}

std::optional<double> PulseStreamTiming::startLine() const
{
    const double line = started.load();
    return line == notStarted ? std::nullopt : std::optional<double>(line);
}
