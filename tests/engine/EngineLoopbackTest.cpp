// SPDX-License-Identifier: GPL-3.0-or-later
// Both engines on real streams of the test PulseAudio server: what plays on the null
// sink is recorded back from its monitor. Also the real device layer without a server.
#include "engine/AudioEngine.h"
#include "engine/MultiTrackAudioEngine.h"
#include "engine/StreamClock.h"
#include "engine/platform/AudioBackend.h"

#include "ChildProcess.h"
#include "MonitorRecorder.h"
#include "Requirement.h"
#include "ScopedEnv.h"

#include <QRegularExpression>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <optional>
#include <thread>
#include <vector>

namespace {
using namespace std::chrono_literals;
constexpr int rate = 48000;

// Power of one frequency (Goertzel), normalised by the signal's length: (A/2)^2 for a sine of amplitude A.
double tonePower(const float *x, std::size_t count, double frequency)
{
    const double coeff = 2.0 * std::cos(2.0 * std::numbers::pi * frequency / rate);
    double s1 = 0, s2 = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double s0 = x[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return (s1 * s1 + s2 * s2 - coeff * s1 * s2) / (double(count) * double(count));
}

std::vector<float> sine(double frequency, double amplitude, double seconds)
{
    std::vector<float> x(std::size_t(seconds * rate));
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = float(amplitude * std::sin(2.0 * std::numbers::pi * frequency * double(i) / rate));
    return x;
}

// Strongest power of `frequency` over any one-second window of `x`.
double strongest(const std::vector<float> &x, double frequency)
{
    double best = 0;
    for (std::size_t at = 0; at + rate <= x.size(); at += rate / 4)
        best = std::max(best, tonePower(x.data() + at, rate, frequency));
    return best;
}

// Frames at which a click of `threshold` or more starts.
std::vector<std::int64_t> clickOnsets(const std::vector<float> &x, float threshold)
{
    std::vector<std::int64_t> onsets;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (std::fabs(x[i]) >= threshold) {
            onsets.push_back(std::int64_t(i));
            i += rate / 10;
        }
    }
    return onsets;
}

// Plays a click every half second; when asked, the next block first holds the stream
// thread back for a second, longer than the queue grown by the few stalls here, so it runs dry.
struct HalfSecondClicks
{
    std::atomic<std::int64_t> played{0};
    // The next block is held back this long.
    std::atomic<int> stallMilliseconds{0};

    static int play(void *output, void *, unsigned int frames, double, unsigned int, void *data)
    {
        auto *self = static_cast<HalfSecondClicks *>(data);
        if (const int stall = self->stallMilliseconds.exchange(0); stall > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(stall));
        auto *out = static_cast<float *>(output);
        std::int64_t frame = self->played.load(std::memory_order_relaxed);
        for (unsigned int k = 0; k < frames; ++k, ++frame)
            out[2 * k] = out[2 * k + 1] = frame % (rate / 2) < 48 ? 0.8f : 0.0f;
        self->played.store(frame, std::memory_order_relaxed);
        return 0;
    }
};

// Mono input into memory sized up front.
struct CapturedInput
{
    std::vector<float> samples = std::vector<float>(std::size_t(rate) * 10);
    std::atomic<std::size_t> filled{0};

    static int take(void *, void *input, unsigned int frames, double, unsigned int, void *data)
    {
        auto *self = static_cast<CapturedInput *>(data);
        const std::size_t at = self->filled.load();
        const std::size_t n = std::min(self->samples.size() - at, std::size_t(frames));
        std::copy_n(static_cast<const float *>(input), n, self->samples.begin() + std::ptrdiff_t(at));
        self->filled.store(at + n);
        return 0;
    }
    std::vector<float> taken() const { return {samples.begin(), samples.begin() + std::ptrdiff_t(filled.load())}; }
};

// The latency the null sink was asked for, in microseconds, as the server itself reports it.
std::optional<long> nullSinkConfiguredLatencyUsec()
{
    ChildProcess pactl;
    if (!pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sinks")}, ChildProcess::OutputPipe,
                     {QStringLiteral("LC_ALL=C")})
        || !pactl.finish({}, 10000))
        return std::nullopt;
    bool inNullSink = false;
    for (const QString &line : QString::fromLocal8Bit(pactl.takeOutput()).split(QLatin1Char('\n'))) {
        const QString field = line.trimmed();
        if (field.startsWith(QLatin1String("Name: ")))
            inNullSink = field == QLatin1String("Name: nullsink");
        const QRegularExpressionMatch configured =
            QRegularExpression(QStringLiteral("^Latency: .*configured (\\d+) usec")).match(field);
        if (inNullSink && configured.hasMatch())
            return configured.captured(1).toLong();
    }
    return std::nullopt;
}

