// SPDX-License-Identifier: GPL-3.0-or-later
// Single-track engine: plays one borrowed mono buffer to both output channels and
// delivers captured mono input blocks, over one stream of the default devices.
#pragma once

#include "engine/SnapshotExchange.h"
#include "engine/StreamClock.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class AudioBackend;
class StreamHost;

// Real-time contract: audioCallback runs on the stream thread, takes no lock, allocates
// nothing, emits nothing and never waits for the GUI. Every other operation runs on the
// GUI thread; changes reach the stream thread as one prepared snapshot (buffer, length and
// the three callbacks), swapped in by pointer at the start of the next block.
class AudioEngine : public QObject
{
    Q_OBJECT

public:
    // All three run on the stream thread under the same contract: no lock, no allocation,
    // no signal, no exception, and no call back into the engine. `input` is null when the
    // stream has no input.
    using ProcessCallback = std::function<void(const float *input, float *output, int frames)>;
    using RecordCallback = std::function<void(const float *input, int frames)>;
    using PlaybackProcessCallback = std::function<void(float *samples, int count)>;
    // Told, when the output was taken back, the frame of the buffer from which the playback
    // process is called again: the process must then go on as it was when it reached that frame.
    using PlaybackRewindCallback = std::function<void(int bufferFrame)>;

    AudioEngine();
    // Uses `backend` as the device layer (null behaves like a failed RtAudio start).
    explicit AudioEngine(std::unique_ptr<AudioBackend> backend);
    ~AudioEngine() override;

    bool initialize(int sampleRate, int bufferFrames);
    bool setInputDevice(int id);
    bool setOutputDevice(int id);
    void setVolume(float v);
    float getVolume() const;

    // Once one of these has returned, the replaced callback is not running and is never
    // called again, so its owner may go. They wait at most for the block in progress.
    void setProcessCallback(ProcessCallback fn);
    void setRecordCallback(RecordCallback fn);
    // With `rewind`, what the process made can be taken back from the output and made again
    // (see rewriteQueuedPlayback); without it, it plays out as made.
    void setPlaybackProcessCallback(PlaybackProcessCallback fn, PlaybackRewindCallback rewind = {});
    // The playback process changed (a preview's settings): where the device layer can take back
    // what the output holds, it is mixed again from a safe margin past what is heard, so the
    // change is heard at once. Nothing happens while the process has no rewind, or nothing plays.
    void rewriteQueuedPlayback();

    // `buffer` is borrowed until stopPlayback, the next startPlayback, stop, shutdown or
    // the destructor returns. `rate` has no effect: one sample plays per output frame.
    bool startPlayback(const float *buffer, int length, int rate, int startSample);
    void pausePlayback();
    // Plays on from position(), heard at once: it takes the place of the silence queued.
    void resumePlayback();
    void stopPlayback();

    // Fails, leaving any running stream alone, when there is no input device.
    bool startRecording();
    // Records like startRecording, over an input-only stream: a capture beside another
    // engine's output, timed by its own clock alone.
    bool startCapture();
    // The rate the chosen input device itself runs at, or `wanted` when that is unknown.
    int inputDeviceRate(int wanted) const;
    // The input side's timing since the last start with input, with what the device layer
    // reports of it.
    const StreamClock &inputClock() const { return captureClock; }
    StreamTiming inputTiming() const;
    void stopRecording();

    bool start();
    bool startWithInput(bool withInput);
    void stop();
    void shutdown();

