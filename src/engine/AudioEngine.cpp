// SPDX-License-Identifier: GPL-3.0-or-later
// Single-track engine: stream set-up, playback of a borrowed buffer and recording.
#include "engine/AudioEngine.h"

#include "engine/platform/StreamHost.h"

#include <QDebug>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

namespace {
// A block lasts milliseconds; a stream thread stuck for longer than this has failed, and the
// replaced snapshot is then simply kept until it lets go.
constexpr std::chrono::milliseconds blockWait{2000};
// How long a take's end waits for the input the server captured before the stop: a loaded
// machine's stream thread reads it late; a server that hangs must not hold the stop.
constexpr std::chrono::milliseconds captureWait{500};
} // namespace

AudioEngine::AudioEngine()
    : host(std::make_unique<StreamHost>("AudioEngine"))
{
    monoBlock.assign(static_cast<std::size_t>(bufferFrames), 0.0f);
}

AudioEngine::AudioEngine(std::unique_ptr<AudioBackend> backend)
    : host(std::make_unique<StreamHost>("AudioEngine", std::move(backend)))
{
    monoBlock.assign(static_cast<std::size_t>(bufferFrames), 0.0f);
}

AudioEngine::~AudioEngine()
{
    stop();
}

bool AudioEngine::initialize(int sampleRate, int bufferFrames)
{
    streamRate = sampleRate;
    this->bufferFrames = bufferFrames;
    qDebug() << "AudioEngine: Initialized (RtAudio) SR=" << sampleRate << "BS=" << bufferFrames;
    return true;
}

bool AudioEngine::setInputDevice(int id)
{
    inputDevice = id;
    return true;
}

bool AudioEngine::setOutputDevice(int id)
{
    outputDevice = id;
    return true;
}

void AudioEngine::setVolume(float v)
{
    volume.store(v >= 1.0f ? 1.0f : (v > 0.0f ? v : 0.0f));
}

float AudioEngine::getVolume() const
{
    return volume.load();
}

void AudioEngine::install(Program next)
{
    programs.publish(std::move(next));
    programs.waitReleased(blockWait);
    programs.collect();
}

void AudioEngine::setProcessCallback(ProcessCallback fn)
{
    Program next = programs.latest();
    next.process = std::move(fn);
    install(std::move(next));
}

void AudioEngine::setRecordCallback(RecordCallback fn)
{
    Program next = programs.latest();
    next.record = std::move(fn);
    install(std::move(next));
}

void AudioEngine::setPlaybackProcessCallback(PlaybackProcessCallback fn, PlaybackRewindCallback rewind)
{
    Program next = programs.latest();
    next.playbackProcess = std::move(fn);
    next.playbackRewind = std::move(rewind);
    install(std::move(next));
}

void AudioEngine::rewriteQueuedPlayback()
{
    const Program &program = programs.latest();
    if (playing.load() && (!program.playbackProcess || program.playbackRewind))
        host->rewriteQueuedOutput(&rewindStatic);
}

void AudioEngine::rewindStatic(std::int64_t outputFrame, void *userData) noexcept
{
    static_cast<AudioEngine *>(userData)->rewindTo(outputFrame);
}

void AudioEngine::rewindTo(std::int64_t outputFrame) noexcept
{
    outputFrames.store(outputFrame);
    // A run that has not mixed its first block yet starts wherever that block now falls. One
    // that reached the clip's end plays the tail taken back again; paused or stopped, none plays.
    if ((!playing.load() && !endReached.load()) || runPending.load(std::memory_order_acquire))
        return;
    const Program &program = programs.acquire();
    int frame = runStart.load();
    if (outputFrame <= runFirstFrame.load())
        runPending.store(true, std::memory_order_release);
    else
        frame = bufferFrameAt(outputFrame);
    if (frame < playPosition.load()) {
        endReached.store(false);
        playing.store(true);
    }
    playPosition.store(frame);
    if (program.playbackRewind)
        program.playbackRewind(frame);
    programs.release();
}

bool AudioEngine::startPlayback(const float *buffer, int length, int, int startSample)
{
    if (!buffer || length < 1)
        return false;
    stopPlayback();
    Program next = programs.latest();
    next.buffer = buffer;
    next.length = length;
    install(std::move(next));
    // No block reads the old buffer any more, so none can move the position after this.
    beginRun(std::clamp(startSample, 0, length));
    if (!startWithInput(false)) {
        playing.store(false);
        return false;
    }
    qDebug() << "AudioEngine: Playback started from sample" << startSample;
    return true;
}

