// SPDX-License-Identifier: GPL-3.0-or-later
// PulseAudio streams through libpulse's threaded main loop: the stream thread waits for the
// server, reads and writes one block at a time, and asks the server's latency of each stream
// after every block.
#include "engine/platform/PulseAudioBackend.h"

#include "engine/StreamClock.h"
#include "engine/platform/PulseServerRate.h"
#include "engine/platform/StreamThread.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/mainloop-api.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <utility>

namespace {
// The output first keeps this many blocks queued at the server: short enough that a fader
// moved during play is heard at once. A machine that stalls makes it grow (see
// OutputQueuePolicy).
constexpr unsigned int initialQueuedBlocks = 4;
// How long opening a stream may take, in microseconds: a server on a machine whose every core
// is busy has taken over 2 s to accept a client.
constexpr pa_usec_t openTimeout = 5 * PA_USEC_PER_SEC;
// How long Stop or Pause waits for the server to tell what it has played: a hung server
// must not hold them.
constexpr pa_usec_t dropTimeout = 150 * PA_USEC_PER_MSEC;
// How long a drop waits for the block the callback is mixing.
constexpr std::chrono::milliseconds blockWait{2000};
// What a take-back leaves of the queue past the frame the server is reading, in seconds, besides
// what OutputRewrite::leadSeconds adds: time for its writes to reach the server before it reads
// them.
constexpr double takeBackMarginSeconds = 0.010;
// What a take-back may mix again, past the longest queue: the block the sink holds and the
// server's rounding.
constexpr double spanSlackSeconds = 0.25;
// How long a corked output, refilled after a drop the server has taken, waits for more room
// before it counts its queue as full, in microseconds. The server asks for the room a drop
// freed just after it acknowledges the drop, but it may ask for less than it keeps.
constexpr pa_usec_t refillWait = 30 * PA_USEC_PER_MSEC;

std::string pulseText(const char *what, int error)
{
    return std::string(what) + ": " + pa_strerror(error);
}
} // namespace

PulseAudioBackend::PulseAudioBackend(double verifySeconds)
    : queuePolicy(verifySeconds)
{
}

PulseAudioBackend::~PulseAudioBackend()
{
    closeStream();
}

AudioBackend::DeviceInfo PulseAudioBackend::deviceInfo(unsigned int id)
{
    if (id != 1)
        return {};
    DeviceInfo info;
    info.id = 1;
    info.name = "PulseAudio";
    info.outputChannels = 2;
    info.inputChannels = 2;
    info.isDefaultOutput = true;
    info.isDefaultInput = true;
    return info;
}

