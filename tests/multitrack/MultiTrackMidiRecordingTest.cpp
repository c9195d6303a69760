// SPDX-License-Identifier: GPL-3.0-or-later
// Live MIDI on the multitrack page from a virtual keyboard on the JACK server: notes recorded
// onto the armed MIDI track sound where they were played at any project tempo, a held note
// closes at the stop, an empty take leaves nothing, undo takes a take away, and live keys
// start the live player, also from a port that appears after the page; without a MIDI system the
// page stops retrying the connection. On a PulseAudio server of the test's own, notes played on
// the beats heard land on them, and the take grows with the playhead, however long the queue.
#include "multitrack/MultiTrackEditorPage.h"
#include "multitrack/TrackHeaderWidget.h"
#include "multitrack/TrackRowWidget.h"
#include "engine/MidiInput.h"
#include "engine/MultiTrackAudioEngine.h"

#include "MidiDelivery.h"
#include "MidiTestKeyboard.h"
#include "MonitorCapture.h"
#include "PrivatePulseServer.h"
#include "Requirement.h"
#include "ScopedEnv.h"
#include "TestFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QPushButton>
#include <QTest>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <thread>

namespace {

constexpr double kFileTempo = 120.0;

class MultiTrackMidiRecording : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZENTRIQ_REQUIRE(!qEnvironmentVariableIsEmpty("JACK_DEFAULT_SERVER"),
                        "no JACK server (scripts/test.sh starts one)");
        api = std::make_unique<MidiApiScope>("jack");
        keyboard = std::make_unique<MidiTestKeyboard>();
        ZENTRIQ_REQUIRE(keyboard->valid(), "the JACK server does not accept clients");
        page = std::make_unique<MultiTrackEditorPage>(document, nullptr);
        page->setSampleRate(48000);
        input = page->findChild<MidiInput *>();
        ASSERT_NE(input, nullptr);
        const int port = int(input->availableDevices().indexOf(keyboard->portName()));
        ASSERT_GE(port, 0);
        ASSERT_TRUE(input->openDevice(port));
        delivery = std::make_unique<MidiDelivery>(*input);
        ASSERT_TRUE(delivery->waitUntilConnected(*keyboard));
    }

    void addArmedMidiTrack()
    {
        page->addMidiTrack(QStringLiteral("keys"), {MidiNote{48, 0.0, 1.0, 90}}, 4.0);
        page->document().midiFileTempo = kFileTempo;
        page->trackRows[0]->header->armButton()->click();
        ASSERT_TRUE(page->document().tracks[0].armed);
    }

    // The timeline time heard now.
    double heardTime() const { return page->document().engine->getPlaybackPosition(); }

    // Waits until the page's playback clock reaches `ms`.
    void waitForPlayTime(qint64 ms) const
    {
        while (page->playClock.elapsed() < ms)
            QTest::qWait(1);
    }

    std::unique_ptr<MidiApiScope> api;
    std::unique_ptr<MidiTestKeyboard> keyboard;
    ProjectDocument document;  // outlives the page
    std::unique_ptr<MultiTrackEditorPage> page;
    MidiInput *input = nullptr;
    std::unique_ptr<MidiDelivery> delivery;  // last, so it goes before the page's input
};

