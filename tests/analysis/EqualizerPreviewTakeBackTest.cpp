// SPDX-License-Identifier: GPL-3.0-or-later
// A change of the equaliser's settings while it previews, made while the server answers or
// while it is frozen, is heard as a 10 ms crossfade from the output of the old settings to that
// of the new ones, each as if it had always run; the older settings never come back, and no
// step between two frames around a change is larger than the clip's own under either setting.
// Judged against double-precision runs of the sections over the dry clip, from a recording of
// the null sink's monitor on a PulseAudio server of the test's own that holds float samples.
// A server waking from a freeze may play on at once past where the take-back lands: the monitor
// then hears the queue it replaced up to a frame and the new output from there, a join that is
// the server's and is left out of the measure of steps. On a busy machine the take-back's
// writes may also come after the server played past where they begin, with no freeze: that
// join is the take-back's, and counts in the measure of steps, so that it passes only where it
// is no click.
#include "analysis/EqualizerDialog.h"
#include "analysis/ParametricEQWidget.h"
#include "audio/AudioProcessor.h"
#include "engine/AudioEngine.h"
#include "engine/StreamClock.h"
#include "engine/platform/PulseAudioBackend.h"

#include "BiquadOracle.h"
#include "MonitorRecorder.h"
#include "PrivatePulseServer.h"
#include "ScopedEnv.h"
#include "WaitFor.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
constexpr int rate = MonitorRecorder::rate;
using Band = ParametricEQWidget::EQBand;
// The documented crossfade: 10 ms.
constexpr std::int64_t fade = rate / 100;

QPushButton *button(EqualizerDialog &dialog, const QString &text)
{
    for (QPushButton *candidate : dialog.findChildren<QPushButton *>())
        if (candidate->text() == text)
            return candidate;
    return nullptr;
}

// The section of each band the dialog shows; a band without one passes the audio unchanged.
using Sections = std::array<std::optional<BiquadCoefficients>, ParametricEQWidget::bandCount>;

Sections sectionsOf(const ParametricEQWidget &graph)
{
    Sections sections;
    for (int i = 0; i < ParametricEQWidget::bandCount; ++i)
        sections[std::size_t(i)] = ParametricEQWidget::sectionFor(graph.band(i), float(rate));
    return sections;
}

// The output of each setting as if it had always run: the sections in series in direct form I,
// in double, from the clip's first frame. Made when first asked for, and let go once the walk
// through the recording has passed it.
class AlwaysRan
{
public:
    AlwaysRan(const std::vector<float> &dry, const std::vector<Sections> &settings, std::int64_t frames)
        : dry(dry), settings(settings), frames(frames), outputs(settings.size())
    {
    }
    const std::vector<double> &operator[](std::size_t i)
    {
        if (outputs[i].empty())
            outputs[i] = run(settings[i]);
        return outputs[i];
    }
    void forget(std::size_t i) { outputs[i] = {}; }

private:
    std::vector<double> run(const Sections &sections) const
    {
        std::vector<double> y(dry.begin(), dry.begin() + frames);
        for (const std::optional<BiquadCoefficients> &c : sections) {
            if (c)
                runBiquad(*c, y);
        }
        return y;
    }

    const std::vector<float> &dry;
    const std::vector<Sections> &settings;
    const std::int64_t frames;
    std::vector<std::vector<double>> outputs;
};

// Float samples through a float server: what is heard differs from the double reference by
// rounding alone.
constexpr double tolerance = 1e-4;
// Clip frames the server never played: it skipped them while it ran dry.
constexpr float unheard = std::numeric_limits<float>::quiet_NaN();

bool isHeard(const std::vector<float> &heard, std::int64_t k)
{
    return !std::isnan(heard[std::size_t(k)]);
}

// Around one change, found without any model of how it is made: the first heard frame that
// leaves the older setting's output, and over the span around it the largest step between two
// heard frames, against the largest step the two settings' own outputs make between them. The
// step onto each frame of `splices` is left out: there the monitor went over from what a
// take-back came too late to replace to what replaced it, a join the server made.
struct Click
{
    std::int64_t frame = -1;
    double largestStep = 0.0;
    double ownLargestStep = 0.0;
};

