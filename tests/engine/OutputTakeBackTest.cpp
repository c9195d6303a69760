// SPDX-License-Identifier: GPL-3.0-or-later
// Mixer changes made while the multitrack engine plays are heard at once however much the
// output holds queued at the server, and the clip heard runs on across them with no repeat
// and no skip. Judged from a recording of the null sink's monitor on a PulseAudio server of
// the test's own, which holds float samples so that every frame of a long ramp tells its place.
#include "engine/MultiTrackAudioEngine.h"
#include "engine/StreamClock.h"
#include "engine/platform/PulseAudioBackend.h"

#include "ChildProcess.h"
#include "MonitorRecorder.h"
#include "PrivatePulseServer.h"
#include "ScopedEnv.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;
constexpr int rate = MonitorRecorder::rate;

// A sawtooth whose every frame within a period plays a value of its own: the recording tells
// which frame of the period sounded, at whichever of a few known gains it was heard.
class Sawtooth
{
public:
    static constexpr std::int64_t period = 8 * rate;

    std::vector<float> samples(int frames) const
    {
        std::vector<float> x(std::size_t(frames), 0.0f);
        for (int i = 0; i < frames; ++i)
            x[std::size_t(i)] = float(0.1 + 0.8 * double(i % period) / period);
        return x;
    }
    // The frame of the period that sounds as `heard` at `gain`; empty when no frame does.
    static std::optional<double> frameOf(float heard, double gain)
    {
        const double value = heard / gain;
        if (value < 0.1 - 1e-4 || value > 0.9 + 1e-4)
            return std::nullopt;
        return (value - 0.1) / 0.8 * period;
    }
    // The value `frame` plays, at gain 1.
    static double valueAt(double frame) { return 0.1 + 0.8 * std::fmod(frame, double(period)) / period; }
    // How far `frame` lies after `expected` on the period's circle, in (-period/2, period/2].
    static double stepFrom(double expected, double frame)
    {
        double step = std::fmod(frame - expected, double(period));
        if (step > period / 2.0)
            step -= period;
        if (step <= -period / 2.0)
            step += period;
        return step;
    }
};

// What the mono monitor hears of a track at full volume: the mean of both sides, 0.707 of the
// sample each when centred, and only the left side's when panned hard left.
constexpr double centred = 0.707;
constexpr double hardLeft = 0.707 / 2.0;
// Quieter than anything of the sawtooth at either gain.
constexpr float silence = 0.01f;

struct Heard
{
    // Per recorded frame: the gain it was heard at (0: silence) and the frame of the sawtooth's
    // period it played (-1: silence), and the largest jump of the clip frame heard against the
    // frames recorded, over the whole recording.
    std::vector<double> gains;
    std::vector<double> frames;
    double largestStep = 0.0;
};

// Follows the clip through the recording: each frame that sounds is taken at whichever of
// `gains` puts it nearest to where the clip should be by then, one frame on from the last one
// heard; the first frame, at the first of `gains` that fits it.
Heard follow(const std::vector<float> &recording, std::int64_t from, const std::vector<double> &gains = {centred, hardLeft})
{
    // The frame a sample implies falls as the gain rises, so the nearest is one of the two gains
    // that flank the gain that would put it exactly where expected; all are tried where neither
    // fits, as across the sawtooth's wrap.
    std::vector<double> ascending = gains;
    std::sort(ascending.begin(), ascending.end());
    Heard heard;
    heard.gains.assign(recording.size(), 0.0);
    heard.frames.assign(recording.size(), -1.0);
    std::optional<double> expected;
    for (std::size_t n = std::size_t(from); n < recording.size(); ++n) {
        if (expected)
            *expected += 1.0;
        if (std::fabs(recording[n]) < silence)
            continue;
        std::optional<double> best;
        double bestGain = 0.0;
        const auto tryGain = [&](double gain) {
            const std::optional<double> frame = Sawtooth::frameOf(recording[n], gain);
            if (!frame)
                return;
            if (!best || (expected && std::fabs(Sawtooth::stepFrom(*expected, *frame))
                                          < std::fabs(Sawtooth::stepFrom(*expected, *best)))) {
                best = frame;
                bestGain = gain;
            }
        };
        if (expected) {
            const auto above = std::lower_bound(ascending.begin(), ascending.end(), recording[n] / Sawtooth::valueAt(*expected));
            if (above != ascending.end())
                tryGain(*above);
            if (above != ascending.begin())
                tryGain(*std::prev(above));
        }
        if (!best || !expected || std::fabs(Sawtooth::stepFrom(*expected, *best)) > 0.5)
            for (const double gain : gains)
                tryGain(gain);
        if (!best)
            continue;
        if (expected)
            heard.largestStep = std::max(heard.largestStep, std::fabs(Sawtooth::stepFrom(*expected, *best)));
        heard.gains[n] = bestGain;
        heard.frames[n] = *best;
        expected = best;
    }
    return heard;
}