TEST_F(MultiTrackMidiRecording, ANoteSoundsWhereItWasPlayedAtAnyTempo)
{
    addArmedMidiTrack();
    const std::vector<MidiClip> before = page->document().tracks[0].midiClips;
    for (double tempo : {120.0, 100.0, 140.0}) {
        SCOPED_TRACE(tempo);
        page->setTempo(tempo);
        page->syncPlayheadAll(10.0);
        page->recordButton->click();
        ASSERT_TRUE(page->recording);
        ASSERT_TRUE(page->playing);
        EXPECT_TRUE(page->isTrackRecording(0));

        waitForPlayTime(2500);
        // A note is stamped when the page handles it, which on a loaded machine can be a
        // while after it was sent: expect it from the moment of sending, not at a fixed time.
        // An event JACK lost is sent again, and then counts from its last sending.
        double sentOn = 0.0;
        ASSERT_TRUE(delivery->send(*keyboard, {0x90, 60, 100}, [&] { sentOn = heardTime(); }));
        QTest::qWait(300);
        double sentOff = 0.0;
        ASSERT_TRUE(delivery->send(*keyboard, {0x80, 60, 0}, [&] { sentOff = heardTime(); }));
        // Held past the stop.
        ASSERT_TRUE(delivery->send(*keyboard, {0x90, 64, 100}));
        QTest::qWait(300);
        const double stopAt = heardTime();
        page->recordButton->click();
        EXPECT_FALSE(page->recording);
        EXPECT_FALSE(page->isTrackRecording(0));

        ASSERT_EQ(page->document().tracks[0].midiClips.size(), 2u);
        const MidiClip &take = page->document().tracks[0].midiClips.back();
        ASSERT_EQ(take.notes.size(), 2u);
        // Stored times sound at stored x file tempo / project tempo.
        const double scale = kFileTempo / tempo;
        const MidiNote &played = take.notes[0];
        EXPECT_EQ(played.pitch, 60);
        // Each end is judged from its own sending: a loaded machine may hand over the note-on
        // later than the note-off, which shortens the note without anything being wrong.
        const double heardAt = (take.start + played.start) * scale;
        EXPECT_GE(heardAt, sentOn - 0.005);
        EXPECT_LE(heardAt, sentOn + 0.25);
        const double endedAt = heardAt + played.duration * scale;
        EXPECT_GE(endedAt, sentOff - 0.005);
        EXPECT_LE(endedAt, sentOff + 0.1);
        const MidiNote &held = take.notes[1];
        EXPECT_EQ(held.pitch, 64);
        EXPECT_NEAR((take.start + held.start + held.duration) * scale, stopAt, 0.05);

        // One undo takes the take away, and nothing else.
        page->onStop();
        page->stepHistory(false);
        EXPECT_EQ(page->document().tracks[0].midiClips, before);
        page->stepHistory(true);
        ASSERT_EQ(page->document().tracks[0].midiClips.size(), 2u);
        page->stepHistory(false);
    }
}

TEST_F(MultiTrackMidiRecording, ATakeWithoutNotesLeavesNoClipAndNoStep)
{
    addArmedMidiTrack();
    const std::vector<MidiClip> before = page->document().tracks[0].midiClips;
    const int steps = page->document().undoStack->count();
    page->recordButton->click();
    ASSERT_TRUE(page->recording);
    EXPECT_EQ(page->document().tracks[0].midiClips.size(), 2u);
    QTest::qWait(300);
    page->recordButton->click();
    EXPECT_EQ(page->document().tracks[0].midiClips, before);
    EXPECT_EQ(page->document().undoStack->count(), steps);
}

TEST_F(MultiTrackMidiRecording, AKeyStartsTheLivePlayerAndIsHeard)
{
    MonitorCapture monitor;
    ASSERT_TRUE(monitor.start(48000));
    EXPECT_FALSE(page->isLivePlayerRunning());
    ASSERT_TRUE(delivery->send(*keyboard, {0x90, 60, 127}));
    for (int waited = 0; waited < 5000 && !page->isLivePlayerRunning(); waited += 10)
        QTest::qWait(10);
    EXPECT_TRUE(page->isLivePlayerRunning());
    QTest::qWait(1500);
    keyboard->send({0x80, 60, 0});
    const std::vector<float> heard = monitor.stop();
    double peak = 0.0;
    for (float v : heard)
        peak = std::max(peak, double(std::abs(v)));
    EXPECT_GT(peak, 0.01) << "the live piano was not heard";
    // The page goes while the player runs: the player stops before the instruments go.
}

