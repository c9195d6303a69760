// SPDX-License-Identifier: GPL-3.0-or-later
// A click track to record from the null sink's monitor, and where its clicks landed in a
// take: a 1 ms pulse every half second, found again by its onset.
#pragma once

#include "project/AudioClip.h"

#include <QList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace ClickTrack {

constexpr double clickEverySec = 0.5;
constexpr int clickFrames = 48;

inline QList<float> samples(double seconds, int rate)
{
    QList<float> track(qsizetype(seconds * rate), 0.0f);
    for (qsizetype beat = 0; beat * clickEverySec * rate < track.size(); ++beat) {
        const qsizetype at = qsizetype(std::llround(beat * clickEverySec * rate));
        for (qsizetype k = at; k < std::min(track.size(), at + clickFrames); ++k)
            track[k] = 0.8f;
    }
    return track;
}

// Checks every click of a take recorded from `recordFromSec` against its beat, counted in
// the take's frames from its start: each within `toleranceSec`, at least `minimumClicks` of
// them. Returns the error of largest size, in seconds.
inline double expectClicksOnTheBeat(const AudioClip &take, double recordFromSec, int minimumClicks,
                                    double toleranceSec)
{
    const int rate = take.sampleRate;
    int found = 0;
    double worst = 0.0;
    for (int beat = int(std::ceil((recordFromSec + 0.1) / clickEverySec));
         (beat * clickEverySec - recordFromSec + 0.1) * rate < take.samples.size(); ++beat) {
        const double expected = beat * clickEverySec;
        const qsizetype from = qsizetype((expected - recordFromSec - 0.1) * rate);
        const qsizetype to = qsizetype((expected - recordFromSec + 0.1) * rate);
        qsizetype onset = -1;
        for (qsizetype i = std::max<qsizetype>(from, 0); i < to && onset < 0; ++i) {
            if (take.samples[i] > 0.2f)
                onset = i;
        }
        EXPECT_GE(onset, 0) << "no click near " << expected << " s";
        if (onset < 0)
            continue;
        const double error = take.start + double(onset) / rate - expected;
        EXPECT_LE(std::fabs(error), toleranceSec) << "click at " << expected << " s";
        if (std::fabs(error) > std::fabs(worst))
            worst = error;
        ++found;
    }
    EXPECT_GE(found, minimumClicks);
    return worst;
}

} // namespace ClickTrack