void AudioEngine::pausePlayback()
{
    playing.store(false);
    endReached.store(false);
    awaitBlockEnd();
    host->setOutputAudible(false);
    // What was mixed but not yet heard is dropped and played again on resume: from the
    // frame the device layer says it played last, else from the timing's estimate until the
    // layer's late answer.
    const int estimate = position();
    const bool ran = !runPending.load() && host->isRunning();
    const PausedRun run{runStart.load(), runFirstFrame.load(), playPosition.load()};
    const std::optional<std::int64_t> heardOutput = host->dropQueuedOutput();
    // A take-back before the drop may have played a finished clip's tail again.
    playing.store(false);
    endReached.store(false);
    const int heard = heardOutput && ran ? bufferFrameAt(*heardOutput) : estimate;
    unsettledPause = !heardOutput && ran ? std::optional<PausedRun>(run) : std::nullopt;
    playPosition.store(heard);
    runStart.store(heard);
    qDebug() << "AudioEngine: Playback paused";
}

bool AudioEngine::pausedPositionSettled() const
{
    return !unsettledPause || !host->heardAtDropPending();
}

void AudioEngine::resumePlayback()
{
    const int from = position();
    if (!programs.latest().buffer || from >= programs.latest().length)
        return;
    // Paused, the output queued only silence. It is dropped before the run begins, so that the
    // run's first frames go where the server reads once it has taken the drop: a take-back of
    // the silence would place them by where it read a moment before, and a server that has
    // since read on (or catches up after a stall) drops those that come too late.
    host->dropQueuedSilence();
    beginRun(from);
    qDebug() << "AudioEngine: Playback resumed";
}

void AudioEngine::stopPlayback()
{
    playing.store(false);
    Program next = programs.latest();
    next.buffer = nullptr;
    next.length = 0;
    install(std::move(next));
    // The block that was playing has ended: its last position update is behind us.
    playing.store(false);
    host->setOutputAudible(false);
    host->dropQueuedOutput();
    playing.store(false);
    endReached.store(false);
    playPosition.store(0);
    runStart.store(0);
    runPending.store(false);
    unsettledPause.reset();
    qDebug() << "AudioEngine: Playback stopped";
}

void AudioEngine::awaitBlockEnd()
{
    // A block that takes the republished snapshot started after the caller's last change.
    install(programs.latest());
}

void AudioEngine::beginRun(int start)
{
    unsettledPause.reset();
    host->setOutputAudible(true);
    endReached.store(false);
    playPosition.store(start);
    runStart.store(start);
    runPending.store(true, std::memory_order_release);
    playing.store(true);
}

bool AudioEngine::startRecording()
{
    return startRecordingOn(true);
}

bool AudioEngine::startCapture()
{
    return startRecordingOn(false);
}

bool AudioEngine::startRecordingOn(bool withOutput)
{
    // Decide before closing a running playback stream: without an input the old stream
    // keeps playing and the caller learns that nothing will be recorded.
    if (!host->hasDevices()) {
        qWarning() << "AudioEngine: Failed to start with input for recording";
        return false;
    }
    if (host->inputDevice(inputDevice) == 0) {
        qWarning() << "AudioEngine: No valid input device found for recording";
        qWarning() << "AudioEngine: Failed to start with input for recording";
        return false;
    }
    if (running.load())
        stop();
    // Set before the stream runs: its first block may come before openStream returns.
    recording.store(true);
    if (!openStream(withOutput, true)) {
        recording.store(false);
        qWarning() << "AudioEngine: Failed to start with input for recording";
        return false;
    }
    qDebug() << "AudioEngine: Recording started";
    return true;
}

void AudioEngine::stopRecording()
{
    if (recording.load())
        awaitCaptureOf(StreamClock::steadySeconds());
    recording.store(false);
    qDebug() << "AudioEngine: Recording stopped";
}