// The lengths of the stretches of `recording` in [begin, end) that fall silent between frames
// that sound: the sawtooth never comes near zero at any gain a test plays it at, so a single frame
// below `silence` is the server running dry, however briefly.
std::vector<std::int64_t> silencesIn(const std::vector<float> &recording, std::int64_t begin, std::int64_t end)
{
    std::vector<std::int64_t> silences;
    std::int64_t silentRun = 0;
    bool sounded = false;
    for (std::int64_t n = begin; n < std::min<std::int64_t>(end, std::int64_t(recording.size())); ++n) {
        if (std::fabs(recording[std::size_t(n)]) < silence) {
            ++silentRun;
            continue;
        }
        if (sounded && silentRun > 0)
            silences.push_back(silentRun);
        sounded = true;
        silentRun = 0;
    }
    return silences;
}

// A change as the output met it: the gain it is heard at, when it was made, and the frames
// mixed by then (read once it was made: a test thread held up just before it leaves the blocks
// mixed meanwhile with the gain before).
struct Made
{
    double gain;
    double at;
    std::int64_t mixed;
};

// Finds the first frame heard at `change`'s gain, from the one that sounded when it was made
// up to `until`, and judges it against what the output held then. The next block mixed carries
// a change, so it is heard by one block after the frames mixed when it was made; and where the
// output then held more than a take-back leaves in place, the queue was taken back instead of
// played out, so it is heard before them. Returns the recorded frame, or nothing if never heard.
std::optional<std::int64_t> firstHeard(const Heard &heard, const MonitorRecorder &recorder, const Made &change,
                                       std::int64_t until)
{
    constexpr double block = 512;
    constexpr double takenBackPast = 0.2 * rate;
    until = std::min(until, std::int64_t(heard.gains.size()));
    const std::int64_t sounding = std::clamp<std::int64_t>(recorder.frameAt(change.at).value_or(0), 0, until);
    std::int64_t n = sounding;
    while (n < until && heard.gains[std::size_t(n)] != change.gain)
        ++n;
    if (n == until)
        return std::nullopt;
    // The clip frame at a recorded one, carried on from the last that sounded, as through a
    // change to silence; empty if none sounded before it.
    const auto clipAt = [&](std::int64_t frame) -> std::optional<double> {
        for (std::int64_t last = frame; last >= 0; --last)
            if (heard.frames[std::size_t(last)] >= 0.0)
                return heard.frames[std::size_t(last)] + double(frame - last);
        return std::nullopt;
    };
    const double mixed = double(change.mixed % Sawtooth::period);
    const std::optional<double> playing = clipAt(sounding);
    const std::optional<double> first = clipAt(n);
    if (!playing || !first)
        return n;
    const double queued = Sawtooth::stepFrom(*playing, mixed);
    const double step = Sawtooth::stepFrom(mixed, *first);
    // Half a frame allows for the rounding of the frame the sawtooth tells.
    EXPECT_LE(step, block + 0.5) << "heard " << step << " frames after the frames mixed when it was made";
    if (queued > takenBackPast) {
        EXPECT_LT(step, 0.0) << "with " << queued << " frames queued, heard " << step
                             << " frames after the frames mixed when it was made: the queue was played out";
    }
    return n;
}

// The queues a change meets: the one a stream starts with, and one that stalls made grow.
struct QueueRow
{
    const char *name;
    double grownTo;
};
constexpr QueueRow queueRows[] = {{"start queue", 0.0}, {"queue grown by server stalls", 0.9}};

