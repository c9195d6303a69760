// SPDX-License-Identifier: GPL-3.0-or-later
// The PulseAudio server's default sink and source as one device, through libpulse's threaded
// main loop and a stream thread of our own that reads and writes one block at a time. Unlike
// the generic layer it reports where each block meets the device, from the server's own
// timing, so a take can be placed by it.
#pragma once

#include "engine/StreamClock.h"
#include "engine/platform/AudioBackend.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

struct pa_buffer_attr;
struct pa_context;
struct pa_mainloop_api;
struct pa_operation;
struct pa_stream;
struct pa_threaded_mainloop;
struct pa_time_event;
struct timeval;

class PulseAudioBackend final : public AudioBackend
{
public:
    // A grown output queue halves after each `calmSeconds` without the output running dry.
    explicit PulseAudioBackend(double calmSeconds = 10.0);
    ~PulseAudioBackend() override;

    std::string apiDisplayName() const override { return "PulseAudio"; }
    // One device, id 1: the server's default sink for output and default source for input.
    // Whether a server answers shows only when a stream opens.
    unsigned int deviceCount() override { return 1; }
    unsigned int deviceId(unsigned int index) override { return index == 0 ? 1 : 0; }
    unsigned int defaultOutputDevice() override { return 1; }
    unsigned int defaultInputDevice() override { return 1; }
    DeviceInfo deviceInfo(unsigned int id) override;

    bool openStream(const StreamParameters *output, const StreamParameters *input, unsigned int sampleRate,
                    unsigned int &bufferFrames, Callback callback, void *userData) override;
    bool startStream() override;
    bool stopStream() override;
    void closeStream() override;
    void dropQueuedOutput() override;
    bool isStreamOpen() const override;
    bool isStreamRunning() const override;
    std::string errorText() const override;
    bool serverUnreachable() const override { return unreachable; }
    bool streamLost() const override;
    std::string streamLostReason() const override;
    unsigned long outputUnderruns() const override;
    double outputQueueSeconds() const override;
    unsigned int deviceSampleRate(unsigned int id, bool input) override;
    std::optional<double> deviceLineSeconds(bool input) const override;

private:
    // The timing updates one stream asks the server for, one at a time.
    struct TimingRequests
    {
        pa_operation *pending = nullptr;
        // An update asked for since the last start has arrived: the stream's timing is no
        // older than this run.
        bool fresh = false;
        // The server's time of the last snapshot an estimate came from, in microseconds.
        std::uint64_t lastSnapshot = 0;
    };

    // The buffer `stream` asks the server for: one block a fragment for input, for output the
    // output's queue less the one block the sink holds of it.
    pa_buffer_attr bufferAttributes(pa_stream *stream, bool input) const noexcept;
    // Connects `stream` and waits until it is ready; lock held.
    bool connectStream(pa_stream *stream, bool input);
    void disconnect();

    void run() noexcept;
    // One block through each stream; lock held. False once the stream stops or fails.
    bool readBlock() noexcept;
    bool writeBlock() noexcept;
    // Lock held: empties the output's queue at the server and keeps it corked until it is
    // full again.
    void dropQueue() noexcept;
    // Waits for the server to call back; false when the stream is to stop or has failed.
    bool waitForServer() noexcept;
    // After a block went through `stream`, adds where frame 0 meets the device to
    // `estimates`: `framesSoFar` have gone through and the server's latency of the stream
    // tells when the next one does; `alreadyReadBytes` of the record fragment in hand were
    // read already, which the server does not know yet.
    void noteLine(pa_stream *stream, std::int64_t framesSoFar, std::size_t alreadyReadBytes, bool input,
                  TimingRequests &requests, LineWindow &estimates) noexcept;
    // On the main loop's thread, lock held: counts an underrun of the running output and
    // grows its queue.
    static void countUnderrun(pa_stream *stream, void *backend);
    void growOutputQueue() noexcept;
    // On the main loop's thread, lock held: halves a grown queue once the output has run
    // calm for a while.
    static void shrinkOutputQueue(pa_mainloop_api *api, pa_time_event *timer, const timeval *, void *backend);
    // Lock held: asks the server for the queue now wanted, and to shrink it after the next
    // calm stretch while it is above the start size.
    void resizeOutputQueue(double seconds) noexcept;
    void awaitCalm() noexcept;
    // The queue the output starts with: a few blocks.
    double startQueueSeconds() const noexcept;
    double wantedQueueSeconds() const noexcept;
    // Lock held: takes what the server granted the output.
    void noteGrantedQueue() noexcept;
    // Asks for the next timing update once the last one has arrived; lock held.
    static void requestTiming(pa_stream *stream, TimingRequests &requests) noexcept;
    static void forgetTiming(TimingRequests &requests) noexcept;
    void fail() noexcept;
    // Lock held.
    void setOutputCorked(bool corked) noexcept;

    pa_threaded_mainloop *loop = nullptr;
    bool openExpired = false;  // set on the main loop's thread, lock held
    pa_context *context = nullptr;
    pa_stream *playback = nullptr;
    pa_stream *record = nullptr;
    // The record fragment being read: pa_stream_peek hands over whole fragments.
    const char *fragment = nullptr;
    std::size_t fragmentBytes = 0;
    std::size_t fragmentRead = 0;
    bool fragmentHeld = false;
    // Until its queue is first full, after every start.
    bool outputCorked = false;
    // What is left to write after a drop before the output's queue is full again.
    std::size_t unfilledBytes = 0;
    unsigned int rate = 48000;
    unsigned int frames = 512;
    unsigned int outputChannels = 0;
    unsigned int inputChannels = 0;
    Callback userCallback = nullptr;
    void *userData = nullptr;
    std::vector<float> outputBlock;
    std::vector<float> inputBlock;
    std::thread thread;
    std::atomic<bool> stopRequested{false};
    // Blocks the callback has been asked for over the backend's life; the stream thread's.
    std::atomic<std::uint64_t> blocksMixed{0};
    // The output's queue was last dropped when this many blocks had been mixed.
    std::atomic<std::uint64_t> dropThrough{0};
    std::atomic<bool> running{false};
    std::atomic<bool> lost{false};
    std::atomic<int> lostError{0};
    std::atomic<unsigned long> underruns{0};
    // Seconds the output asks the server to keep queued, where more than the start size; 0
    // otherwise. It grows and shrinks on the main loop's thread and is kept for later streams:
    // a machine that starved one stream starves the next. Lock held while a stream is open.
    double grownQueueSeconds = 0.0;
    const double calmSeconds;
    // Runs while the queue is grown; restarted by every underrun. Lock held.
    pa_time_event *calmTimer = nullptr;
    // The server's answer to the last resize; lock held.
    pa_operation *queueResize = nullptr;
    // What the server granted the open output, in seconds: it may keep less than was asked.
    std::atomic<double> grantedQueueSeconds{0.0};
    // Frames through each direction since the stream opened.
    std::int64_t framesPlayed = 0;
    std::int64_t framesRecorded = 0;
    TimingRequests outputTiming;
    TimingRequests inputTiming;
    // Server-timed estimates of each direction's line, from the stream thread. Their median
    // counts: a late timing update skews single ones either way.
    LineWindow outputLines;
    LineWindow inputLines;
    std::string lastError;
    bool unreachable = false;
};
