// SPDX-License-Identifier: GPL-3.0-or-later
// The multitrack page's transport on the null sink: play, pause, stop, rewind and
// fast-forward with everything that follows the playhead, the metronome with playback, and
// the record button without an armed track.
#include "multitrack/ClipLaneWidget.h"
#include "multitrack/MultiTrackEditorPage.h"
#include "multitrack/TimelineRulerWidget.h"
#include "multitrack/TrackHeaderWidget.h"
#include "multitrack/TrackRowWidget.h"
#include "engine/Metronome.h"
#include "engine/MultiTrackAudioEngine.h"
#include "ui/LoadingOverlay.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "MonitorCapture.h"
#include "RampResumes.h"
#include "UnderflowWatch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <utility>

namespace {

constexpr int kViewportWidth = 1000;

QList<float> constantSamples(qsizetype count, float value)
{
    return QList<float>(count, value);
}

class MultiTrackTransport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        page = std::make_unique<MultiTrackEditorPage>(document, nullptr);
        page->resize(188 + kViewportWidth, 700);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
        page->setSampleRate(48000);
        // Track 0 ends at 42 s, track 1 (MIDI) at 30 s.
        page->addTrack(TrackType::Audio, constantSamples(48000 * 2, 0.01f), 48000, QString(), {});
        page->document().tracks[0].audioClips[0].start = 40.0;
        page->addMidiTrack(QString(), {MidiNote{60, 0.0, 1.0, 100}}, 30.0);
        page->updateRuler();
    }

    // Every place the playhead shows, which must all agree.
    void expectPlayheadEverywhere(double seconds, double tolerance) const
    {
        for (TrackRowWidget *row : page->trackRows)
            EXPECT_NEAR(row->lane()->playheadPosition(), seconds, tolerance);
        EXPECT_NEAR(page->ruler->playheadSec, seconds, tolerance);
        EXPECT_DOUBLE_EQ(page->ruler->playheadSec, page->trackRows[0]->lane()->playheadPosition());
    }

    Metronome *metronome() const { return page->findChild<Metronome *>(); }

    ProjectDocument document;  // outlives the page

    std::unique_ptr<MultiTrackEditorPage> page;
};

TEST_F(MultiTrackTransport, StopReturnsToWhereThePlaybackBegan)
{
    page->syncPlayheadAll(12.5);
    page->playButton->click();
    ASSERT_TRUE(page->playing) << "the null sink did not take the stream";
    EXPECT_EQ(page->playButton->text(), QStringLiteral("||"));
    // The playhead follows what is heard, everywhere; an idle sink may take a while to play
    // a new stream.
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->playheadSec() > 12.5 + 1.0; }, 20000)) << "nothing was heard";
    const double during = page->playheadSec();
    EXPECT_LT(during, 12.5 + 10.0);
    EXPECT_LE(during, page->document().engine->getPlaybackPosition());
    expectPlayheadEverywhere(during, 1e-9);
    EXPECT_EQ(page->timeLabel->text().left(8), QStringLiteral("00:00:1%1").arg(int(during) - 10));

    page->stopButton->click();
    EXPECT_FALSE(page->playing);
    EXPECT_FALSE(page->document().engine->isPlaying());
    EXPECT_EQ(page->playButton->text(), QStringLiteral(">"));
    expectPlayheadEverywhere(12.5, 1e-9);
    EXPECT_EQ(page->timeLabel->text(), QStringLiteral("00:00:12.500"));
}

TEST_F(MultiTrackTransport, PlayAfterPauseRendersAgainFromThePausedPlayhead)
{
    page->syncPlayheadAll(40.0);
    page->onPlayPause();
    ASSERT_TRUE(page->playing);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->playheadSec() > 40.2; }, 20000)) << "nothing was heard";
    page->onPlayPause();
    EXPECT_FALSE(page->playing);
    EXPECT_FALSE(page->document().engine->isPlaying());
    // Paused, the playhead is where the engine stopped being heard, and Play starts there.
    const double paused = page->playheadSec();
    EXPECT_GT(paused, 40.2);
    EXPECT_DOUBLE_EQ(paused, page->document().engine->getPlaybackPosition());

    // An edit while paused is heard at the next Play: the edited track renders again.
    page->document().tracks[0].audioClips[0].samples = constantSamples(48000 * 2, 0.25f);
    page->onPlayPause();
    ASSERT_TRUE(page->playing);
    EXPECT_DOUBLE_EQ(page->playStartSec, paused);
    ASSERT_GT(page->document().playbackRenderOf(0).size(), 48000 * 40);
    EXPECT_FLOAT_EQ(page->document().playbackRenderOf(0)[48000 * 41], 0.25f);
    page->onStop();
    expectPlayheadEverywhere(paused, 1e-9);
}