bool PulseAudioBackend::openStream(const StreamParameters *output, const StreamParameters *input,
                                   unsigned int sampleRate, unsigned int &bufferFrames, Callback callback,
                                   void *data)
{
    closeStream();
    lastError.clear();
    unreachable = false;
    lost.store(false);
    lostError.store(0);
    for (const StreamParameters *side : {output, input}) {
        if (side && (side->deviceId != 1 || side->firstChannel != 0)) {
            lastError = "no such audio device";
            return false;
        }
    }
    if (!output && !input) {
        lastError = "a stream needs an output or an input";
        return false;
    }
    const pa_sample_spec outputSpec{PA_SAMPLE_FLOAT32NE, sampleRate, std::uint8_t(output ? std::min(output->channels, 255u) : 1)};
    const pa_sample_spec inputSpec{PA_SAMPLE_FLOAT32NE, sampleRate, std::uint8_t(input ? std::min(input->channels, 255u) : 1)};
    if (!pa_sample_spec_valid(&outputSpec) || !pa_sample_spec_valid(&inputSpec)
        || (output && output->channels > PA_CHANNELS_MAX) || (input && input->channels > PA_CHANNELS_MAX)) {
        lastError = "PulseAudio cannot stream these channels at " + std::to_string(sampleRate) + " Hz";
        return false;
    }
    if (bufferFrames == 0)
        bufferFrames = 512;
    rate = sampleRate;
    frames = bufferFrames;
    queuePolicy.setBlock(double(frames) / rate, double(initialQueuedBlocks) * frames / rate);
    outputChannels = output ? output->channels : 0;
    inputChannels = input ? input->channels : 0;

    loop = pa_threaded_mainloop_new();
    if (!loop || pa_threaded_mainloop_start(loop) < 0) {
        lastError = "could not start the PulseAudio main loop";
        closeStream();
        return false;
    }
    {
        LoopLock lock(loop);
        pa_mainloop_api *api = pa_threaded_mainloop_get_api(loop);
        // The loop's thread wakes the stream thread: it must not be starved either.
        pa_mainloop_api_once(api, [](pa_mainloop_api *, void *) { preferRealtime(); }, nullptr);
        // A server that accepts the connection and then hangs must not hang Play: libpulse
        // itself gives up only after half a minute.
        deadline.set(loop, openTimeout);
        context = pa_context_new(api, "Zentriq Studio");
        bool ready = false;
        if (context) {
            pa_context_set_state_callback(context, &wakeOnContext, loop);
            if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
                pa_context_state_t state;
                while ((state = pa_context_get_state(context)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state) && !deadline.rang)
                    pa_threaded_mainloop_wait(loop);
                ready = state == PA_CONTEXT_READY;
            }
        }
        unreachable = !ready;
        if (!ready)
            lastError = pulseText("could not connect to the PulseAudio server",
                                  deadline.rang ? PA_ERR_TIMEOUT : context ? pa_context_errno(context) : PA_ERR_INTERNAL);
        else if (output)
            ready = (playback = pa_stream_new(context, "Playback", &outputSpec, nullptr)) && connectStream(playback, false);
        if (ready && input)
            ready = (record = pa_stream_new(context, "Record", &inputSpec, nullptr)) && connectStream(record, true);
        if (!ready) {
            if (lastError.empty())
                lastError = pulseText("could not open a PulseAudio stream",
                                      deadline.rang ? PA_ERR_TIMEOUT : pa_context_errno(context));
            disconnect();
        }
        deadline.clear();
    }
    if (!context) {
        closeStream();
        return false;
    }
    outputBlock.assign(std::size_t(frames) * outputChannels, 0.0f);
    inputBlock.assign(std::size_t(frames) * inputChannels, 0.0f);
    const auto spanFrames = std::size_t(std::ceil((OutputQueuePolicy::longestQueueSeconds + spanSlackSeconds) * rate));
    spanBlocks.assign((spanFrames / frames + 1) * outputBlock.size(), 0.0f);
    userCallback = callback;
    userData = data;
    framesPlayed = 0;
    framesWritten = 0;
    framesRecorded = 0;
    unfilledBytes = keptQueueBytes();
    ranSinceOpen = false;
    heardAtCork.reset();
    return true;
}

bool PulseAudioBackend::connectStream(pa_stream *stream, bool input)
{
    if (!input)
        requestedQueueSeconds = queuePolicy.queueSeconds();
    const pa_buffer_attr attributes = bufferAttributes(stream, input);
    pa_stream_set_state_callback(stream, &wakeOnStream, loop);
    const auto flags = pa_stream_flags_t(PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_NOT_MONOTONIC);
    if (input) {
        pa_stream_set_read_callback(stream, &wakeOnRequest, loop);
        if (pa_stream_connect_record(stream, nullptr, &attributes, pa_stream_flags_t(flags | PA_STREAM_ADJUST_LATENCY)) < 0)
            return false;
    } else {
        pa_stream_set_write_callback(stream, &wakeOnRequest, loop);
        pa_stream_set_underflow_callback(stream, &PulseAudioBackend::noteUnderflow, this);
        pa_stream_set_latency_update_callback(stream, &PulseAudioBackend::takeTimingAnswer, this);
        pa_stream_set_buffer_attr_callback(
            stream, [](pa_stream *, void *self) { static_cast<PulseAudioBackend *>(self)->noteGrantedQueue(); }, this);
        // Early requests keep the sink one block ahead whatever the queue. With latency
        // adjustment the server gave the sink half of a grown queue whenever no capture held it
        // shorter, so the next take began while the sink came back from running far ahead, and
        // could be placed tens of milliseconds off.
        if (pa_stream_connect_playback(stream, nullptr, &attributes,
                                       pa_stream_flags_t(flags | PA_STREAM_EARLY_REQUESTS | PA_STREAM_START_CORKED),
                                       nullptr, nullptr) < 0)
            return false;
        outputCorked = true;
    }
    pa_stream_state_t state;
    while ((state = pa_stream_get_state(stream)) != PA_STREAM_READY && PA_STREAM_IS_GOOD(state) && !deadline.rang)
        pa_threaded_mainloop_wait(loop);
    if (state != PA_STREAM_READY)
        return false;
    if (!input)
        noteGrantedQueue();
    return true;
}

