// SPDX-License-Identifier: GPL-3.0-or-later
// The equaliser's preview in a fresh window: a file imported through the menu, the dialog
// opened from the Effects menu before anything was played, and 试听 heard, equalised, on the
// monitor of a null sink of the test's own.
#include "MediaFlowsFixture.h"
#include "MonitorCapture.h"
#include "PrivatePulseServer.h"
#include "ScopedEnv.h"
#include "Signals.h"

#include "analysis/EqualizerDialog.h"
#include "analysis/ParametricEQWidget.h"

#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace {

float loudest(const std::vector<float> &heard, std::size_t from)
{
    float peak = 0.0f;
    for (std::size_t i = std::min(from, heard.size()); i < heard.size(); ++i)
        peak = std::max(peak, std::abs(heard[i]));
    return peak;
}

TEST_F(MediaFlowsTest, TheEqualiserPreviewIsHeardBeforeThePageEverPlayed)
{
    constexpr int rate = 48000;  // the sink's, so nothing is resampled on the way
    constexpr double amplitude = 0.05;
    constexpr float gainDb = 12.0f;
    PrivatePulseServer pulse(rate, "float32le");
    ASSERT_TRUE(pulse.isValid()) << "no private PulseAudio server";
    ScopedEnv api{"ZENTRIQ_AUDIO_API", "pulse"};
    const QList<float> clip = tone(20 * rate, rate, 1000.0, amplitude);
    const QString path =
        files.write(QStringLiteral("tone.wav"), makeWavBytes(std::span<const float>(clip.constData(), clip.size()), 1, rate, true));
    ASSERT_NO_FATAL_FAILURE(startSingleTrackWith(path));
    ASSERT_FALSE(editor->document().isEmpty());

    trigger("均衡器(&E)");
    auto *dialog = window->findChild<EqualizerDialog *>();
    ASSERT_NE(dialog, nullptr) << status().toStdString();
    // A cookbook bell's gain at its own frequency is the gain it was given.
    dialog->graph()->setBand(2, {true, 1000.0f, gainDb, 1.0f, ParametricEQWidget::Bell, Qt::green});
    QPushButton *preview = nullptr;
    for (QPushButton *button : dialog->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("试听"))
            preview = button;
    ASSERT_NE(preview, nullptr);

    MonitorCapture monitor;
    ASSERT_TRUE(monitor.start(rate, pulse.serverArguments()));
    preview->click();
    // Half a second of the tone, after the first frame heard.
    const auto heardFor = [](const std::vector<float> &heard) {
        const auto first = std::find_if(heard.begin(), heard.end(), [](float x) { return std::abs(x) > 0.01f; });
        return heard.end() - first > rate / 2;
    };
    const bool heard = monitor.waitFor(heardFor, 20000);
    preview->click();
    const std::vector<float> recording = monitor.stop();
    ASSERT_TRUE(heard) << "试听 was not heard";
    const auto first = std::find_if(recording.begin(), recording.end(), [](float x) { return std::abs(x) > 0.01f; });
    // The last part of it, past the filter's start.
    const float peak = loudest(recording, std::size_t(first - recording.begin()) + rate / 4);
    EXPECT_NEAR(20.0 * std::log10(peak / amplitude), gainDb, 0.3) << "peak heard " << peak;
}

} // namespace
