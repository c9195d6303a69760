// SPDX-License-Identifier: GPL-3.0-or-later
// The preview filter against a double-precision model of its rule: every set filters as if it
// had always run, and a change goes from the output of one set to the next in a straight line
// over 10 ms, however often the output is taken back and made again.
#include "analysis/EqualizerPreviewFilter.h"
#include "audio/BiquadCoefficients.h"

#include "BiquadOracle.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace {

using Settings = EqualizerPreviewFilter::Settings;
constexpr int blockFrames = 512;

struct Bell
{
    int band;
    float hz, gainDb, q;
};

Settings bells(int rate, std::initializer_list<Bell> list)
{
    Settings settings;
    for (const Bell &b : list) {
        settings.sections[std::size_t(b.band)] = *BiquadCoefficients::forBand(int(EqBandType::Bell), b.hz, b.gainDb, b.q, rate);
        settings.enabled[std::size_t(b.band)] = true;
    }
    return settings;
}

// The sections in series in direct form I, in double, from the input's first frame on.
std::vector<double> alwaysRan(const Settings &settings, const std::vector<float> &input)
{
    std::vector<double> y(input.begin(), input.end());
    for (int band = 0; band < EqualizerPreviewFilter::bandCount; ++band) {
        if (!settings.enabled[std::size_t(band)])
            continue;
        runBiquad(settings.sections[std::size_t(band)], y);
    }
    return y;
}

// A set heard from `frame` on: reached there by the crossfade from the one before.
struct Heard
{
    std::int64_t frame;
    int set;
};

// What the rule makes of `heard` (frames ascending, the first at 0, each at least a crossfade
// after the one before): frame i of a crossfade over `fade` frames is
// old * (1 - (i + 1) / fade) + new * (i + 1) / fade.
std::vector<double> modelled(const std::vector<Heard> &heard, const std::vector<Settings> &sets,
                             const std::vector<float> &input, int fade)
{
    std::vector<std::vector<double>> outputs;
    for (const Heard &h : heard)
        outputs.push_back(alwaysRan(sets[std::size_t(h.set)], input));
    std::vector<double> y(input.size());
    std::size_t j = 0;
    for (std::size_t k = 0; k < y.size(); ++k) {
        while (j + 1 < heard.size() && std::int64_t(k) >= heard[j + 1].frame)
            ++j;
        const std::int64_t into = std::int64_t(k) - heard[j].frame;
        if (j > 0 && into < fade) {
            const double w = double(into + 1) / fade;
            y[k] = (1.0 - w) * outputs[j - 1][k] + w * outputs[j][k];
        } else {
            y[k] = outputs[j][k];
        }
    }
    return y;
}

// What the GUI and the engine do to the filter, in order.
struct Step
{
    enum Kind { Publish, ProcessTo, RewindTo } kind;
    std::int64_t value;  // the set published, or a frame
};

