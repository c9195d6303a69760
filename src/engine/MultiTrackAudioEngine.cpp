// SPDX-License-Identifier: GPL-3.0-or-later
// Multitrack mixing engine: slot hand-over between GUI and stream thread, live and
// offline mix.
#include "engine/MultiTrackAudioEngine.h"

#include "engine/platform/StreamHost.h"

#include <QDebug>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>

namespace {
// Constant pan-law factor, not 1/sqrt(2): the panned-to side keeps 0.707 of the signal.
constexpr float panLawGain = 0.707f;
// Offline mixes run in blocks of this many frames so the sums stay in cache.
constexpr int offlineBlockFrames = 2048;

// Whole frame of a time (nearest, or truncated toward zero); false when it lies
// far beyond anything a timeline holds, which keeps frame arithmetic from overflowing.
bool framesFromSeconds(double seconds, int rate, std::int64_t &frame, bool rounded)
{
    const double exact = seconds * rate;
    if (!std::isfinite(exact) || std::fabs(exact) > 1.0e15)
        return false;
    frame = rounded ? std::llround(exact) : static_cast<std::int64_t>(std::trunc(exact));
    return true;
}

// Adds one slot's frames to interleaved sums. The pan branches are fixed per slot, so
// each case compiles to a plain vector loop; the float operations keep the order of the
// mixing rule (sample x volume, x pan factor, x 0.707).
template<bool scaleLeft, bool scaleRight>
void addSlot(const float *source, std::int64_t count, float volume, float pan, float *sums)
{
    const float leftFactor = 1.0f - pan;
    const float rightFactor = 1.0f + pan;
    for (std::int64_t k = 0; k < count; ++k) {
        const float v = source[k] * volume;
        sums[2 * k] += (scaleLeft ? v * leftFactor : v) * panLawGain;
        sums[2 * k + 1] += (scaleRight ? v * rightFactor : v) * panLawGain;
    }
}
} // namespace

MultiTrackAudioEngine::MultiTrackAudioEngine()
    : host(std::make_unique<StreamHost>("MultiTrackAudioEngine"))
{
}

MultiTrackAudioEngine::MultiTrackAudioEngine(std::unique_ptr<AudioBackend> backend)
    : host(std::make_unique<StreamHost>("MultiTrackAudioEngine", std::move(backend)))
{
}

MultiTrackAudioEngine::~MultiTrackAudioEngine()
{
    shutdown();
}

bool MultiTrackAudioEngine::initialize(int sampleRate, int bufferFrames)
{
    this->sampleRate = sampleRate;
    this->bufferFrames = bufferFrames;
    return true;
}

void MultiTrackAudioEngine::setTracks(const std::vector<TrackSlot> &trackSlots)
{
    slotLists.publish(trackSlots);
    remixQueued();
}

void MultiTrackAudioEngine::updateTrackSlot(int index, const TrackSlot &slot)
{
    if (index < 0 || index >= static_cast<int>(slotLists.latest().size()))
        return;
    std::vector<TrackSlot> next = slotLists.latest();
    next[static_cast<std::size_t>(index)] = slot;
    slotLists.publish(std::move(next));
    remixQueued();
}

void MultiTrackAudioEngine::remixQueued()
{
    if (playing.load(std::memory_order_acquire))
        host->rewriteQueuedOutput(&rewindStatic);
}

void MultiTrackAudioEngine::rewindStatic(std::int64_t outputFrame, void *userData) noexcept
{
    static_cast<MultiTrackAudioEngine *>(userData)->rewindTo(outputFrame);
}

void MultiTrackAudioEngine::rewindTo(std::int64_t outputFrame) noexcept
{
    // Output frame f of the run sounds timeline frame runStart + f at the timeline's rate; the
    // conversion to the device's rate starts over there, reading the timeline afresh.
    playClock.rewindTo(outputFrame);
    const std::int64_t start = runStart.load();
    position.store(start + (converting ? toDevice.seek(outputFrame) : outputFrame));
}

bool MultiTrackAudioEngine::waitForSlotAdoption(int timeoutMs) const
{
    // Conservative: while the stream plays, only a block that has taken the new list proves
    // that the old one is out of use.
    return slotLists.waitFor(
        [this] { return !host->isRunning() || !playing.load(std::memory_order_acquire) || slotLists.adoptedLatest(); },
        std::chrono::milliseconds(timeoutMs));
}

bool MultiTrackAudioEngine::startPlayback(double seconds)
{
    std::int64_t startFrame = 0;
    framesFromSeconds(seconds, sampleRate, startFrame, false);
    return startAt(startFrame);
}