TEST(MultiTrackMidiInput, APortThatAppearsLateIsConnected)
{
    ZENTRIQ_REQUIRE(!qEnvironmentVariableIsEmpty("JACK_DEFAULT_SERVER"), "no JACK server (scripts/test.sh starts one)");
    MidiApiScope api("jack");
    ProjectDocument document;
    MultiTrackEditorPage page(document, nullptr);
    auto *input = page.findChild<MidiInput *>();
    ASSERT_NE(input, nullptr);
    QTest::qWait(1200);
    MidiTestKeyboard keyboard;
    ZENTRIQ_REQUIRE(keyboard.valid(), "the JACK server does not accept clients");
    ZENTRIQ_REQUIRE(input->availableDevices().indexOf(keyboard.portName()) == 0,
                    "another client's port is listed first");
    for (int waited = 0; waited < 10000 && !input->isOpen(); waited += 50)
        QTest::qWait(50);
    ASSERT_TRUE(input->isOpen());
    MidiDelivery delivery(*input);
    ASSERT_TRUE(delivery.waitUntilConnected(keyboard));
    ASSERT_TRUE(delivery.send(keyboard, {0x90, 67, 100}));
    for (int waited = 0; waited < 5000 && !page.isLivePlayerRunning(); waited += 10)
        QTest::qWait(10);
    EXPECT_TRUE(page.isLivePlayerRunning());
    keyboard.send({0x80, 67, 0});
}

TEST(MultiTrackMidiInput, WithoutAMidiSystemTheConnectRetryStops)
{
    if (QFile::exists("/dev/snd/seq"))
        GTEST_SKIP() << "this machine has an ALSA sequencer";
    MidiApiScope api("alsa");
    ProjectDocument document;
    MultiTrackEditorPage page(document, nullptr);
    ASSERT_TRUE(page.midiConnectTimer->isActive());
    // Its first tick finds that no port can ever appear, and it wakes the program no more.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page.midiConnectTimer->isActive(); }, 10000));
    EXPECT_FALSE(page.midiConnected);
}

TEST(MultiTrackLiveSoundFont, ALoadWhileThePianoPlaysMovesTheLivePlayerToTheSoundFont)
{
    const QString soundFont = QStringLiteral("/usr/share/sounds/sf2/TimGM6mb.sf2");
    ZENTRIQ_REQUIRE(QFileInfo::exists(soundFont), "timgm6mb-soundfont is not installed");
    TestFiles files;
    ScopedEnv dataHome("XDG_DATA_HOME", files.path(QStringLiteral("data")).toUtf8());
    ProjectDocument document;
    MultiTrackEditorPage page(document, nullptr);
    page.setSampleRate(48000);
    page.addMidiTrack(QStringLiteral("keys"), {}, 4.0);
    page.sendLiveNoteOn(0, 60, 100);
    page.sendLiveNoteOff(0, 60);
    ASSERT_TRUE(page.isLivePlayerRunning());
    ASSERT_TRUE(page.copyAndLoadSoundFont(soundFont));
    EXPECT_TRUE(page.isLivePlayerRunning());

    // The key now goes to the SoundFont, and the player must be rendering it.
    MonitorCapture monitor;
    ASSERT_TRUE(monitor.start(48000));
    page.sendLiveNoteOn(0, 72, 127);
    QTest::qWait(1500);
    page.sendLiveNoteOff(0, 72);
    const std::vector<float> heard = monitor.stop();
    double peak = 0.0;
    for (float v : heard)
        peak = std::max(peak, double(std::abs(v)));
    EXPECT_GT(peak, 0.01) << "the live key was not heard through the SoundFont";
}

// The queue a take plays behind: the one the output starts with, on a take that starts the
// playback, or one grown by a stall of the server in the playback that the take joins, which
// the server then plays that much later than the clock since Play says.
struct QueueRow
{
    const char *name;
    bool grown;
};

void PrintTo(const QueueRow &row, std::ostream *out)
{
    *out << row.name;
}

class MultiTrackMidiTakeTiming : public ::testing::TestWithParam<QueueRow>
{
protected:
    static constexpr int kRate = 48000;
    static constexpr double kTempo = 100.0;  // a beat every 0.6 s; stored times scale by 1.2
    static constexpr double kBeatSec = 60.0 / kTempo;
    // On a beat, so that the first note is fed as the playback starts.
    static constexpr double kPlayFromSec = 2 * kBeatSec;
    static constexpr int kBeats = 6;
    // A queue at least this long is a grown one.
    static constexpr double kGrownQueueSec = 0.6;
    // A key fed later than this after its beat was heard was fed late by the test's own
    // scheduling, whatever the page does.
    static constexpr double kLateFeedSec = 0.005;