pa_buffer_attr PulseAudioBackend::bufferAttributes(pa_stream *stream, bool input) const noexcept
{
    const std::uint32_t blockBytes = std::uint32_t(pa_frame_size(pa_stream_get_sample_spec(stream)) * frames);
    const std::uint32_t unset = std::uint32_t(-1);
    pa_buffer_attr attributes{unset, unset, unset, unset, unset};
    if (input) {
        attributes.fragsize = blockBytes;
    } else {
        // The sink holds one block of the queue (see connectStream), the stream the rest.
        const auto queuedFrames = std::uint32_t(std::max<long>(std::lround(requestedQueueSeconds * rate) - frames, frames));
        attributes.tlength = std::uint32_t(pa_frame_size(pa_stream_get_sample_spec(stream))) * queuedFrames;
        attributes.minreq = blockBytes;
        // No prebuffering: the stream starts corked and is uncorked once its queue is full,
        // and an underrun then drops the late audio instead of pausing the stream, so every
        // frame after it is still heard at its time.
        attributes.prebuf = 0;
    }
    return attributes;
}

void PulseAudioBackend::disconnect()
{
    for (pa_stream **stream : {&playback, &record}) {
        if (*stream) {
            pa_stream_set_state_callback(*stream, nullptr, nullptr);
            pa_stream_set_read_callback(*stream, nullptr, nullptr);
            pa_stream_set_write_callback(*stream, nullptr, nullptr);
            pa_stream_set_underflow_callback(*stream, nullptr, nullptr);
            pa_stream_set_buffer_attr_callback(*stream, nullptr, nullptr);
            pa_stream_disconnect(*stream);
            pa_stream_unref(*stream);
            *stream = nullptr;
        }
    }
    outputTiming.forget();
    inputTiming.forget();
    forgetHeardQuery();
    refillWaitAlarm.clear();
    forgetRewrite();
    if (outputFlush)
        pa_operation_unref(std::exchange(outputFlush, nullptr));
    if (queueResize) {
        pa_operation_cancel(queueResize);
        pa_operation_unref(std::exchange(queueResize, nullptr));
    }
    grantedQueueSeconds.store(0.0);
    if (context) {
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }
    fragmentHeld = false;
}

bool PulseAudioBackend::startStream()
{
    if (!isStreamOpen()) {
        lastError = "no stream is open";
        return false;
    }
    if (running.load())
        return true;
    if (thread.joinable())
        thread.join();
    {
        LoopLock lock(loop);
        // A stream kept between runs may have lost its server meanwhile: the caller opens anew.
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))
            || (playback && !PA_STREAM_IS_GOOD(pa_stream_get_state(playback)))
            || (record && !PA_STREAM_IS_GOOD(pa_stream_get_state(record)))) {
            lastError = pulseText("the PulseAudio connection failed", pa_context_errno(context));
            return false;
        }
        outputTiming.forget();
        inputTiming.forget();
        // Each run counts its frames from 0, as the engines do; a stop emptied the queue.
        framesPlayed = 0;
        framesWritten = 0;
        heardAtCork.restartCount();
        framesRecorded = 0;
        forgetRewrite();
        playedUntil.reset();
        // An answer about the last run's drop says nothing of this one.
        forgetHeardQuery();
        // What the source captured while a stopped stream stood still is not part of this run;
        // all it captured since it opened is part of the first.
        if (record && ranSinceOpen) {
            if (fragmentHeld)
                pa_stream_drop(record);
            fragmentHeld = false;
            if (pa_operation *flushing = pa_stream_flush(record, nullptr, nullptr))
                pa_operation_unref(flushing);
        }
    }
    ranSinceOpen = true;
    outputTiming.clearLines();
    inputTiming.clearLines();
    // Standing still between runs is no stall.
    lastBlockWritten.reset();
    audible.store(true);
    stopRequested.store(false);
    running.store(true);
    thread = std::thread(&PulseAudioBackend::run, this);
    return true;
}

bool PulseAudioBackend::stopStream()
{
    stopRequested.store(true);
    if (loop) {
        LoopLock lock(loop);
        pa_threaded_mainloop_signal(loop, 0);
    }
    if (thread.joinable())
        thread.join();
    running.store(false);
    // Stopping drops what the server still holds rather than letting it play out.
    if (playback) {
        LoopLock lock(loop);
        dropQueue();
    }
    return true;
}

std::optional<std::int64_t> PulseAudioBackend::dropQueuedOutput()
{
    return dropQueued(true);
}

void PulseAudioBackend::dropQueuedSilence()
{
    dropQueued(false);
}

std::optional<std::int64_t> PulseAudioBackend::dropQueued(bool askHeard)
{
    if (!playback || !running.load())
        return std::nullopt;
    std::uint64_t through = 0;
    {
        // A block started before this, the one in the callback too, is not written after it,
        // and none after it until the queue is empty.
        LoopLock lock(loop);
        through = dropThrough = blocksStarted.load();
        dropping = true;
    }
    // The block in the callback may still take what its caller changed before the drop: the
    // drop returns only once it has, so that no later change is taken by a skipped block.
    const auto givenUpAt = std::chrono::steady_clock::now() + blockWait;
    while (blocksMixed.load() < through && running.load() && std::chrono::steady_clock::now() < givenUpAt)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    LoopLock lock(loop);
    const std::optional<std::int64_t> heard = askHeard ? framesReadByServer() : std::nullopt;
    dropQueue();
    dropping = false;
    pa_threaded_mainloop_signal(loop, 0);
    return heard;
}

