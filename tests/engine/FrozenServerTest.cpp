// SPDX-License-Identifier: GPL-3.0-or-later
// Pause, Play and Stop around a sound server that freezes: the server answers Pause late, once
// it wakes, and the position paused at must become the frame it really played then; Stop must
// leave nothing to hear; and a freeze while nothing plays is no reason to queue more. Then Play
// after Pause with our own thread slow to mix. Both engines, on a PulseAudio server of the
// test's own, judged from a recording of its monitor.
#include "engine/AudioEngine.h"
#include "engine/MultiTrackAudioEngine.h"
#include "engine/StreamClock.h"
#include "engine/platform/PulseAudioBackend.h"

#include "EngineTransport.h"
#include "MonitorCapture.h"
#include "MonitorRecorder.h"
#include "PrivatePulseServer.h"
#include "RampResumes.h"
#include "ScopedEnv.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
constexpr int rate = MonitorRecorder::rate;

// Waits that let the capture read what the monitor recorded.
bool waitFor(const std::function<bool()> &done, std::chrono::seconds limit = 60s)
{
    return QTest::qWaitFor(done, int(std::chrono::milliseconds(limit).count()));
}
void wait(std::chrono::milliseconds length)
{
    QTest::qWait(int(length.count()));
}

class FrozenServer : public ::testing::TestWithParam<bool>
{
protected:
    FrozenServer()
    {
        single.initialize(rate, 512);
        mixed.initialize(rate, 512);
        setOneTrack(mixed, samples);
    }
    ~FrozenServer() override
    {
        pulse.freeze(false);
        single.shutdown();
        mixed.shutdown();
    }
    void SetUp() override { ASSERT_TRUE(pulse.isValid()) << "no private PulseAudio server"; }

    bool multitrack() const { return GetParam(); }
    // A centred track at full volume is heard at 0.707 of its samples.
    const Ramp &ramp() const { return multitrack() ? mixedRamp : singleRamp; }
    EngineTransport transport() { return multitrack() ? EngineTransport::of(mixed) : EngineTransport::of(single, samples, rate); }
    bool playOn(const EngineTransport &transport, double seconds)
    {
        const double from = transport.heardSeconds();
        return waitFor([&] { return transport.heardSeconds() >= from + seconds; });
    }
    // The server stops for `seconds`; `during` runs `into` after its start.
    void freeze(std::chrono::milliseconds length, std::chrono::milliseconds into = 0ms,
                const std::function<void()> &during = {})
    {
        ASSERT_TRUE(pulse.freeze(true));
        wait(into);
        if (during)
            during();
        wait(length - into);
        ASSERT_TRUE(pulse.freeze(false));
    }
    // Server freezes until the output has grown its queue to `seconds`.
    void growQueue(const EngineTransport &transport, double seconds)
    {
        while (transport.queue() < seconds) {
            freeze(650ms);
            ASSERT_TRUE(playOn(transport, 1.0));
        }
    }
    // Records takes of Pause and Play until enough of the resumes went undisturbed by the output
    // running dry: `pause` pauses and waits, `resume` plays on. With `runsInPauses`, a pause may
    // hold a run of its own (see UndisturbedResumes).
    void recordResumes(const EngineTransport &transport, UndisturbedResumes &resumes, const std::function<void()> &pause,
                       const std::function<void()> &resume, bool runsInPauses = false)
    {
        for (int take = 0; take < 4 && !resumes.enough(); ++take) {
            // From before the recording starts: running dry as the take begins is heard in it.
            const unsigned long atTake = transport.underruns();
            // A monitor of short fragments makes the null sink run only a little ahead, so that
            // what it takes back at a pause or a start is too short to count.
            MonitorCapture capture;
            ASSERT_TRUE(capture.start(rate, pulse.serverArguments(), 2));
            ASSERT_TRUE(playOn(transport, 0.4));
            for (int k = 0; k < resumes.pausesPerTake(); ++k) {
                const unsigned long atPause = transport.underruns();
                ASSERT_NO_FATAL_FAILURE(pause());
                ASSERT_NO_FATAL_FAILURE(resume());
                resumes.noteResume(atPause, transport.underruns());
            }
            const std::vector<double> jumps = ramp().resumeJumps(capture.stop(), rate / 20);
            if (runsInPauses)
                resumes.endTakeWithRunsInPauses(jumps, transport.underruns() != atTake);
            else
                resumes.endTake(jumps);
        }
    }
    static std::string inMilliseconds(const UndisturbedResumes &resumes)
    {
        std::string heard;
        for (const double jump : resumes.resumes())
            heard += " " + std::to_string(std::lround(jump * 1000.0 / rate));
        return heard;
    }