class EngineLoopback : public ::testing::Test
{
protected:
    ScopedEnv api{"ZENTRIQ_AUDIO_API", "pulse"};
};
} // namespace

TEST_F(EngineLoopback, SingleTrackToneIsHeardOnTheMonitor)
{
    MonitorRecorder recorder(8.0);
    ASSERT_TRUE(recorder.start());

    const std::vector<float> tone = sine(1000.0, 0.8, 2.0);
    AudioEngine player;
    player.initialize(rate, 512);
    ASSERT_TRUE(player.startPlayback(tone.data(), int(tone.size()), rate, 0));
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (player.isPlaying() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(player.isPlaying()) << "playback must end by itself at the end of the buffer";
    EXPECT_EQ(player.position(), int(tone.size()));
    // Let the sink's latency drain into the recording.
    std::this_thread::sleep_for(700ms);
    player.shutdown();

    // Played at 0.8 to both channels: the monitor (left) holds the tone at 0.8, (0.4)^2.
    EXPECT_GT(strongest(recorder.taken(), 1000.0), 0.16 * 0.5);
    EXPECT_LT(strongest(recorder.taken(), 1370.0), 0.16 * 0.01);
}

TEST_F(EngineLoopback, MultiTrackStreamStartsPausesRestartsAndStops)
{
    MonitorRecorder recorder(7.0);
    ASSERT_TRUE(recorder.start());

    const std::vector<float> tone = sine(700.0, 0.9, 6.0);
    MultiTrackAudioEngine engine;
    engine.initialize(rate, 512);
    MultiTrackAudioEngine::TrackSlot slot;
    slot.samples = tone.data();
    slot.sampleCount = int(tone.size());
    slot.volume = 1.0f;
    engine.setTracks({slot});

    ASSERT_TRUE(engine.startPlayback(0.0));
    EXPECT_TRUE(engine.isPlaying());
    std::this_thread::sleep_for(400ms);
    const double played = engine.getPlaybackPosition();
    EXPECT_GT(played, 0.0);

    engine.pausePlayback();
    EXPECT_FALSE(engine.isPlaying());
    const double paused = engine.getPlaybackPosition();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(engine.getPlaybackPosition(), paused);

    // Long enough that a whole second of tone reaches the monitor past the server's latency.
    ASSERT_TRUE(engine.startPlayback(3.0));
    EXPECT_TRUE(engine.isPlaying());
    std::this_thread::sleep_for(2500ms);
    EXPECT_GT(engine.getPlaybackPosition(), 3.0);

    engine.stopPlayback();
    EXPECT_FALSE(engine.isPlaying());
    EXPECT_EQ(engine.getPlaybackPosition(), 0.0);

    // Slot at pan 0 and volume 1: 0.707 x 0.9 on each channel.
    const double amplitude = 0.707 * 0.9;
    EXPECT_GT(strongest(recorder.taken(), 700.0), amplitude * amplitude / 4 * 0.5);
}

TEST_F(EngineLoopback, AnOutputThatMissesItsDeadlineKeepsItsTime)
{
    // Clicks every quarter second; the stream thread stalls once, for longer than the queue
    // at the server lasts. What should have played meanwhile is lost, but every click after
    // it must still fall on the quarter-second grid of the clicks before.
    constexpr std::int64_t clickEvery = rate / 4;
    constexpr std::int64_t stallAt = rate;
    struct Player
    {
        std::int64_t frame = 0;
    } player;
    const AudioBackend::Callback clicks = [](void *output, void *, unsigned int frames, double, unsigned int,
                                             void *data) -> int {
        auto *state = static_cast<Player *>(data);
        if (state->frame <= stallAt && state->frame + frames > stallAt)
            std::this_thread::sleep_for(300ms);
        auto *out = static_cast<float *>(output);
        for (unsigned int k = 0; k < frames; ++k, ++state->frame)
            out[2 * k] = out[2 * k + 1] = state->frame % clickEvery < 48 ? 0.8f : 0.0f;
        return 0;
    };
    MonitorRecorder recorder(30.0);
    ASSERT_TRUE(recorder.start());
    std::string error;
    const std::unique_ptr<AudioBackend> backend = AudioBackend::create(error);
    ASSERT_TRUE(backend) << error;
    const AudioBackend::StreamParameters output{backend->defaultOutputDevice(), 2, 0};
    unsigned int frames = 512;
    ASSERT_TRUE(backend->openStream(&output, nullptr, rate, frames, clicks, &player)) << backend->errorText();
    ASSERT_TRUE(backend->startStream()) << backend->errorText();
    // Until four clicks from well after the stall are back, however slow the build.
    std::vector<std::int64_t> onsets;
    const auto clicksAfterStall = [&] {
        onsets = clickOnsets(recorder.taken(), 0.2f);
        return std::count_if(onsets.begin(), onsets.end(), [&](std::int64_t at) { return at - onsets.front() > 2 * rate; });
    };
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (clicksAfterStall() < 4 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(100ms);
    backend->closeStream();
    ASSERT_GE(clicksAfterStall(), 4) << "too few clicks heard after the stall";

    // Where each click lies off the grid of the first. A click whose start an underrun cut
    // off begins late, never early, so the earliest lies on the true grid.
    std::vector<std::int64_t> offGrid;
    for (const std::int64_t onset : onsets) {
        const std::int64_t apart = onset - onsets.front();
        offGrid.push_back(apart - (apart + clickEvery / 2) / clickEvery * clickEvery);
    }
    const auto [earliest, latest] = std::minmax_element(offGrid.begin(), offGrid.end());
    EXPECT_LE(*latest - *earliest, 48) << "clicks between " << *earliest << " and " << *latest
                                       << " frames off the grid";
}

TEST_F(EngineLoopback, ATakeLandsOnTheBeatWhateverQueueTheOutputInherited)
{
    // Each row first runs the output dry with a stall of its length; the queue that grew by it
    // is kept by the next stream, which plays clicks while a second stream records the
    // monitor. The take is placed by the device's timing of both streams, as the multitrack
    // page places it.
    const double blockSeconds = 512.0 / rate;
    for (const int stallMilliseconds : {0, 150, 1000}) {
        SCOPED_TRACE(testing::Message() << "a stall of " << stallMilliseconds << " ms first");
        std::string error;
        const std::unique_ptr<AudioBackend> output = AudioBackend::create(error);
        const std::unique_ptr<AudioBackend> input = AudioBackend::create(error);
        ASSERT_TRUE(output && input) << error;
        const AudioBackend::StreamParameters stereoOut{output->defaultOutputDevice(), 2, 0};
        const AudioBackend::StreamParameters monoIn{input->defaultInputDevice(), 1, 0};
        unsigned int frames = 512;
        if (stallMilliseconds > 0) {
            HalfSecondClicks stalling;
            ASSERT_TRUE(output->openStream(&stereoOut, nullptr, rate, frames, &HalfSecondClicks::play, &stalling))
                << output->errorText();
            ASSERT_TRUE(output->startStream());
            // Once the queue is full and plays: a stream still filling it cannot run dry.
            const auto deadline = std::chrono::steady_clock::now() + 20s;
            while (stalling.played.load() < rate && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(10ms);
            stalling.stallMilliseconds = stallMilliseconds;
            while (output->outputUnderruns() == 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(10ms);
            output->closeStream();
            ASSERT_GT(output->outputUnderruns(), 0u) << "the stall did not run the output dry";
        }

        {
            // Alone on the sink, the output sets how far the sink runs ahead: one block,
            // whatever its queue, so nothing on the sink moves when a capture joins or leaves.
            HalfSecondClicks alone;
            ASSERT_TRUE(output->openStream(&stereoOut, nullptr, rate, frames, &HalfSecondClicks::play, &alone))
                << output->errorText();
            ASSERT_TRUE(output->startStream());
            const std::optional<long> sinkLatencyUsec = nullSinkConfiguredLatencyUsec();
            output->closeStream();
            ASSERT_TRUE(sinkLatencyUsec.has_value()) << "pactl did not report the null sink's latency";
            EXPECT_LE(*sinkLatencyUsec, std::lround(blockSeconds * 1e6) + 1);
        }

        // A busy machine may run the output dry during a take, which then tells nothing of its
        // placement: such a take is made again, and a row with none that played whole fails.
        bool judged = false;
        for (int attempt = 0; attempt < 3 && !judged; ++attempt) {
            HalfSecondClicks clicks;
            CapturedInput captured;
            // Whichever assertion ends the take, both streams stop before what they write to goes.
            const auto closeStreams = qScopeGuard([&] {
                input->closeStream();
                output->closeStream();
            });
            ASSERT_TRUE(input->openStream(nullptr, &monoIn, rate, frames, &CapturedInput::take, &captured))
                << input->errorText();
            ASSERT_TRUE(input->startStream());
            ASSERT_TRUE(output->openStream(&stereoOut, nullptr, rate, frames, &HalfSecondClicks::play, &clicks))
                << output->errorText();
            const unsigned long underruns = output->outputUnderruns();
            ASSERT_TRUE(output->startStream());
            // Two seconds of the monitor from when the clicks play, however long the start took.
            const std::size_t wanted = std::min(captured.filled.load() + std::size_t(rate) * 2, captured.samples.size());
            const auto deadline = std::chrono::steady_clock::now() + 20s;
            while (captured.filled.load() < wanted && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(10ms);
            const std::optional<double> inputLine = input->deviceLineSeconds(true);
            input->closeStream();
            const std::optional<double> outputLine = output->deviceLineSeconds(false);
            const bool ranDry = output->outputUnderruns() != underruns;
            output->closeStream();
            ASSERT_TRUE(inputLine && outputLine) << "the server gave no timing";
            if (ranDry) {
                std::printf("the output ran dry during take %d; it is made again\n", attempt + 1);
                continue;
            }
            judged = true;

            StreamClock unusedOutput;
            StreamClock unusedInput;
            const std::optional<std::int64_t> offset =
                captureOffsetFrames({unusedOutput, 0, outputLine}, {unusedInput, 0, inputLine}, rate);
            ASSERT_TRUE(offset.has_value());
            // A click recorded at frame n was played at frame n + offset, a multiple of half a second.
            const std::vector<std::int64_t> onsets = clickOnsets(captured.taken(), 0.2f);
            ASSERT_GE(onsets.size(), 3u) << "too few clicks heard";
            for (const std::int64_t onset : onsets) {
                const std::int64_t frame = onset + *offset;
                const std::int64_t offBeat = frame - (frame + rate / 4) / (rate / 2) * (rate / 2);
                EXPECT_LE(std::abs(offBeat), rate / 100) << "click " << offBeat << " frames off its beat";
            }
        }
        EXPECT_TRUE(judged) << "the output ran dry in every take";
    }
}

TEST_F(EngineLoopback, ATakeHoldsWhatTheInputHeardUntilTheStopThoughItsStreamReadsLate)
{
    // The stream thread falls behind the input while one block's handling hangs, and Stop
    // comes meanwhile: the server holds what was captured until then, and the take too.
    AudioEngine engine;
    engine.initialize(rate, 512);
    std::atomic<std::int64_t> recorded{0};
    std::atomic<bool> hanging{false};
    engine.setRecordCallback([&](const float *, int frames) {
        if (recorded.fetch_add(frames) / 512 == 20) {
            hanging.store(true);
            std::this_thread::sleep_for(300ms);
        }
    });
    ASSERT_TRUE(engine.startCapture());
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!hanging.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(hanging.load()) << "the capture never ran";
    std::this_thread::sleep_for(150ms);
    const double stopped = StreamClock::steadySeconds();
    engine.stopRecording();
    const std::optional<double> line = engine.inputTiming().reportedLine;
    engine.stop();
    ASSERT_TRUE(line.has_value()) << "the server never timed the capture";
    // Within a block of the frame heard at the stop.
    const auto heard = std::int64_t((stopped - *line) * rate);
    EXPECT_GE(recorded.load(), heard - 512) << "the take ends " << (heard - recorded.load()) * 1000 / rate
                                            << " ms before the stop";
}

TEST(EngineWithoutServer, EveryStartFailsWithAText)
{
    struct Row
    {
        const char *api;
        const char *variable;
        const char *value;
    };
    const Row rows[] = {
        {"pulse", "PULSE_SERVER", "unix:/nonexistent/zentriq-no-server"},
        {"jack", "JACK_DEFAULT_SERVER", "zentriq-no-such-server"},
        {"alsa", "ALSA_CONFIG_PATH", "/nonexistent/alsa.conf"},
        {"no-such-api", "ZENTRIQ_UNUSED", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.api);
        ScopedEnv api("ZENTRIQ_AUDIO_API", row.api);
        ScopedEnv server(row.variable, row.value);
        ScopedEnv noJackStart("JACK_NO_START_SERVER", "1");

        std::string error;
        const auto backend = AudioBackend::create(error);
        if (!backend) {
            EXPECT_FALSE(error.empty());
        } else {
            const AudioBackend::StreamParameters output{backend->defaultOutputDevice(), 2, 0};
            unsigned int frames = 512;
            if (backend->deviceCount() > 0 && output.deviceId != 0) {
                const auto silent = [](void *, void *, unsigned int, double, unsigned int, void *) { return 0; };
                EXPECT_FALSE(backend->openStream(&output, nullptr, rate, frames, silent, nullptr));
                EXPECT_FALSE(backend->errorText().empty());
                EXPECT_FALSE(backend->isStreamOpen());
                // Without a server the device's own rate is unknown, and asking does not hang.
                EXPECT_EQ(backend->deviceSampleRate(output.deviceId, false), 0u);
            }
        }

        MultiTrackAudioEngine multiTrack;
        EXPECT_FALSE(multiTrack.startPlayback(0.0));
        EXPECT_FALSE(multiTrack.isPlaying());

        const float samples[64] = {};
        AudioEngine single;
        EXPECT_FALSE(single.startPlayback(samples, 64, rate, 0));
        EXPECT_FALSE(single.isPlaying());
        EXPECT_FALSE(single.startRecording());
    }
}

TEST(EngineOnJack, DeviceErrorsCarryTheirTextAndEveryTimelineRatePlays)
{
    // The test JACK server runs its dummy driver at 48 kHz and refuses any other rate; the
    // mixing engine opens it at that rate and converts a timeline of another.
    ScopedEnv api("ZENTRIQ_AUDIO_API", "jack");
    ScopedEnv noJackStart("JACK_NO_START_SERVER", "1");
    std::string error;
    const auto backend = AudioBackend::create(error);
    ASSERT_NE(backend, nullptr) << error;
    ZENTRIQ_REQUIRE(backend->deviceCount() > 0, "no JACK server running");

    const AudioBackend::StreamParameters output{backend->defaultOutputDevice(), 2, 0};
    ASSERT_NE(output.deviceId, 0u);
    EXPECT_GE(backend->deviceInfo(output.deviceId).outputChannels, 2u);
    unsigned int frames = 512;
    const auto silent = [](void *, void *, unsigned int, double, unsigned int, void *) { return 0; };
    EXPECT_FALSE(backend->openStream(&output, nullptr, 44100, frames, silent, nullptr));
    EXPECT_NE(backend->errorText().find("44100"), std::string::npos) << backend->errorText();
    EXPECT_FALSE(backend->isStreamOpen());

    const std::vector<float> tone = sine(440.0, 0.5, 2.0);
    MultiTrackAudioEngine::TrackSlot slot;
    slot.samples = tone.data();
    slot.sampleCount = int(tone.size());
    for (const int timelineRate : {44100, 48000}) {
        SCOPED_TRACE(timelineRate);
        MultiTrackAudioEngine engine;
        engine.initialize(timelineRate, 512);
        engine.setTracks({slot});
        EXPECT_TRUE(engine.startPlayback(0.0));
        EXPECT_TRUE(engine.isPlaying());
        EXPECT_EQ(engine.outputClock().rate(), 48000);
        std::this_thread::sleep_for(300ms);
        EXPECT_GT(engine.getPlaybackPosition(), 0.0);
        EXPECT_TRUE(engine.waitForSlotAdoption(2000));
        engine.stopPlayback();
    }
}

