// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a big project and starting its playback do their long work off the GUI thread behind
// the busy overlay: the event loop turns meanwhile (counted while the pool is held), the
// document is untouched until the work is done, input that arrives is dropped, and the tracks
// and renders are those of the work done in one go.
#include "AppTestSupport.h"
#include "PrivatePulseServer.h"
#include "ProjectFixture.h"
#include "QueuedInput.h"

#include "app/MainWindow.h"
#include "document/TrackRendering.h"
#include "multitrack/MultiTrackEditorPage.h"
#include "project/ProjectData.h"
#include "project/ProjectFile.h"
#include "ui/LoadingOverlay.h"
#include "ui/OffGuiThread.h"

#include <QPushButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

constexpr int rate = 44100;

// Holds the only thread of the pool that work waited for off the GUI thread runs on until
// released, so that the work waits for the test however fast the machine is.
class PoolGate
{
public:
    PoolGate()
    {
        pool->setMaxThreadCount(1);
        pool->start([this] { gate.acquire(); });
    }
    ~PoolGate()
    {
        release();
        pool->waitForDone();
        pool->setMaxThreadCount(previous);
    }
    void release()
    {
        if (!released)
            gate.release();
        released = true;
    }

private:
    QThreadPool *pool = &offGuiThreadPool();
    int previous = pool->maxThreadCount();
    QSemaphore gate;
    bool released = false;
};

// Counts turns of the event loop from a zero timer and calls `atTurn` on turn `turn`.
class LoopTurns
{
public:
    LoopTurns(int turn, std::function<void()> atTurn)
    {
        QObject::connect(&timer, &QTimer::timeout, [this, turn, atTurn] {
            if (++count == turn)
                atTurn();
        });
        timer.start(0);
    }
    int count = 0;

private:
    QTimer timer;
};

// Twelve audio tracks of 8 s of seeded noise, more than a playback renders on the GUI thread,
// and two MIDI tracks.
std::vector<TrackData> bigTracks()
{
    std::vector<TrackData> tracks;
    for (unsigned t = 0; t < 12; ++t) {
        TrackData track;
        track.name = QStringLiteral("Noise %1").arg(t + 1);
        AudioClip clip;
        clip.sampleRate = rate;
        clip.start = 0.25 * t;
        clip.samples = seededSamples(8 * rate, 100 + t);
        clip.fadeIn = 0.5;
        track.audioClips.push_back(std::move(clip));
        tracks.push_back(std::move(track));
    }
    for (int t = 0; t < 2; ++t) {
        TrackData track;
        track.name = QStringLiteral("Keys %1").arg(t + 1);
        track.type = TrackType::Midi;
        MidiClip clip;
        clip.duration = 6.0;
        for (int n = 0; n < 60; ++n)
            clip.notes.push_back({48 + (n * 5 + t) % 24, n * 0.1, 0.3, 90});
        track.midiClips.push_back(std::move(clip));
        tracks.push_back(std::move(track));
    }
    return tracks;
}

class BigProjectBusyTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = new QTemporaryDir;
        path = folder->filePath(QStringLiteral("big.zqp"));
        ASSERT_EQ(ProjectFile::save(path, QStringLiteral("big"), bigTracks(), ProjectSettings(), 0.0, 1.0, {}),
                  ProjectFile::SaveResult::Saved);
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(pulse.isValid()) << "no private PulseAudio server";
        window.resize(1400, 900);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        page = window.findChild<MultiTrackEditorPage *>();
        ASSERT_TRUE(page);
    }

    static bool overlayShows(const QWidget *parent)
    {
        for (const LoadingOverlay *overlay : parent->findChildren<LoadingOverlay *>())
            if (overlay->isVisible())
                return true;
        return false;
    }

    static inline QTemporaryDir *folder = nullptr;
    static inline QString path;
    TemporarySettingsStore store;
    DialogScript script;
    // The playback needs a sink that takes it, where no other test's monitor hears the noise.
    PrivatePulseServer pulse;
    MainWindow window;
    MultiTrackEditorPage *page = nullptr;
};

TEST_F(BigProjectBusyTest, OpeningReadsOffTheGuiThreadAndGivesTheTracksOfTheFile)
{
    ProjectData expected;
    ASSERT_EQ(ProjectFile::load(path, expected), ProjectFile::LoadResult::Loaded);

    bool coveredWhileReading = false;
    bool untouchedWhileReading = false;
    PoolGate gate;
    LoopTurns turns(3, [&] {
        coveredWhileReading = overlayShows(&window);
        untouchedWhileReading = page->document().tracks.empty();
        gate.release();
    });
    ASSERT_TRUE(window.loadProject(path));
    EXPECT_GE(turns.count, 3) << "the load returned before the event loop turned three times";
    EXPECT_TRUE(coveredWhileReading);
    EXPECT_TRUE(untouchedWhileReading);
    EXPECT_FALSE(overlayShows(&window));

    EXPECT_EQ(page->document().tracks, expected.tracks);
    EXPECT_EQ(page->trackRows.size(), expected.tracks.size());
    EXPECT_TRUE(script.boxes.empty());
}

TEST_F(BigProjectBusyTest, PlaybackRendersOffTheGuiThreadDropsKeysAndPlaysTheSameRenders)
{
    ASSERT_TRUE(window.loadProject(path));
    ProjectDocument &document = page->document();
    page->setFocus();

    bool coveredWhileRendering = false;
    PoolGate gate;
    // Space again and Stop while the render runs: both dropped, the start goes on as begun.
    LoopTurns turns(3, [&] {
        coveredWhileRendering = overlayShows(page) && page->isRenderingPlayback() && !page->playing;
        queueKey(page, Qt::Key_Space);
        queueClick(page->stopButton);
        // Posted before the render can end, so they arrive while it runs.
        gate.release();
    });
    page->playButton->click();
    EXPECT_GE(turns.count, 3) << "the start returned before the event loop turned three times";
    EXPECT_TRUE(coveredWhileRendering);
    EXPECT_FALSE(page->isRenderingPlayback());
    ASSERT_TRUE(script.boxes.empty()) << script.boxes.front().text.toStdString();
    EXPECT_TRUE(page->playing);
    EXPECT_TRUE(document.engine->isPlaying());
    page->onStop();

    for (size_t i = 0; i < document.tracks.size(); ++i) {
        SCOPED_TRACE(i);
        const TrackData &track = document.tracks[i];
        if (track.type == TrackType::Midi)
            EXPECT_TRUE(sameBits(document.playbackRenderOf(i), document.renderTrack(track)));
        else
            EXPECT_TRUE(sameBits(document.playbackRenderOf(i), renderAudioClips(track, document.sampleRate)));
    }
}

} // namespace