    ScopedEnv api{"ZENTRIQ_AUDIO_API", "pulse"};
    PrivatePulseServer pulse;
    // Declared before the engines, which read them until they stop.
    const Ramp singleRamp{30 * rate};
    const Ramp mixedRamp{30 * rate, 0.707f};
    const std::vector<float> samples = singleRamp.samples();
    AudioEngine single{std::make_unique<PulseAudioBackend>(3600.0)};
    MultiTrackAudioEngine mixed{std::make_unique<PulseAudioBackend>(3600.0)};
};

std::string engineName(const ::testing::TestParamInfo<bool> &info)
{
    return info.param ? "Multitrack" : "SingleTrack";
}

TEST_P(FrozenServer, PauseInAFreezeTakesTheFrameTheServerPlayedWhenItAnswers)
{
    const EngineTransport transport = this->transport();
    const struct
    {
        const char *name;
        bool grown;
        // Then a Play and its Pause inside one freeze: the Pause's question must still be put
        // while the server has all of the Play's writes to answer. Waking, it may play some of
        // that run between taking the Play and the Pause.
        bool playInTheNextFreeze;
    } rows[] = {{"start queue", false, false}, {"a Play and Pause in one freeze", false, true}, {"grown queue", true, false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(transport.play());
        ASSERT_TRUE(playOn(transport, 0.3)) << "nothing was heard";
        if (row.grown) {
            ASSERT_NO_FATAL_FAILURE(growQueue(transport, 0.6));
        }
        const double queue = transport.queue();
        UndisturbedResumes resumes(5);
        // How far the playhead ran ahead of the time since Play: a server waking from the
        // freeze may grant room for more than its queue, and what fills that room is not heard
        // any sooner.
        double ranAhead = 0.0;
        ASSERT_NO_FATAL_FAILURE(recordResumes(
            transport, resumes,
            [&] {
                freeze(900ms, 200ms, transport.pause);
                ASSERT_TRUE(waitFor(transport.settled, 10s)) << "the server's answer never came";
                // Long enough a silence to tell the pause in the recording.
                wait(150ms);
                if (row.playInTheNextFreeze) {
                    freeze(900ms, 100ms, [&] {
                        transport.resume();
                        wait(400ms);
                        transport.pause();
                    });
                    ASSERT_TRUE(waitFor(transport.settled, 10s)) << "the server's answer never came";
                    wait(150ms);
                }
            },
            [&] {
                const double from = transport.heardSeconds();
                const double pressed = StreamClock::steadySeconds();
                transport.resume();
                ASSERT_TRUE(waitFor([&] {
                    const double heard = transport.heardSeconds() - from;
                    ranAhead = std::max(ranAhead, heard - (StreamClock::steadySeconds() - pressed));
                    return heard >= 0.4;
                }));
            },
            row.playInTheNextFreeze));
        transport.stop();
        std::printf("[ measure  ] %s, %s (queue %.0f ms): resumes after a pause in a freeze played again (-) or "
                    "skipped (+) ms:%s\n",
                    multitrack() ? "multitrack" : "single-track", row.name, queue * 1000.0, inMilliseconds(resumes).c_str());
        ASSERT_TRUE(resumes.enough()) << "the output ran dry around most resumes";
        expectResumesPlayOn(resumes.resumes(), rate);
        EXPECT_LE(ranAhead, 0.05) << "after Play the playhead ran " << ranAhead * 1000.0 << " ms ahead of the time since";
    }
}

TEST_P(FrozenServer, StopInAFreezeLeavesNothingToHearOnceItAnswers)
{
    const EngineTransport transport = this->transport();
    MonitorRecorder recorder(30.0);
    ASSERT_TRUE(recorder.start());
    ASSERT_TRUE(transport.play());
    ASSERT_TRUE(playOn(transport, 0.5)) << "nothing was heard";
    freeze(900ms, 200ms, transport.stop);
    const double woke = StreamClock::steadySeconds();
    ASSERT_TRUE(waitFor([&] {
        const std::optional<std::int64_t> frame = recorder.frameAt(woke + 1.0);
        return frame && std::int64_t(recorder.recorded()) > *frame;
    })) << "the monitor recorded nothing after the freeze";
    const std::vector<float> recording = recorder.taken();
    const std::int64_t from = recorder.frameAt(woke + 0.05).value_or(0);
    const auto heard = std::count_if(recording.begin() + from, recording.end(), [](float x) { return std::fabs(x) >= 0.05f; });
    EXPECT_EQ(heard, 0) << double(heard) / rate * 1000.0 << " ms heard after the server answered";
}

TEST_P(FrozenServer, FreezesWhilePausedNeitherRunDryNorGrowTheQueue)
{
    const EngineTransport transport = this->transport();
    ASSERT_TRUE(transport.play());
    ASSERT_TRUE(playOn(transport, 0.5)) << "nothing was heard";
    transport.pause();
    const unsigned long underruns = transport.underruns();
    const double queue = transport.queue();
    for (int stall = 0; stall < 6; ++stall) {
        freeze(400ms);
        wait(300ms);
    }
    EXPECT_EQ(transport.underruns(), underruns);
    EXPECT_EQ(transport.queue(), queue);
    transport.stop();
}

INSTANTIATE_TEST_SUITE_P(BothEngines, FrozenServer, ::testing::Bool(), engineName);

// Our own thread slow to mix, as on a busy machine: the first blocks a Play after Pause mixes
// reach the server late, and must still be heard from the frame paused at, however long the
// queue of silence the pause left.
class SlowMixAtPlay : public FrozenServer
{
};

TEST_P(SlowMixAtPlay, PlayAfterPauseStartsFromTheFramePausedAt)
{
    const EngineTransport transport = this->transport();
    std::atomic<bool> slow{false};
    // Well within a block's length, so that the output keeps up while it lasts.
    single.setPlaybackProcessCallback([&slow](float *, int) {
        if (slow.load())
            std::this_thread::sleep_for(3ms);
    });
    ASSERT_TRUE(transport.play());
    ASSERT_TRUE(playOn(transport, 0.3)) << "nothing was heard";
    // A queue long enough that mixing the Play's first fill of it takes a while.
    ASSERT_NO_FATAL_FAILURE(growQueue(transport, 0.6));
    const double queue = transport.queue();
    UndisturbedResumes resumes(3);
    ASSERT_NO_FATAL_FAILURE(recordResumes(
        transport, resumes,
        [&] {
            transport.pause();
            ASSERT_TRUE(waitFor(transport.settled, 10s)) << "the server's answer never came";
            // The queue fills with silence again.
            wait(2 * std::chrono::milliseconds(std::lround(queue * 1000.0)));
        },
        [&] {
            slow.store(true);
            transport.resume();
            ASSERT_TRUE(playOn(transport, 0.4));
            slow.store(false);
            ASSERT_TRUE(playOn(transport, 0.2));
        }));
    transport.stop();
    std::printf("[ measure  ] queue %.0f ms: Play after Pause with a slow mix played again (-) or skipped (+) ms:%s\n",
                queue * 1000.0, inMilliseconds(resumes).c_str());
    ASSERT_TRUE(resumes.enough()) << "the output ran dry around most resumes";
    expectResumesPlayOn(resumes.resumes(), rate);
}

// Only the single-track engine takes a process of its blocks, which slows its mix here.
INSTANTIATE_TEST_SUITE_P(SingleTrackEngine, SlowMixAtPlay, ::testing::Values(false), engineName);

} // namespace