    void SetUp() override
    {
        ASSERT_TRUE(pulse.isValid()) << "no private PulseAudio server";
        page = std::make_unique<MultiTrackEditorPage>(document, nullptr);
        page->setSampleRate(kRate);
        page->addMidiTrack(QStringLiteral("keys"), {}, 4.0);
        page->setTempo(kTempo);
        document.midiFileTempo = kFileTempo;
        page->trackRows[0]->header->armButton()->click();
        ASSERT_TRUE(document.tracks[0].armed);
    }

    double heard() const { return document.engine->getPlaybackPosition(); }

    // Waits until the heard position reaches `seconds`, the last few milliseconds without
    // sleeping or handling events, so as not to pass it; returns the reading that did.
    double waitUntilHeard(double seconds) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        double now = heard();
        while (now < seconds && std::chrono::steady_clock::now() < deadline) {
            if (now < seconds - 0.02) {
                QCoreApplication::processEvents();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            now = heard();
        }
        return now;
    }

    // Stalls the server while the page plays, longer than the output holds, so that it runs
    // dry and its queue grows by the stall and half again; then waits until the grown queue
    // has filled.
    void stallWhilePlaying()
    {
        ASSERT_GE(waitUntilHeard(kPlayFromSec + 0.3), kPlayFromSec + 0.3) << "nothing was heard";
        MultiTrackAudioEngine &engine = *document.engine;
        const double before = engine.outputQueueSeconds();
        ASSERT_TRUE(pulse.freeze(true));
        std::this_thread::sleep_for(std::chrono::duration<double>(std::max(0.5, before + 0.3)));
        ASSERT_TRUE(pulse.freeze(false));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return engine.outputQueueSeconds() >= std::max(kGrownQueueSec, before + 0.1); }, 10000))
            << "the stall left the queue at " << engine.outputQueueSeconds() << " s";
        const auto queued = [&] { return engine.outputClock().frames() / double(kRate) - (heard() - kPlayFromSec); };
        ASSERT_TRUE(QTest::qWaitFor([&] { return queued() >= engine.outputQueueSeconds() - 0.02; }, 20000))
            << queued() << " s queued of " << engine.outputQueueSeconds() << " s";
    }

    ScopedEnv api{"ZENTRIQ_AUDIO_API", "pulse"};
    PrivatePulseServer pulse{kRate};
    ProjectDocument document;  // outlives the page
    std::unique_ptr<MultiTrackEditorPage> page;
};

