// SPDX-License-Identifier: GPL-3.0-or-later
// A take comes before any change of project: while either page records, opening, making and
// closing a project are refused at once with the reason, and quitting first asks to end the
// take, so the save question that follows has all of it, where it was heard. Recorded from
// the monitor of a null sink of the test's own, which no other test plays into; on the
// multitrack page a click track plays meanwhile, and a take during which the output ran dry
// is taken again rather than judged.
#include "ClickTrack.h"
#include "PrivatePulseServer.h"
#include "ProjectFixture.h"
#include "ProjectFlowsFixture.h"

#include "editor/RecordSession.h"
#include "engine/MultiTrackAudioEngine.h"
#include "multitrack/AudioTakeCapture.h"
#include "multitrack/TrackHeaderWidget.h"
#include "multitrack/TrackRowWidget.h"
#include "project/ProjectFile.h"

#include <QStatusBar>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>

namespace {

constexpr int kRate = 48000;
constexpr double kRecordFromSec = 0.5;
constexpr double kPlacementToleranceSec = 0.010;
constexpr int kAttempts = 8;

enum class Page { Single, Multi };

const char *nameOf(Page page) { return page == Page::Single ? "single-track" : "multitrack"; }

// One window with a saved project on `page` and a take running on it. The single-track
// editor records into its clip at the playhead; the multitrack page records onto an armed
// track while the other track's clicks play. Every frame the capture delivers is kept, to
// judge the take by once it ended.
class RecordingWindow
{
public:
    RecordingWindow(Page page, const QString &path) : page(page)
    {
        if (page == Page::Single) {
            window.openNewProject(QStringLiteral("single"), kRate, 16, false);
            original = seededSamples(2 * kRate, 4);
            EXPECT_TRUE(editor()->loadAudioSamples(original, kRate));
            editor()->setPlayheadAll(kRecordFromSec);
            QObject::connect(editor()->findChild<RecordSession *>(), &RecordSession::blockArrived, &window,
                             [this](const float *samples, int frames) { deliver(samples, frames); });
        } else {
            window.openNewProject(QStringLiteral("multi"), kRate, 16, false);
            multi()->addTrack(TrackType::Audio, ClickTrack::samples(30.0, kRate), kRate, QStringLiteral("clicks"), {});
            multi()->addTrack(TrackType::Audio, {}, kRate, QStringLiteral("take"), {});
            multi()->trackRows[1]->header->armButton()->click();
            multi()->syncPlayheadAll(kRecordFromSec);
        }
        EXPECT_TRUE(window.saveProject(path));
        saved = contents(path);
    }

    // Starts take number `attempt`, from the second on in place of the one before, which is
    // taken back; false without an input to record from.
    bool record(int attempt)
    {
        if (attempt > 1)
            retake();
        underrunsBefore = multi()->document().engine->outputUnderruns();
        if (page == Page::Single) {
            editor()->onRecordClicked();
        } else {
            multi()->recordButton->click();
            // Connected before the event loop runs, which is where the first block arrives.
            if (auto *capture = multi()->findChild<AudioTakeCapture *>())
                QObject::connect(capture, &AudioTakeCapture::samplesArrived, &window,
                                 [this](const float *samples, int count) { deliver(samples, count); });
        }
        return recording();
    }

    bool recording() { return page == Page::Single ? editor()->recording() : multi()->recording; }

    // Waits until the capture delivered `seconds` more.
    bool delivers(double seconds)
    {
        const qsizetype wanted = delivered.size() + qsizetype(seconds * kRate);
        return QTest::qWaitFor([&] { return delivered.size() >= wanted; }, 20000);
    }

    void endTake()
    {
        if (page == Page::Single)
            editor()->onRecordClicked();
        else
            multi()->recordButton->click();
    }

    // The project's audio once the take ended: the editor's clip, or the take's clip.
    AudioClip takeIn(const std::vector<TrackData> &tracks) const
    {
        if (page == Page::Single)
            return tracks.empty() || tracks[0].audioClips.empty() ? AudioClip() : tracks[0].audioClips[0];
        return tracks.size() < 2 || tracks[1].audioClips.empty() ? AudioClip() : tracks[1].audioClips.back();
    }

    AudioClip take()
    {
        if (page == Page::Multi)
            return takeIn(multi()->document().tracks);
        AudioClip clip;
        clip.sampleRate = editor()->document().sampleRate();
        clip.samples = editor()->document().samples();
        return clip;
    }

    // Whether the playback the take was heard against ran dry so far; such a take is not
    // judged. Asked as the take ends: a paused output may run dry afterwards.
    bool ranDry() { return page == Page::Multi && multi()->document().engine->outputUnderruns() != underrunsBefore; }