bool MultiTrackAudioEngine::startAt(std::int64_t startFrame)
{
    playing.store(false);
    pauseUnsettled = false;
    // The stream thread stops before the run's state is set up again below.
    host->pause();

    const int rate = sampleRate;
    streamSampleRate.store(rate, std::memory_order_relaxed);
    position.exchange(startFrame);
    runStart.store(startFrame);
    lastHeard = startFrame;

    // A stream kept from the last play starts at once; asking the device for its rate or
    // opening a new stream takes the server's time, which a busy machine makes long.
    if (host->isOpen() && !host->lost() && openTimelineRate == rate) {
        prepareRun(openDeviceRate);
        if (host->restart()) {
            qDebug() << "MultiTrackAudioEngine: Playback started from" << double(startFrame) / rate << "s";
            return true;
        }
        playing.store(false);
    }
    host->close();
    openTimelineRate = 0;
    if (!host->hasDevices())
        return false;
    const unsigned int device = host->defaultOutputDevice();
    const int deviceRate = host->deviceRate(device, false, rate);
    prepareRun(deviceRate);
    unsigned int frames = static_cast<unsigned int>(bufferFrames);
    if (!host->open(device, 0, deviceRate, frames, &audioCallbackStatic, this)) {
        playing.store(false);
        return false;
    }
    openTimelineRate = rate;
    openDeviceRate = deviceRate;
    qDebug() << "MultiTrackAudioEngine: Playback started from" << double(startFrame) / rate << "s (RtAudio,"
             << deviceRate << "Hz)";
    return true;
}

void MultiTrackAudioEngine::prepareRun(int deviceRate)
{
    const int rate = streamSampleRate.load(std::memory_order_relaxed);
    converting = deviceRate != rate;
    if (converting) {
        toDevice.reset(rate, deviceRate, 2, bufferFrames);
        mixed.assign(static_cast<std::size_t>(bufferFrames) * 2, 0.0f);
    }
    playClock.reset(deviceRate, bufferFrames);
    // Playing from the stream's first block on, so the clock counts every frame it mixes.
    playing.store(true, std::memory_order_release);
}

void MultiTrackAudioEngine::pausePlayback()
{
    if (!playing.load())
        return;
    const auto estimate = std::llround(getPlaybackPosition() * streamSampleRate.load(std::memory_order_relaxed));
    const bool running = host->isRunning();
    playing.store(false);
    // What was mixed but not yet heard is dropped, and a resume plays it: the position is the
    // frame the device layer says it played last, else the timing's estimate until the
    // layer's late answer.
    const std::optional<std::int64_t> heard = host->dropQueuedOutput();
    host->pause();
    mixedAtPause = position.load();
    position.store(heard ? timelineFrameAt(*heard, mixedAtPause) : estimate);
    pauseUnsettled = !heard && running;
    qDebug() << "MultiTrackAudioEngine: Paused at" << double(position.load()) / streamSampleRate.load(std::memory_order_relaxed)
             << "s of" << double(mixedAtPause) / streamSampleRate.load(std::memory_order_relaxed) << "s mixed"
             << (pauseUnsettled ? "(until the server answers)" : "");
}

bool MultiTrackAudioEngine::pausedPositionSettled() const
{
    return !pauseUnsettled || !host->heardAtDropPending();
}

void MultiTrackAudioEngine::resumePlayback()
{
    // Only a stream that really runs again counts as playing; its frames count from the frame
    // heard last.
    if (playing.load() || !host->isOpen())
        return;
    const auto heard = std::llround(getPlaybackPosition() * streamSampleRate.load(std::memory_order_relaxed));
    if (startAt(heard))
        qDebug() << "MultiTrackAudioEngine: Resumed";
}

void MultiTrackAudioEngine::stopPlayback()
{
    playing.store(false);
    pauseUnsettled = false;
    // Stopping drops what the output holds; the stream stays for the next play.
    host->pause();
    position.exchange(0);
    slotLists.collect();
    qDebug() << "MultiTrackAudioEngine: Playback stopped";
}

void MultiTrackAudioEngine::shutdown()
{
    stopPlayback();
    host->close();
    openTimelineRate = 0;
}

bool MultiTrackAudioEngine::isPlaying() const
{
    return playing.load();
}

bool MultiTrackAudioEngine::deviceLost() const
{
    return host->lost();
}

unsigned long MultiTrackAudioEngine::outputUnderruns() const
{
    return host->outputUnderruns();
}

double MultiTrackAudioEngine::outputQueueSeconds() const
{
    return host->outputQueueSeconds();
}

StreamTiming MultiTrackAudioEngine::outputTiming() const
{
    return {playClock, host->latencyFrames(), host->deviceLine(false)};
}

double MultiTrackAudioEngine::getPlaybackPosition() const
{
    const int rate = streamSampleRate.load(std::memory_order_relaxed);
    if (!playing.load(std::memory_order_acquire)) {
        // Paused: the frame heard last, which the device layer may have told only late.
        if (pauseUnsettled) {
            if (const std::optional<std::int64_t> heard = host->lateHeardAtDrop())
                return static_cast<double>(timelineFrameAt(*heard, mixedAtPause)) / rate;
        }
        return static_cast<double>(position.load()) / rate;
    }
    // A stream that failed tells nothing more: what was heard last stands, not what was mixed.
    if (host->isRunning())
        lastHeard = timelineFrameAt(host->heardOutputFrames(playClock.frames(), playClock.rate()), position.load());
    return static_cast<double>(lastHeard) / rate;
}

