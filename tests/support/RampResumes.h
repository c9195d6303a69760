// SPDX-License-Identifier: GPL-3.0-or-later
// A ramp whose every frame plays a value of its own, and what a recording of it tells of each
// pause and resume: the frame heard last before the silence and the one heard first after it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <vector>

class Ramp
{
public:
    // `frames` long, from 0.1 to 0.9, heard at `gain` (what the playback path multiplies by).
    explicit Ramp(int frames, float gain = 1.0f)
        : length(frames), gain(gain)
    {
    }

    std::vector<float> samples() const
    {
        std::vector<float> x(std::size_t(length), 0.0f);
        for (int i = 0; i < length; ++i)
            x[std::size_t(i)] = value(i);
        return x;
    }

    // The frames each resume in `recording` played again (negative) or skipped (positive): a
    // stretch of silence of at least `gapFrames` between two sounds is a pause.
    std::vector<double> resumeJumps(const std::vector<float> &recording, int gapFrames) const
    {
        std::vector<double> jumps;
        std::ptrdiff_t lastSound = -1;
        for (std::size_t i = 0; i < recording.size(); ++i) {
            if (!sounds(recording[i]))
                continue;
            const auto at = std::ptrdiff_t(i);
            if (lastSound >= 0 && at - lastSound > gapFrames)
                jumps.push_back(frameOf(recording[i]) - frameOf(recording[std::size_t(lastSound)]) - 1.0);
            lastSound = at;
        }
        return jumps;
    }

    // The frame of the ramp that sounds as `heard`.
    double frameOf(float heard) const { return (double(heard) / gain - 0.1) / 0.8 * length; }
    // Whether `heard` is a sound of the ramp rather than silence.
    bool sounds(float heard) const { return std::fabs(heard) >= silence * gain; }

    static double medianOfMagnitudes(std::vector<double> values)
    {
        if (values.empty())
            return 0.0;
        for (double &value : values)
            value = std::fabs(value);
        std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(values.size() / 2), values.end());
        return values[values.size() / 2];
    }

private:
    static constexpr float silence = 0.05f;

    float value(int frame) const { return float(0.1 + 0.8 * frame / length); }

    const int length;
    const float gain;
};

// Resumes as a person hears them: none plays again or skips more than 15 ms, and half of them
// are within 5 ms.
inline void expectResumesPlayOn(const std::vector<double> &jumps, int rate)
{
    for (const double jump : jumps)
        EXPECT_LE(std::fabs(jump), 0.015 * rate) << "Play after Pause played again or skipped " << jump << " frames";
    EXPECT_LE(Ramp::medianOfMagnitudes(jumps), 0.005 * rate);
}

// The resumes of takes of `pauses` pauses each that the output's running dry did not disturb:
// it drops late audio, which a recording shows as a skip across a pause as wide as the gap.
// A take whose pauses were not all heard as such is left out whole.
class UndisturbedResumes
{
public:
    explicit UndisturbedResumes(int pauses) : pauses(pauses) {}

    // The output's underrun count before pause k of the take, and once Play after it had played
    // on: a Pause in a server's freeze may lose audio that was on its way to the server.
    void noteResume(unsigned long atPause, unsigned long playedOn)
    {
        disturbed.push_back(playedOn != atPause);
    }
    // The jumps the take's recording shows; ends the take.
    void endTake(const std::vector<double> &jumps)
    {
        if (int(jumps.size()) != pauses || int(disturbed.size()) != pauses) {
            std::printf("%zu pauses of %d were heard; the take is left out\n", jumps.size(), pauses);
        } else {
            for (int k = 0; k < pauses; ++k) {
                if (!disturbed[std::size_t(k)])
                    judged.push_back(jumps[std::size_t(k)]);
                else
                    std::printf("the output ran dry around resume %d; not judged\n", k);
            }
        }
        disturbed.clear();
    }
    // Ends a take whose pauses may each hold a run of their own, heard or not (a Play and its
    // Pause that a frozen server took together): every jump the recording shows is a resume,
    // judged unless the output ran dry in the take.
    void endTakeWithRunsInPauses(const std::vector<double> &jumps, bool ranDry)
    {
        if (ranDry || int(jumps.size()) < pauses)
            std::printf("%zu pauses of %d were heard, the output ran dry %s; the take is left out\n", jumps.size(), pauses,
                        ranDry ? "in it" : "nowhere");
        else
            judged.insert(judged.end(), jumps.begin(), jumps.end());
        disturbed.clear();
    }
    bool enough() const { return int(judged.size()) >= pauses; }
    int pausesPerTake() const { return pauses; }
    const std::vector<double> &resumes() const { return judged; }

private:
    const int pauses;
    std::vector<bool> disturbed;
    std::vector<double> judged;
};
