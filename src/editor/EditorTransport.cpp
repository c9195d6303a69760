// SPDX-License-Identifier: GPL-3.0-or-later
// Single-track editor playback: engine lifetime, the played snapshot and its heard level.
#include "editor/EditorTransport.h"

#include "engine/AudioEngine.h"
#include "ui/MeterLevel.h"

#include <algorithm>

namespace {
constexpr int kBlockFrames = 512;
// Long enough that Play after a pause or a stop finds its stream still open.
constexpr int kIdleCheckMs = 30000;
} // namespace

EditorTransport::EditorTransport()
{
    idleCheck.setInterval(kIdleCheckMs);
    QObject::connect(&idleCheck, &QTimer::timeout, [this] { closeIdleStream(); });
}

EditorTransport::~EditorTransport()
{
    release();
}

EditorTransport::Start EditorTransport::play(const QList<float> &samples, int sampleRate, int startSample)
{
    engineFor(sampleRate);
    // The engine lets go of the old snapshot before it is replaced.
    engine->stopPlayback();
    playbackSamples = samples;
    // What an effect preview filtered on this engine is no part of the clip's play.
    engine->setPlaybackProcessCallback({});
    if (!engine->startPlayback(playbackSamples.constData(), int(playbackSamples.size()), sampleRate, startSample))
        return Start::OutputFailed;
    return Start::Playing;
}

void EditorTransport::closeIdleStream()
{
    // An effect preview may be playing on the engine it borrowed.
    if (engine && engine->isPlaying())
        return;
    idleCheck.stop();
    if (engine)
        engine->stop();
}

AudioEngine *EditorTransport::engineFor(int sampleRate)
{
    // An engine keeps the rate it was opened at; a clip at another rate needs a new one.
    if (engine && engine->sampleRate() != sampleRate)
        release();
    // A preview opened before the first Play needs one as much as Play does.
    if (!engine)
        createEngine(sampleRate);
    // Whoever takes the engine may open its stream: play, or an effect preview.
    idleCheck.start();
    return engine.get();
}

void EditorTransport::createEngine(int sampleRate)
{
    engine = std::make_unique<AudioEngine>();
    engine->initialize(sampleRate, kBlockFrames);
}

void EditorTransport::pause()
{
    if (engine)
        engine->pausePlayback();
}

void EditorTransport::stop()
{
    if (engine)
        engine->stopPlayback();
}

void EditorTransport::release()
{
    idleCheck.stop();
    if (!engine)
        return;
    engine->stopPlayback();
    engine->shutdown();
    engine.reset();
}

bool EditorTransport::isPlaying() const
{
    return engine && engine->isPlaying();
}

bool EditorTransport::deviceLost() const
{
    return engine && engine->deviceLost();
}

bool EditorTransport::audioServerUnreachable() const
{
    return engine && engine->audioServerUnreachable();
}

unsigned long EditorTransport::outputUnderruns() const
{
    return engine ? engine->outputUnderruns() : 0;
}

int EditorTransport::position() const
{
    return engine ? engine->position() : 0;
}

bool EditorTransport::pausedPositionSettled() const
{
    return !engine || engine->pausedPositionSettled();
}

int EditorTransport::level() const
{
    // The block heard last, not the last one mixed: the output may hold a second more.
    const int end = std::clamp(position(), 0, int(playbackSamples.size()));
    const int begin = std::max(0, end - kBlockFrames);
    return meterLevel({playbackSamples.constData() + begin, std::size_t(end - begin)});
}

int EditorTransport::engineRate() const
{
    return engine ? engine->sampleRate() : 0;
}