TEST_F(MultiTrackTransport, PlayAfterPausePlaysOnFromTheFrameHeardLast)
{
    // A ramp tells by each recorded value which frame sounded: at each pause, the frame heard
    // last and the one heard first after Play. The track plays centred at full volume.
    constexpr int rate = 48000;
    const Ramp ramp(10 * rate, 0.707f);
    const std::vector<float> samples = ramp.samples();
    TrackData &track = page->document().tracks[0];
    track.audioClips[0].samples = QList<float>(samples.begin(), samples.end());
    track.audioClips[0].start = 0.0;
    track.volume = 1.0f;
    page->document().tracks[1].muted = true;
    const auto playOn = [&](double seconds) {
        const double from = page->playheadSec();
        return QTest::qWaitFor([&] { return page->playheadSec() >= from + seconds; }, 20000);
    };
    constexpr int pauses = 6;
    bool judged = false;
    for (int attempt = 0; attempt < 3 && !judged; ++attempt) {
        page->syncPlayheadAll(0.0);
        // A monitor of short fragments makes the null sink run only a little ahead, so that
        // what it takes back at a pause or a start is too short to count.
        MonitorCapture monitor;
        ASSERT_TRUE(monitor.start(rate, {}, 2));
        const unsigned long underruns = page->document().engine->outputUnderruns();
        page->onPlayPause();
        ASSERT_TRUE(page->playing);
        for (int pause = 0; pause < pauses; ++pause) {
            ASSERT_TRUE(playOn(0.3)) << "the playhead stood still";
            page->onPlayPause();
            // The playhead, the engine and the next Play agree on the frame heard last.
            EXPECT_DOUBLE_EQ(page->playheadSec(), page->document().engine->getPlaybackPosition());
            QTest::qWait(150);
            page->onPlayPause();
        }
        ASSERT_TRUE(playOn(0.3));
        page->onStop();
        const std::vector<double> jumps = ramp.resumeJumps(monitor.stop(), rate / 20);
        const unsigned long ranDry = page->document().engine->outputUnderruns() - underruns;
        if (ranDry > 0 || int(jumps.size()) != pauses) {
            std::printf("the output ran dry %lu times and %zu pauses were heard; repeated\n", ranDry, jumps.size());
            continue;
        }
        judged = true;
        expectResumesPlayOn(jumps, rate);
    }
    EXPECT_TRUE(judged) << "the output ran dry in every attempt";
}

// Counts the times a widget is shown.
class ShowCounter : public QObject
{
public:
    int shown = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        shown += event->type() == QEvent::Show ? 1 : 0;
        return false;
    }
};

// A mix change made while paused renders nothing at the next Play, so Play goes on at once,
// never behind the busy cover of a long render; nor does a long MIDI track that sounds through
// no instrument, which is silence.
TEST_F(MultiTrackTransport, PlayAfterAMixChangeWhilePausedRendersNothingAndShowsNoBusyCover)
{
    const QTemporaryDir noRecordings;
    ASSERT_FALSE(page->document().pianoSampler.loadSampleLibrary(noRecordings.path()));
    // Longer than any render Play makes without the cover.
    page->document().tracks[1].midiClips[0].duration = 120.0;
    auto *cover = page->findChild<LoadingOverlay *>();
    ASSERT_NE(cover, nullptr);
    ShowCounter covers;
    cover->installEventFilter(&covers);

    TrackHeaderWidget *header = page->trackRows[0]->header;
    ProjectDocument &doc = page->document();
    const std::pair<const char *, std::function<void()>> changes[] = {
        {"nothing", [] {}},
        {"a volume in the header", [&] { header->volumeSlider()->setValue(50); }},
        {"a pan with the slot refreshed",
         [&] {
             doc.tracks[0].pan = -0.5f;
             doc.updateEngineTrackSlot(0);
         }},
        {"a mute click", [&] { header->muteButton()->click(); }},
        {"a solo click", [&] { header->soloButton()->click(); }},
    };
    page->onPlayPause();
    ASSERT_TRUE(page->playing);
    const QList<float> render = doc.playbackRenderOf(0);
    ASSERT_FALSE(render.isEmpty());
    for (const auto &[name, change] : changes) {
        SCOPED_TRACE(name);
        page->onPlayPause();
        ASSERT_FALSE(page->playing);
        change();
        page->onPlayPause();
        ASSERT_TRUE(page->playing);
        EXPECT_TRUE(doc.playbackRenderOf(0).isSharedWith(render)) << "the audio track was rendered again";
        EXPECT_TRUE(doc.playbackRenderOf(1).isEmpty());
    }
    EXPECT_EQ(covers.shown, 0);
    page->onStop();
}

TEST_F(MultiTrackTransport, RewindAndFastForwardOnlyMoveThePlayhead)
{
    page->syncPlayheadAll(7.0);
    page->forwardButton->click();
    expectPlayheadEverywhere(42.0, 1e-9);
    page->rewindButton->click();
    expectPlayheadEverywhere(0.0, 0.0);
    EXPECT_FALSE(page->playing);

    // Without tracks, Play does nothing.
    page->clearTracks();
    page->onPlayPause();
    EXPECT_FALSE(page->playing);
}