void AudioEngine::awaitCaptureOf(double steadySeconds)
{
    const std::optional<double> line = host->deviceLine(true);
    if (!line || !running.load())
        return;
    const auto heard = std::int64_t((steadySeconds - *line) * streamRate);
    const auto deadline = std::chrono::steady_clock::now() + captureWait;
    while (captureClock.frames() < heard && running.load() && !host->lost() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool AudioEngine::start()
{
    return startWithInput(false);
}

bool AudioEngine::startWithInput(bool withInput)
{
    if (running.load()) {
        if (!host->lost())
            return true;
        stop();
    }
    return openStream(true, withInput);
}

bool AudioEngine::openStream(bool withOutput, bool withInput)
{
    if (!host->hasDevices())
        return false;

    unsigned int output = 0;
    if (withOutput) {
        output = outputDevice < 0 ? host->defaultOutputDevice() : static_cast<unsigned int>(outputDevice);
        if (output == 0)
            return false;
    }
    unsigned int input = 0;
    if (withInput) {
        input = host->inputDevice(inputDevice);
        if (input == 0) {
            qWarning() << "AudioEngine: No valid input device found for recording";
            return false;
        }
        qDebug() << "AudioEngine: Using input device" << input;
    }
    // Sized before the stream opens; a device that picks a larger block is played in pieces.
    monoBlock.assign(static_cast<std::size_t>(std::max(bufferFrames, 1)), 0.0f);
    outputFrames.store(0);
    unsigned int frames = static_cast<unsigned int>(bufferFrames);
    captureClock.reset(streamRate, bufferFrames);
    if (!host->open(output, input, streamRate, frames, &audioCallbackStatic, this))
        return false;
    running.store(true);
    qDebug() << "AudioEngine: Started (RtAudio)";
    return true;
}

void AudioEngine::stop()
{
    host->close();
    running.store(false);
    programs.collect();
    qDebug() << "AudioEngine: Stopped";
}

void AudioEngine::shutdown()
{
    stop();
}

bool AudioEngine::isPlaying() const
{
    // A run that reached the clip's end still sounds from the output's queue; a paused one,
    // whose position the server may yet correct, does not.
    return playing.load() || (!unsettledPause && position() < playPosition.load());
}

bool AudioEngine::deviceLost() const
{
    return running.load() && host->lost();
}

bool AudioEngine::audioServerUnreachable() const
{
    return host->serverUnreachable();
}

unsigned long AudioEngine::outputUnderruns() const
{
    return host->outputUnderruns();
}

double AudioEngine::outputQueueSeconds() const
{
    return host->outputQueueSeconds();
}

int AudioEngine::position() const
{
    if (unsettledPause) {
        if (const std::optional<std::int64_t> heard = host->lateHeardAtDrop())
            return bufferFrameAt(*heard, *unsettledPause);
    }
    if (runPending.load(std::memory_order_acquire))
        return runStart.load();
    // A stream that stopped by itself says nothing more of what is heard.
    if (!host->isRunning())
        return playPosition.load();
    return bufferFrameAt(host->heardOutputFrames(outputFrames.load(), streamRate));
}

int AudioEngine::bufferFrameAt(std::int64_t outputFrame) const
{
    return bufferFrameAt(outputFrame, {runStart.load(), runFirstFrame.load(), playPosition.load()});
}

int AudioEngine::bufferFrameAt(std::int64_t outputFrame, const PausedRun &run)
{
    const std::int64_t frame = run.start + outputFrame - run.firstFrame;
    return int(std::max<std::int64_t>(run.start, std::min<std::int64_t>(frame, run.mixedEnd)));
}

int AudioEngine::inputDeviceRate(int wanted) const
{
    return host->deviceRate(host->inputDevice(inputDevice), true, wanted);
}

StreamTiming AudioEngine::inputTiming() const
{
    return {captureClock, host->latencyFrames(), host->deviceLine(true)};
}

int AudioEngine::sampleRate() const
{
    return streamRate;
}

std::vector<std::string> AudioEngine::getOutputDevices() const
{
    return host->deviceNames(false);
}

std::vector<std::string> AudioEngine::getInputDevices() const
{
    return host->deviceNames(true);
}

int AudioEngine::audioCallbackStatic(void *outputBuffer, void *inputBuffer, unsigned int frames, double,
                                     unsigned int, void *userData) noexcept
{
    return static_cast<AudioEngine *>(userData)->audioCallback(static_cast<float *>(outputBuffer),
                                                                static_cast<float *>(inputBuffer), frames);
}

int AudioEngine::audioCallback(float *output, float *input, unsigned long frames) noexcept
{
    const int blockFrames = static_cast<int>(frames);
    if (input)
        captureClock.noteBlock(blockFrames);
    const Program &program = programs.acquire();
    if (recording.load() && program.record && input)
        program.record(input, blockFrames);
    // A capture-only stream has no output to fill.
    if (output) {
        std::fill(output, output + 2 * frames, 0.0f);
        if (program.process)
            program.process(input, output, blockFrames);
        if (playing.load() && program.buffer) {
            if (runPending.load(std::memory_order_acquire)) {
                runFirstFrame.store(outputFrames.load());
                runPending.store(false, std::memory_order_release);
            }
            playBlock(program, output, blockFrames);
        }
        outputFrames.fetch_add(blockFrames);
    }
    programs.release();
    return 0;
}

void AudioEngine::playBlock(const Program &program, float *output, int frames) noexcept
{
    const int start = playPosition.load();
    const int taken = std::clamp(program.length - start, 0, frames);
    const float gain = volume.load();
    // A device may deliver more than the block it promised: work through it in pieces.
    const int chunkFrames = static_cast<int>(monoBlock.size());
    for (int done = 0; done < taken; done += chunkFrames) {
        const int count = std::min(chunkFrames, taken - done);
        for (int k = 0; k < count; ++k)
            monoBlock[static_cast<std::size_t>(k)] = program.buffer[start + done + k] * gain;
        if (program.playbackProcess)
            program.playbackProcess(monoBlock.data(), count);
        float *frame = output + 2 * done;
        for (int k = 0; k < count; ++k) {
            frame[2 * k] += monoBlock[static_cast<std::size_t>(k)];
            frame[2 * k + 1] += monoBlock[static_cast<std::size_t>(k)];
        }
    }
    playPosition.store(start + taken);
    if (taken < frames) {
        endReached.store(true);
        playing.store(false);
    }
}
