// SPDX-License-Identifier: GPL-3.0-or-later
// An output whose queue at the server grew after running dry, on a PulseAudio server of the
// test's own, recorded back from the null sink's monitor: Stop and Pause silence it at once,
// the single-track playhead is what is heard, and once calm the queue shrinks back, so that
// a fader acts at once again. The recording is lined up with the steady clock by the
// server's timing of the capture.
#include "engine/AudioEngine.h"
#include "engine/MultiTrackAudioEngine.h"
#include "engine/StreamClock.h"
#include "engine/platform/PulseAudioBackend.h"

#include "MonitorRecorder.h"
#include "PrivatePulseServer.h"
#include "ScopedEnv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
constexpr int rate = MonitorRecorder::rate;
// A queue this long stands out from the limits below; the queue a stream starts with is
// a few hundredths of a second.
constexpr double grownQueue = 0.3;
// Quieter than anything played here.
constexpr float silence = 0.05f;

bool waitFor(const std::function<bool()> &done, std::chrono::seconds limit = 60s)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    return done();
}

// Rises from 0.1 to 0.9 over its length, so a recorded value tells which frame sounded.
std::vector<float> ramp(int frames)
{
    std::vector<float> x(std::size_t(frames), 0.0f);
    for (int i = 0; i < frames; ++i)
        x[std::size_t(i)] = float(0.1 + 0.8 * i / frames);
    return x;
}

double rampFrame(float value, int frames)
{
    return (double(value) - 0.1) / 0.8 * frames;
}

// Waits until the recording holds what sounded up to `steadySeconds`, and returns its frames.
std::vector<float> recordedUntil(const MonitorRecorder &recorder, double steadySeconds)
{
    waitFor([&] {
        const std::optional<std::int64_t> frame = recorder.frameAt(steadySeconds);
        return frame && std::int64_t(recorder.recorded()) > *frame;
    });
    return recorder.taken();
}

// The last frame of `recording` that is not silent; -1 when none is.
std::int64_t lastSound(const std::vector<float> &recording)
{
    for (std::int64_t i = std::int64_t(recording.size()) - 1; i >= 0; --i) {
        if (std::fabs(recording[std::size_t(i)]) >= silence)
            return i;
    }
    return -1;
}

class GrownOutputQueue : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(pulse.isValid()) << "no private PulseAudio server"; }

    ScopedEnv api{"ZENTRIQ_AUDIO_API", "pulse"};
    PrivatePulseServer pulse;
};

TEST_F(GrownOutputQueue, StopAndPauseSilenceAtOnceAndThePlayheadIsWhatIsHeard)
{
    // No calm stretch is long enough to shrink the queue during the test.
    AudioEngine engine(std::make_unique<PulseAudioBackend>(3600.0));
    engine.initialize(rate, 512);
    const std::vector<float> clip = ramp(4 * rate);
    const int length = int(clip.size());

    // Every 100 blocks (a second) the stream thread stalls for half a second, longer than the
    // queue holds until it has grown.
    std::atomic<int> blocks{0};
    engine.setPlaybackProcessCallback([&blocks](float *, int) {
        if (++blocks % 100 == 0)
            std::this_thread::sleep_for(500ms);
    });
    const std::vector<float> stalled(std::size_t(rate) * 120, 0.0f);
    ASSERT_TRUE(engine.startPlayback(stalled.data(), int(stalled.size()), rate, 0));
    ASSERT_TRUE(waitFor([&] { return engine.outputQueueSeconds() >= grownQueue; }, 120s))
        << "the queue stayed at " << engine.outputQueueSeconds() << " s";
    engine.setPlaybackProcessCallback({});
    engine.stopPlayback();

    const struct
    {
        const char *name;
        void (AudioEngine::*end)();
        int positionAfter;  // -1: the frame heard last
    } rows[] = {{"Stop", &AudioEngine::stopPlayback, 0}, {"Pause", &AudioEngine::pausePlayback, -1}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        MonitorRecorder recorder(12.0);
        ASSERT_TRUE(recorder.start());
        ASSERT_TRUE(engine.startPlayback(clip.data(), length, rate, 0));
        // The playhead, each reading between two clock readings.
        struct Reading
        {
            double before, after;
            int position;
        };
        std::vector<Reading> readings;
        ASSERT_TRUE(waitFor([&] {
            const double before = StreamClock::steadySeconds();
            const int position = engine.position();
            readings.push_back({before, StreamClock::steadySeconds(), position});
            return position >= 2 * rate;
        })) << "the playhead never reached two seconds";
        (engine.*row.end)();
        const double ended = StreamClock::steadySeconds();
        const int positionAfter = engine.position();
        EXPECT_FALSE(engine.isPlaying());
        // What the grown queue held would have sounded within this.
        const std::vector<float> recording = recordedUntil(recorder, ended + 2.0);

        const std::int64_t last = lastSound(recording);
        ASSERT_GE(last, 0) << "nothing was heard";
        const double tail = double(last - recorder.frameAt(ended).value_or(0)) / rate;
        std::printf("[ measure  ] %s: sound went on for %.1f ms (queue %.0f ms)\n", row.name, tail * 1000.0,
                    engine.outputQueueSeconds() * 1000.0);
        EXPECT_LT(tail, 0.060);

        // The frame heard at a time, from the recording; empty where nothing of the clip sounded.
        const auto heardAt = [&](double steadySeconds) -> std::optional<double> {
            const std::optional<std::int64_t> frame = recorder.frameAt(steadySeconds);
            if (!frame || *frame < 0 || *frame >= std::int64_t(recording.size()))
                return std::nullopt;
            const float value = recording[std::size_t(*frame)];
            return value >= silence ? std::optional<double>(rampFrame(value, length)) : std::nullopt;
        };
        int compared = 0;
        double mostAhead = -1e9;
        for (const Reading &reading : readings) {
            const std::optional<double> early = heardAt(reading.before);
            const std::optional<double> late = heardAt(reading.after);
            if (!early || !late)
                continue;
            ++compared;
            mostAhead = std::max(mostAhead, (reading.position - *late) / rate);
            EXPECT_GE(reading.position, *early - 0.030 * rate) << "the playhead lags what is heard";
            EXPECT_LE(reading.position, *late + 0.030 * rate) << "the playhead runs ahead of what is heard";
        }
        std::printf("[ measure  ] %s: the playhead ran ahead of the sound by at most %.1f ms over %d readings\n",
                    row.name, mostAhead * 1000.0, compared);
        EXPECT_GT(compared, 10);

        // A pause holds the frame heard last, from which a resume plays on.
        if (row.positionAfter >= 0) {
            EXPECT_EQ(positionAfter, row.positionAfter);
        } else {
            EXPECT_NEAR(positionAfter, rampFrame(recording[std::size_t(last)], length), 0.030 * rate);
        }
    }
    engine.shutdown();
}

