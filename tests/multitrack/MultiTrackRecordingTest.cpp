// SPDX-License-Identifier: GPL-3.0-or-later
// Audio recording on the multitrack page through the null sink's monitor: a click track
// played from one track and recorded onto the armed one lands where it was played, take
// after take, at the sink's rate and at another, with every core busy or not; the recorded
// track's older clips play along and come back with one undo, and nothing a recording does
// can reach a clip of the user's. A take during which the output ran dry is repeated, not judged.
#include "ClickTrack.h"

#include "engine/MultiTrackAudioEngine.h"
#include "multitrack/ClipLaneWidget.h"
#include "multitrack/MultiTrackEditorPage.h"
#include "multitrack/TrackHeaderWidget.h"
#include "multitrack/TrackRowWidget.h"

#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>

namespace {

constexpr int kRate = 48000;
constexpr double kRecordFrom = 0.5;
constexpr double kTakeTolerance = 0.010;

double expectClicksOnTheBeat(const AudioClip &take, int minimumClicks)
{
    return ClickTrack::expectClicksOnTheBeat(take, kRecordFrom, minimumClicks, kTakeTolerance);
}

// Keeps every core busy with a spinning shell until it goes; each is stopped by its own id.
class BusyCores
{
public:
    BusyCores()
    {
        for (int k = 0; k < QThread::idealThreadCount(); ++k) {
            auto &spinner = spinners.emplace_back(std::make_unique<QProcess>());
            spinner->start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
            spinner->waitForStarted();
        }
    }
    ~BusyCores()
    {
        for (auto &spinner : spinners) {
            spinner->kill();
            spinner->waitForFinished();
        }
    }

private:
    std::vector<std::unique_ptr<QProcess>> spinners;
};

AudioClip sineClip(double start, double seconds, double hertz)
{
    AudioClip clip;
    clip.sampleRate = kRate;
    clip.start = start;
    clip.samples.resize(qsizetype(seconds * kRate));
    for (qsizetype i = 0; i < clip.samples.size(); ++i)
        clip.samples[i] = float(0.2 * std::sin(2.0 * std::numbers::pi * hertz * double(i) / kRate));
    return clip;
}

double rms(const QList<float> &samples, double fromSec, double toSec)
{
    const qsizetype from = qsizetype(fromSec * kRate);
    const qsizetype to = std::min(samples.size(), qsizetype(toSec * kRate));
    double sum = 0.0;
    for (qsizetype i = from; i < to; ++i)
        sum += double(samples[i]) * samples[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

class MultiTrackRecording : public ::testing::Test
{
protected:
    void SetUp() override
    {
        makePage(kRate);
        // The older clips: A plays during the recording, B lies after it.
        page->document().tracks[1].audioClips = {sineClip(1.0, 0.6, 440.0), sineClip(20.0, 0.4, 440.0)};
        olderClips = page->document().tracks[1].audioClips;
    }

    // A page at `rate` with a click track and an armed, empty track, the playhead at kRecordFrom.
    void makePage(int rate)
    {
        page.reset();
        document = std::make_unique<ProjectDocument>();
        page = std::make_unique<MultiTrackEditorPage>(*document, nullptr);
        page->resize(1200, 600);
        page->show();
        page->setSampleRate(rate);
        page->addTrack(TrackType::Audio, ClickTrack::samples(30.0, rate), rate, QStringLiteral("clicks"), {});
        page->addTrack(TrackType::Audio, {}, rate, QStringLiteral("take"), {});
        page->trackRows[1]->header->armButton()->click();
        ASSERT_TRUE(page->document().tracks[1].armed);
        page->syncPlayheadAll(kRecordFrom);
    }

    // Records until the take holds `seconds` of audio and the playback has played that far past
    // the take's start (the streams may take a while to flow).
    void recordFor(double seconds)
    {
        page->recordButton->click();
        ASSERT_TRUE(page->recording);
        ASSERT_TRUE(page->playing) << "the null sink did not take the playback";
        ASSERT_TRUE(page->isTrackRecording(1));
        const AudioClip &take = page->document().tracks[1].audioClips.back();
        const qsizetype wanted = qsizetype(seconds * take.sampleRate);
        // A playback that started late under load has played less than the take holds: what
        // it has yet to play of that stretch, and what it still holds queued, would be missing.
        const auto played = [&] {
            return document->engine->getPlaybackPosition()
                   >= take.start + seconds + document->engine->outputQueueSeconds();
        };
        for (int waited = 0; waited < 20000; waited += 50) {
            if (take.samples.size() >= wanted && played())
                break;
            QTest::qWait(50);
        }
        ASSERT_GE(take.samples.size(), wanted) << "the monitor delivered too little";
        ASSERT_TRUE(played()) << "the playback fell behind the take";
    }

    unsigned long underruns() const { return document->engine->outputUnderruns(); }

    // Whether the page's output ran dry since `before`: a stretch of what was mixed was then
    // never played (a starved machine), so the take cannot show what the program did and is
    // repeated rather than judged. Says so when it did.
    bool ranDry(unsigned long before, int attempt) const
    {
        const unsigned long count = underruns() - before;
        if (count > 0)
            std::printf("attempt %d: the output ran dry %lu times (it now keeps %.0f ms queued); the take is repeated\n",
                        attempt, count, document->engine->outputQueueSeconds() * 1000.0);
        return count > 0;
    }

    // Takes tried for each one judged: every core may be busy.
    static constexpr int kAttemptsPerTake = 8;

    std::unique_ptr<ProjectDocument> document;  // outlives the page

    std::unique_ptr<MultiTrackEditorPage> page;
    std::vector<AudioClip> olderClips;
};

TEST_F(MultiTrackRecording, ClicksLandWhereTheyWerePlayedAndOneUndoRestoresTheTrack)
{
    AudioClip take;
    for (int attempt = 1;; ++attempt) {
        SCOPED_TRACE(testing::Message() << "attempt " << attempt);
        const unsigned long underrunsBefore = underruns();
        recordFor(3.0);
        // Undo would move the clips under the recording: it waits for the stop.
        const int undoIndex = page->document().undoStack->index();
        page->stepHistory(false);
        EXPECT_EQ(page->document().undoStack->index(), undoIndex);
        EXPECT_EQ(page->document().tracks[1].audioClips.size(), 3u);

        page->recordButton->click();
        EXPECT_FALSE(page->recording);
        EXPECT_FALSE(page->playing);
        EXPECT_FALSE(page->isTrackRecording(1));
        ASSERT_EQ(page->document().tracks[1].audioClips.size(), 3u);
        EXPECT_EQ(page->document().tracks[1].audioClips[0], olderClips[0]);
        EXPECT_EQ(page->document().tracks[1].audioClips[1], olderClips[1]);
        take = page->document().tracks[1].audioClips[2];
        if (!ranDry(underrunsBefore, attempt))
            break;
        ASSERT_LT(attempt, kAttemptsPerTake) << "the output ran dry in every take";
        page->stepHistory(false);
        ASSERT_EQ(page->document().tracks[1].audioClips, olderClips);
        page->syncPlayheadAll(kRecordFrom);
    }
    EXPECT_DOUBLE_EQ(take.start, kRecordFrom);
    EXPECT_EQ(take.sampleRate, kRate);
    EXPECT_TRUE(take.stereoSamples.isEmpty());

    expectClicksOnTheBeat(take, 4);
    // Clip A played during the recording and was heard; between clicks after it, silence.
    EXPECT_GT(rms(take.samples, 1.1 - kRecordFrom, 1.4 - kRecordFrom), 0.05);
    EXPECT_LT(rms(take.samples, 2.1 - kRecordFrom, 2.4 - kRecordFrom), 0.01);

    page->stepHistory(false);
    EXPECT_EQ(page->document().tracks[1].audioClips, olderClips);
    page->stepHistory(true);
    ASSERT_EQ(page->document().tracks[1].audioClips.size(), 3u);
    EXPECT_EQ(page->document().tracks[1].audioClips[2], take);
}

TEST_F(MultiTrackRecording, EveryTakeLandsOnTheBeatAtEitherProjectRateIdleOrBusy)
{
    // 48 kHz is the null sink's own rate; at 44.1 kHz both streams must be converted.
    const struct
    {
        int rate;
        bool busy;
    } cases[] = {{48000, false}, {44100, false}, {48000, true}, {44100, true}};
    constexpr int takes = 5;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz" << (c.busy ? ", every core busy" : ""));
        makePage(c.rate);
        const std::unique_ptr<BusyCores> busy = c.busy ? std::make_unique<BusyCores>() : nullptr;
        int judged = 0;
        for (int attempt = 1; judged < takes && attempt <= takes * kAttemptsPerTake; ++attempt) {
            SCOPED_TRACE(testing::Message() << "attempt " << attempt);
            page->syncPlayheadAll(kRecordFrom);
            const unsigned long underrunsBefore = underruns();
            recordFor(1.7);
            page->recordButton->click();
            ASSERT_EQ(page->document().tracks[1].audioClips.size(), 1u);
            const AudioClip take = page->document().tracks[1].audioClips[0];
            // The next take must not hear this one.
            page->stepHistory(false);
            ASSERT_TRUE(page->document().tracks[1].audioClips.empty());
            if (ranDry(underrunsBefore, attempt))
                continue;
            EXPECT_EQ(take.sampleRate, c.rate);
            const double worst = expectClicksOnTheBeat(take, 2);
            std::printf("take at %d Hz%s: worst click %+.1f ms, output queue %.0f ms\n", c.rate, c.busy ? " (busy)" : "",
                        worst * 1000.0, document->engine->outputQueueSeconds() * 1000.0);
            ++judged;
        }
        EXPECT_EQ(judged, takes) << "the output ran dry in too many takes";
    }
}

TEST_F(MultiTrackRecording, RemovingATrackEndsTheRecordingFirst)
{
    recordFor(0.5);
    page->removeTrack(0);
    EXPECT_FALSE(page->recording);
    EXPECT_FALSE(page->isTrackRecording(0));
    ASSERT_EQ(page->document().tracks.size(), 1u);
    ASSERT_EQ(page->document().tracks[0].audioClips.size(), 3u);
    EXPECT_EQ(page->document().tracks[0].audioClips[0], olderClips[0]);
    EXPECT_EQ(page->document().tracks[0].audioClips[1], olderClips[1]);
    EXPECT_GE(page->document().tracks[0].audioClips[2].samples.size(), qsizetype(0.4 * kRate));
    // Undo brings the removed track back and then the track as it was before the take.
    page->stepHistory(false);
    page->stepHistory(false);
    ASSERT_EQ(page->document().tracks.size(), 2u);
    EXPECT_EQ(page->document().tracks[1].audioClips, olderClips);
}

TEST_F(MultiTrackRecording, AClipListChangedUnderTheRecordingTakesNoCapturedAudio)
{
    recordFor(0.3);
    // Whatever slipped past the guards and took the recording clip away, the captured audio
    // must not land in the clip that is now last.
    page->document().tracks[1].audioClips.pop_back();
    QTest::qWait(300);
    page->recordButton->click();
    EXPECT_FALSE(page->recording);
    EXPECT_EQ(page->document().tracks[1].audioClips, olderClips);
}

} // namespace
