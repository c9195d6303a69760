// SPDX-License-Identifier: GPL-3.0-or-later
// Recording engine and the take it fills.
#include "editor/RecordSession.h"

#include "engine/AudioEngine.h"

#include <QDebug>

namespace {
// Runs one recording: start opens a fresh engine whose record callback writes into the
// CaptureDrain, and the drain's blocks are appended to the take on the GUI thread and passed on as
// blockArrived. After each drain, a device loss is reported once per recording. stop tears the
// engine down before finishing the drain and keeps the engine's rate for the take.
constexpr int kBlockFrames = 512;
} // namespace

RecordSession::RecordSession(QObject *parent)
    : QObject(parent)
{
    connect(&capture, &CaptureDrain::samplesArrived, this, [this](const float *samples, int frames) {
        recordTake.append({samples, std::size_t(frames)});
        emit blockArrived(samples, frames);
    });
    connect(&capture, &CaptureDrain::drained, this, [this] {
        emit drained();
        if (engine && !lossReported && engine->deviceLost()) {
            lossReported = true;
            emit deviceLost();
        }
    });
}

RecordSession::~RecordSession()
{
    // Blocks still in the ring are dropped with the page.
    if (engine) {
        engine->stopRecording();
        engine->shutdown();
    }
}

bool RecordSession::start(int sampleRate, int insertAt)
{
    stop();
    rate = sampleRate;
    lossReported = false;
    recordTake.begin(insertAt);

    auto fresh = std::make_unique<AudioEngine>();
    fresh->initialize(sampleRate, kBlockFrames);
    // Installed before startRecording, since a stream's first block may arrive before it returns.
    fresh->setRecordCallback(capture.begin(sampleRate));
    // On failure `fresh` is destroyed here and `engine` stays null, so isActive() is false.
    if (!fresh->startRecording())
        return false;
    engine = std::move(fresh);
    capture.startDraining();
    return true;
}

void RecordSession::stop()
{
    if (!engine)
        return;
    // Read before the engine goes, so engineRate() still answers after stop.
    rate = engine->sampleRate();
    engine->stopRecording();
    engine->shutdown();
    engine.reset();
    // Finished only once no callback can write any more, so every captured frame reaches the take.
    capture.finish();
    if (capture.dropped() > 0)
        qWarning() << "[Record] the GUI thread fell behind; frames lost:" << capture.dropped();
}

double RecordSession::takeSeconds() const
{
    // For example, 24000 frames at 48000 Hz give 0.5 s; with no rate yet it gives 0.
    return rate > 0 ? double(recordTake.size()) / rate : 0.0;
}

std::uint64_t RecordSession::droppedFrames() const
{
    return capture.dropped();
}