std::optional<std::int64_t> PulseAudioBackend::framesReadByServer() noexcept
{
    forgetHeardQuery();
    // What the answer is measured against: nothing is written from here until the drop is done.
    const pa_timing_info *before = pa_stream_get_timing_info(playback);
    heardAtCork.noteCork(framesWritten, before && !before->write_index_corrupt ? std::optional<std::int64_t>(before->write_index)
                                                                                : std::nullopt);
    // Corked, the sink takes no more of the queue: all it has taken is heard, none of the rest.
    // The server answers the question after the cork, however long it takes; a frozen server
    // first plays on from the queue when it wakes, and its answer counts that too.
    setOutputCorked(true);
    heardQuery = pa_stream_update_timing_info(
        playback,
        [](pa_stream *, int success, void *self) {
            auto *backend = static_cast<PulseAudioBackend *>(self);
            if (success)
                backend->takeHeardAnswer();
            backend->heardPending.store(false);
            pa_threaded_mainloop_signal(backend->loop, 0);
        },
        this);
    if (!heardQuery)
        return std::nullopt;
    deadline.set(loop, dropTimeout);
    while (pa_operation_get_state(heardQuery) == PA_OPERATION_RUNNING && !deadline.rang
           && PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
        pa_threaded_mainloop_wait(loop);
    deadline.clear();
    const std::int64_t heard = lateHeard.exchange(-1);
    if (heard >= 0)
        return heard;
    heardPending.store(pa_operation_get_state(heardQuery) == PA_OPERATION_RUNNING);
    return std::nullopt;
}

void PulseAudioBackend::forgetHeardQuery() noexcept
{
    if (heardQuery) {
        pa_operation_cancel(heardQuery);
        pa_operation_unref(std::exchange(heardQuery, nullptr));
    }
    heardPending.store(false);
    lateHeard.store(-1);
}

void PulseAudioBackend::takeHeardAnswer() noexcept
{
    const pa_timing_info *timing = pa_stream_get_timing_info(playback);
    if (!timing || timing->read_index_corrupt)
        return;
    const std::optional<std::int64_t> heard = heardAtCork.heard(
        timing->read_index, timing->write_index_corrupt ? std::nullopt : std::optional<std::int64_t>(timing->write_index),
        std::int64_t(pa_frame_size(pa_stream_get_sample_spec(playback))));
    if (heard)
        lateHeard.store(*heard);
    if (heardAtCork.noteCorkAnswered(timing->read_index))
        countUnderruns(1, true);
}

void PulseAudioBackend::takeDropAnswer(pa_stream *stream, int success, void *backend)
{
    // The read index as the server sent it: a cork since then marks it stale, which says
    // nothing of where the server was when it answered.
    const pa_timing_info *timing = success ? pa_stream_get_timing_info(stream) : nullptr;
    auto *self = static_cast<PulseAudioBackend *>(backend);
    self->heardAtCork.noteDropAnswered(timing ? std::optional<std::int64_t>(timing->read_index) : std::nullopt);
    pa_threaded_mainloop_signal(self->loop, 0);
}

std::optional<std::int64_t> PulseAudioBackend::lateHeardAtDrop() const
{
    const std::int64_t heard = lateHeard.load();
    return heard >= 0 ? std::optional<std::int64_t>(heard) : std::nullopt;
}

bool PulseAudioBackend::rewriteQueuedOutput(Rewind rewind)
{
    if (!playback || record || !rewind || !running.load())
        return false;
    LoopLock lock(loop);
    pendingRewind = rewind;
    // A stream thread waiting for room in the queue takes it at once.
    pa_threaded_mainloop_signal(loop, 0);
    return true;
}

void PulseAudioBackend::setOutputAudible(bool isAudible)
{
    audible.store(isAudible);
}

PulseAudioBackend::TakeBack PulseAudioBackend::takeBackQueued() noexcept
{
    if (!pendingRewind || dropping || (!takeBackQuery && !rewrite.mayStart(StreamClock::steadySeconds())))
        return TakeBack::None;
    if (!takeBackQuery) {
        // Nothing worth it left to take back, by what the server said last: the next blocks carry
        // the change.
        if (!spanToTakeBack())
            pendingRewind = nullptr;
        return pendingRewind ? askWhereTheServerReads() : TakeBack::None;
    }
    if (pa_operation_get_state(takeBackQuery) == PA_OPERATION_RUNNING)
        return TakeBack::Waiting;
    pa_operation_unref(std::exchange(takeBackQuery, nullptr));
    noteReadPosition(true);
    const auto frameBytes = std::int64_t(pa_frame_size(pa_stream_get_sample_spec(playback)));
    timeval wall{};
    const double behind = readEstimate.latestBehindAt(double(pa_timeval_load(pa_gettimeofday(&wall))) / 1e6).value_or(0.0);
    const std::optional<OutputRewrite::Span> span = spanToTakeBack();
    if (span && rewrite.askAgain(behind, double(frames * frameBytes)))
        return askWhereTheServerReads();
    const Rewind rewind = std::exchange(pendingRewind, nullptr);
    if (!span)
        return TakeBack::None;
    const std::int64_t endByte = pa_stream_get_timing_info(playback)->write_index; // up to framesWritten
    const std::uint64_t first = blocksStarted.load() + 1;
    framesPlayed = span->fromFrame;
    rewind(span->fromFrame, userData);
    const double cpuBefore = threadCpuSeconds();
    pa_threaded_mainloop_unlock(loop);
    const int mixed = mixSpan(span->blocks, first);
    pa_threaded_mainloop_lock(loop);
    framesPlayed = span->fromFrame + std::int64_t(mixed) * frames;
    if (stopRequested.load())
        return TakeBack::Stopped;
    // A drop meanwhile emptied the queue: what was mixed for it is not written.
    if (mixed < span->blocks || dropping || first <= dropThrough.load())
        return TakeBack::Made;
    const std::int64_t blockBytes = std::int64_t(frames) * frameBytes;
    // As many blocks a write as one memory block of the connection holds: libpulse hands each
    // over whole, and splits a longer one.
    const std::size_t tileBytes = pa_context_get_tile_size(context, pa_stream_get_sample_spec(playback));
    const int chunkBlocks = std::max(1, int(tileBytes / std::size_t(blockBytes)));
    // Each write seeks from where the last one ended. Relative seeks are counted against the room
    // the server granted on both sides, so the queue keeps its length; after absolute ones the
    // server asks for what the span's first writes seemed to free, and the queue overfills.
    const auto *source = reinterpret_cast<const char *>(spanBlocks.data());
    std::int64_t writeIndex = endByte;
    for (int i = 0; i < OutputRewrite::writeCount(span->blocks, chunkBlocks); ++i) {
        const OutputRewrite::Write write =
            OutputRewrite::write(i, span->blocks, chunkBlocks, blockBytes, frameBytes, endByte);
        if (pa_stream_write(playback, source + write.source, std::size_t(write.bytes), nullptr, write.at - writeIndex,
                            PA_SEEK_RELATIVE) < 0) {
            fail();
            return TakeBack::Stopped;
        }
        writeIndex = write.at + write.bytes;
    }
    rewrite.noteCost(StreamClock::steadySeconds(), threadCpuSeconds() - cpuBefore);
    framesWritten = framesPlayed;
    noteBlockWritten();
    outputTiming.note(playback, framesPlayed, 0, rate);
    return TakeBack::Made;
}

std::optional<OutputRewrite::Span> PulseAudioBackend::spanToTakeBack() noexcept
{
    const pa_timing_info *timing = pa_stream_get_timing_info(playback);
    if (!timing || timing->write_index_corrupt || timing->read_index_corrupt)
        return std::nullopt;
    timeval wall{};
    const double nowWall = double(pa_timeval_load(pa_gettimeofday(&wall))) / 1e6;
    const double readBytes = readEstimate.readBytesAt(nowWall).value_or(double(timing->read_index));
    const auto frameBytes = double(pa_frame_size(pa_stream_get_sample_spec(playback)));
    const std::int64_t margin = std::llround(rewrite.leadSeconds(takeBackMarginSeconds, double(frames) / rate) * rate);
    return OutputRewrite::plan(framesWritten, (double(timing->write_index) - readBytes) / frameBytes, outputCorked, margin,
                               int(frames), int(spanBlocks.size() / outputBlock.size()));
}

PulseAudioBackend::TakeBack PulseAudioBackend::askWhereTheServerReads() noexcept
{
    takeBackQuery = pa_stream_update_timing_info(playback, &wakeOnSuccess, loop);
    if (takeBackQuery)
        return TakeBack::Waiting;
    pendingRewind = nullptr;
    return TakeBack::None;
}

int PulseAudioBackend::mixSpan(int blocks, std::uint64_t first) noexcept
{
    const std::size_t blockSamples = outputBlock.size();
    for (int k = 0; k < blocks; ++k) {
        if (stopRequested.load(std::memory_order_acquire) || dropThrough.load() >= first)
            return k;
        const std::uint64_t block = blocksStarted.fetch_add(1) + 1;
        const double streamTime = double(framesPlayed + std::int64_t(k) * frames) / rate;
        // A callback that asks to stop ends the stream, as in run().
        if (userCallback(spanBlocks.data() + std::size_t(k) * blockSamples, nullptr, frames, streamTime, 0, userData) != 0)
            stopRequested.store(true);
        blocksMixed.store(block);
    }
    return blocks;
}

void PulseAudioBackend::noteReadPosition(bool answered) noexcept
{
    const pa_timing_info *timing = pa_stream_get_timing_info(playback);
    if (!(answered || outputTiming.fresh()) || !timing || timing->read_index_corrupt)
        return;
    const pa_sample_spec *format = pa_stream_get_sample_spec(playback);
    readEstimate.note(double(timing->read_index), double(pa_timeval_load(&timing->timestamp)) / 1e6,
                      timing->playing && !outputCorked, double(pa_bytes_per_second(format)));
}

void PulseAudioBackend::closeStream()
{
    stopStream();
    if (!loop)
        return;
    {
        LoopLock lock(loop);
        disconnect();
    }
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
    loop = nullptr;
}

void PulseAudioBackend::noteUnderflow(pa_stream *stream, void *backend)
{
    // Taken at its word: a server that cannot say where, and a notice that comes once the queue
    // was dropped (a server waking from a freeze after a Pause), which no later write can judge.
    auto *self = static_cast<PulseAudioBackend *>(backend);
    const std::int64_t at = pa_stream_get_underflow_index(stream);
    // Audio handed over by a Pause or Stop that never played is a dry spell however the output
    // stands since.
    const bool answerComing = self->heardQuery && pa_operation_get_state(self->heardQuery) == PA_OPERATION_RUNNING;
    const auto notice = at < 0 ? OutputHeardAtCork::Notice::OfOtherAudio : self->heardAtCork.noteUnderflow(at, answerComing);
    if (notice == OutputHeardAtCork::Notice::OfOtherAudio)
        self->countUnderruns(at < 0 || self->outputCorked ? 1 : self->drySpells.noteUnderflow(at));
    else if (notice == OutputHeardAtCork::Notice::LostAudio)
        self->countUnderruns(1, true);
}

void PulseAudioBackend::takeTimingAnswer(pa_stream *stream, void *backend)
{
    // A corked output's position stands still, off the line it plays on.
    auto *self = static_cast<PulseAudioBackend *>(backend);
    const pa_timing_info *timing = pa_stream_get_timing_info(stream);
    if (!timing || timing->read_index_corrupt || !timing->playing || self->outputCorked)
        return;
    const pa_sample_spec *format = pa_stream_get_sample_spec(stream);
    const pa_usec_t answeredAt = pa_timeval_load(&timing->timestamp);
    self->rewrite.noteTravel(double(answeredAt) / 1e6, double(timing->transport_usec) / 1e6);
    const OutputDrySpells::Snapshot snapshot{timing->read_index - std::int64_t(pa_usec_to_bytes(timing->sink_usec, format)),
                                             double(answeredAt - timing->transport_usec) / 1e6, double(answeredAt) / 1e6,
                                             double(pa_bytes_per_second(format))};
    self->countUnderruns(self->drySpells.answer(snapshot));
}

void PulseAudioBackend::countUnderruns(int spells, bool ofHeardAudio) noexcept
{
    // Stopping corks the stream, and what runs dry while it stops is not a fault. Nor is running
    // dry on silence, or while the stream stands still, unless what ran dry was to be heard.
    if (spells == 0 || (!ofHeardAudio && (!running.load() || stopRequested.load() || !audible.load())))
        return;
    underruns.fetch_add(std::size_t(spells), std::memory_order_relaxed);
    notePlayedSoFar();
    for (int i = 0; i < spells; ++i)
        queuePolicy.noteUnderrun();
    followQueuePolicy();
}

void PulseAudioBackend::noteBlockWritten() noexcept
{
    // While corked the queue is being filled, and nothing of it plays; silence teaches nothing.
    const double now = StreamClock::steadySeconds();
    if (lastBlockWritten && !outputCorked && audible.load())
        queuePolicy.noteStall(now - *lastBlockWritten);
    lastBlockWritten = now;
    notePlayedSoFar();
    followQueuePolicy();
}

void PulseAudioBackend::notePlayedSoFar() noexcept
{
    const double now = StreamClock::steadySeconds();
    if (playedUntil && audible.load())
        queuePolicy.notePlayed(now - *playedUntil);
    playedUntil = outputCorked ? std::nullopt : std::optional<double>(now);
}

void PulseAudioBackend::followQueuePolicy() noexcept
{
    if (!playback || queuePolicy.queueSeconds() == requestedQueueSeconds)
        return;
    if (queueResize)
        pa_operation_unref(std::exchange(queueResize, nullptr));
    // The server asks for the room a growth gains at once; the stream thread fills it from the
    // mix. A shrink lets what is queued play out.
    requestedQueueSeconds = queuePolicy.queueSeconds();
    const pa_buffer_attr attributes = bufferAttributes(playback, false);
    queueResize = pa_stream_set_buffer_attr(
        playback, &attributes, [](pa_stream *, int, void *self) { static_cast<PulseAudioBackend *>(self)->noteGrantedQueue(); },
        this);
}

void PulseAudioBackend::noteGrantedQueue() noexcept
{
    const pa_buffer_attr *granted = playback ? pa_stream_get_buffer_attr(playback) : nullptr;
    if (granted)
        grantedQueueSeconds.store(double(granted->tlength) / double(pa_bytes_per_second(pa_stream_get_sample_spec(playback))));
}

std::string PulseAudioBackend::streamLostReason() const
{
    return streamLost() ? pulseText("the PulseAudio connection failed", lostError.load()) : std::string();
}

unsigned int PulseAudioBackend::deviceSampleRate(unsigned int id, bool input)
{
    return id == 1 ? pulseDefaultDeviceRate(input) : 0;
}

std::optional<double> PulseAudioBackend::deviceLineSeconds(bool input) const
{
    return (input ? inputTiming : outputTiming).line();
}

void PulseAudioBackend::fail() noexcept
{
    lostError.store(pa_context_errno(context));
    lost.store(true, std::memory_order_release);
}

void PulseAudioBackend::setOutputCorked(bool corked) noexcept
{
    notePlayedSoFar();
    if (pa_operation *corking = pa_stream_cork(playback, corked ? 1 : 0, nullptr, nullptr))
        pa_operation_unref(corking);
    outputCorked = corked;
    notePlayedSoFar();
}

bool PulseAudioBackend::waitForServer() noexcept
{
    if (stopRequested.load(std::memory_order_acquire))
        return false;
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))
        || (playback && !PA_STREAM_IS_GOOD(pa_stream_get_state(playback)))
        || (record && !PA_STREAM_IS_GOOD(pa_stream_get_state(record)))) {
        fail();
        return false;
    }
    pa_threaded_mainloop_wait(loop);
    return !stopRequested.load(std::memory_order_acquire);
}