    // The ended take holds every delivered frame, where it was heard. In the editor it sits at
    // the playhead between the clip's two halves, frame for frame. On the multitrack page it
    // ends with what was delivered last, the stream clocks having moved only its start, and
    // its clicks land on their beats.
    void expectWholeAndPlaced(const AudioClip &clip) const
    {
        ASSERT_FALSE(delivered.isEmpty());
        if (page == Page::Single) {
            const qsizetype at = qsizetype(kRecordFromSec * kRate);
            ASSERT_EQ(clip.samples.size(), original.size() + delivered.size()) << "frames lost or added";
            EXPECT_TRUE(sameBits(clip.samples.mid(0, at), original.mid(0, at)));
            EXPECT_TRUE(sameBits(clip.samples.mid(at, delivered.size()), delivered)) << "the take is not at the playhead";
            EXPECT_TRUE(sameBits(clip.samples.mid(at + delivered.size()), original.mid(at)));
            return;
        }
        EXPECT_EQ(clip.start, kRecordFromSec);
        const qsizetype shift = clip.samples.size() - delivered.size();
        EXPECT_LE(std::abs(shift), qsizetype(0.2 * kRate)) << "frames lost or added";
        const qsizetype common = std::min(clip.samples.size(), delivered.size());
        EXPECT_TRUE(sameBits(clip.samples.mid(clip.samples.size() - common), delivered.mid(delivered.size() - common)))
            << "the take does not end with what the capture delivered last";
        const double seconds = double(delivered.size()) / kRate;
        const double worst = ClickTrack::expectClicksOnTheBeat(
            clip, kRecordFromSec, int(seconds / ClickTrack::clickEverySec) - 2, kPlacementToleranceSec);
        std::printf("take of %.2f s: %lld frames delivered, start moved by %lld frames, worst click %+.1f ms\n",
                    seconds, static_cast<long long>(delivered.size()), static_cast<long long>(shift), worst * 1000.0);
    }

    AudioEditorPage *editor() { return editorOf(window); }
    MultiTrackEditorPage *multi() { return multiOf(window); }

    const Page page;
    MainWindow window;
    QList<float> original;  // the editor's clip before the take
    QByteArray saved;       // the project file before the take
    QList<float> delivered;

private:
    // Takes the ended take back with one undo, for the next take from the same place. The
    // window stays, with what its output learnt of the machine's stalls.
    void retake()
    {
        delivered.clear();
        if (page == Page::Single) {
            editor()->stepHistory(false);
            editor()->setPlayheadAll(kRecordFromSec);
        } else {
            multi()->stepHistory(false);
            multi()->syncPlayheadAll(kRecordFromSec);
        }
    }

    void deliver(const float *samples, int frames) { delivered.append(QList<float>(samples, samples + frames)); }

