// SPDX-License-Identifier: GPL-3.0-or-later
// The live spectrum analyser against analytic levels and a numpy spectrum of the same block.
#include "analysis/FrequencyAnalyzerWidget.h"

#include "OracleTool.h"
#include "Requirement.h"

#include <QImage>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {
// Sample rate for every signal here, so one transform bin is 44100 / 4096 ≈ 10.77 Hz wide.
constexpr int rate = 44100;
// The tests expect the analyser's default transform to be this long, giving n / 2 + 1 = 2049 bins.
constexpr int n = 4096;

// Sample i is amplitude · sin(2π · hz · i / rate), starting at phase zero; `count` may differ from
// n.
std::vector<float> sine(double hz, double amplitude, int count)
{
    std::vector<float> x(std::size_t(count), 0.0f);
    for (int i = 0; i < count; ++i)
        x[std::size_t(i)] = float(amplitude * std::sin(2.0 * std::numbers::pi * hz * i / rate));
    return x;
}

// Pushes `block` and lets the spectrum settle on it: later updates see the same samples.
void settle(FrequencyAnalyzerWidget &analyzer, const std::vector<float> &block, int updates = 60)
{
    analyzer.processAudioFrame(block.data(), int(block.size()));
    for (int i = 0; i < updates; ++i)
        analyzer.updateTick();
}

TEST(FrequencyAnalyzer, ABinCentredSineOfAmplitudeOneSettlesAtMinusSixDecibels)
{
    FrequencyAnalyzerWidget analyzer;
    // 44100 · 93 / 4096 ≈ 1001.3 Hz lies exactly on the centre of bin 93, so the whole peak lands
    // in that one bin.
    const double binHz = double(rate) * 93 / n;
    settle(analyzer, sine(binHz, 1.0, n));
    // 2049 bins, DC through Nyquist.
    ASSERT_EQ(analyzer.getSmoothedLeft().size(), n / 2 + 1);
    // A Hann window's coherent gain is 1/2: the amplitude 1 reads 20 log10(0.5).
    EXPECT_NEAR(analyzer.getSmoothedLeft()[93], 20.0 * std::log10(0.5), 0.1);
    // The bin list maps index k to k · rate / n.
    EXPECT_NEAR(analyzer.getBinFrequencies()[93], binHz, 1e-2);
}

TEST(FrequencyAnalyzer, RmsOfAFullScaleSineIsMinusThreeDecibels)
{
    FrequencyAnalyzerWidget analyzer;
    // Three transforms' worth of samples with a single update; the RMS of an amplitude-one sine is
    // 1/√2, and 20 log10(0.7071) = −3.0103 dB.
    settle(analyzer, sine(double(rate) * 93 / n, 1.0, 3 * n), 1);
    EXPECT_NEAR(analyzer.getRmsLeftDb(), -3.0103, 0.005);
    // The test expects a mono block to read the same level on the right channel as on the left.
    EXPECT_NEAR(analyzer.getRmsRightDb(), -3.0103, 0.005);
}

TEST(FrequencyAnalyzer, SettledCurveMatchesNumpyAboveMinusEightyDecibels)
{
    // An empty result means no interpreter with numpy was found.
    const QString python = pythonWith(QStringLiteral("numpy"));
    ZENTRIQ_REQUIRE(!python.isEmpty(), "python3-numpy is not installed");

    // Two tones off the bin centres and a little seeded noise.
    std::vector<float> block = sine(440.0, 0.5, n);
    // 440 Hz is bin 40.87 and 6321.7 Hz is bin 587.2, so both leak into their neighbours and
    // exercise the window shape; the second tone sits 20 dB below the first.
    const std::vector<float> high = sine(6321.7, 0.05, n);
    // The fixed seed keeps the noise, and with it the expected curve, the same from run to run.
    std::mt19937 generator(7);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    for (int i = 0; i < n; ++i)
        block[std::size_t(i)] += high[std::size_t(i)] + noise(generator);

    FrequencyAnalyzerWidget analyzer;
    // The extra updates let the smoothed curve converge on this one block, which numpy transforms
    // once.
    settle(analyzer, block, 120);

    // The raw float32 samples go to the script's standard input in this machine's byte order.
    QByteArray bytes(reinterpret_cast<const char *>(block.data()), qsizetype(block.size() * sizeof(float)));
    // Symmetric Hann window, with n − 1 in the denominator; the magnitude is divided by n / 2 as
    // in the first test, and the floor of 1e-10 reads −200 dB.
    const char *script = R"PY(
import sys, numpy as np
x = np.frombuffer(sys.stdin.buffer.read(), dtype=np.float32).astype(np.float64)
n = len(x); w = 0.5 * (1 - np.cos(2 * np.pi * np.arange(n) / (n - 1)))
m = np.abs(np.fft.rfft(x * w)) / (n // 2)
print(' '.join('%.6f' % v for v in 20 * np.log10(np.maximum(m, 1e-10))))
)PY";
    const ToolResult numpy = runTool(python, {QStringLiteral("-c"), QString::fromLatin1(script)}, bytes);
    ASSERT_TRUE(numpy.ok()) << numpy.standardError.toStdString();
    const QList<QByteArray> fields = numpy.standardOutput.trimmed().split(' ');
    const QList<float> &ours = analyzer.getSmoothedLeft();
    ASSERT_EQ(fields.size(), ours.size());
    int compared = 0;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const double expected = fields[i].toDouble();
        // Only bins numpy puts above −80 dB are compared.
        if (expected <= -80.0)
            continue;
        ASSERT_NEAR(ours[i], expected, 0.1) << "bin " << i;
        ++compared;
    }
    // The noise floor keeps most bins in play: 0.02 · √(3n/8) / (n/2) ≈ 3.8e-4, about −68 dB.
    EXPECT_GT(compared, 200);
}

