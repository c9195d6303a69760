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

#include "EngineTransport.h"
#include "MonitorCapture.h"
#include "MonitorRecorder.h"
#include "PrivatePulseServer.h"
#include "RampResumes.h"
#include "ScopedEnv.h"
#include "WaitFor.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
constexpr int rate = MonitorRecorder::rate;
// A queue this long stands out from the limits below; the queue a stream starts with is
// a few hundredths of a second.
constexpr double grownQueue = 0.3;
// A grown queue has come back down once it holds no more than this.
constexpr double shrunkQueue = 0.1;
// Quieter than anything played here.
constexpr float silence = 0.05f;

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

// A playhead reading, taken between two clock readings.
struct PlayheadReading
{
    double before, after;
    double frame;
};

// Compares each reading with the frames `recording` says sounded at its clock readings;
// returns how many could be compared.
int expectPlayheadIsWhatIsHeard(const std::vector<PlayheadReading> &readings, const MonitorRecorder &recorder,
                                const std::vector<float> &recording, const Ramp &ramp, const char *name)
{
    // The frame heard at a time, from the recording; empty where nothing of the ramp sounded.
    const auto heardAt = [&](double steadySeconds) -> std::optional<double> {
        const std::optional<std::int64_t> frame = recorder.frameAt(steadySeconds);
        if (!frame || *frame < 0 || *frame >= std::int64_t(recording.size()))
            return std::nullopt;
        const float value = recording[std::size_t(*frame)];
        return ramp.sounds(value) ? std::optional<double>(ramp.frameOf(value)) : std::nullopt;
    };
    int compared = 0;
    double mostAhead = -1e9;
    for (const PlayheadReading &reading : readings) {
        const std::optional<double> early = heardAt(reading.before);
        const std::optional<double> late = heardAt(reading.after);
        if (!early || !late)
            continue;
        ++compared;
        mostAhead = std::max(mostAhead, (reading.frame - *late) / rate);
        EXPECT_GE(reading.frame, *early - 0.030 * rate) << "the playhead lags what is heard";
        EXPECT_LE(reading.frame, *late + 0.030 * rate) << "the playhead runs ahead of what is heard";
    }
    std::printf("[ measure  ] %s: the playhead ran ahead of the sound by at most %.1f ms over %d readings\n", name,
                mostAhead * 1000.0, compared);
    return compared;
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
    // What the stream thread reads outlives the engine, whichever assertion ends the test.
    const Ramp ramp(4 * rate);
    const std::vector<float> clip = ramp.samples();
    const int length = int(clip.size());
    const std::vector<float> stalled(std::size_t(rate) * 120, 0.0f);
    std::atomic<int> blocks{0};
    // No calm stretch is long enough to shrink the queue during the test.
    AudioEngine engine(std::make_unique<PulseAudioBackend>(3600.0));
    engine.initialize(rate, 512);

    // Every 100 blocks (a second) the stream thread stalls for half a second, longer than the
    // queue holds until it has grown.
    engine.setPlaybackProcessCallback([&blocks](float *, int) {
        if (++blocks % 100 == 0)
            std::this_thread::sleep_for(500ms);
    });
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
        std::vector<PlayheadReading> readings;
        ASSERT_TRUE(waitFor([&] {
            const double before = StreamClock::steadySeconds();
            const int position = engine.position();
            readings.push_back({before, StreamClock::steadySeconds(), double(position)});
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

        EXPECT_GT(expectPlayheadIsWhatIsHeard(readings, recorder, recording, ramp, row.name), 10);

        // A pause holds the frame heard last, from which a resume plays on.
        if (row.positionAfter >= 0) {
            EXPECT_EQ(positionAfter, row.positionAfter);
        } else {
            EXPECT_NEAR(positionAfter, ramp.frameOf(recording[std::size_t(last)]), 0.030 * rate);
        }
    }
    engine.shutdown();
}

TEST_F(GrownOutputQueue, TheMultitrackPlayheadIsWhatIsHeardAfterTheServerStalled)
{
    // A centred track at full volume plays a ramp; the server stops twice for 0.4 s, which
    // grows the queue and puts what is heard behind the clock.
    const Ramp ramp(20 * rate, 0.707f);
    const std::vector<float> samples = ramp.samples();
    MultiTrackAudioEngine engine(std::make_unique<PulseAudioBackend>(3600.0));
    engine.initialize(rate, 512);
    setOneTrack(engine, samples);
    MonitorRecorder recorder(30.0);
    ASSERT_TRUE(recorder.start());
    ASSERT_TRUE(engine.startPlayback(0.0));
    ASSERT_TRUE(waitFor([&] { return engine.getPlaybackPosition() > 0.5; })) << "nothing was heard";
    for (int stall = 0; stall < 2; ++stall) {
        ASSERT_TRUE(pulse.freeze(true));
        std::this_thread::sleep_for(400ms);
        ASSERT_TRUE(pulse.freeze(false));
        std::this_thread::sleep_for(1s);
    }
    std::vector<PlayheadReading> readings;
    const double from = engine.getPlaybackPosition();
    ASSERT_TRUE(waitFor([&] {
        const double before = StreamClock::steadySeconds();
        const double seconds = engine.getPlaybackPosition();
        readings.push_back({before, StreamClock::steadySeconds(), seconds * rate});
        return seconds >= from + 2.0;
    })) << "the playhead stood still";
    const double ended = StreamClock::steadySeconds();
    const std::vector<float> recording = recordedUntil(recorder, ended + 0.5);
    EXPECT_GT(engine.outputQueueSeconds(), grownQueue);
    engine.stopPlayback();
    EXPECT_GT(expectPlayheadIsWhatIsHeard(readings, recorder, recording, ramp, "multitrack after two stalls"), 10);
}

TEST_F(GrownOutputQueue, GrowsByWhatAStallUsedAndShrinksOnceCalmSoThatAFaderActsAtOnceAgain)
{
    const std::vector<float> tone(std::size_t(rate) * 600, 0.25f);
    // Two seconds of play without running dry stand in for the forty of a real stretch.
    MultiTrackAudioEngine engine(std::make_unique<PulseAudioBackend>(2.0));
    engine.initialize(rate, 512);
    MultiTrackAudioEngine::TrackSlot slot;
    slot.samples = tone.data();
    slot.sampleCount = int(tone.size());
    engine.setTracks({slot});
    ASSERT_TRUE(engine.startPlayback(0.0));
    const double startQueue = engine.outputQueueSeconds();
    ASSERT_TRUE(waitFor([&] { return engine.getPlaybackPosition() > 0.5; })) << "the output never played";

    // The server stops for 0.4 s, far longer than the few hundredths of a second queued: the
    // output runs dry and grows by what the stall used, in one step.
    const auto stallServer = [&] {
        ASSERT_TRUE(pulse.freeze(true));
        std::this_thread::sleep_for(400ms);
        ASSERT_TRUE(pulse.freeze(false));
    };
    stallServer();
    ASSERT_TRUE(waitFor([&] { return engine.outputUnderruns() > 0 && engine.outputQueueSeconds() > grownQueue; }, 10s))
        << "the queue stayed at " << engine.outputQueueSeconds() << " s after " << engine.outputUnderruns()
        << " underruns";
    // The same stall, once the grown queue has filled, plays whole. Queued is what was mixed
    // and not yet heard. On a loaded machine the refill after a stall may come late and run
    // dry on its own: the queue grows by that too, and the stall is made again.
    const auto queued = [&] { return engine.outputClock().frames() / double(rate) - engine.getPlaybackPosition(); };
    bool playedWhole = false;
    for (int attempt = 0; attempt < 3 && !playedWhole; ++attempt) {
        ASSERT_TRUE(waitFor([&] { return queued() >= engine.outputQueueSeconds() - 0.02; }, 20s))
            << queued() << " s queued of " << engine.outputQueueSeconds() << " s";
        const unsigned long before = engine.outputUnderruns();
        const double queue = engine.outputQueueSeconds();
        stallServer();
        std::this_thread::sleep_for(200ms);
        playedWhole = engine.outputUnderruns() == before;
        std::printf("[ measure  ] a 0.4 s stall against %.0f ms queued %s\n", queue * 1000.0,
                    playedWhole ? "played whole" : "ran dry");
    }
    EXPECT_TRUE(playedWhole) << "the grown queue did not cover the same stall";

    // Calm play brings it back down, a step every eighth of the stretch (the timelines of the
    // policy's own test judge the pace; a loaded machine's stalls may hold a step back here).
    const std::int64_t lastStallAt = engine.outputClock().frames();
    ASSERT_TRUE(waitFor([&] { return engine.outputQueueSeconds() <= shrunkQueue; }, 120s))
        << "the queue stayed at " << engine.outputQueueSeconds() << " s";
    std::printf("[ measure  ] back down %.2f s played after the last stall\n",
                double(engine.outputClock().frames() - lastStallAt) / rate);

    // A fader to 0 is heard once what was queued has played. The tone heard after the change is
    // counted, not the time to its end: running dry on a loaded machine puts gaps in it but
    // adds none of it, and what a growth then queues is already silent.
    const double queueBefore = engine.outputQueueSeconds();
    MonitorRecorder recorder(6.0);
    ASSERT_TRUE(recorder.start());
    ASSERT_TRUE(waitFor([&] { return recorder.frameAt(0.0).has_value() && recorder.recorded() > rate / 2; }));
    slot.volume = 0.0f;
    engine.updateTrackSlot(0, slot);
    const double changed = StreamClock::steadySeconds();
    const std::vector<float> recording = recordedUntil(recorder, changed + 1.5);
    const double queue = std::max(queueBefore, engine.outputQueueSeconds());
    engine.stopPlayback();
    const std::int64_t changedAt = recorder.frameAt(changed).value_or(0);
    ASSERT_GE(changedAt, rate / 2);
    const auto toneIn = [&](std::int64_t from, std::int64_t to) {
        return std::count_if(recording.begin() + from, recording.begin() + to,
                             [](float sample) { return std::fabs(sample) >= silence; });
    };
    ASSERT_GE(toneIn(changedAt - rate / 2, changedAt), rate / 4) << "the tone was not heard before the change";
    const double tail = double(toneIn(changedAt, std::int64_t(recording.size()))) / rate;
    std::printf("[ measure  ] fader to 0 heard after %.1f ms of tone (queue %.0f ms, %.0f ms at the start)\n",
                tail * 1000.0, queue * 1000.0, startQueue * 1000.0);
    // What the queue held, and the block the sink holds, the mix in hand and the server's
    // answer.
    EXPECT_LT(tail, queue + 0.060);
}

TEST_F(GrownOutputQueue, ResumePlaysOnFromTheFrameHeardLast)
{
    // A ramp is paused and resumed a few times, with the queue the output starts with and with
    // one a stall of the server made grow, and pressed while the server hangs; a recording of the monitor by another program
    // tells, at each pause, the frame heard last and the one heard first after the resume.
    // The null sink holds 16-bit samples: over ten seconds a step of the ramp is a fraction
    // of a millisecond.
    const Ramp singleRamp(10 * rate);
    const Ramp mixedRamp(10 * rate, 0.707f);  // a centred track at full volume
    const std::vector<float> samples = singleRamp.samples();
    constexpr int pauses = 6;
    // How long a pause waits for the server to tell the frame heard last (PulseAudioBackend).
    constexpr auto answerWait = 150ms;
    const struct
    {
        const char *name;
        bool multitrack;
        bool stallFirst;
        // Pause is pressed while the server hangs: the playhead has run on, nothing more was
        // heard, and only the server's answer, once it goes on, tells the frame heard last.
        bool hangAtPause;
    } rows[] = {
        {"single-track", false, false, false},
        {"single-track after a stall", false, true, false},
        {"single-track paused while the server hangs", false, true, true},
        {"multitrack", true, false, false},
        {"multitrack after a stall", true, true, false},
        {"multitrack paused while the server hangs", true, true, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        AudioEngine single(std::make_unique<PulseAudioBackend>());
        MultiTrackAudioEngine mixed(std::make_unique<PulseAudioBackend>());
        single.initialize(rate, 512);
        mixed.initialize(rate, 512);
        setOneTrack(mixed, samples);
        const EngineTransport transport = row.multitrack ? EngineTransport::of(mixed) : EngineTransport::of(single, samples, rate);
        const Ramp &ramp = row.multitrack ? mixedRamp : singleRamp;
        // Waits that let the capture read what the monitor recorded.
        const auto playOn = [&](double seconds) {
            const double from = transport.heardSeconds();
            return QTest::qWaitFor([&] { return transport.heardSeconds() >= from + seconds; }, 60000);
        };
        // The server hangs for a tenth of a second, then Pause is pressed, and the server goes on
        // while the pause waits for its answer. True when it answered in time.
        const auto pauseWhileTheServerHangs = [&] {
            pulse.freeze(true);
            std::this_thread::sleep_for(100ms);
            std::thread goesOn([&] {
                std::this_thread::sleep_for(50ms);
                pulse.freeze(false);
            });
            const auto pressed = std::chrono::steady_clock::now();
            transport.pause();
            const bool answered = std::chrono::steady_clock::now() - pressed < answerWait;
            goesOn.join();
            return answered;
        };

        // A run in which the output ran dry tells nothing of the resumes, and is made again.
        bool judged = false;
        for (int attempt = 0; attempt < 3 && !judged; ++attempt) {
            ASSERT_TRUE(transport.play());
            ASSERT_TRUE(playOn(0.3)) << "nothing was heard";
            if (row.stallFirst && attempt == 0) {
                ASSERT_TRUE(pulse.freeze(true));
                std::this_thread::sleep_for(400ms);
                ASSERT_TRUE(pulse.freeze(false));
                ASSERT_TRUE(waitFor([&] { return transport.queue() > grownQueue; }, 10s))
                    << "the stall left the queue at " << transport.queue() << " s";
            }
            // A monitor of short fragments makes the null sink run only a little ahead, so that
            // what it takes back at a pause or a start is too short to count.
            MonitorCapture capture;
            ASSERT_TRUE(capture.start(rate, pulse.serverArguments(), 2));
            const unsigned long underruns = transport.underruns();
            bool answeredInTime = true;
            for (int pause = 0; pause < pauses; ++pause) {
                ASSERT_TRUE(playOn(0.3));
                if (row.hangAtPause)
                    answeredInTime = pauseWhileTheServerHangs() && answeredInTime;
                else
                    transport.pause();
                QTest::qWait(150);
                transport.resume();
            }
            ASSERT_TRUE(playOn(0.3));
            const double queue = transport.queue();
            const std::vector<float> recording = capture.stop();
            const std::vector<double> jumps = ramp.resumeJumps(recording, rate / 20);
            transport.stop();
            if (transport.underruns() != underruns || int(jumps.size()) != pauses || !answeredInTime) {
                std::printf("the output ran dry %lu times, %zu pauses were heard in %.1f s and the server %s; the run "
                            "is made again\n",
                            transport.underruns() - underruns, jumps.size(), double(recording.size()) / rate,
                            answeredInTime ? "answered every pause" : "let a pause wait too long");
                continue;
            }
            judged = true;
            std::string heard;
            for (const double jump : jumps)
                heard += " " + std::to_string(std::lround(jump * 1000.0 / rate));
            std::printf("[ measure  ] %s: resumes played again (-) or skipped (+) ms:%s; median %.2f ms (queue %.0f ms)\n",
                        row.name, heard.c_str(), Ramp::medianOfMagnitudes(jumps) * 1000.0 / rate, queue * 1000.0);
            expectResumesPlayOn(jumps, rate);
        }
        EXPECT_TRUE(judged) << "the output ran dry in every run";
    }
}

} // namespace
