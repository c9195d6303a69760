// SPDX-License-Identifier: GPL-3.0-or-later
// The PulseAudio server's default sink and source as one device, through libpulse's threaded
// main loop and a stream thread of our own that reads and writes one block at a time. Unlike
// the generic layer it reports where each block meets the device, from the server's own
// timing, so a take can be placed by it.
#pragma once

#include "engine/platform/AudioBackend.h"
#include "engine/platform/OutputDrySpells.h"
#include "engine/platform/OutputHeardAtCork.h"
#include "engine/platform/OutputQueuePolicy.h"
#include "engine/platform/OutputRewrite.h"
#include "engine/platform/PulseMainLoop.h"
#include "engine/platform/PulseStreamTiming.h"
#include "engine/platform/ServerReadEstimate.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct pa_buffer_attr;
struct pa_context;
struct pa_mainloop_api;
struct pa_operation;
struct pa_stream;
struct pa_threaded_mainloop;

class PulseAudioBackend final : public AudioBackend
{
public:
    // A grown output queue may shrink after `verifySeconds` of play without running dry (see
    // OutputQueuePolicy).
    explicit PulseAudioBackend(double verifySeconds = OutputQueuePolicy::defaultVerifySeconds);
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
    std::optional<std::int64_t> dropQueuedOutput() override;
    void dropQueuedSilence() override;
    std::optional<std::int64_t> lateHeardAtDrop() const override;
    bool heardAtDropPending() const override { return heardPending.load(); }
    bool rewriteQueuedOutput(Rewind rewind) override;
    void setOutputAudible(bool audible) override;
    bool isStreamOpen() const override { return context != nullptr; }
    bool isStreamRunning() const override { return running.load(); }
    std::string errorText() const override { return lastError; }
    bool serverUnreachable() const override { return unreachable; }
    bool streamLost() const override { return lost.load(std::memory_order_acquire); }
    std::string streamLostReason() const override;
    unsigned long outputUnderruns() const override { return underruns.load(std::memory_order_relaxed); }
    double outputQueueSeconds() const override { return grantedQueueSeconds.load(); }
    unsigned int deviceSampleRate(unsigned int id, bool input) override;
    std::optional<double> deviceLineSeconds(bool input) const override;
    std::optional<double> outputStartLineSeconds() const override { return outputTiming.startLine(); }

private:
    // The buffer `stream` asks the server for: one block a fragment for input, for output the
    // requested queue less the one block the sink holds of it.
    pa_buffer_attr bufferAttributes(pa_stream *stream, bool input) const noexcept;
    // Connects `stream` and waits until it is ready; lock held.
    bool connectStream(pa_stream *stream, bool input);
    void disconnect();

    void run() noexcept;
    // One block through each stream; lock held. False once the stream stops or fails.
    // `block` counts the blocks mixed since the backend was made, this one included.
    bool readBlock() noexcept;
    enum class Write { Done, TakenBack, Failed };
    // TakenBack: the block was not written, since the output was moved back before it.
    Write writeBlock(std::uint64_t block) noexcept;
    // Lock held: where a rewrite was asked for, asks the server where it reads and, on its answer,
    // mixes again and writes back the blocks from a safe margin past that frame up to the end of
    // what was written (see OutputRewrite); the lock is let go while they are mixed. The question
    // is asked after the last write, and nothing is written while it waits: the server has then
    // taken every earlier write, so nothing written before lands after the take-back. A frozen
    // server answers once it wakes, and is asked again while it catches up. Changes made meanwhile
    // go with the take-back; those made while it is made, with the next.
    enum class TakeBack { None, Waiting, Made, Stopped };
    TakeBack takeBackQueued() noexcept;
    // Lock held: what a take-back would mix again now, by what the server said last of where it
    // reads; empty when nothing worth it is queued past a safe margin.
    std::optional<OutputRewrite::Span> spanToTakeBack() noexcept;
    // Lock held: asks the server where it reads, for the take-back waiting; None when it cannot.
    TakeBack askWhereTheServerReads() noexcept;
    // Stream thread, lock not held: mixes `blocks` blocks into spanBlocks, the first of which is
    // block number `first`; returns how many it mixed before a stop or a drop cut it short.
    int mixSpan(int blocks, std::uint64_t first) noexcept;
    // Lock held: takes the server's latest timing snapshot of the output into readEstimate;
    // `answered` when it answers a question of ours since the last start.
    void noteReadPosition(bool answered) noexcept;
    // Lock held: no take-back is asked for, and what the server read and holds is to be learnt
    // afresh.
    void forgetRewrite() noexcept;
    // Lock held: empties the output's queue at the server and keeps it corked until it is
    // full again.
    void dropQueue() noexcept;
    // Lock held, the output corked and short of room for a block: true once the server has
    // taken the last drop and then granted no room for refillWait; until then it wakes the
    // stream thread when that time has passed.
    bool refillEnded() noexcept;
    // What the server keeps of the output's queue, in bytes.
    std::size_t keptQueueBytes() const noexcept;
    // Lock held: corks the output and asks the server how far it has read, which is what is
    // heard: output frames handed over since the start. Empty when the server does not answer
    // in time; its answer then goes to lateHeardAtDrop() when it comes.
    std::optional<std::int64_t> framesReadByServer() noexcept;
    // Any thread: drops the queue once the block in the callback is done; with the frames the
    // server played before it, if `askHeard`.
    std::optional<std::int64_t> dropQueued(bool askHeard);
    // Mainloop thread, lock held: the server answered how far it has read since the cork.
    void takeHeardAnswer() noexcept;
    // Lock held: no answer to an earlier question is wanted any more.
    void forgetHeardQuery() noexcept;
    // Waits for the server to call back; false when the stream is to stop or has failed.
    bool waitForServer() noexcept;
    // On the main loop's thread, lock held: the server found nothing to read; counted once it
    // shows it played silence there (see OutputDrySpells).
    static void noteUnderflow(pa_stream *stream, void *backend);
    // On the main loop's thread, lock held: any of the output's timing questions was answered.
    static void takeTimingAnswer(pa_stream *stream, void *backend);
    // On the main loop's thread, lock held: the question put after a drop was answered.
    static void takeDropAnswer(pa_stream *stream, int success, void *backend);
    // Lock held: counts `spells` underruns of the running output and tells the queue's policy;
    // `ofHeardAudio` when they lost audio that was to be heard, however the output stands since.
    void countUnderruns(int spells, bool ofHeardAudio = false) noexcept;
    // Stream thread, lock held: a block went to the server; tells the policy how long the
    // output went without one.
    void noteBlockWritten() noexcept;
    // Lock held: tells the policy the time the server played since the last call, which is the
    // steady clock's while the output runs uncorked (its read index runs on through an
    // underrun); what was written does not count, so a refill after a stall adds nothing.
    void notePlayedSoFar() noexcept;
    // Lock held: asks the server for the queue the policy now wants, where that changed.
    void followQueuePolicy() noexcept;
    // Lock held: takes what the server granted the output.
    void noteGrantedQueue() noexcept;
    void fail() noexcept;
    // Lock held.
    void setOutputCorked(bool corked) noexcept;

