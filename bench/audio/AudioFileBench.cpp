// SPDX-License-Identifier: GPL-3.0-or-later
// In-process cost of loading and saving a 10-minute stereo 44.1 kHz clip in each format we
// write. Inputs are written once into a temporary folder by our own writers.
#include "audio/AudioProcessor.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

namespace {

constexpr int rate = 44100;
constexpr qsizetype frames = qsizetype(rate) * 600;

void dropLog(QtMsgType, const QMessageLogContext &, const QString &) {}

// What arecord -f S24_LE writes: 24-bit PCM in 4-byte slots, the bits at the low end. Every
// sample of such a file is read before its layout is known.
void writeLowEnd24(const QString &path, const QList<float> &interleaved)
{
    QByteArray bytes(44 + interleaved.size() * 4, Qt::Uninitialized);
    char *p = bytes.data();
    const auto put16 = [&p](quint16 v) { qToLittleEndian(v, p); p += 2; };
    const auto put32 = [&p](quint32 v) { qToLittleEndian(v, p); p += 4; };
    const auto tag = [&p](const char *id) { std::memcpy(p, id, 4); p += 4; };
    tag("RIFF");
    put32(quint32(bytes.size() - 8));
    tag("WAVE");
    tag("fmt ");
    put32(16);
    put16(1);       // PCM
    put16(2);       // channels
    put32(rate);
    put32(rate * 8);
    put16(8);       // block align: two 4-byte slots
    put16(24);      // bits
    tag("data");
    put32(quint32(interleaved.size() * 4));
    for (float v : interleaved)
        put32(quint32(qint32(std::lround(double(v) * 8388607.0))));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

struct Inputs
{
    QTemporaryDir dir;
    QList<float> stereo;

    Inputs()
    {
        qInstallMessageHandler(dropLog);
        stereo.resize(frames * 2);
        for (qsizetype i = 0; i < frames; ++i) {
            stereo[2 * i] = 0.5f * float(std::sin(0.0628 * double(i)));
            stereo[2 * i + 1] = 0.4f * float(std::sin(0.0314 * double(i)));
        }
        AudioProcessor writer;
        writer.saveAudioFile(path("in16.wav"), stereo, rate, 2, 16);
        writer.saveAudioFile(path("in24.wav"), stereo, rate, 2, 24);
        writer.saveAudioFile(path("in.flac"), stereo, rate, 2, 16);
        writeLowEnd24(path("in24low.wav"), stereo);
    }
    QString path(const char *name) const { return dir.filePath(name); }
};

Inputs &inputs()
{
    static Inputs shared;
    return shared;
}

void load(benchmark::State &state, const char *name, bool summarise = false)
{
    const QString path = inputs().path(name);
    for (auto _ : state) {
        AudioProcessor processor;
        processor.summariseWhileLoading = summarise;
        if (!processor.loadAudioFile(path))
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(processor.samples.constData());
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

void save(benchmark::State &state, const char *name, int bitDepth)
{
    const QString path = inputs().path(name);
    const QList<float> &stereo = inputs().stereo;
    for (auto _ : state) {
        AudioProcessor processor;
        if (!processor.saveAudioFile(path, stereo, rate, 2, bitDepth))
            state.SkipWithError("save failed");
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

void BM_LoadWav16(benchmark::State &state) { load(state, "in16.wav"); }
// As the editor's import loads: with the waveform's peak summaries built while decoding.
void BM_LoadWav16Summarised(benchmark::State &state) { load(state, "in16.wav", true); }
void BM_LoadWav24(benchmark::State &state) { load(state, "in24.wav"); }
void BM_LoadWav24AtLowEndOfFourBytes(benchmark::State &state) { load(state, "in24low.wav"); }
void BM_LoadFlac(benchmark::State &state) { load(state, "in.flac"); }
void BM_SaveWav16(benchmark::State &state) { save(state, "out16.wav", 16); }
void BM_SaveWav32(benchmark::State &state) { save(state, "out32.wav", 32); }
void BM_SaveFlac(benchmark::State &state) { save(state, "out.flac", 16); }

} // namespace

BENCHMARK(BM_LoadWav16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadWav16Summarised)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadWav24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadWav24AtLowEndOfFourBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFlac)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveWav16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveWav32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveFlac)->Unit(benchmark::kMillisecond);