    unsigned long underrunsBefore = 0;
};

struct Flow
{
    const char *name;
    const char *refusedChange;  // as the multitrack page's reason names it
    std::function<void(MainWindow &, const QString &other)> run;
};

TEST_F(ProjectFlowsTest, WhileAPageRecordsNoFlowSetsTheProjectAside)
{
    PrivatePulseServer pulse(kRate);
    ASSERT_TRUE(pulse.isValid()) << "no private PulseAudio server";
    const QString other = file(QStringLiteral("other.zqp"));
    writeFile(other, R"({"version": "1.0.0", "tracks": [{"name": "other"}]})");
    const Flow flows[] = {
        {"打开项目", "打开项目", [](MainWindow &w, const QString &) { actionNamed(w, "打开项目(&O)...")->trigger(); }},
        {"a project file opened", "打开项目",
         [](MainWindow &w, const QString &path) { EXPECT_FALSE(w.loadProject(path)); }},
        {"新建单轨项目", "新建项目", [](MainWindow &w, const QString &) { actionNamed(w, "新建单轨项目(&S)")->trigger(); }},
        {"新建多轨项目", "新建项目", [](MainWindow &w, const QString &) { actionNamed(w, "新建多轨项目(&M)")->trigger(); }},
        {"a new project here", "新建项目",
         [](MainWindow &w, const QString &) { w.openNewProject(QStringLiteral("multi"), 44100, 16, false); }},
        {"关闭项目", "关闭项目", [](MainWindow &w, const QString &) { w.closeProject(); }},
    };
    for (const Page page : {Page::Single, Page::Multi}) {
        for (const Flow &flow : flows) {
            SCOPED_TRACE(testing::Message() << nameOf(page) << ", " << flow.name);
            const QString path = file(QStringLiteral("recording.zqp"));
            RecordingWindow recording(page, path);
            for (int attempt = 1;; ++attempt) {
                SCOPED_TRACE(testing::Message() << "attempt " << attempt);
                ASSERT_TRUE(recording.record(attempt)) << "no input to record from";
                ASSERT_TRUE(recording.delivers(0.8));

                // What a user would answer if asked: 保存, the file to open, any other dialog closed.
                DialogScript script;
                script.boxAnswer = QMessageBox::Save;
                script.files = {other, path};
                int otherDialogs = 0;
                script.otherDialog = [&otherDialogs](QDialog *dialog) {
                    ++otherDialogs;
                    dialog->reject();
                };
                MainWindow &window = recording.window;
                QWidget *shown = currentPage(window);
                flow.run(window, other);
                EXPECT_TRUE(script.boxes.empty());
                EXPECT_TRUE(script.fileDialogCaptions.isEmpty());
                EXPECT_EQ(otherDialogs, 0);
                if (page == Page::Single) {
                    EXPECT_EQ(recording.editor()->findChild<QStatusBar *>()->currentMessage().toStdString(),
                              "错误：录音中，无法载入音频");
                } else {
                    EXPECT_EQ(window.statusBar()->currentMessage().toStdString(),
                              std::string("错误：多轨录音中，无法") + flow.refusedChange);
                }
                EXPECT_TRUE(contents(path) == recording.saved) << "the project file changed";
                EXPECT_EQ(window.projectPath.toStdString(), path.toStdString());
                EXPECT_EQ(currentPage(window), shown);
                EXPECT_EQ(otherMainWindow(window), nullptr);
                EXPECT_TRUE(recording.recording());
                EXPECT_TRUE(recording.delivers(0.8)) << "the take stopped";

                recording.endTake();
                ASSERT_FALSE(recording.recording());
                if (recording.ranDry()) {
                    ASSERT_LT(attempt, kAttempts) << "the output ran dry in every take";
                    continue;
                }
                recording.expectWholeAndPlaced(recording.take());
                break;
            }
        }
    }
}

TEST_F(ProjectFlowsTest, QuittingWhileAPageRecordsEndsTheTakeBeforeTheSaveQuestion)
{
    PrivatePulseServer pulse(kRate);
    ASSERT_TRUE(pulse.isValid()) << "no private PulseAudio server";
    const struct
    {
        Page page;
        bool endTake;
    } cases[] = {{Page::Single, true}, {Page::Multi, true}, {Page::Single, false}, {Page::Multi, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << nameOf(c.page) << (c.endTake ? ", 结束录音" : ", 取消"));
        const QString path = file(QStringLiteral("quit.zqp"));
        // Closed, the window is only hidden: a take to repeat is recorded in it again.
        RecordingWindow recording(c.page, path);
        for (int attempt = 1;; ++attempt) {
            SCOPED_TRACE(testing::Message() << "attempt " << attempt);
            ASSERT_TRUE(recording.record(attempt)) << "no input to record from";
            ASSERT_TRUE(recording.delivers(1.5));

            DialogScript script;
            script.boxAnswerByTitle = {{QStringLiteral("正在录音"), c.endTake ? QMessageBox::Yes : QMessageBox::Cancel},
                                       {QStringLiteral("关闭项目"), QMessageBox::Save}};
            std::optional<bool> recordingAtSaveQuestion;
            std::optional<qsizetype> takeAtSaveQuestion;
            bool ranDry = false;
            script.boxShown = [&](const QMessageBox *box) {
                if (box->windowTitle() != QStringLiteral("关闭项目"))
                    return;
                recordingAtSaveQuestion = recording.recording();
                takeAtSaveQuestion = recording.take().samples.size();
                ranDry = recording.ranDry();
            };
            // Shown, so that the close takes a window's way, every time.
            recording.window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&recording.window));
            const bool closed = recording.window.close();
            QStringList titles;
            for (const ShownBox &box : script.boxes)
                titles << box.title;
            EXPECT_TRUE(script.fileDialogCaptions.isEmpty());
            if (!c.endTake) {
                EXPECT_FALSE(closed);
                EXPECT_EQ(titles, QStringList{QStringLiteral("正在录音")});
                EXPECT_TRUE(recording.recording());
                EXPECT_TRUE(recording.delivers(0.8)) << "the take stopped";
                EXPECT_TRUE(contents(path) == recording.saved) << "the project file changed";
                recording.endTake();
                ranDry = recording.ranDry();
            } else {
                EXPECT_TRUE(closed);
                ASSERT_EQ(titles, (QStringList{QStringLiteral("正在录音"), QStringLiteral("关闭项目")}));
                EXPECT_EQ(script.boxes.front().text.toStdString(), "正在录音。要结束录音并退出吗？");
                EXPECT_EQ(recordingAtSaveQuestion, std::optional<bool>(false));
                EXPECT_EQ(takeAtSaveQuestion, std::optional<qsizetype>(recording.take().samples.size()))
                    << "the take changed after the save question";
            }
            ASSERT_FALSE(recording.recording());
            if (ranDry) {
                ASSERT_LT(attempt, kAttempts) << "the output ran dry in every take";
                continue;
            }
            if (c.endTake) {
                ProjectData project;
                ASSERT_EQ(ProjectFile::load(path, project), ProjectFile::LoadResult::Loaded);
                const AudioClip saved = recording.takeIn(project.tracks);
                EXPECT_TRUE(sameBits(saved.samples, recording.take().samples)) << "the file lacks part of the take";
                recording.expectWholeAndPlaced(saved);
            } else {
                recording.expectWholeAndPlaced(recording.take());
            }
            break;
        }
    }
}

} // namespace