    pa_threaded_mainloop *loop = nullptr;
    // Bounds the waits for the server while a stream opens and for its answer at a drop.
    LoopAlarm deadline;
    pa_context *context = nullptr;
    pa_stream *playback = nullptr;
    pa_stream *record = nullptr;
    // The record fragment being read: pa_stream_peek hands over whole fragments.
    const char *fragment = nullptr;
    std::size_t fragmentBytes = 0;
    std::size_t fragmentRead = 0;
    bool fragmentHeld = false;
    // The open stream has been started before.
    bool ranSinceOpen = false;
    // Until its queue is first full, after every start.
    bool outputCorked = false;
    // What is left to write, at the start or after a drop, before the output's queue is full
    // again: the output stays corked until then.
    std::size_t unfilledBytes = 0;
    // The last drop's flush, until the server has taken it; lock held.
    pa_operation *outputFlush = nullptr;
    // See refillEnded; cleared when room comes or the output is dropped again.
    LoopAlarm refillWaitAlarm;
    // Set by rewriteQueuedOutput until the stream thread takes it; lock held.
    Rewind pendingRewind = nullptr;
    // The question a take-back waits for the server to answer; lock held.
    pa_operation *takeBackQuery = nullptr;
    // Where the server reads the output's queue; lock held.
    ServerReadEstimate readEstimate;
    // The take-backs' pacing and lead; lock held.
    OutputRewrite rewrite;
    // Which underflow notices left a silence; lock held.
    OutputDrySpells drySpells;
    // A take-back's blocks, mixed before any is written; sized for the longest queue when the
    // stream opens. The stream thread's.
    std::vector<float> spanBlocks;
    // Whether what the output plays is more than silence; see setOutputAudible.
    std::atomic<bool> audible{true};
    // Steady-clock seconds up to which the played time has been told to the policy; empty while
    // nothing plays. Lock held.
    std::optional<double> playedUntil;
    // The last drop's question to the server, while unanswered, and what it is answered
    // against. Lock held.
    pa_operation *heardQuery = nullptr;
    OutputHeardAtCork heardAtCork;
    // Output frames heard before the last drop, from an answer that came too late; -1 when none.
    std::atomic<std::int64_t> lateHeard{-1};
    // The question went unanswered in time, and its answer has not come yet.
    std::atomic<bool> heardPending{false};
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
    // Blocks the callback has been asked for over the backend's life, and of those, the ones
    // it has finished; the stream thread's.
    std::atomic<std::uint64_t> blocksStarted{0};
    std::atomic<std::uint64_t> blocksMixed{0};
    // The output's queue was last dropped when this many blocks had been started: those are
    // not written after it. Set with the lock held.
    std::atomic<std::uint64_t> dropThrough{0};
    // A drop is under way: no block is written until the queue has been emptied. Lock held.
    bool dropping = false;
    std::atomic<bool> running{false};
    std::atomic<bool> lost{false};
    std::atomic<int> lostError{0};
    std::atomic<unsigned long> underruns{0};
    // How much the output keeps queued. Kept for later streams, with the played time it
    // counts calm in: a machine that starved one stream starves the next. Lock held while a
    // stream is open.
    OutputQueuePolicy queuePolicy;
    // What the open output last asked the server for; lock held.
    double requestedQueueSeconds = 0.0;
    // Steady-clock seconds of the last block written since the start; the stream thread's.
    std::optional<double> lastBlockWritten;
    // The server's answer to the last resize; lock held.
    pa_operation *queueResize = nullptr;
    // What the server granted the open output, in seconds: it may keep less than was asked.
    std::atomic<double> grantedQueueSeconds{0.0};
    // Frames through each direction since the stream opened; of the output's, those up to the
    // end of the last block written, which the server's write index counts.
    std::int64_t framesPlayed = 0;
    std::int64_t framesWritten = 0;
    std::int64_t framesRecorded = 0;
    // The server's timing of each direction; lock held, but their lines.
    PulseStreamTiming outputTiming{false};
    PulseStreamTiming inputTiming{true};
    std::string lastError;
    bool unreachable = false;
};
