// SPDX-License-Identifier: GPL-3.0-or-later
// Both engines on a PulseAudio server of the test's own that goes away while they run and
// comes back: the stream reports the loss and stands still, and the next start opens a new
// stream on the returned server. A server that hangs holds up neither Stop nor Play.
#include "engine/AudioEngine.h"
#include "engine/MultiTrackAudioEngine.h"
#include "engine/platform/PulseAudioBackend.h"

#include "MidiTestLog.h"
#include "PrivatePulseServer.h"
#include "ScopedEnv.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

long long ms(std::chrono::steady_clock::duration elapsed)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

// True when `count` keeps its value while the stream would have run many blocks.
bool standsStill(const std::function<std::int64_t()> &count)
{
    const std::int64_t before = count();
    for (int round = 0; round < 20; ++round) {
        std::this_thread::sleep_for(10ms);
        if (count() != before)
            return false;
    }
    return true;
}

class AudioServerLoss : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(pulse.isValid()) << "no private PulseAudio server"; }

    // Makes a minute of tone the one track of `engine`, which reads it in place.
    void playToneOn(MultiTrackAudioEngine &engine) const
    {
        engine.initialize(48000, 512);
        MultiTrackAudioEngine::TrackSlot slot;
        slot.samples = tone.data();
        slot.sampleCount = int(tone.size());
        engine.setTracks({slot});
    }

    ScopedEnv api{"ZENTRIQ_AUDIO_API", "pulse"};
    PrivatePulseServer pulse;
    const std::vector<float> tone = std::vector<float>(48000 * 60, 0.25f);
};

TEST_F(AudioServerLoss, MultiTrackPlaybackStopsWithTheServerAndPlaysOnceItIsBack)
{
    MultiTrackAudioEngine engine;
    playToneOn(engine);
    const auto frames = [&] { return engine.outputClock().frames(); };

    ASSERT_TRUE(engine.startPlayback(0.0));
    ASSERT_TRUE(waitFor([&] { return frames() > 4096; })) << "the stream never ran";
    EXPECT_FALSE(engine.deviceLost());

    ASSERT_TRUE(pulse.stop());
    ASSERT_TRUE(waitFor([&] { return engine.deviceLost(); }));
    EXPECT_TRUE(standsStill(frames)) << "blocks still run on a stream without a server";
    EXPECT_LT(engine.getPlaybackPosition(), 60.0);

    ASSERT_TRUE(pulse.start());
    ASSERT_TRUE(engine.startPlayback(1.0));
    EXPECT_FALSE(engine.deviceLost());
    EXPECT_TRUE(waitFor([&] { return frames() > 4096; })) << "no new stream after the server came back";
    engine.stopPlayback();
}

TEST_F(AudioServerLoss, CaptureStopsWithTheServerAndRecordsOnceItIsBack)
{
    std::atomic<std::int64_t> captured{0};
    AudioEngine engine;
    engine.initialize(48000, 512);
    engine.setRecordCallback([&captured](const float *, int frames) { captured += frames; });
    const auto count = [&] { return captured.load(); };

    ASSERT_TRUE(engine.startCapture());
    ASSERT_TRUE(waitFor([&] { return count() > 4096; })) << "the stream never ran";
    EXPECT_FALSE(engine.deviceLost());

    ASSERT_TRUE(pulse.stop());
    ASSERT_TRUE(waitFor([&] { return engine.deviceLost(); }));
    EXPECT_TRUE(standsStill(count)) << "blocks still arrive from a stream without a server";

    ASSERT_TRUE(pulse.start());
    const std::int64_t beforeRestart = count();
    ASSERT_TRUE(engine.startCapture());
    EXPECT_FALSE(engine.deviceLost());
    EXPECT_TRUE(waitFor([&] { return count() > beforeRestart + 4096; })) << "no new stream after the server came back";
    engine.stopRecording();
    engine.shutdown();
}

TEST_F(AudioServerLoss, AHungServerHoldsNeitherStopNorStartAndPlaysOnceItGoesOn)
{
    MultiTrackAudioEngine engine;
    playToneOn(engine);
    const auto frames = [&] { return engine.outputClock().frames(); };
    ASSERT_TRUE(engine.startPlayback(0.0));
    ASSERT_TRUE(waitFor([&] { return frames() > 4096; })) << "the stream never ran";

    ASSERT_TRUE(pulse.freeze(true));
    // Nothing is heard while the server hangs: the playhead runs on by at most what was
    // queued, then stands.
    const double frozenAt = engine.getPlaybackPosition();
    const auto playhead = [&] { return std::llround(engine.getPlaybackPosition() * 48000.0); };
    ASSERT_TRUE(waitFor([&] { return standsStill(playhead); })) << "the playhead runs on through the freeze";
    EXPECT_LE(engine.getPlaybackPosition() - frozenAt, engine.outputQueueSeconds() + 0.1);
    // All return although the server never answers; Play starts again on the stream kept
    // open, which plays once the server goes on.
    const auto pressed = std::chrono::steady_clock::now();
    engine.pausePlayback();
    EXPECT_FALSE(engine.isPlaying());
    const auto paused = std::chrono::steady_clock::now();
    engine.stopPlayback();
    const auto stopped = std::chrono::steady_clock::now();
    EXPECT_TRUE(engine.startPlayback(0.0));
    std::printf("[ measure  ] on a hung server Pause took %lld ms, Stop %lld ms, Play %lld ms\n",
                ms(paused - pressed), ms(stopped - paused), ms(std::chrono::steady_clock::now() - stopped));

    ASSERT_TRUE(pulse.freeze(false));
    EXPECT_TRUE(waitFor([&] { return frames() > 4096; })) << "nothing played once the server went on";
    engine.stopPlayback();
}

