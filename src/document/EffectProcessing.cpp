// SPDX-License-Identifier: GPL-3.0-or-later
// Effect steps of the single-track editor over both sample lists.
#include "document/EffectProcessing.h"

#include "audio/AudioProcessor.h"
#include "audio/DecodedAudio.h"
#include "audio/VocalIsolator.h"

#include <QObject>

#include <algorithm>

namespace {

// Frames of an interleaved left/right list; integer division drops a lone trailing value, so 7
// values count as 3 frames.
qsizetype framesOf(const QList<float> &stereo)
{
    return stereo.size() / 2;
}

// The results below are written whole into fresh buffers: a list shared with the dialog's
// opening copy or the undo history would otherwise be copied first and then overwritten.
QList<float> meanOfChannels(const QList<float> &stereo)
{
    // One value per frame, mixed by mixFramesToMono from the 2-channel interleaved pairs.
    const qsizetype frames = framesOf(stereo);
    QList<float> mono = uninitialisedFloats(frames);
    mixFramesToMono(stereo.constData(), mono.data(), frames, 2);
    return mono;
}

// Each mono value fills both slots of its pair, so {0.5, -1} becomes {0.5, 0.5, -1, -1}.
QList<float> bothChannelsFrom(const QList<float> &mono)
{
    QList<float> stereo = uninitialisedFloats(2 * mono.size());
    float *pairs = stereo.data();
    const float *values = mono.constData();
    for (qsizetype i = 0; i < mono.size(); ++i)
        pairs[2 * i] = pairs[2 * i + 1] = values[i];
    return stereo;
}

QList<float> scaled(const QList<float> &values, float factor)
{
    QList<float> out = uninitialisedFloats(values.size());
    const float *in = values.constData();
    float *result = out.data();
    for (qsizetype i = 0; i < values.size(); ++i)
        result[i] = in[i] * factor;
    return out;
}

// Runs `effect` on a fresh processor holding `values` and keeps its first error, if any.
QString runOn(QList<float> &values, int channels, int sampleRate, const std::function<void(AudioProcessor &)> &effect)
{
    // The list is moved into the processor and moved back after `effect`, so `values` holds the
    // processor's result even when an error was reported; only the first error message is kept.
    AudioProcessor processor;
    QString error;
    QObject::connect(&processor, &AudioProcessor::errorOccurred, [&error](const QString &message) {
        if (error.isEmpty())
            error = message;
    });
    // Written in place: a list still shared with the dialog's opening copy is copied here.
    detachLargeList(values);
    processor.samples = std::move(values);
    processor.sampleRate = sampleRate;
    processor.channels = channels;
    effect(processor);
    values = std::move(processor.samples);
    return error;
}

} // namespace