std::int64_t MultiTrackAudioEngine::timelineFrameAt(std::int64_t deviceFrame, std::int64_t mixedEnd) const
{
    const std::int64_t start = runStart.load();
    const double timelinePerDevice = double(streamSampleRate.load(std::memory_order_relaxed)) / playClock.rate();
    const std::int64_t frame = start + std::llround(double(deviceFrame) * timelinePerDevice);
    return std::clamp(frame, start, std::max(start, mixedEnd));
}

bool MultiTrackAudioEngine::renderOffline(const std::vector<TrackSlot> &trackSlots, int frames, int sampleRate,
                                          QList<float> &out)
{
    const qsizetype totalFrames = std::max(frames, 0);
    out.resize(totalFrames * 2);
    for (qsizetype first = 0; first < totalFrames; first += offlineBlockFrames) {
        const qsizetype count = std::min<qsizetype>(offlineBlockFrames, totalFrames - first);
        mixBlock(trackSlots, first, sampleRate, std::span<float>(out.data() + 2 * first, static_cast<std::size_t>(count * 2)));
    }
    return true;
}

int MultiTrackAudioEngine::audioCallbackStatic(void *outputBuffer, void *, unsigned int frames, double, unsigned int,
                                               void *userData) noexcept
{
    return static_cast<MultiTrackAudioEngine *>(userData)->audioCallback(static_cast<float *>(outputBuffer), frames);
}

int MultiTrackAudioEngine::audioCallback(float *out, unsigned long frames) noexcept
{
    const std::span<float> block(out, frames * 2);
    if (!playing.load(std::memory_order_acquire)) {
        std::fill(block.begin(), block.end(), 0.0f);
        return 0;
    }
    playClock.noteBlock(static_cast<int>(frames));
    const std::vector<TrackSlot> &trackSlots = slotLists.acquire();
    if (converting) {
        mixConverted(trackSlots, block);
    } else {
        mixBlock(trackSlots, position.load(), streamSampleRate.load(std::memory_order_relaxed), block);
        position.fetch_add(static_cast<std::int64_t>(frames));
    }
    slotLists.release();
    return 0;
}

void MultiTrackAudioEngine::mixConverted(std::span<const TrackSlot> trackSlots, std::span<float> out) noexcept
{
    const int rate = streamSampleRate.load(std::memory_order_relaxed);
    const int total = static_cast<int>(out.size() / 2);
    const int mixedFrames = static_cast<int>(mixed.size() / 2);
    // A device may ask for more than the block it promised: mix in pieces the buffer holds.
    for (int made = 0; made < total;) {
        const int needed = std::min(toDevice.inputNeeded(total - made), mixedFrames);
        const std::int64_t first = position.load();
        mixBlock(trackSlots, first, rate, std::span<float>(mixed.data(), static_cast<std::size_t>(needed) * 2));
        position.store(first + needed);
        made += toDevice.process(mixed.data(), needed, out.data() + 2 * made, total - made);
    }
}

void MultiTrackAudioEngine::mixBlock(std::span<const TrackSlot> trackSlots, std::int64_t firstFrame, int rate,
                                     std::span<float> out) const noexcept
{
    std::fill(out.begin(), out.end(), 0.0f);
    const auto frames = static_cast<std::int64_t>(out.size() / 2);
    const bool soloMode = std::any_of(trackSlots.begin(), trackSlots.end(), [](const TrackSlot &slot) { return slot.solo; });

    for (const TrackSlot &slot : trackSlots) {
        if (slot.muted || (soloMode && !slot.solo) || !slot.samples || slot.sampleCount <= 0)
            continue;
        // Sample index = frame - start frame, in whole frames: a per-frame float
        // time difference would land one sample early on some frames.
        std::int64_t startFrame = 0;
        if (!framesFromSeconds(slot.startTime, rate, startFrame, true))
            continue;
        const std::int64_t firstIndex = firstFrame - startFrame;
        const std::int64_t begin = std::max<std::int64_t>(0, -firstIndex);
        const std::int64_t end = std::min<std::int64_t>(frames, slot.sampleCount - firstIndex);
        if (begin >= end)
            continue;
        const float *source = slot.samples + (firstIndex + begin);
        float *sums = out.data() + 2 * begin;
        // Negated tests: a NaN pan scales both sides, as the rule's <= and >= imply.
        const bool scaleLeft = !(slot.pan <= 0.0f);
        const bool scaleRight = !(slot.pan >= 0.0f);
        if (scaleLeft && scaleRight)
            addSlot<true, true>(source, end - begin, slot.volume, slot.pan, sums);
        else if (scaleLeft)
            addSlot<true, false>(source, end - begin, slot.volume, slot.pan, sums);
        else if (scaleRight)
            addSlot<false, true>(source, end - begin, slot.volume, slot.pan, sums);
        else
            addSlot<false, false>(source, end - begin, slot.volume, slot.pan, sums);
    }
    for (float &value : out)
        value = std::clamp(value * masterVolume, -1.0f, 1.0f);
}