TEST_F(GrownOutputQueue, ShrinksOnceCalmSoThatAFaderActsAtOnceAgain)
{
    // Two seconds without running dry stand in for the ten of a real calm stretch.
    MultiTrackAudioEngine engine(std::make_unique<PulseAudioBackend>(2.0));
    engine.initialize(rate, 512);
    const std::vector<float> tone(std::size_t(rate) * 600, 0.25f);
    MultiTrackAudioEngine::TrackSlot slot;
    slot.samples = tone.data();
    slot.sampleCount = int(tone.size());
    engine.setTracks({slot});
    ASSERT_TRUE(engine.startPlayback(0.0));
    const double startQueue = engine.outputQueueSeconds();

    // The server stops for a second, over and over, a moment apart: the output runs dry each
    // time, sooner than it could calm down.
    for (int stall = 0; stall < 10 && engine.outputQueueSeconds() < grownQueue; ++stall) {
        const unsigned long before = engine.outputUnderruns();
        ASSERT_TRUE(pulse.freeze(true));
        std::this_thread::sleep_for(1s);
        ASSERT_TRUE(pulse.freeze(false));
        waitFor([&] { return engine.outputUnderruns() > before; }, 5s);
    }
    ASSERT_GE(engine.outputQueueSeconds(), grownQueue);

    // A busy machine may run the output dry again: only a stretch without it counts.
    for (int attempt = 0; attempt < 3; ++attempt) {
        ASSERT_TRUE(waitFor([&] { return engine.outputQueueSeconds() <= startQueue; }, 120s))
            << "the queue stayed at " << engine.outputQueueSeconds() << " s";
        const unsigned long underruns = engine.outputUnderruns();
        MonitorRecorder recorder(6.0);
        ASSERT_TRUE(recorder.start());
        ASSERT_TRUE(waitFor([&] { return recorder.frameAt(0.0).has_value() && recorder.recorded() > rate / 2; }));
        slot.volume = 0.0f;
        engine.updateTrackSlot(0, slot);
        const double changed = StreamClock::steadySeconds();
        const std::vector<float> recording = recordedUntil(recorder, changed + 1.5);
        slot.volume = 0.8f;
        engine.updateTrackSlot(0, slot);
        if (engine.outputUnderruns() != underruns)
            continue;
        const std::int64_t changedAt = recorder.frameAt(changed).value_or(0);
        ASSERT_GE(changedAt, rate / 10);
        ASSERT_GE(recording[std::size_t(changedAt - rate / 10)], silence) << "the tone was not heard before the change";
        const double tail = double(lastSound(recording) - changedAt) / rate;
        std::printf("[ measure  ] fader to 0 heard after %.1f ms (queue %.0f ms)\n", tail * 1000.0,
                    engine.outputQueueSeconds() * 1000.0);
        EXPECT_LT(tail, 0.100);
        engine.stopPlayback();
        return;
    }
    engine.stopPlayback();
    GTEST_SKIP() << "the output ran dry in every attempt";
}

} // namespace