    // True from a start of playback until what it played has been heard: the end of a clip
    // still sounds from the output's queue after the last block took it. Pause and stop end
    // it at once, dropping what the output holds.
    bool isPlaying() const;
    // True once the running stream failed by itself (its device or server went away): no
    // block is played or captured any more. The next start of playback or recording opens
    // a new stream.
    bool deviceLost() const;
    // The last start failed because no audio server answered.
    bool audioServerUnreachable() const;
    // Times the output ran dry over the engine's life, so a stretch went unheard as played.
    unsigned long outputUnderruns() const;
    // What the output keeps queued, which grows each time it runs dry (see AudioBackend).
    double outputQueueSeconds() const;
    // Frame of the buffer heard now, by the device layer's timing of the output: what was
    // mixed less what the output still holds. Pause keeps it, and a resume plays on from it;
    // where the device layer did not answer the pause in time, the timing's estimate until its
    // late answer comes, which then corrects it.
    int position() const;
    // Paused: false while the position still waits for the device layer's late answer.
    bool pausedPositionSettled() const;
    int sampleRate() const;
    std::vector<std::string> getOutputDevices() const;
    std::vector<std::string> getInputDevices() const;

    // Stream thread; see the contract above.
    static int audioCallbackStatic(void *outputBuffer, void *inputBuffer, unsigned int frames, double streamTime,
                                   unsigned int status, void *userData) noexcept;
    int audioCallback(float *output, float *input, unsigned long frames) noexcept;

private:
    // A run of playback: the buffer frame it began at, the output frame of its first block,
    // and the buffer frames it mixed.
    struct PausedRun
    {
        int start = 0;
        std::int64_t firstFrame = 0;
        int mixedEnd = 0;
    };

    // What one block reads of the GUI's choices; immutable once published.
    struct Program
    {
        const float *buffer = nullptr;
        int length = 0;
        ProcessCallback process;
        RecordCallback record;
        PlaybackProcessCallback playbackProcess;
        PlaybackRewindCallback playbackRewind;
    };

    bool startRecordingOn(bool withOutput);
    // Publishes `next` and returns once no block reads the one it replaced.
    void install(Program next);
    void playBlock(const Program &program, float *output, int frames) noexcept;
    // Stream thread: the output was taken back to `outputFrame`; see AudioBackend::Rewind.
    static void rewindStatic(std::int64_t outputFrame, void *userData) noexcept;
    void rewindTo(std::int64_t outputFrame) noexcept;

    bool openStream(bool withOutput, bool withInput);
    // Waits until the block in progress, if any, has ended.
    void awaitBlockEnd();
    // Until the blocks of what the input heard at `steadySeconds` have been handed over.
    void awaitCaptureOf(double steadySeconds);
    // Playback runs from `start` with the next block that plays.
    void beginRun(int start);
    // The frame of the buffer that output frame `outputFrame` of the current run played,
    // within what the run has mixed.
    int bufferFrameAt(std::int64_t outputFrame) const;
    static int bufferFrameAt(std::int64_t outputFrame, const PausedRun &run);

    std::unique_ptr<StreamHost> host;
    StreamClock captureClock;
    std::atomic<bool> running{false};
    std::atomic<bool> recording{false};
    std::atomic<bool> playing{false};
    // The run mixed the clip's last frame by itself, not by a pause or stop: what the output
    // still holds of the tail is taken back and played again like any other.
    std::atomic<bool> endReached{false};
    // The next frame of the buffer to mix.
    std::atomic<int> playPosition{0};
    // Frames handed to the output since the stream opened; the stream thread's.
    std::atomic<std::int64_t> outputFrames{0};
    // Where the current run of playback began: the buffer frame, and the output frame of its
    // first block, which that block sets; none has played while `runPending` is set.
    std::atomic<int> runStart{0};
    std::atomic<std::int64_t> runFirstFrame{0};
    std::atomic<bool> runPending{false};
    // The run a pause ended, while the position still waits for the device layer's late
    // answer about it; GUI thread.
    std::optional<PausedRun> unsettledPause;
    int streamRate = 44100;
    int bufferFrames = 512;
    std::atomic<float> volume{1.0f};
    int inputDevice = -1;
    int outputDevice = -1;
    SnapshotExchange<Program> programs;
    // Written by the GUI only while no stream is open; the stream thread's own afterwards.
    std::vector<float> monoBlock;
};