class OutputTakeBack : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(pulse.isValid()) << "no private PulseAudio server"; }

    // Plays `trackSlots` from the start until something is heard, with the output's queue grown
    // to `grownTo` seconds by server stalls.
    void startPlaying(MultiTrackAudioEngine &engine, const std::vector<MultiTrackAudioEngine::TrackSlot> &trackSlots,
                      double grownTo)
    {
        engine.initialize(rate, 512);
        engine.setTracks(trackSlots);
        ASSERT_TRUE(engine.startPlayback(0.0));
        ASSERT_TRUE(waitFor([&] { return engine.getPlaybackPosition() > 0.5; })) << "nothing was heard";
        ASSERT_NO_FATAL_FAILURE(growQueue(engine, grownTo));
    }
    // Freezes the server until `engine`'s output has grown its queue to `seconds`.
    void growQueue(MultiTrackAudioEngine &engine, double seconds)
    {
        while (engine.outputQueueSeconds() < seconds) {
            ASSERT_TRUE(pulse.freeze(true));
            std::this_thread::sleep_for(650ms);
            ASSERT_TRUE(pulse.freeze(false));
            ASSERT_TRUE(waitFor([&] { return engine.outputUnderruns() > 0; }, 10s)) << "the stall ran nothing dry";
            std::this_thread::sleep_for(300ms);
        }
    }
    // Waits until the output holds as much as it keeps queued: what was mixed and not yet heard.
    static void waitForFullQueue(const MultiTrackAudioEngine &engine)
    {
        const auto queued = [&] { return engine.outputClock().frames() / double(rate) - engine.getPlaybackPosition(); };
        ASSERT_TRUE(waitFor([&] { return queued() >= engine.outputQueueSeconds() - 0.03; }, 20s))
            << queued() << " s queued of " << engine.outputQueueSeconds() << " s";
    }

    ScopedEnv api{"ZENTRIQ_AUDIO_API", "pulse"};
    PrivatePulseServer pulse{rate, "float32le"};
    // The track every test plays, longer than any of them.
    const std::vector<float> tone = Sawtooth().samples(240 * rate);
};

TEST_F(OutputTakeBack, MixerChangesAreHeardAtOnceAndTheClipRunsOnAcrossThem)
{
    using Slot = MultiTrackAudioEngine::TrackSlot;
    // The measured track, and a silent one whose solo silences it.
    const std::vector<float> quiet(tone.size(), 0.0f);
    Slot measured{tone.data(), int(tone.size()), 0.0, 1.0f, 0.0f, false, false};
    Slot other{quiet.data(), int(quiet.size()), 0.0, 1.0f, 0.0f, false, false};

    struct Change
    {
        const char *name;
        std::function<void(Slot &, Slot &)> apply;
        double heardGain;
    };
    const std::vector<Change> changes = {
        {"volume to 0", [](Slot &m, Slot &) { m.volume = 0.0f; }, 0.0},
        {"volume back", [](Slot &m, Slot &) { m.volume = 1.0f; }, centred},
        {"mute", [](Slot &m, Slot &) { m.muted = true; }, 0.0},
        {"unmute", [](Slot &m, Slot &) { m.muted = false; }, centred},
        {"solo the other track", [](Slot &, Slot &o) { o.solo = true; }, 0.0},
        {"solo off", [](Slot &, Slot &o) { o.solo = false; }, centred},
        {"pan hard left", [](Slot &m, Slot &) { m.pan = -1.0f; }, hardLeft},
        {"pan back", [](Slot &m, Slot &) { m.pan = 0.0f; }, centred},
    };
    constexpr int rounds = 2;
    constexpr auto spacing = 600ms;

    for (const QueueRow &row : queueRows) {
        SCOPED_TRACE(row.name);
        // Declared before the engine that reads them, so they outlive its stream on every exit.
        Slot playedMeasured = measured;
        Slot playedOther = other;
        MultiTrackAudioEngine engine(std::make_unique<PulseAudioBackend>(3600.0));
        ASSERT_NO_FATAL_FAILURE(startPlaying(engine, {playedMeasured, playedOther}, row.grownTo));
        ASSERT_NO_FATAL_FAILURE(waitForFullQueue(engine));
        const double queue = engine.outputQueueSeconds();

        // A run in which the output ran dry tells nothing of the changes, and is made again; on
        // a busy machine the queue grows by each until one plays whole.
        bool judged = false;
        for (int attempt = 0; attempt < 6 && !judged; ++attempt) {
            MonitorRecorder recorder(double(rounds * changes.size()) * std::chrono::duration<double>(spacing).count() + 10.0);
            ASSERT_TRUE(recorder.start());
            ASSERT_TRUE(waitFor([&] { return recorder.frameAt(0.0).has_value() && recorder.recorded() > rate / 2; }));
            const unsigned long underruns = engine.outputUnderruns();
            const double began = StreamClock::steadySeconds();
            std::vector<std::pair<const Change *, Made>> made;
            for (int round = 0; round < rounds; ++round) {
                for (const Change &change : changes) {
                    change.apply(playedMeasured, playedOther);
                    engine.setTracks({playedMeasured, playedOther});
                    const std::int64_t mixed = engine.outputClock().frames();
                    made.push_back({&change, {change.heardGain, StreamClock::steadySeconds(), mixed}});
                    std::this_thread::sleep_for(spacing);
                }
            }
            const double ended = StreamClock::steadySeconds();
            ASSERT_TRUE(waitFor([&] {
                const std::optional<std::int64_t> frame = recorder.frameAt(ended + 0.3);
                return frame && std::int64_t(recorder.recorded()) > *frame;
            }));
            const std::vector<float> recording = recorder.taken();
            if (engine.outputUnderruns() != underruns) {
                std::printf("the output ran dry %lu times; the run is made again\n", engine.outputUnderruns() - underruns);
                continue;
            }
            judged = true;
            const Heard heard = follow(recording, recorder.frameAt(began - 0.3).value_or(0));
            double latest = 0.0;
            std::string delays;
            for (const auto &[change, at] : made) {
                SCOPED_TRACE(change->name);
                const std::optional<std::int64_t> n = firstHeard(heard, recorder, at, std::int64_t(heard.gains.size()));
                ASSERT_TRUE(n) << "never heard";
                const double delay = double(*n - recorder.frameAt(at.at).value_or(0)) / rate;
                latest = std::max(latest, delay);
                delays += " " + std::to_string(std::lround(delay * 1000.0));
            }
            std::printf("[ measure  ] %s (queue %.0f ms): changes heard after (ms):%s; latest %.1f ms; largest step of "
                        "the clip heard %.2f ms\n",
                        row.name, queue * 1000.0, delays.c_str(), latest * 1000.0, heard.largestStep * 1000.0 / rate);
            EXPECT_LE(heard.largestStep, 0.001 * rate) << "the clip heard repeated or skipped";
        }
        EXPECT_TRUE(judged) << "the output ran dry in every run";
        engine.shutdown();
    }
}