std::vector<Click> clicks(const std::vector<float> &heard, AlwaysRan &steady, std::size_t changes,
                          const std::vector<std::int64_t> &splices)
{
    // A change is found once it moves the output by ten times the rounding, and the span around
    // it reaches back over a crossfade that began before it showed.
    constexpr double leaves = 10 * tolerance;
    constexpr std::int64_t before = 2 * fade + rate / 200;
    constexpr std::int64_t after = fade + rate / 50;
    const auto n = std::int64_t(heard.size());
    std::vector<Click> found;
    std::int64_t from = 0;
    for (std::size_t i = 1; i <= changes; ++i) {
        const std::vector<double> &older = steady[i - 1];
        std::int64_t k = from;
        while (k < n && (!isHeard(heard, k) || std::fabs(heard[std::size_t(k)] - older[std::size_t(k)]) <= leaves))
            ++k;
        if (k == n)
            break;
        const std::vector<double> &newer = steady[i];
        Click click{k};
        for (std::int64_t j = std::max<std::int64_t>(0, k - before); j + 1 < std::min(n, k + after); ++j) {
            if (!isHeard(heard, j) || !isHeard(heard, j + 1) || std::count(splices.begin(), splices.end(), j + 1))
                continue;
            const auto at = std::size_t(j);
            click.largestStep = std::max(click.largestStep, double(std::fabs(heard[at + 1] - heard[at])));
            click.ownLargestStep = std::max({click.ownLargestStep, std::fabs(older[at + 1] - older[at]),
                                             std::fabs(newer[at + 1] - newer[at])});
        }
        found.push_back(click);
        steady.forget(i - 1);
        // The next change comes a second of clip later.
        from = k + rate / 4;
    }
    return found;
}

// One change as the crossfade rule explains it: the clip frame it began at, whether the server
// played every frame of it and the one before, and how far the settings' outputs lie apart
// over it. A server may play past that frame before the take-back reaches it: the monitor then
// hears the queue the take-back replaced up to `spliced`.
struct Crossfade
{
    std::int64_t frame = -1;
    bool heardThrough = false;
    double change = 0.0;
    std::optional<std::int64_t> spliced;
};

struct Judgement
{
    std::vector<Crossfade> crossfades;
    std::int64_t framesJudged = 0;
    std::string fault;
};

// Walks the clip, following `settings[0]` until a heard frame leaves it, then looks back for the
// one frame from which a crossfade to the next settings explains what is heard; and so on for
// every change. A crossfade begins no earlier than the one before it ended. Where the server
// skipped frames a crossfade among them may lie anywhere, so the nearest one found stands for it.
// A change may instead be heard from the frame that left the older output on, as the rest of a
// crossfade that began up to `caughtUp` frames before it (what a freeze lets the server play at
// once when it wakes): never the older output after the newer.
Judgement judge(const std::vector<float> &heard, AlwaysRan &steady, std::size_t changes, std::int64_t caughtUp)
{
    // Confirmed over the whole crossfade and this many frames after it.
    constexpr std::int64_t confirm = 512;
    const auto n = std::int64_t(heard.size());
    // The output with settings `current` in force, its crossfade begun at `from`.
    const auto model = [&](std::size_t current, std::int64_t from, std::int64_t k) {
        const double newer = steady[current][std::size_t(k)];
        if (current == 0 || k - from >= fade)
            return newer;
        const double w = double(k - from + 1) / double(fade);
        return (1.0 - w) * steady[current - 1][std::size_t(k)] + w * newer;
    };
    const auto explains = [&](std::size_t current, std::int64_t from, std::int64_t begin, std::int64_t end) {
        for (std::int64_t k = begin; k < end; ++k)
            if (isHeard(heard, k) && std::fabs(model(current, from, k) - heard[std::size_t(k)]) > tolerance)
                return false;
        return true;
    };

    Judgement judgement;
    std::size_t current = 0;
    std::int64_t from = -fade;
    std::int64_t lastHeard = -1;
    for (std::int64_t k = 0; k < n; ++k) {
        if (!isHeard(heard, k) || std::fabs(model(current, from, k) - heard[std::size_t(k)]) <= tolerance) {
            lastHeard = isHeard(heard, k) ? k : lastHeard;
            continue;
        }
        std::optional<std::int64_t> begun;
        std::optional<std::int64_t> spliced;
        if (current < changes) {
            const std::int64_t lowest = std::max({from + fade, lastHeard - 2 * fade, std::int64_t(0)});
            for (std::int64_t f = k; f >= lowest && !begun; --f)
                if (explains(current + 1, f, f, std::min(n, std::max(k, f + fade) + confirm)))
                    begun = f;
            const std::int64_t earliest = std::max(from + fade, k - caughtUp);
            for (std::int64_t f = k - 1; !begun && f >= earliest; --f) {
                if (explains(current + 1, f, k, std::min(n, std::max(k, f + fade) + confirm))) {
                    begun = f;
                    spliced = k;
                }
            }
        }
        if (!begun) {
            const double older = current > 0 ? steady[current - 1][std::size_t(k)] : std::numeric_limits<double>::quiet_NaN();
            const double latest = steady[std::min(current + 1, changes)][std::size_t(k)];
            char text[320];
            std::snprintf(text, sizeof text,
                          "clip frame %lld after %zu changes: heard %.5f where the settings in force make %.5f, the "
                          "latest settings %.5f and the older settings %.5f; no crossfade from any frame explains it",
                          static_cast<long long>(k), current, double(heard[std::size_t(k)]), model(current, from, k),
                          latest, older);
            judgement.fault = text;
            judgement.framesJudged = k;
            return judgement;
        }
        // Walks on from the crossfade with the new settings.
        Crossfade found{*begun, *begun > 0, 0.0, spliced};
        for (std::int64_t i = *begun - 1; i < std::min(n, *begun + fade); ++i)
            found.heardThrough = found.heardThrough && isHeard(heard, i);
        for (std::int64_t i = *begun; i < std::min(n, *begun + fade + confirm); ++i)
            found.change = std::max(found.change, std::fabs(steady[current + 1][std::size_t(i)] - steady[current][std::size_t(i)]));
        judgement.crossfades.push_back(found);
        if (current > 0)
            steady.forget(current - 1);
        ++current;
        from = *begun;
        k = spliced.value_or(*begun) - 1;
    }
    judgement.framesJudged = n;
    return judgement;
}