TEST(FrequencyAnalyzer, FeedLoopsTheLoadedBufferAndTheFirstCurveNeedsAFullTransform)
{
    FrequencyAnalyzerWidget analyzer;
    const std::vector<float> tone = sine(1000.0, 0.5, 1500);
    analyzer.setAudioData(QList<float>(tone.begin(), tone.end()), rate);
    // Blocks of 1024, 476, 1024, 476, 1024: not yet a transform's worth.
    for (int tick = 0; tick < 5; ++tick) {
        // Each feed pushes the next block of the loaded buffer, wrapping at its end; five feeds
        // total 4020 samples, short of 4096.
        analyzer.feedTick();
        analyzer.updateTick();
    }
    EXPECT_TRUE(analyzer.getSmoothedLeft().isEmpty());
    // The sixth block of 476 brings the total to 4496, enough for the first transform.
    analyzer.feedTick();
    analyzer.updateTick();
    EXPECT_EQ(analyzer.getSmoothedLeft().size(), n / 2 + 1);
    // Nothing is held before the first curve, so the peak hold starts equal to it.
    EXPECT_EQ(analyzer.getPeakLeft(), analyzer.getSmoothedLeft());
}

TEST(FrequencyAnalyzer, PeakHoldFallsBySixDecibelsPerSecondOfTransforms)
{
    FrequencyAnalyzerWidget analyzer;
    // With no averaging or smoothing the curve follows each transform directly, so only the peak's
    // decay is measured.
    analyzer.setAveragingCount(1);
    analyzer.setSmoothing(0.0f);
    settle(analyzer, sine(double(rate) * 93 / n, 1.0, n), 1);
    const float held = analyzer.getPeakLeft()[93];
    settle(analyzer, std::vector<float>(n, 0.0f), 1);
    // One transform of silence covers 4096 / 44100 s, so the hold should drop 6 · 0.0929 ≈ 0.557
    // dB.
    EXPECT_NEAR(analyzer.getPeakLeft()[93], held - 6.0f * float(n) / rate, 1e-4);
}

TEST(FrequencyAnalyzer, TransformSizeSettings)
{
    const struct
    {
        int asked, got;
    } rows[] = {{300, 512}, {100, 256}, {100000, 65536}, {4096, 4096}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.asked);
        FrequencyAnalyzerWidget analyzer;
        analyzer.setFFTSize(row.asked);
        EXPECT_EQ(analyzer.getFFTSize(), row.got);
        // The curve still draws with the old spectrum against the new bin list.
        settle(analyzer, sine(1000.0, 0.5, n), 1);
        // For the 65536 row this asks for 131072, which the previous row shows clamps back to
        // 65536.
        analyzer.setFFTSize(row.got * 2);
        analyzer.resize(600, 300);
        QImage image(600, 300, QImage::Format_ARGB32);
        // No assertion follows; the render only has to complete.
        analyzer.render(&image);
    }
    FrequencyAnalyzerWidget analyzer;
    analyzer.setFrequencyRange(0.0f, 30000.0f);
    EXPECT_EQ(analyzer.getMinFrequency(), 1.0f);
    // Expected to be clamped from 0 to 1 Hz and from 30000 Hz to 22050, half of 44100.
    EXPECT_EQ(analyzer.getMaxFrequency(), 22050.0f);
}

} // namespace

TEST(FrequencyAnalyzer, UpdatesStopOnceFramesStopComingAndResumeWithTheNext)
{
    FrequencyAnalyzerWidget analyzer;
    // The analyser counts as updating while any of its child timers is active.
    const auto updating = [&] {
        const QList<QTimer *> timers = analyzer.findChildren<QTimer *>();
        return std::any_of(timers.begin(), timers.end(), [](const QTimer *t) { return t->isActive(); });
    };
    const std::vector<float> block = sine(1000.0, 0.5, n);
    // The second round checks that a timer which has stopped starts again with a new frame.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        analyzer.processAudioFrame(block.data(), int(block.size()));
        ASSERT_TRUE(updating());
        int updates = 0;
        // Capped so that a timer which never stops fails the test instead of hanging it.
        while (updating() && updates < 10000) {
            analyzer.updateTick();
            ++updates;
        }
        EXPECT_FALSE(updating()) << "still updating after " << updates << " updates without new frames";
        // It stops after drawing the last frame, not before.
        EXPECT_EQ(analyzer.getSmoothedLeft().size(), n / 2 + 1);
    }
}