TEST_F(MultiTrackTransport, TheViewJumpsSoThePlayheadSitsAtThirtyPercent)
{
    page->applyZoom(1.0, -1);
    const double span = page->laneScrollArea->viewport()->width() / 100.0;
    page->hScrollBar->setValue(0);
    // Inside the margins nothing scrolls; past the right margin the view jumps.
    const double start = 0.95 * span;
    page->syncPlayheadAll(start);
    page->onPlayPause();
    ASSERT_TRUE(page->playing);
    EXPECT_EQ(page->hScrollBar->value(), 0);
    // A tick that moves the playhead past the margin makes the view jump once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->hScrollBar->value() > 0; }, 20000)) << "the view never moved";
    const double playhead = page->playheadSec();
    EXPECT_NEAR(page->hScrollBar->value(), (playhead - 0.3 * span) * 1000.0, 300.0);
    EXPECT_NEAR(page->viewStartSec, playhead - 0.3 * span, 0.3);
    page->onStop();
    // Stopped, a playhead far outside the view leaves it alone.
    const int value = page->hScrollBar->value();
    page->syncPlayheadAll(200.0);
    EXPECT_EQ(page->hScrollBar->value(), value);
}

TEST_F(MultiTrackTransport, TheMetronomeRunsWithPlaybackOnly)
{
    ASSERT_NE(metronome(), nullptr);
    page->metronomeButton->click();
    ASSERT_TRUE(page->metronomeOn);
    for (const char *end : {"pause", "stop"}) {
        SCOPED_TRACE(end);
        page->onPlayPause();
        ASSERT_TRUE(page->playing);
        EXPECT_TRUE(metronome()->isRunning());
        if (std::string(end) == "pause")
            page->onPlayPause();
        else
            page->onStop();
        EXPECT_FALSE(metronome()->isRunning());
    }
    page->metronomeButton->click();
    page->onPlayPause();
    EXPECT_FALSE(metronome()->isRunning());
    page->onStop();
}

TEST_F(MultiTrackTransport, TheMetronomeClicksOnTheTimelineBeatsFromThePlayhead)
{
    // At 120 BPM the timeline's beats fall every 0.5 s and beat 28 (14.0 s) opens a bar.
    // From 12.25 s the clicks come at 12.5, 13.0, 13.5 (600 Hz) and 14.0 s (800 Hz).
    page->metronomeButton->click();
    // A take during which the metronome's sink ran dry (a starved machine) heard its later
    // clicks late: it is repeated rather than judged, and the comparisons stay exact.
    std::vector<float> heard;
    bool ranDry = true;
    for (int attempt = 1; ranDry && attempt <= 5; ++attempt) {
        SCOPED_TRACE(testing::Message() << "attempt " << attempt);
        MonitorCapture monitor;
        ASSERT_TRUE(monitor.start(48000));
        page->syncPlayheadAll(12.25);
        const UnderflowWatch watch;
        page->onPlayPause();
        ASSERT_TRUE(metronome()->isRunning());
        QTest::qWait(3500);
        page->onStop();
        heard = monitor.stop();
        ranDry = watch.underflowed();
        if (ranDry)
            std::printf("attempt %d: the metronome's output ran dry; the take is repeated\n", attempt);
    }
    ASSERT_FALSE(ranDry) << "the metronome's output ran dry in every take";

    struct Click
    {
        std::size_t at;
        double hertz;
    };
    std::vector<Click> clicks;
    for (std::size_t i = 0; i + 2400 < heard.size(); ++i) {
        if (std::abs(heard[i]) < 0.05f)
            continue;
        // Zero crossings over the first 20 ms give the click's pitch.
        int crossings = 0;
        for (std::size_t k = i + 1; k < i + 960; ++k)
            crossings += (heard[k - 1] < 0.0f) != (heard[k] < 0.0f);
        clicks.push_back({i, crossings / 2.0 / 0.02});
        i += 12000;
    }
    ASSERT_GE(clicks.size(), 5u) << "the metronome was not heard";
    for (std::size_t k = 1; k < clicks.size(); ++k)
        EXPECT_NEAR(double(clicks[k].at - clicks[k - 1].at) / 48000.0, 0.5, 0.01) << "click " << k;
    const double expected[] = {600, 600, 600, 800, 600, 600, 600, 800};
    for (std::size_t k = 0; k < std::min<std::size_t>(clicks.size(), std::size(expected)); ++k)
        EXPECT_NEAR(clicks[k].hertz, expected[k], 100.0) << "click " << k;
}

TEST_F(MultiTrackTransport, RecordWithoutAnArmedTrackShowsTheBoxAndRecordsNothing)
{
    QString shown;
    QTimer::singleShot(200, [&shown] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            shown = box->text();
            box->accept();
        }
    });
    page->recordButton->click();
    EXPECT_EQ(shown, QStringLiteral("没有预位的轨道，请先点击 R 按钮预位一条轨道。"));
    EXPECT_FALSE(page->recording);
    EXPECT_FALSE(page->playing);
    EXPECT_EQ(page->recordButton->text(), QStringLiteral("录制"));
    EXPECT_EQ(page->document().tracks[0].audioClips.size(), 1u);
    EXPECT_EQ(page->document().tracks[1].midiClips.size(), 1u);
}

} // namespace