TEST_P(MultiTrackMidiTakeTiming, NotesPlayedOnHeardBeatsLandOnThemAndTheTakeGrowsWithThePlayhead)
{
    const QueueRow row = GetParam();
    const double scale = kFileTempo / kTempo;
    // A take in which the output ran dry, or in which the test fed most keys late, tells
    // nothing of where the page places notes, and is made again.
    bool judged = false;
    for (int attempt = 0; attempt < 5 && !judged; ++attempt) {
        SCOPED_TRACE(attempt);
        page->syncPlayheadAll(kPlayFromSec);
        if (row.grown) {
            page->playButton->click();
            ASSERT_TRUE(page->playing);
            ASSERT_NO_FATAL_FAILURE(stallWhilePlaying());
        }
        const unsigned long underruns = document.engine->outputUnderruns();
        page->recordButton->click();
        ASSERT_TRUE(page->recording);
        ASSERT_TRUE(document.engine->isPlaying());
        const double queue = document.engine->outputQueueSeconds();
        if (row.grown) {
            ASSERT_GE(queue, kGrownQueueSec);
        }

        // Right after each of the page's ticks: how far the take's end lies past the playhead.
        double mostAhead = -1e9;
        double mostBehind = -1e9;
        const QMetaObject::Connection ticks = QObject::connect(page->playbackTimer, &QTimer::timeout, [&] {
            const MidiClip &take = document.tracks[0].midiClips.back();
            const double ahead = (take.start + take.duration) * scale - page->playheadSec();
            mostAhead = std::max(mostAhead, ahead);
            mostBehind = std::max(mostBehind, -ahead);
        });

        // Each beat's key goes down as its beat is heard and up half a beat later.
        struct Feed
        {
            double atSec;
            double heardBefore, heardAfter;
        };
        std::vector<Feed> feeds;
        const auto feedAt = [&](double seconds, const std::function<void()> &handler) {
            const double before = waitUntilHeard(seconds);
            handler();
            feeds.push_back({seconds, before, heard()});
        };
        // A take that starts the playback starts on a beat, heard at once; one that joins a
        // playback leaves time to feed the next beat on time.
        const double heardAtRecord = heard();
        const double leadSec = heardAtRecord > kPlayFromSec ? 0.05 : 0.0;
        const double firstBeatSec = std::ceil((heardAtRecord + leadSec) / kBeatSec - 1e-9) * kBeatSec;
        for (int beat = 0; beat < kBeats; ++beat) {
            const double beatSec = firstBeatSec + beat * kBeatSec;
            feedAt(beatSec, [&] { page->onMidiNoteOn(0, 60 + beat, 100); });
            feedAt(beatSec + kBeatSec / 2, [&] { page->onMidiNoteOff(0, 60 + beat); });
        }
        waitUntilHeard(firstBeatSec + kBeats * kBeatSec);
        QObject::disconnect(ticks);
        const bool ranDry = document.engine->outputUnderruns() != underruns;
        page->recordButton->click();
        page->onStop();
        ASSERT_FALSE(page->recording);

        ASSERT_EQ(document.tracks[0].midiClips.size(), 2u);
        const MidiClip take = document.tracks[0].midiClips.back();
        page->stepHistory(false);
        ASSERT_EQ(take.notes.size(), std::size_t(kBeats));
        // Where each key went down and up on the timeline, in the order fed.
        std::vector<double> placed;
        for (const MidiNote &note : take.notes) {
            placed.push_back((take.start + note.start) * scale);
            placed.push_back((take.start + note.start + note.duration) * scale);
        }
        std::size_t onTime = 0;
        std::string errors;
        for (std::size_t k = 0; k < feeds.size(); ++k) {
            const Feed &feed = feeds[k];
            // Whatever the machine did meanwhile, a key lands where it was heard played.
            EXPECT_GE(placed[k], feed.heardBefore - 0.001) << "event " << k;
            EXPECT_LE(placed[k], feed.heardAfter + 0.001) << "event " << k;
            if (feed.heardBefore <= feed.atSec + kLateFeedSec)
                ++onTime;
            if (k % 2 == 0)
                errors += " " + std::to_string(int(std::lround((placed[k] - feed.atSec) * 1000.0)));
        }
        const bool fedLate = onTime < feeds.size() / 2;
        std::printf("[ measure  ] %s (queue %.0f ms): notes land off their beats by%s ms (%zu of %zu keys fed on "
                    "time); the take's end ran ahead of the playhead by at most %.1f ms, behind by at most %.1f ms%s\n",
                    row.name, queue * 1000.0, errors.c_str(), onTime, feeds.size(), mostAhead * 1000.0,
                    mostBehind * 1000.0,
                    ranDry ? "; the output ran dry, so the take is made again"
                           : (fedLate ? "; most keys were fed late, so the take is made again" : ""));
        if (ranDry || fedLate)
            continue;
        judged = true;
        for (std::size_t k = 0; k < feeds.size(); ++k) {
            if (feeds[k].heardBefore <= feeds[k].atSec + kLateFeedSec) {
                EXPECT_NEAR(placed[k], feeds[k].atSec, 0.010) << "event " << k;
            }
        }
        EXPECT_LE(mostAhead, 0.050) << "the take's end ran ahead of the playhead";
        EXPECT_LE(mostBehind, 0.050) << "the take's end fell behind the playhead";
    }
    EXPECT_TRUE(judged) << "every take was disturbed";
}

INSTANTIATE_TEST_SUITE_P(Queues, MultiTrackMidiTakeTiming,
                         ::testing::Values(QueueRow{"start queue", false}, QueueRow{"grown queue", true}),
                         [](const ::testing::TestParamInfo<QueueRow> &info) {
                             return std::string(info.param.grown ? "GrownQueue" : "StartQueue");
                         });

} // namespace