// Changes made while the server does not answer: once it does, each is heard, and once heard,
// the mix before it never follows, whichever part of the freeze the change fell in.
TEST_F(OutputTakeBack, AChangeMadeWhileTheServerIsFrozenIsNeverFollowedByTheOlderMix)
{
    using Slot = MultiTrackAudioEngine::TrackSlot;
    // Full volume is heard at 0.707, half volume as a hard-left pan is: the two gains follow()
    // tells apart.
    constexpr float loud = 1.0f;
    constexpr float soft = 0.5f;
    constexpr auto freezeLength = 700ms;
    constexpr auto recovery = 1500ms;
    constexpr int freezesPerOffset = 5;
    const std::chrono::milliseconds offsets[] = {50ms, 150ms, 400ms};

    for (const QueueRow &row : queueRows) {
        SCOPED_TRACE(row.name);
        Slot played{tone.data(), int(tone.size()), 0.0, loud, 0.0f, false, false};
        MultiTrackAudioEngine engine(std::make_unique<PulseAudioBackend>(3600.0));
        ASSERT_NO_FATAL_FAILURE(startPlaying(engine, {played}, row.grownTo));
        ASSERT_NO_FATAL_FAILURE(waitForFullQueue(engine));

        const auto cycle = freezeLength + recovery;
        MonitorRecorder recorder(double(std::size(offsets) * freezesPerOffset) * std::chrono::duration<double>(cycle).count() + 10.0);
        ASSERT_TRUE(recorder.start());
        ASSERT_TRUE(waitFor([&] { return recorder.frameAt(0.0).has_value() && recorder.recorded() > rate / 2; }));
        const double began = StreamClock::steadySeconds();
        struct Made
        {
            std::chrono::milliseconds into;
            double at;
            double answered;
            double gain;
            double oldGain;
        };
        std::vector<Made> made;
        for (int k = 0; k < freezesPerOffset; ++k) {
            for (const auto into : offsets) {
                ASSERT_TRUE(pulse.freeze(true));
                std::this_thread::sleep_for(into);
                const double oldGain = played.volume == loud ? centred : hardLeft;
                played.volume = played.volume == loud ? soft : loud;
                engine.setTracks({played});
                made.push_back({into, StreamClock::steadySeconds(), 0.0, oldGain == centred ? hardLeft : centred, oldGain});
                std::this_thread::sleep_for(freezeLength - into);
                ASSERT_TRUE(pulse.freeze(false));
                made.back().answered = StreamClock::steadySeconds();
                std::this_thread::sleep_for(recovery);
            }
        }
        const double ended = StreamClock::steadySeconds();
        ASSERT_TRUE(waitFor([&] {
            const std::optional<std::int64_t> frame = recorder.frameAt(ended);
            return frame && std::int64_t(recorder.recorded()) > *frame;
        }));
        const Heard heard = follow(recorder.taken(), recorder.frameAt(began - 0.3).value_or(0));
        const auto frameAt = [&](double at) { return std::clamp<std::int64_t>(recorder.frameAt(at).value_or(0), 0, std::int64_t(heard.gains.size())); };
        std::string delays;
        int followed = 0;
        for (std::size_t i = 0; i < made.size(); ++i) {
            SCOPED_TRACE(std::to_string(made[i].into.count()) + " ms into freeze " + std::to_string(i + 1));
            const std::int64_t end = i + 1 < made.size() ? frameAt(made[i + 1].at) : std::int64_t(heard.gains.size());
            std::int64_t n = frameAt(made[i].at);
            while (n < end && heard.gains[std::size_t(n)] != made[i].gain)
                ++n;
            ASSERT_LT(n, end) << "never heard";
            delays += " " + std::to_string(std::lround(double(n - frameAt(made[i].answered)) * 1000.0 / rate));
            std::int64_t older = 0;
            for (std::int64_t m = n; m < end; ++m)
                older += heard.gains[std::size_t(m)] == made[i].oldGain;
            followed += older > 0;
            EXPECT_EQ(older, 0) << "the older mix was heard for " << double(older) * 1000.0 / rate
                                << " ms after the change was";
        }
        std::printf("[ measure  ] %s: %zu changes in freezes; heard after the server answered (ms):%s; followed by the "
                    "older mix: %d; largest step of the clip heard %.2f ms; underruns %lu\n",
                    row.name, made.size(), delays.c_str(), followed, heard.largestStep * 1000.0 / rate, engine.outputUnderruns());
        EXPECT_LE(heard.largestStep, 0.001 * rate) << "the clip heard repeated or skipped";
        engine.shutdown();
    }
}