TEST(EqualizerPreviewFilter, EveryChangeIsACrossfadeOfTwoSetsThatAlwaysRanAndATakeBackGoesOnFromWhatWasHeard)
{
    using enum Step::Kind;
    const struct
    {
        const char *name;
        int rate;
        std::vector<Step> steps;
        std::vector<Heard> heard;
    } rows[] = {
        {"a change met by the next block", 48000,
         {{Publish, 0}, {ProcessTo, 4096}, {Publish, 1}, {ProcessTo, 16384}}, {{0, 0}, {4096, 1}}},
        {"at 44.1 kHz, 441 frames", 44100,
         {{Publish, 0}, {ProcessTo, 4096}, {Publish, 1}, {ProcessTo, 16384}}, {{0, 0}, {4096, 1}}},
        {"several sets published between two blocks: the newest", 48000,
         {{Publish, 0}, {ProcessTo, 4096}, {Publish, 1}, {Publish, 3}, {Publish, 2}, {ProcessTo, 16384}},
         {{0, 0}, {4096, 2}}},
        {"a set met during a crossfade follows from its end", 48000,
         {{Publish, 0}, {ProcessTo, 4096}, {Publish, 1}, {ProcessTo, 4352}, {Publish, 2}, {ProcessTo, 16384}},
         {{0, 0}, {4096, 1}, {4576, 2}}},
        {"taken back to before the crossfade began: what it went to is never heard", 48000,
         {{Publish, 0}, {ProcessTo, 4096}, {Publish, 1}, {ProcessTo, 8192}, {Publish, 2}, {RewindTo, 3000},
          {ProcessTo, 16384}},
         {{0, 0}, {3000, 2}}},
        {"taken back into the crossfade: it goes on, and the newer set follows from its end", 48000,
         {{Publish, 0}, {ProcessTo, 4096}, {Publish, 1}, {ProcessTo, 8192}, {Publish, 2}, {RewindTo, 4300},
          {ProcessTo, 16384}},
         {{0, 0}, {4096, 1}, {4576, 2}}},
        {"taken back past the crossfade", 48000,
         {{Publish, 0}, {ProcessTo, 4096}, {Publish, 1}, {ProcessTo, 8192}, {Publish, 2}, {RewindTo, 6000},
          {ProcessTo, 16384}},
         {{0, 0}, {4096, 1}, {6000, 2}}},
        {"taken back with nothing newer: made again the same", 48000,
         {{Publish, 0}, {ProcessTo, 4096}, {Publish, 1}, {ProcessTo, 8192}, {RewindTo, 4300}, {ProcessTo, 16384}},
         {{0, 0}, {4096, 1}}},
        {"taken back again into the crossfade the first take-back began", 48000,
         {{Publish, 0}, {ProcessTo, 4096}, {Publish, 1}, {ProcessTo, 8192}, {Publish, 2}, {RewindTo, 6000},
          {ProcessTo, 9000}, {Publish, 3}, {RewindTo, 6200}, {ProcessTo, 16384}},
         {{0, 0}, {4096, 1}, {6000, 2}, {6480, 3}}},
        {"taken back into a crossfade that began inside a block", 48000,
         {{Publish, 0}, {ProcessTo, 4096}, {Publish, 1}, {ProcessTo, 4352}, {Publish, 2}, {ProcessTo, 8192},
          {Publish, 3}, {RewindTo, 4800}, {ProcessTo, 16384}},
         {{0, 0}, {4096, 1}, {4576, 2}, {5056, 3}}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // A narrow low bell remembers its input for thousands of frames: a set that had not
        // always run would ring as it faded in.
        const std::vector<Settings> sets = {
            bells(row.rate, {{2, 300.0f, 9.0f, 2.0f}, {4, 4000.0f, -6.0f, 1.0f}}),
            bells(row.rate, {{2, 300.0f, -9.0f, 2.0f}, {4, 4000.0f, -6.0f, 1.0f}}),
            bells(row.rate, {{0, 150.0f, 12.0f, 2.0f}, {4, 4000.0f, -6.0f, 1.0f}}),
            Settings{},
        };
        QList<float> signal = tone(16384, row.rate, 90.0, 0.3);
        addNoise(signal, 0.2f, 7);
        const std::vector<float> input(signal.begin(), signal.end());

        EqualizerPreviewFilter filter(row.rate);
        filter.reset(input);
        std::vector<float> output(input.size());
        std::int64_t at = 0;
        for (const Step &step : row.steps) {
            if (step.kind == Publish) {
                filter.publish(sets[std::size_t(step.value)]);
            } else if (step.kind == RewindTo) {
                filter.rewindTo(step.value);
                at = step.value;
            } else {
                for (; at < step.value;) {
                    const int count = int(std::min<std::int64_t>(blockFrames, step.value - at));
                    std::copy(input.begin() + at, input.begin() + at + count, output.begin() + at);
                    filter.process(output.data() + at, count);
                    at += count;
                }
            }
        }

        const int fade = int(std::lround(row.rate / 100.0));
        const std::vector<double> expected = modelled(row.heard, sets, input, fade);
        double worst = 0.0;
        std::size_t worstAt = 0;
        for (std::size_t k = 0; k < output.size(); ++k) {
            if (const double miss = std::fabs(output[k] - expected[k]); miss > worst) {
                worst = miss;
                worstAt = k;
            }
        }
        EXPECT_LT(worst, 1e-4) << "at frame " << worstAt << ": " << output[worstAt] << " where the rule makes "
                               << expected[worstAt];
    }
}

} // namespace