TEST_F(AudioServerLoss, SingleTrackPlaybackReopensOnTheNextStart)
{
    AudioEngine engine;
    engine.initialize(48000, 512);
    ASSERT_TRUE(engine.startPlayback(tone.data(), int(tone.size()), 48000, 0));
    ASSERT_TRUE(waitFor([&] { return engine.position() > 4096; })) << "the stream never ran";

    ASSERT_TRUE(pulse.stop());
    ASSERT_TRUE(waitFor([&] { return engine.deviceLost(); }));
    EXPECT_TRUE(standsStill([&] { return std::int64_t(engine.position()); }));

    ASSERT_TRUE(pulse.start());
    ASSERT_TRUE(engine.startPlayback(tone.data(), int(tone.size()), 48000, 0));
    EXPECT_FALSE(engine.deviceLost());
    EXPECT_TRUE(waitFor([&] { return engine.position() > 4096; })) << "the lost stream was not replaced";
    engine.stopPlayback();
    engine.shutdown();
}

TEST_F(AudioServerLoss, AnOutputStalledLongerThanItsQueueCountsAnUnderrun)
{
    MidiTestLog log;
    AudioEngine engine;
    engine.initialize(48000, 512);
    // Once the stream runs, one block is held back for a second: far longer than the few
    // blocks the server queues, so the output runs dry however the machine is loaded.
    int blocks = 0;
    engine.setPlaybackProcessCallback([&blocks](float *, int) {
        if (++blocks == 40)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    });
    ASSERT_TRUE(engine.startPlayback(tone.data(), int(tone.size()), 48000, 0));
    EXPECT_TRUE(waitFor([&] { return engine.outputUnderruns() > 0; })) << "the stall was not reported";
    engine.stopPlayback();
    engine.shutdown();
    // Closing the stream tells how often it ran dry, for a log read after the fact.
    EXPECT_TRUE(log.has("AudioEngine: the output ran dry", QtWarningMsg));
}

TEST_F(AudioServerLoss, AnOutputThatRanDryKeepsMoreQueuedUntilTheSameStallPlaysWhole)
{
    // No calm stretch is long enough to shrink the queue during the test.
    AudioEngine engine(std::make_unique<PulseAudioBackend>(3600.0));
    engine.initialize(48000, 512);
    // Every 50th block (about half a second) holds the stream thread back for 150 ms, three
    // times what the output first keeps queued. The underruns counted when each stall begins
    // tell whether the one before it played whole.
    constexpr int stallEvery = 50;
    std::atomic<int> blocks{0};
    std::atomic<int> stallsPlayedWhole{0};
    std::atomic<unsigned long> underrunsAtLastStall{0};
    engine.setPlaybackProcessCallback([&](float *, int) {
        if (++blocks % stallEvery != 0)
            return;
        const unsigned long underruns = engine.outputUnderruns();
        if (blocks > stallEvery && underruns == underrunsAtLastStall.exchange(underruns))
            ++stallsPlayedWhole;
        std::this_thread::sleep_for(150ms);
    });
    ASSERT_TRUE(engine.startPlayback(tone.data(), int(tone.size()), 48000, 0));
    // What the server granted, which may be less than the four blocks asked.
    const double firstQueue = engine.outputQueueSeconds();
    EXPECT_GT(firstQueue, 0.0);
    EXPECT_LE(firstQueue, 4 * 512 / 48000.0);

    EXPECT_TRUE(waitFor([&] { return stallsPlayedWhole > 0; })) << "every stall ran the output dry";
    EXPECT_GT(engine.outputUnderruns(), 0u) << "the first stall was longer than the queue";
    EXPECT_GT(engine.outputQueueSeconds(), firstQueue);
    // It never keeps more than the server's own default buffer.
    EXPECT_LE(engine.outputQueueSeconds(), 2.0);
    const double grown = engine.outputQueueSeconds();
    engine.stopPlayback();

    // The next stream keeps what the last one learned: a resize still under way when the
    // queue was read grants more, not less.
    engine.setPlaybackProcessCallback({});
    engine.stop();
    ASSERT_TRUE(waitFor([&] { return pulse.playbackStreams() == 0; })) << "the stream was not closed";
    ASSERT_TRUE(engine.startPlayback(tone.data(), int(tone.size()), 48000, 0));
    EXPECT_EQ(pulse.playbackStreams(), 1);
    EXPECT_GE(engine.outputQueueSeconds(), grown);
    engine.stopPlayback();
    engine.shutdown();
}

} // namespace