// A fader dragged while the engine plays: each change heard is heard in order, with no older
// mix after it, taken back into what the output held rather than after it; the last change
// stays; and the output counts an underrun only where what was heard fell silent. A change that
// stands for less than the stream thread takes to wake on a busy machine may not be heard: the
// mix then goes straight to the next.
TEST_F(OutputTakeBack, ADragIsHeardInOrderAndRunsDryOnlyWhereItFallsSilent)
{
    using Slot = MultiTrackAudioEngine::TrackSlot;
    constexpr int changes = 400;
    constexpr int attempts = 4;
    // Each change of every attempt a volume of its own, so that the recording tells which one
    // was heard, and every other one about half the last, so that each is a switch.
    const auto volumeOf = [](int change) { return float((change % 2 == 0 ? 0.5 : 1.0) * (1.0 - 0.0003 * (change + 1))); };

    for (const QueueRow &row : queueRows) {
        SCOPED_TRACE(row.name);
        Slot played{tone.data(), int(tone.size()), 0.0, 1.0f, 0.0f, false, false};
        MultiTrackAudioEngine engine(std::make_unique<PulseAudioBackend>(3600.0));
        ASSERT_NO_FATAL_FAILURE(startPlaying(engine, {played}, row.grownTo));

        // A run that fell silent tells what was counted, but not how each change was heard: on a
        // busy machine it is made again.
        bool judged = false;
        for (int attempt = 0; attempt < attempts && !judged; ++attempt) {
            // The volume before the drag, then its changes.
            std::vector<double> gains = {double(played.volume * 0.707f)};
            for (int k = 0; k < changes; ++k)
                gains.push_back(double(volumeOf(attempt * changes + k) * 0.707f));
            ASSERT_NO_FATAL_FAILURE(waitForFullQueue(engine));
            MonitorRecorder recorder(changes * 0.016 + 10.0);
            ASSERT_TRUE(recorder.start());
            ASSERT_TRUE(waitFor([&] { return recorder.frameAt(0.0).has_value() && recorder.recorded() > rate / 2; }));
            const unsigned long underruns = engine.outputUnderruns();
            const double began = StreamClock::steadySeconds();
            std::minstd_rand spacing(7);
            std::vector<Made> made;
            for (int k = 0; k < changes; ++k) {
                played.volume = volumeOf(attempt * changes + k);
                engine.updateTrackSlot(0, played);
                const std::int64_t mixed = engine.outputClock().frames();
                made.push_back({gains[std::size_t(k + 1)], StreamClock::steadySeconds(), mixed});
                std::this_thread::sleep_for(std::chrono::milliseconds(10 + int(spacing() % 7)));
            }
            // The last change is heard before what was queued when it was made plays out, or
            // the output falls silent.
            const double ended = StreamClock::steadySeconds();
            ASSERT_TRUE(waitFor([&] {
                const std::optional<std::int64_t> frame = recorder.frameAt(ended + engine.outputQueueSeconds() + 0.5);
                return frame && std::int64_t(recorder.recorded()) > *frame;
            }));
            const unsigned long ranDry = engine.outputUnderruns() - underruns;
            const std::int64_t from = recorder.frameAt(began - 0.3).value_or(0);
            const std::vector<float> recording = recorder.taken();
            const Heard heard = follow(recording, from, gains);

            // Silences between the first frame heard and the last, and the changes in the order
            // they were heard (0 the volume before the drag).
            const std::size_t silences = silencesIn(recording, from, std::int64_t(recording.size())).size();
            std::vector<std::size_t> order;
            for (std::size_t n = std::size_t(from); n < heard.gains.size(); ++n) {
                const double gain = heard.gains[n];
                if (gain != 0.0 && (order.empty() || gain != gains[order.back()]))
                    order.push_back(std::size_t(std::find(gains.begin(), gains.end(), gain) - gains.begin()));
            }
            // One dry spell may be reported twice (the server runs dry, is handed a block, runs dry
            // again), so the count need not match the silences one for one.
            EXPECT_TRUE(ranDry == 0 || silences > 0) << ranDry << " underruns counted where the output never fell silent";
            if (ranDry > 0 || silences > 0) {
                std::printf("the output fell silent %zu times and ran dry %lu times; the run is made again\n", silences,
                            ranDry);
                continue;
            }
            judged = true;
            EXPECT_LE(heard.largestStep, 0.001 * rate) << "the clip heard repeated or skipped";
            ASSERT_FALSE(order.empty());
            for (std::size_t i = 1; i < order.size(); ++i)
                ASSERT_GT(order[i], order[i - 1]) << "change " << order[i] << " was heard after change " << order[i - 1];
            EXPECT_EQ(order.back(), std::size_t(changes)) << "the last change did not stay";

            std::vector<double> delays;
            for (const Made &change : made) {
                const std::optional<std::int64_t> n = firstHeard(heard, recorder, change, std::int64_t(heard.gains.size()));
                if (n)
                    delays.push_back(double(*n - recorder.frameAt(change.at).value_or(0)) / rate);
            }
            ASSERT_FALSE(delays.empty());
            std::sort(delays.begin(), delays.end());
            std::printf("[ measure  ] %s (queue %.0f ms): %zu of %d changes heard, after %.1f ms (median), %.1f ms at "
                        "most; largest step of the clip heard %.2f ms; no underrun\n",
                        row.name, engine.outputQueueSeconds() * 1000.0, delays.size(), changes,
                        delays[delays.size() / 2] * 1000.0, delays.back() * 1000.0, heard.largestStep * 1000.0 / rate);
        }
        EXPECT_TRUE(judged) << "the output fell silent in every run";
        engine.shutdown();
    }
}

