// SPDX-License-Identifier: GPL-3.0-or-later
// Mixes pre-rendered mono track buffers to stereo, live on the default output and
// offline into a sample list, with one mixing rule for both.
#pragma once

#include "engine/SnapshotExchange.h"
#include "engine/StreamClock.h"
#include "engine/StreamResampler.h"

#include <QList>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class AudioBackend;
class StreamHost;

// Real-time contract: audioCallback runs on the stream thread, takes no lock, allocates
// nothing, emits nothing and never waits for the GUI. Every other operation runs on the GUI
// thread; a changed slot list reaches the stream thread as a prepared copy swapped in by
// pointer at the start of the next block, and the copy it replaced is freed later on the
// GUI thread, once no block reads it. While playing, a changed list also has the output take
// back what it queued, where the device layer can, so the change is heard at once.
//
// The stream stays open between plays (Stop and Pause only stop it), so that Play starts on it
// at once; it closes with shutdown() or when it failed.
class MultiTrackAudioEngine : public QObject
{
    Q_OBJECT

public:
    // One pre-rendered track. `samples` is borrowed: the buffer must stay valid and
    // unchanged while the slot can be mixed (see waitForSlotAdoption).
    struct TrackSlot
    {
        const float *samples = nullptr;
        int sampleCount = 0;
        double startTime = 0.0; // seconds on the timeline at which sample 0 sounds
        float volume = 0.8f;    // linear gain
        float pan = 0.0f;       // -1 left .. +1 right
        bool muted = false;
        bool solo = false;
    };

    MultiTrackAudioEngine();
    // Uses `backend` as the device layer (null behaves like a failed RtAudio start).
    explicit MultiTrackAudioEngine(std::unique_ptr<AudioBackend> backend);
    ~MultiTrackAudioEngine() override;

    // Stored for the next stream that opens; an open stream keeps its rate and block size.
    // `sampleRate` is the timeline's; the stream runs at the output device's own rate and the
    // mix is converted to it here, so no conversion hides a delay further on.
    bool initialize(int sampleRate, int bufferFrames);

    // GUI thread. The stream thread adopts the new list at the start of its next block, and
    // mixes again what the output still holds (see the contract above); neither call waits.
    void setTracks(const std::vector<TrackSlot> &trackSlots);
    void updateTrackSlot(int index, const TrackSlot &slot);
    // GUI thread. True once no block can read a buffer that the last setTracks or
    // updateTrackSlot replaced: the stream thread has adopted the new list, or no stream
    // runs. Only then may the caller free the replaced buffers. False on time-out.
    bool waitForSlotAdoption(int timeoutMs = 1000) const;

    bool startPlayback(double seconds);
    // Pause keeps the frame heard last; a resume plays on from it. Where the device layer
    // does not answer in time, the position is the timing's estimate until its late answer
    // comes, which then corrects it (see pausedPositionSettled).
    void pausePlayback();
    // Paused: false while the position still waits for the device layer's late answer.
    bool pausedPositionSettled() const;
    void resumePlayback();
    void stopPlayback();
    void shutdown();
    bool isPlaying() const;
    // True once the output stream failed by itself (its device or server went away): nothing
    // is heard and the position stands still until the next startPlayback opens a new stream.
    bool deviceLost() const;
    // Times the output ran dry over the engine's life, so a stretch went unheard as mixed.
    unsigned long outputUnderruns() const;
    // What the output keeps queued, which grows each time it runs dry (see AudioBackend).
    double outputQueueSeconds() const;
    // Seconds on the timeline heard now, by the device layer's timing of the output: at most
    // what was mixed. Paused, the frame heard last; once the stream failed, what was heard last.
    double getPlaybackPosition() const;
    // The output's timing since the last startPlayback, in the device's frames, with what the
    // device layer reports of it.
    const StreamClock &outputClock() const { return playClock; }
    StreamTiming outputTiming() const;

    // Mixes `trackSlots` from timeline time 0; takes no lock, so it may run while the stream plays.
    bool renderOffline(const std::vector<TrackSlot> &trackSlots, int frames, int sampleRate, QList<float> &out);

    // Stream thread; see the contract above.
    static int audioCallbackStatic(void *outputBuffer, void *inputBuffer, unsigned int frames, double streamTime,
                                   unsigned int status, void *userData) noexcept;
    int audioCallback(float *out, unsigned long frames) noexcept;

private:
    bool startAt(std::int64_t startFrame);
    // While no stream thread runs: sets up the conversion to `deviceRate` and the clock, and
    // marks the engine playing for the stream's first block.
    void prepareRun(int deviceRate);
    // The timeline frame that output frame `deviceFrame` of the current run played, within
    // the `mixedEnd` frames mixed.
    std::int64_t timelineFrameAt(std::int64_t deviceFrame, std::int64_t mixedEnd) const;
    // Stream thread: the output was taken back to output frame `outputFrame` of the run.
    static void rewindStatic(std::int64_t outputFrame, void *userData) noexcept;
    void rewindTo(std::int64_t outputFrame) noexcept;
    // While playing, has the output mix again what it holds, with the latest slots.
    void remixQueued();
    void mixBlock(std::span<const TrackSlot> trackSlots, std::int64_t firstFrame, int rate,
                  std::span<float> out) const noexcept;
    // Mixes at the timeline's rate and converts to the stream's; `position` runs ahead of what
    // is heard by the frames the conversion reads past its output.
    void mixConverted(std::span<const TrackSlot> trackSlots, std::span<float> out) noexcept;

    std::unique_ptr<StreamHost> host;
    StreamClock playClock;
    // The GUI's list as last set; each change is a new generation of the snapshot.
    SnapshotExchange<std::vector<TrackSlot>> slotLists;
    const float masterVolume = 1.0f;
    std::atomic<bool> playing{false};
    // The next timeline frame to mix, and the one the current run began at.
    std::atomic<std::int64_t> position{0};
    std::atomic<std::int64_t> runStart{0};
    // Paused: the frames the run mixed, and whether the position still waits for the device
    // layer's late answer, which overrides it. GUI thread.
    std::int64_t mixedAtPause = 0;
    bool pauseUnsettled = false;
    // The timeline frame heard at the last look while the stream ran. GUI thread.
    mutable std::int64_t lastHeard = 0;
    int sampleRate = 44100;
    int bufferFrames = 512;
    // The timeline rate and device rate the open stream was set up for.
    int openTimelineRate = 0;
    int openDeviceRate = 0;
    // The rate the open stream was started with: initialize() during playback must not
    // change the time of frames already being mixed.
    std::atomic<int> streamSampleRate{44100};
    // Set up by startPlayback while no stream runs; the stream thread's own afterwards.
    bool converting = false;
    StreamResampler toDevice;
    std::vector<float> mixed;  // interleaved stereo at the timeline's rate, one block
};