bool PulseAudioBackend::readBlock() noexcept
{
    char *into = reinterpret_cast<char *>(inputBlock.data());
    const std::size_t wanted = inputBlock.size() * sizeof(float);
    std::size_t got = 0;
    while (got < wanted) {
        if (!fragmentHeld) {
            const void *data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(record, &data, &bytes) < 0) {
                fail();
                return false;
            }
            if (bytes == 0) {
                if (!waitForServer())
                    return false;
                continue;
            }
            fragment = static_cast<const char *>(data);
            fragmentBytes = bytes;
            fragmentRead = 0;
            fragmentHeld = true;
        }
        const std::size_t taken = std::min(wanted - got, fragmentBytes - fragmentRead);
        // A fragment without data is a hole in the capture: silence.
        if (fragment)
            std::memcpy(into + got, fragment + fragmentRead, taken);
        else
            std::memset(into + got, 0, taken);
        got += taken;
        fragmentRead += taken;
        if (fragmentRead == fragmentBytes) {
            pa_stream_drop(record);
            fragmentHeld = false;
        }
    }
    framesRecorded += frames;
    inputTiming.note(record, framesRecorded, fragmentHeld ? fragmentRead : 0, rate);
    return true;
}

PulseAudioBackend::Write PulseAudioBackend::writeBlock(std::uint64_t block) noexcept
{
    const std::size_t bytes = outputBlock.size() * sizeof(float);
    for (;;) {
        if (block <= dropThrough.load()) {
            framesPlayed += frames;
            return Write::Done;
        }
        // A drop under way, or a take-back's question, is waited for. A block mixed before a
        // take-back is not written: the take-back mixed it again. After a drop, nothing is
        // written until the server says where the queue stands: libpulse puts a timing question
        // of its own with every write while it does not know, and a frozen server would leave
        // none of its 32 free for a Pause's.
        const TakeBack taken = dropping || heardAtCork.dropUnanswered() ? TakeBack::Waiting : takeBackQueued();
        if (taken == TakeBack::Made || taken == TakeBack::Stopped)
            return taken == TakeBack::Made ? Write::TakenBack : Write::Failed;
        if (taken == TakeBack::Waiting) {
            if (!waitForServer())
                return Write::Failed;
            continue;
        }
        const std::size_t writable = pa_stream_writable_size(playback);
        if (writable == std::size_t(-1)) {
            fail();
            return Write::Failed;
        }
        // The queue is full: play it. After a drop, that is once as much as the server keeps
        // is written again, whatever room it grants: a server that ran dry before it took the
        // drop (waking from a freeze) grants what it read past the end too. One that took it
        // and grants no more is full too: it may count some of the queue as held still.
        if (outputCorked && (unfilledBytes < bytes || (writable < bytes && refillEnded()))) {
            setOutputCorked(false);
            const std::size_t refilled = keptQueueBytes() - std::min(unfilledBytes, keptQueueBytes());
            outputTiming.noteStart(framesPlayed - std::int64_t(refilled / bytes) * frames, rate);
            // An idle sink may take its time to start: the wait for its first request is no stall.
            lastBlockWritten.reset();
        }
        if (writable >= bytes)
            break;
        if (!waitForServer())
            return Write::Failed;
    }
    if (pa_stream_write(playback, outputBlock.data(), bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
        fail();
        return Write::Failed;
    }
    if (const pa_timing_info *timing = pa_stream_get_timing_info(playback); timing && !timing->write_index_corrupt) {
        timeval wall{};
        drySpells.noteWrite(timing->write_index, double(pa_timeval_load(pa_gettimeofday(&wall))) / 1e6);
    }
    unfilledBytes -= std::min(unfilledBytes, bytes);
    refillWaitAlarm.clear();
    noteBlockWritten();
    framesPlayed += frames;
    framesWritten = framesPlayed;
    outputTiming.note(playback, framesPlayed, 0, rate);
    noteReadPosition(false);
    return Write::Done;
}

void PulseAudioBackend::forgetRewrite() noexcept
{
    pendingRewind = nullptr;
    if (takeBackQuery) {
        pa_operation_cancel(takeBackQuery);
        pa_operation_unref(std::exchange(takeBackQuery, nullptr));
    }
    readEstimate.reset();
    rewrite.forget();
    drySpells.forget();
}

void PulseAudioBackend::dropQueue() noexcept
{
    // Corked until the queue is full again, as at a start: an emptied queue that plays on
    // would run dry before it is refilled. The frames dropped are never heard, so the timing
    // of those before them says nothing of those after.
    setOutputCorked(true);
    forgetRewrite();
    if (outputFlush)
        pa_operation_unref(outputFlush);
    outputFlush = pa_stream_flush(playback, &wakeOnSuccess, loop);
    pa_operation *asked = pa_stream_update_timing_info(playback, &takeDropAnswer, this);
    heardAtCork.noteDrop(framesWritten, asked != nullptr);
    if (asked)
        pa_operation_unref(asked);
    refillWaitAlarm.clear();
    unfilledBytes = keptQueueBytes();
    outputTiming.forget();
    outputTiming.clearLines();
}

std::size_t PulseAudioBackend::keptQueueBytes() const noexcept
{
    const pa_buffer_attr *kept = playback ? pa_stream_get_buffer_attr(playback) : nullptr;
    return kept ? kept->tlength : 0;
}

bool PulseAudioBackend::refillEnded() noexcept
{
    if (outputFlush) {
        if (pa_operation_get_state(outputFlush) == PA_OPERATION_RUNNING)
            return false;
        pa_operation_unref(std::exchange(outputFlush, nullptr));
    }
    if (refillWaitAlarm.rang)
        return true;
    if (!refillWaitAlarm.event)
        refillWaitAlarm.set(loop, refillWait);
    return false;
}

void PulseAudioBackend::run() noexcept
{
    preferRealtime();
    for (;;) {
        {
            LoopLock lock(loop);
            if (stopRequested.load(std::memory_order_acquire) || (record && !readBlock()))
                break;
            // A change waiting: the block is mixed after the take-back, not before it.
            if (takeBackQueued() == TakeBack::Stopped)
                break;
        }
        const double streamTime = double(std::max(framesPlayed, framesRecorded)) / rate;
        const std::uint64_t block = blocksStarted.fetch_add(1) + 1;
        const int stop = userCallback(playback ? outputBlock.data() : nullptr, record ? inputBlock.data() : nullptr,
                                      frames, streamTime, 0, userData);
        blocksMixed.store(block);
        if (stop != 0)
            break;
        if (playback) {
            LoopLock lock(loop);
            if (writeBlock(block) == Write::Failed)
                break;
        }
    }
    running.store(false, std::memory_order_release);
}