// Stops this whole process for `length` once `after` has passed, as a machine whose every core is
// busy may: a child of ours does it, since a stopped process cannot go on by itself.
class ProcessStall
{
public:
    bool start(std::chrono::milliseconds after, std::chrono::milliseconds length)
    {
        const QString script = QStringLiteral("sleep %1; kill -STOP %3; sleep %2; kill -CONT %3")
                                   .arg(double(after.count()) / 1000.0)
                                   .arg(double(length.count()) / 1000.0)
                                   .arg(getpid());
        return stopper.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, ChildProcess::NoPipes);
    }
    bool finish() { return waitFor([&] { return !stopper.running(); }); }

private:
    ChildProcess stopper;
};

// A stall of the server (frozen) or of this process (stopped) at one moment around a change or
// within a drag, of a length of its own or longer than the queue by `pastQueue`.
struct StallRow
{
    const char *name;
    bool process;
    // When the stall begins after the change; negative: the change comes that long into it. For
    // a drag, after its first change.
    std::chrono::milliseconds changeToStall;
    std::chrono::milliseconds length;
    std::chrono::milliseconds pastQueue;
    bool drag;
};
constexpr StallRow stallRows[] = {
    {"the server freezes 5 ms after a change", false, 5ms, 300ms, 0ms, false},
    {"the server freezes 40 ms after a change", false, 40ms, 300ms, 0ms, false},
    {"a change 3 ms into a freeze", false, -3ms, 300ms, 0ms, false},
    {"a change 150 ms into a freeze", false, -150ms, 300ms, 0ms, false},
    {"this process stops 5 ms after a change", true, 5ms, 200ms, 0ms, false},
    {"this process stops 30 ms after a change", true, 30ms, 200ms, 0ms, false},
    {"the server freezes 300 ms into a drag", false, 300ms, 400ms, 0ms, true},
    {"this process stops 300 ms into a drag", true, 300ms, 200ms, 0ms, true},
    {"a change 100 ms into a freeze longer than the queue", false, -100ms, 0ms, 500ms, false},
};

