// SPDX-License-Identifier: GPL-3.0-or-later
// A change of the equaliser's settings while it previews, made while the server answers or
// while it is frozen, is heard as a switch: the filters go on from the states they had, with
// the new settings, at one frame, and the older settings never come back. Judged against a
// double-precision run of the same sections over the dry clip, from a recording of the null
// sink's monitor on a PulseAudio server of the test's own that holds float samples.
#include "analysis/EqualizerDialog.h"
#include "analysis/ParametricEQWidget.h"
#include "audio/AudioProcessor.h"
#include "engine/AudioEngine.h"
#include "engine/StreamClock.h"
#include "engine/platform/PulseAudioBackend.h"

#include "MonitorRecorder.h"
#include "PrivatePulseServer.h"
#include "ScopedEnv.h"
#include "WaitFor.h"
#include "Signals.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
constexpr int rate = MonitorRecorder::rate;
using Band = ParametricEQWidget::EQBand;

QPushButton *button(EqualizerDialog &dialog, const QString &text)
{
    for (QPushButton *candidate : dialog.findChildren<QPushButton *>())
        if (candidate->text() == text)
            return candidate;
    return nullptr;
}

// The section of each band the dialog shows; a band without one passes the audio unchanged
// and keeps its states.
using Sections = std::array<std::optional<BiquadCoefficients>, ParametricEQWidget::bandCount>;

Sections sectionsOf(const ParametricEQWidget &graph)
{
    Sections sections;
    for (int i = 0; i < ParametricEQWidget::bandCount; ++i)
        sections[std::size_t(i)] = ParametricEQWidget::sectionFor(graph.band(i), float(rate));
    return sections;
}

// The sections in series in transposed direct form II, in double: the states are what a
// switch of settings carries across.
struct ReferenceFilter
{
    std::array<std::array<double, 2>, ParametricEQWidget::bandCount> states{};

    double step(const Sections &sections, double x)
    {
        for (std::size_t band = 0; band < sections.size(); ++band) {
            if (!sections[band])
                continue;
            const BiquadCoefficients &c = *sections[band];
            auto &[z1, z2] = states[band];
            const double y = c.b0 * x + z1;
            z1 = c.b1 * x - c.a1 * y + z2;
            z2 = c.b2 * x - c.a2 * y;
            x = y;
        }
        return x;
    }
};

// Float samples through a float server: what is heard differs from the double reference by
// rounding alone.
constexpr double tolerance = 1e-4;
// Clip frames the server never played: it skipped them while it ran dry.
constexpr float unheard = std::numeric_limits<float>::quiet_NaN();

// How many frames the sections remember: past them, what any state held has died away far
// below the tolerance, by the largest pole radius of any section.
std::int64_t memoryFrames(const std::vector<Sections> &settings)
{
    double radius = 0.0;
    for (const Sections &sections : settings) {
        for (const std::optional<BiquadCoefficients> &c : sections) {
            if (!c)
                continue;
            const double a1 = c->a1, a2 = c->a2, discriminant = a1 * a1 - 4.0 * a2;
            radius = std::max(radius, discriminant < 0.0 ? std::sqrt(a2)
                                                         : (std::fabs(a1) + std::sqrt(discriminant)) / 2.0);
        }
    }
    return std::int64_t(std::ceil(std::log(1e-9) / std::log(radius)));
}

// One change as heard: the clip frame the new settings ran from and whether the server played
// that frame and the one before it; over the next few milliseconds, how far the switch took
// the output from the old settings' and how far a splice onto the new settings' steady output
// would have missed it; and the states the filters had there.
struct Switch
{
    std::int64_t frame = -1;
    bool heardThrough = false;
    double change = 0.0;
    double spliceMiss = 0.0;
    ReferenceFilter statesBefore;
};
constexpr std::int64_t switchSpan = rate / 50;

struct Judgement
{
    std::vector<Switch> switches;
    std::int64_t framesJudged = 0;
    std::string fault;
};