class EqualizerPreviewTakeBack : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(pulse.isValid()) << "no private PulseAudio server"; }

    ScopedEnv api{"ZENTRIQ_AUDIO_API", "pulse"};
    PrivatePulseServer pulse{rate, "float32le"};
};

TEST_F(EqualizerPreviewTakeBack, AChangeInAFreezeOrNotIsACrossfadeWithoutAClickAndTheOlderSettingsNeverFollow)
{
    constexpr auto freezeLength = 700ms;
    // How far the clip plays on after a change before the next one is made.
    constexpr int settleFrames = rate;
    // Narrow low bells ring with the tones, where a crossfade from a set that had not always
    // run would be heard; bells far above them ring at their own frequency where a hard switch
    // leaves them, a click many times the tones' own steps.
    const struct
    {
        const char *name;
        std::optional<std::chrono::milliseconds> into;  // empty: the server answers
        int band;
        Band setting;
    } rows[] = {
        {"50 ms into a freeze", 50ms, 2, {true, 200.0f, -12.0f, 4.0f, ParametricEQWidget::Bell, Qt::green}},
        {"150 ms into a freeze", 150ms, 2, {true, 400.0f, 9.0f, 3.0f, ParametricEQWidget::Bell, Qt::green}},
        {"300 ms into a freeze", 300ms, 2, {true, 150.0f, 12.0f, 5.0f, ParametricEQWidget::Bell, Qt::green}},
        {"400 ms into a freeze", 400ms, 2, {true, 300.0f, -9.0f, 2.0f, ParametricEQWidget::Bell, Qt::green}},
        {"the server answering", std::nullopt, 2, {true, 250.0f, 6.0f, 6.0f, ParametricEQWidget::Bell, Qt::green}},
        {"4 kHz raised 15 dB, the server answering", std::nullopt, 4,
         {true, 4000.0f, 9.0f, 1.0f, ParametricEQWidget::Bell, Qt::blue}},
        {"4 kHz lowered 15 dB, 150 ms into a freeze", 150ms, 4,
         {true, 4000.0f, -6.0f, 1.0f, ParametricEQWidget::Bell, Qt::blue}},
        {"2 kHz lowered 15 dB, the server answering", std::nullopt, 3,
         {true, 2000.0f, -3.0f, 2.0f, ParametricEQWidget::Bell, Qt::cyan}},
        {"2 kHz raised 15 dB, 300 ms into a freeze", 300ms, 3,
         {true, 2000.0f, 12.0f, 2.0f, ParametricEQWidget::Bell, Qt::cyan}},
        {"4 kHz raised 2 dB, the server answering", std::nullopt, 4,
         {true, 4000.0f, -4.0f, 1.0f, ParametricEQWidget::Bell, Qt::blue}},
        {"4 kHz lowered 2 dB, the server answering", std::nullopt, 4,
         {true, 4000.0f, -6.0f, 1.0f, ParametricEQWidget::Bell, Qt::blue}},
        {"2 kHz lowered 2 dB, 50 ms into a freeze", 50ms, 3,
         {true, 2000.0f, 10.0f, 2.0f, ParametricEQWidget::Bell, Qt::cyan}},
    };

    // Two low tones: their own steps between frames are small, so a click stands out. The
    // clip is all but never exactly 0, the silence of a server that ran dry, and a frame that
    // is goes unjudged.
    const std::int64_t clipFrames = 90 * rate;
    std::vector<float> dry(std::size_t(clipFrames), 0.0f);
    for (std::int64_t i = 0; i < clipFrames; ++i) {
        const double t = double(i) / rate;
        dry[std::size_t(i)] = float(0.15 * std::sin(2.0 * std::numbers::pi * 220.0 * t + 0.5) +
                                    0.1 * std::sin(2.0 * std::numbers::pi * 330.0 * t + 0.3));
    }
    AudioProcessor clip;
    clip.samples = QList<float>(dry.begin(), dry.end());
    clip.sampleRate = rate;
    clip.channels = 1;
    AudioEngine engine(std::make_unique<PulseAudioBackend>());
    engine.initialize(rate, 512);
    EqualizerDialog dialog(&clip, &engine);
    dialog.graph()->setBand(1, {true, 800.0f, 6.0f, 1.0f, ParametricEQWidget::Bell, Qt::yellow});
    dialog.graph()->setBand(2, {true, 250.0f, 6.0f, 3.0f, ParametricEQWidget::Bell, Qt::green});
    dialog.graph()->setBand(3, {true, 2000.0f, 12.0f, 2.0f, ParametricEQWidget::Bell, Qt::cyan});
    dialog.graph()->setBand(4, {true, 4000.0f, -6.0f, 1.0f, ParametricEQWidget::Bell, Qt::blue});
    std::vector<Sections> settings = {sectionsOf(*dialog.graph())};

    // Short blocks keep the null sink rendering only a little ahead of what it plays, so that a
    // take-back reaches it before its monitor hears what was taken back.
    MonitorRecorder recorder(75.0, 128);
    ASSERT_TRUE(recorder.start());
    ASSERT_TRUE(waitFor([&] { return recorder.frameAt(0.0).has_value() && recorder.recorded() > rate / 4; }));
    button(dialog, QStringLiteral("试听"))->click();
    ASSERT_TRUE(engine.isPlaying());
    const auto playOn = [&](int frames) {
        const int from = engine.position();
        return waitFor([&] { return engine.position() >= from + frames; });
    };
    ASSERT_TRUE(playOn(rate / 2)) << "nothing was heard";
    // Stalls longer than the queue run it dry and grow it until it outlasts a freeze twice over:
    // the server then plays on what the older settings made up to the take-back, and the change
    // is heard, even on a machine that keeps the stream thread waiting now and then.
    while (engine.outputQueueSeconds() < 2.0 * std::chrono::duration<double>(freezeLength).count()) {
        const auto queued = std::chrono::milliseconds(std::lround(engine.outputQueueSeconds() * 1000.0));
        ASSERT_TRUE(pulse.freeze(true));
        std::this_thread::sleep_for(std::max<std::chrono::milliseconds>(freezeLength, queued + 300ms));
        ASSERT_TRUE(pulse.freeze(false));
        ASSERT_TRUE(playOn(settleFrames));
    }

    const unsigned long ranDryBefore = engine.outputUnderruns();
    std::vector<double> answered;
    for (const auto &row : rows) {
        if (row.into) {
            ASSERT_TRUE(pulse.freeze(true));
            std::this_thread::sleep_for(*row.into);
        }
        dialog.graph()->setBand(row.band, row.setting);
        settings.push_back(sectionsOf(*dialog.graph()));
        if (row.into) {
            std::this_thread::sleep_for(freezeLength - *row.into);
            ASSERT_TRUE(pulse.freeze(false));
        }
        answered.push_back(StreamClock::steadySeconds());
        ASSERT_TRUE(playOn(settleFrames)) << row.name << ": the clip did not play on";
    }
    const double ended = StreamClock::steadySeconds();
    ASSERT_TRUE(waitFor([&] {
        const std::optional<std::int64_t> frame = recorder.frameAt(ended);
        return frame && std::int64_t(recorder.recorded()) > *frame;
    }));
    const std::vector<float> recording = recorder.taken();
    button(dialog, QStringLiteral("试听"))->click();

    // The server plays silence, exact zeros, before the preview and wherever it ran dry, and
    // skips the clip frames that fell in it: the clip keeps its place against the recording
    // from its first frame on.
    const auto first = std::find_if(recording.begin(), recording.end(), [](float x) { return x != 0.0f; });
    ASSERT_NE(first, recording.end()) << "the preview was not heard";
    const std::int64_t offset = first - recording.begin();
    std::vector<float> heard(std::min(dry.size(), recording.size() - std::size_t(offset)), unheard);
    for (std::size_t k = 0; k < heard.size(); ++k)
        if (const float x = recording[std::size_t(offset) + k]; x != 0.0f)
            heard[k] = x;

    // The output jumps by no more than the clip's own largest step under either setting, and a
    // few percent for the crossfade's own slope between the two.
    constexpr double allowance = 1.05;
    const Judgement judgement = [&] {
        AlwaysRan steady(dry, settings, std::int64_t(heard.size()));
        return judge(heard, steady, std::size(rows), std::chrono::duration_cast<std::chrono::milliseconds>(freezeLength).count() * rate / 1000);
    }();
    EXPECT_EQ(judgement.fault, "");
    // The joins a waking server made; a take-back's own are steps like any other.
    std::vector<std::int64_t> splices;
    for (std::size_t i = 0; i < judgement.crossfades.size(); ++i)
        if (judgement.crossfades[i].spliced && rows[i].into)
            splices.push_back(*judgement.crossfades[i].spliced);
    AlwaysRan steady(dry, settings, std::int64_t(heard.size()));
    const std::vector<Click> found = clicks(heard, steady, std::size(rows), splices);

    std::string measured;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        if (i >= found.size()) {
            ADD_FAILURE() << "the change was never heard";
            measured += std::string("; ") + rows[i].name + ": never heard";
            continue;
        }
        const Click &click = found[i];
        const double ratio = click.largestStep / click.ownLargestStep;
        EXPECT_LE(ratio, allowance) << "a click: a step of " << click.largestStep << " where the settings' own largest is "
                                    << click.ownLargestStep;
        char text[320];
        std::snprintf(text, sizeof text, "; %s: heard from clip frame %lld, largest step %.4f, %.2f times its own",
                      rows[i].name, static_cast<long long>(click.frame), click.largestStep, ratio);
        measured += text;
        if (i >= judgement.crossfades.size())
            continue;
        const Crossfade &at = judgement.crossfades[i];
        const std::optional<std::int64_t> answer = recorder.frameAt(answered[i]);
        const double afterMs = answer ? double(at.frame + offset - *answer) * 1000.0 / rate : 0.0;
        std::snprintf(text, sizeof text, ", a crossfade from clip frame %lld, %.0f ms after the server answered, %s, "
                                         "the settings' outputs up to %.4f apart",
                      static_cast<long long>(at.frame), afterMs, at.heardThrough ? "heard through" : "among skipped frames",
                      at.change);
        measured += text;
        if (at.spliced) {
            std::snprintf(text, sizeof text, ", the queue it replaced heard on to clip frame %lld",
                          static_cast<long long>(*at.spliced));
            measured += text;
        }
        EXPECT_TRUE(at.heardThrough) << "the server skipped the crossfade";
        EXPECT_GT(at.change, 10 * tolerance) << "the change made no difference where it was heard";
    }
    std::printf("[ measure  ] %lld of %zu clip frames explained by one crossfade per change, %zu of them heard from "
                "where the server, waking from a freeze, had played on; the output running dry %lu times meanwhile%s\n",
                static_cast<long long>(judgement.framesJudged), heard.size(), splices.size(),
                engine.outputUnderruns() - ranDryBefore, measured.c_str());
    EXPECT_EQ(judgement.framesJudged, std::int64_t(heard.size()));
    EXPECT_EQ(judgement.crossfades.size(), std::size(rows));
}

} // namespace