// What one row made: its changes (by index into the run's gains) and when its stall began and
// ended, and the underruns the output counted over it.
struct Episode
{
    const StallRow *row;
    double queue;
    std::size_t firstChange;
    std::size_t lastChange;
    double began;
    double stallBegan;
    double stallEnded;
    double ended;
    unsigned long underruns;
};

// Runs `row` on the playing `engine`: its change or drag, with its stall, then a recovery in which
// the last change is heard. Changes take their volumes from `volumeOf` by their index in `made`.
void runStallRow(MultiTrackAudioEngine &engine, MultiTrackAudioEngine::TrackSlot &played, PrivatePulseServer &pulse,
                 const StallRow &row, const std::function<float(std::size_t)> &volumeOf, std::vector<Made> &made,
                 std::vector<Episode> &episodes)
{
    constexpr auto recovery = 1200ms;
    constexpr auto dragAfterStall = 300ms;
    const double queue = engine.outputQueueSeconds();
    const auto length = row.pastQueue.count() > 0
                            ? std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(queue)) + row.pastQueue
                            : row.length;
    Episode episode{&row, queue, made.size(), made.size(), StreamClock::steadySeconds(), 0.0, 0.0, 0.0, engine.outputUnderruns()};
    const auto change = [&] {
        played.volume = volumeOf(made.size());
        engine.updateTrackSlot(0, played);
        const std::int64_t mixed = engine.outputClock().frames();
        made.push_back({double(played.volume * 0.707f), StreamClock::steadySeconds(), mixed});
    };
    std::minstd_rand spacing(11);
    const auto dragFor = [&](std::chrono::steady_clock::duration span) {
        const auto until = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < until) {
            change();
            std::this_thread::sleep_for(std::chrono::milliseconds(10 + int(spacing() % 7)));
        }
    };
    const auto wait = [&](std::chrono::milliseconds span) {
        if (row.drag)
            dragFor(span);
        else
            std::this_thread::sleep_for(span);
    };
    if (row.process) {
        ProcessStall stall;
        ASSERT_TRUE(stall.start(row.changeToStall, length));
        change();
        episode.stallBegan = StreamClock::steadySeconds() + std::chrono::duration<double>(row.changeToStall).count();
        wait(row.changeToStall + length + (row.drag ? dragAfterStall : 0ms));
        ASSERT_TRUE(stall.finish());
        episode.stallEnded = episode.stallBegan + std::chrono::duration<double>(length).count();
    } else if (row.changeToStall.count() >= 0) {
        change();
        wait(row.changeToStall);
        ASSERT_TRUE(pulse.freeze(true));
        episode.stallBegan = StreamClock::steadySeconds();
        wait(length);
        ASSERT_TRUE(pulse.freeze(false));
        episode.stallEnded = StreamClock::steadySeconds();
        if (row.drag)
            dragFor(dragAfterStall);
    } else {
        ASSERT_TRUE(pulse.freeze(true));
        episode.stallBegan = StreamClock::steadySeconds();
        std::this_thread::sleep_for(-row.changeToStall);
        change();
        wait(length + row.changeToStall);
        ASSERT_TRUE(pulse.freeze(false));
        episode.stallEnded = StreamClock::steadySeconds();
    }
    episode.lastChange = made.size() - 1;
    std::this_thread::sleep_for(recovery);
    episode.ended = StreamClock::steadySeconds();
    episode.underruns = engine.outputUnderruns() - episode.underruns;
    episodes.push_back(episode);
}