// Walks the clip, following `settings[0]` until a heard frame leaves it, then looks back for the
// one frame from which the next settings, run on the states carried across, explain what is
// heard; and so on for every change. Where the server skipped frames a switch among them may
// lie anywhere, so the nearest one found stands for it.
Judgement judge(const std::vector<float> &heard, const std::vector<float> &dry, const std::vector<Sections> &settings)
{
    // A heard frame may fit both settings by chance, so a switch may lie a little before the
    // first frame that tells them apart; and it is confirmed over this many frames after it.
    constexpr std::int64_t slack = 64;
    constexpr std::int64_t confirm = 256;
    const std::int64_t memory = memoryFrames(settings);
    const auto n = std::int64_t(std::min(heard.size(), dry.size()));
    const auto isHeard = [&](std::int64_t k) { return !std::isnan(heard[std::size_t(k)]); };
    const auto matches = [&](ReferenceFilter from, const Sections &sections, std::int64_t begin, std::int64_t end) {
        for (std::int64_t k = begin; k < end; ++k) {
            const double y = from.step(sections, dry[std::size_t(k)]);
            if (isHeard(k) && std::fabs(y - heard[std::size_t(k)]) > tolerance)
                return false;
        }
        return true;
    };
    // The states before each of the last frames walked.
    std::vector<ReferenceFilter> before(std::size_t(memory + slack + 2));
    const auto statesAt = [&](std::int64_t k) -> ReferenceFilter & { return before[std::size_t(k) % before.size()]; };

    Judgement judgement;
    ReferenceFilter filter;
    std::size_t current = 0;
    std::int64_t lastSwitch = -1;
    std::int64_t lastHeard = -1;
    for (std::int64_t k = 0; k < n; ++k) {
        statesAt(k) = filter;
        ReferenceFilter next = filter;
        const double expected = next.step(settings[current], dry[std::size_t(k)]);
        if (!isHeard(k) || std::fabs(expected - heard[std::size_t(k)]) <= tolerance) {
            filter = next;
            lastHeard = isHeard(k) ? k : lastHeard;
            continue;
        }
        std::optional<std::int64_t> from;
        if (current + 1 < settings.size()) {
            const std::int64_t lowest = std::max({lastSwitch + 1, lastHeard - slack, k - memory - 1, std::int64_t(0)});
            for (std::int64_t f = k; f >= lowest && !from; --f)
                if (matches(statesAt(f), settings[current + 1], f, std::min(k + confirm, n)))
                    from = f;
        }
        if (!from) {
            // A splice joins the steady output of the latest settings, run from the clip's start.
            ReferenceFilter steady;
            double steadyOutput = 0.0;
            for (std::int64_t i = 0; i <= k; ++i)
                steadyOutput = steady.step(settings[std::min(current + 1, settings.size() - 1)], dry[std::size_t(i)]);
            // The older mix following again is what the settings before would have made had
            // they gone on from the last switch.
            double olderOutput = std::numeric_limits<double>::quiet_NaN();
            if (current > 0) {
                ReferenceFilter older = judgement.switches.back().statesBefore;
                for (std::int64_t i = judgement.switches.back().frame; i <= k; ++i)
                    olderOutput = older.step(settings[current - 1], dry[std::size_t(i)]);
            }
            char text[320];
            std::snprintf(text, sizeof text,
                          "clip frame %lld after %zu changes: heard %.5f where the settings in force make %.5f, the "
                          "latest settings run from the clip's start %.5f and the older settings gone on %.5f; no "
                          "switch at any frame explains it",
                          static_cast<long long>(k), current, double(heard[std::size_t(k)]), expected, steadyOutput,
                          olderOutput);
            judgement.fault = text;
            judgement.framesJudged = k;
            return judgement;
        }
        // Walks on from the switch with the new settings.
        filter = statesAt(*from);
        Switch found{*from, *from > 0 && isHeard(*from) && isHeard(*from - 1), 0.0, 0.0, filter};
        ReferenceFilter switched = filter, old = filter, steady;
        for (std::int64_t i = 0; i < *from; ++i)
            steady.step(settings[current + 1], dry[std::size_t(i)]);
        for (std::int64_t i = *from; i < std::min(*from + switchSpan, n); ++i) {
            const double x = dry[std::size_t(i)];
            const double y = switched.step(settings[current + 1], x);
            found.change = std::max(found.change, std::fabs(y - old.step(settings[current], x)));
            found.spliceMiss = std::max(found.spliceMiss, std::fabs(y - steady.step(settings[current + 1], x)));
        }
        judgement.switches.push_back(found);
        ++current;
        lastSwitch = *from;
        k = *from - 1;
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

TEST_F(EqualizerPreviewTakeBack, AChangeInAFreezeOrNotIsACleanSwitchAndTheOlderSettingsNeverFollow)
{
    constexpr auto freezeLength = 700ms;
    // How far the clip plays on after a change before the next one is made.
    constexpr int settleFrames = rate;
    // A narrow low bell rings for milliseconds: a splice of two steady outputs, without the
    // states carried, misses the switch by far more than rounding.
    const struct
    {
        const char *name;
        std::optional<std::chrono::milliseconds> into;  // empty: the server answers
        Band band;
    } rows[] = {
        {"50 ms into a freeze", 50ms, {true, 200.0f, -12.0f, 4.0f, ParametricEQWidget::Bell, Qt::green}},
        {"150 ms into a freeze", 150ms, {true, 400.0f, 9.0f, 3.0f, ParametricEQWidget::Bell, Qt::green}},
        {"300 ms into a freeze", 300ms, {true, 150.0f, 12.0f, 5.0f, ParametricEQWidget::Bell, Qt::green}},
        {"400 ms into a freeze", 400ms, {true, 300.0f, -9.0f, 2.0f, ParametricEQWidget::Bell, Qt::green}},
        {"the server answering", std::nullopt, {true, 250.0f, 6.0f, 6.0f, ParametricEQWidget::Bell, Qt::green}},
    };

    // A low tone under noise: the bells ring with the tone, so wherever a change falls, a splice
    // misses the switch by about as much as the settings change that ringing. The filtered
    // clip is all but never exactly 0, the silence of a server that ran dry, and a frame that
    // is goes unjudged.
    QList<float> samples = tone(60 * rate, rate, 220.0, 0.15);
    addNoise(samples, 0.15f, 11);
    const std::vector<float> dry(samples.begin(), samples.end());
    AudioProcessor clip;
    clip.samples = samples;
    clip.sampleRate = rate;
    clip.channels = 1;
    AudioEngine engine(std::make_unique<PulseAudioBackend>());
    engine.initialize(rate, 512);
    EqualizerDialog dialog(&clip, &engine);
    dialog.graph()->setBand(1, {true, 800.0f, 6.0f, 1.0f, ParametricEQWidget::Bell, Qt::yellow});
    dialog.graph()->setBand(2, {true, 250.0f, 6.0f, 3.0f, ParametricEQWidget::Bell, Qt::green});
    std::vector<Sections> settings = {sectionsOf(*dialog.graph())};

    MonitorRecorder recorder(40.0);
    ASSERT_TRUE(recorder.start());
    ASSERT_TRUE(waitFor([&] { return recorder.frameAt(0.0).has_value() && recorder.recorded() > rate / 4; }));
    button(dialog, QStringLiteral("试听"))->click();
    ASSERT_TRUE(engine.isPlaying());
    const auto playOn = [&](int frames) {
        const int from = engine.position();
        return waitFor([&] { return engine.position() >= from + frames; });
    };
    ASSERT_TRUE(playOn(rate / 2)) << "nothing was heard";
    // Stalls grow the queue until a freeze no longer runs it dry: the server then plays on
    // what the older settings made up to the take-back, and the switch is heard.
    while (engine.outputQueueSeconds() < 1.0) {
        const unsigned long underruns = engine.outputUnderruns();
        ASSERT_TRUE(pulse.freeze(true));
        std::this_thread::sleep_for(freezeLength);
        ASSERT_TRUE(pulse.freeze(false));
        ASSERT_TRUE(waitFor([&] { return engine.outputUnderruns() > underruns; }, 10s)) << "the stall ran nothing dry";
        ASSERT_TRUE(playOn(settleFrames));
    }

    const unsigned long ranDryBefore = engine.outputUnderruns();
    std::vector<double> answered;
    for (const auto &row : rows) {
        if (row.into) {
            ASSERT_TRUE(pulse.freeze(true));
            std::this_thread::sleep_for(*row.into);
        }
        dialog.graph()->setBand(2, row.band);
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
    const Judgement judgement = judge(heard, dry, settings);
    EXPECT_EQ(judgement.fault, "");

    std::string found;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        if (i >= judgement.switches.size()) {
            ADD_FAILURE() << "never heard as a switch";
            found += std::string("; ") + rows[i].name + ": no switch";
            continue;
        }
        const Switch &at = judgement.switches[i];
        const std::optional<std::int64_t> answer = recorder.frameAt(answered[i]);
        const double afterMs = answer ? double(at.frame + offset - *answer) * 1000.0 / rate : 0.0;
        char text[240];
        std::snprintf(text, sizeof text,
                      "; %s: at clip frame %lld, %.0f ms after the server answered, %s, changing the output by up to "
                      "%.3f, where a splice would miss by %.3f",
                      rows[i].name, static_cast<long long>(at.frame), afterMs,
                      at.heardThrough ? "heard through" : "among skipped frames", at.change, at.spliceMiss);
        found += text;
        EXPECT_TRUE(at.heardThrough) << "the server skipped the switch";
        EXPECT_GT(at.change, 100 * tolerance) << "the change made no difference where it was heard";
        EXPECT_GT(at.spliceMiss, 2 * tolerance) << "a splice here could not be told from a switch";
    }
    std::printf("[ measure  ] %lld of %zu clip frames explained by one switch per change, the output running dry %lu "
                "times meanwhile%s\n",
                static_cast<long long>(judgement.framesJudged), heard.size(), engine.outputUnderruns() - ranDryBefore,
                found.c_str());
    EXPECT_EQ(judgement.framesJudged, std::int64_t(heard.size()));
}

} // namespace