namespace EffectProcessing {

// An empty stereo list scales to an empty list, so mono audio stays mono.
void applyGain(SampleLists &lists, float factor)
{
    for (QList<float> *list : {&lists.mono, &lists.stereo})
        *list = scaled(*list, factor);
}

// Mono audio has no side to extract, so `side` is ignored there.
void extractCentreMidSide(SampleLists &lists, float centre, float side)
{
    if (lists.stereo.isEmpty()) {
        lists.mono = scaled(lists.mono, centre);
        return;
    }
    const qsizetype frames = framesOf(lists.stereo);
    QList<float> mono = uninitialisedFloats(frames);
    const float *pairs = lists.stereo.constData();
    for (qsizetype i = 0; i < frames; ++i) {
        const float left = pairs[2 * i];
        const float right = pairs[2 * i + 1];
        // With L = 0.6 and R = 0.2: centre 1 and side 0 give 0.4, while centre 0 and side 1 give
        // 0.2.
        mono[i] = (left - right) * 0.5f * side + (left + right) * 0.5f * centre;
    }
    lists.stereo = bothChannelsFrom(mono);
    lists.mono = std::move(mono);
}

// Needs stereo audio: with an empty stereo list `frames` is 0 and both lists come out empty.
// `mono` is value-initialised here rather than left uninitialised like the other results.
void extractCentreSpectral(SampleLists &lists, float strength, int sampleRate)
{
    const qsizetype frames = framesOf(lists.stereo);
    QList<float> mono(frames);
    VocalIsolator isolator;
    isolator.setIsolationStrength(strength, 0.02f);
    isolator.processOffline(lists.stereo.constData(), mono.data(), std::uint64_t(frames), sampleRate);
    lists.stereo = bothChannelsFrom(mono);
    lists.mono = std::move(mono);
}

// The mono list is rebuilt from the processed stereo list even when an error is returned, so both
// lists always match.
QString runInterleaved(SampleLists &lists, int sampleRate, const std::function<void(AudioProcessor &)> &effect)
{
    if (lists.stereo.isEmpty())
        return runOn(lists.mono, 1, sampleRate, effect);
    const QString error = runOn(lists.stereo, 2, sampleRate, effect);
    lists.mono = meanOfChannels(lists.stereo);
    return error;
}

// Each channel is copied out to a contiguous list because runOn hands the processor one plain
// list. On the first error it returns before `lists` is touched, so a failed step leaves both
// lists as they were.
QString runPerChannel(SampleLists &lists, int sampleRate, const std::function<void(AudioProcessor &)> &effect)
{
    if (lists.stereo.isEmpty())
        return runOn(lists.mono, 1, sampleRate, effect);
    const qsizetype frames = framesOf(lists.stereo);
    const float *source = lists.stereo.constData();
    QList<float> stereo = uninitialisedFloats(2 * frames);
    float *pairs = stereo.data();
    for (int c = 0; c < 2; ++c) {
        QList<float> channel = uninitialisedFloats(frames);
        float *values = channel.data();
        for (qsizetype i = 0; i < frames; ++i)
            values[i] = source[2 * i + c];
        const QString error = runOn(channel, 1, sampleRate, effect);
        if (!error.isEmpty())
            return error;
        const float *processed = channel.constData();
        for (qsizetype i = 0; i < frames; ++i)
            pairs[2 * i + c] = processed[i];
    }
    lists.stereo = std::move(stereo);
    lists.mono = meanOfChannels(lists.stereo);
    return {};
}

// The lists are detached before `data()` is written through, so copies shared with the history or
// a dialog keep their values; channel `c` starts at offset `c` and is read every second value.
void runOnEachChannel(SampleLists &lists, const ChannelEffect &effect)
{
    if (lists.stereo.isEmpty()) {
        detachLargeList(lists.mono);
        effect(lists.mono.data(), lists.mono.size(), 1);
        return;
    }
    detachLargeList(lists.stereo);
    const qsizetype frames = framesOf(lists.stereo);
    for (int c = 0; c < 2; ++c)
        effect(lists.stereo.data() + c, frames, 2);
    lists.mono = meanOfChannels(lists.stereo);
}

// The stereo list is moved into the processor and `samples` is sized to one value per frame before
// applyImager runs; both lists are then taken back from the processor.
void applyWidth(SampleLists &lists, int sampleRate, float width)
{
    AudioProcessor processor;
    detachLargeList(lists.stereo);
    processor.stereoSamples = std::move(lists.stereo);
    // Already of the size the effect gives it, so it writes every value without zeroing first.
    processor.samples = uninitialisedFloats(framesOf(processor.stereoSamples));
    processor.sampleRate = sampleRate;
    processor.channels = 2;
    processor.applyImager(width);
    lists.stereo = std::move(processor.stereoSamples);
    lists.mono = std::move(processor.samples);
}

// The mono list already holds one value per frame, so only the stereo list needs to go.
void convertToMono(SampleLists &lists)
{
    lists.stereo.clear();
}

// The new stereo list carries the same value in both channels, and the mono list is left
// unchanged.
void convertToStereo(SampleLists &lists)
{
    lists.stereo = bothChannelsFrom(lists.mono);
}

} // namespace EffectProcessing