// Judges every row from the recording: once a change is heard, no older one follows; the last
// change of each row stays; the clip never steps; the output falls silent only where a stall
// outlasts the queue, and then for no longer than the rest of the stall; and underruns are
// counted in a row exactly where it fell silent.
void judgeStallRows(const MonitorRecorder &recorder, const std::vector<Made> &made, const std::vector<Episode> &episodes,
                    double volumeBefore)
{
    std::vector<double> gains = {volumeBefore * 0.707};
    for (const Made &change : made)
        gains.push_back(change.gain);
    const auto frameAt = [&](double at) { return recorder.frameAt(at).value_or(0); };
    const std::int64_t from = frameAt(episodes.front().began - 0.3);
    const std::vector<float> recording = recorder.taken();
    const Heard heard = follow(recording, from, gains);
    const auto clamped = [&](std::int64_t frame) { return std::clamp<std::int64_t>(frame, from, std::int64_t(heard.gains.size())); };
    EXPECT_LE(heard.largestStep, 0.001 * rate) << "the clip heard repeated or skipped";

    std::size_t latest = 0;
    for (const Episode &episode : episodes) {
        SCOPED_TRACE(std::string(episode.row->name) + " (queue " + std::to_string(std::lround(episode.queue * 1000.0)) + " ms)");
        const std::int64_t begin = clamped(frameAt(episode.began));
        const std::int64_t end = clamped(frameAt(episode.ended));
        const std::vector<std::int64_t> silences = silencesIn(recording, begin, end);
        // Frames at which a change older than one heard before was heard.
        std::int64_t olderFrames = 0;
        for (std::int64_t n = begin; n < end; ++n) {
            const double gain = heard.gains[std::size_t(n)];
            if (gain == 0.0)
                continue;
            const auto index = std::size_t(std::find(gains.begin(), gains.end(), gain) - gains.begin());
            if (index < latest) {
                if (olderFrames++ == 0)
                    ADD_FAILURE() << "change " << latest << " was followed by the older change " << index << " at "
                                  << double(n - begin) * 1000.0 / rate << " ms into the row";
                continue;
            }
            latest = index;
        }
        EXPECT_EQ(latest, episode.lastChange + 1) << "the row's last change did not stay";
        const double stall = episode.stallEnded - episode.stallBegan;
        const double longestSilence = silences.empty() ? 0.0 : double(*std::max_element(silences.begin(), silences.end())) / rate;
        std::printf("[ measure  ] %s, queue %.0f ms, stall %.0f ms: an older mix after a newer one for %.1f ms; %zu "
                    "silences, the longest %.1f ms; %lu underruns\n",
                    episode.row->name, episode.queue * 1000.0, stall * 1000.0, double(olderFrames) * 1000.0 / rate,
                    silences.size(), longestSilence * 1000.0, episode.underruns);
        EXPECT_EQ(episode.underruns > 0, !silences.empty())
            << episode.underruns << " underruns counted where the output fell silent " << silences.size() << " times";
        if (stall < episode.queue - 0.3) {
            EXPECT_TRUE(silences.empty()) << "a stall shorter than the queue was heard";
        }
        // The time the server missed less what it held, and the refill after it wakes.
        EXPECT_LE(longestSilence, std::max(0.0, stall - episode.queue) + 0.25) << "silent for longer than the stall outlasted the queue";
    }
}

// Stalls at every moment around a change: just after it, in the first milliseconds of a freeze,
// well inside one, of this process as of the server, within a drag, and longer than the queue;
// for the queue a stream starts with (a fresh engine and recording for each row, whose stall
// outlasts it) and for one that stalls made grow (one engine and recording for all rows).
TEST_F(OutputTakeBack, AStallAtAnyMomentAroundAChangeNeverBringsAnOlderMixBack)
{
    using Slot = MultiTrackAudioEngine::TrackSlot;
    const auto volumeOf = [](std::size_t change) { return float((change % 2 == 0 ? 0.5 : 1.0) * (1.0 - 0.0003 * double(change + 1))); };
    for (const QueueRow &queueRow : queueRows) {
        SCOPED_TRACE(queueRow.name);
        const bool engineEachRow = queueRow.grownTo == 0.0;
        const std::size_t rowsPerEngine = engineEachRow ? 1 : std::size(stallRows);
        for (std::size_t first = 0; first < std::size(stallRows); first += rowsPerEngine) {
            Slot played{tone.data(), int(tone.size()), 0.0, 1.0f, 0.0f, false, false};
            MultiTrackAudioEngine engine(std::make_unique<PulseAudioBackend>(3600.0));
            ASSERT_NO_FATAL_FAILURE(startPlaying(engine, {played}, queueRow.grownTo));
            MonitorRecorder recorder(rowsPerEngine * 4.0 + 10.0);
            ASSERT_TRUE(recorder.start());
            ASSERT_TRUE(waitFor([&] { return recorder.frameAt(0.0).has_value() && recorder.recorded() > rate / 2; }));
            std::vector<Made> made;
            std::vector<Episode> episodes;
            for (std::size_t r = first; r < first + rowsPerEngine; ++r) {
                ASSERT_NO_FATAL_FAILURE(waitForFullQueue(engine));
                ASSERT_NO_FATAL_FAILURE(runStallRow(engine, played, pulse, stallRows[r], volumeOf, made, episodes));
            }
            ASSERT_TRUE(waitFor([&] {
                const std::optional<std::int64_t> frame = recorder.frameAt(episodes.back().ended);
                return frame && std::int64_t(recorder.recorded()) > *frame;
            }));
            engine.shutdown();
            judgeStallRows(recorder, made, episodes, 1.0);
        }
    }
}

} // namespace
