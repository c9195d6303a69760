// SPDX-License-Identifier: GPL-3.0-or-later
// The project flows through the window's own actions and dialogs: new projects, save and
// open round trips, file names, unsaved work, failed and interrupted saves, bad files.
#include "AppTestSupport.h"
#include "FailingDisk.h"
#include "MonitorCapture.h"
#include "PrivatePulseServer.h"
#include "ProjectFixture.h"
#include "Requirement.h"

#include "app/MainWindow.h"
#include "app/WelcomePage.h"
#include "editor/AudioEditorPage.h"
#include "engine/MultiTrackAudioEngine.h"
#include "multitrack/ClipLaneWidget.h"
#include "multitrack/MultiTrackEditorPage.h"
#include "multitrack/TimelineRulerWidget.h"
#include "multitrack/TrackRowWidget.h"
#include "project/ProjectFile.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QCryptographicHash>
#include <QDoubleSpinBox>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <random>

namespace {

// Each test gets a settings store of its own and a temporary folder that is removed with the
// fixture; file() names a path inside that folder, so cases never touch real projects.
class ProjectFlowsTest : public ::testing::Test
{
protected:
    TemporarySettingsStore store;
    QTemporaryDir dir;

    QString file(const QString &name) const { return dir.filePath(name); }
};

// Looks only at the window's direct children and compares the whole text, mnemonic and ellipsis
// included; callers use the result without a null check, so the text must match the menu exactly.
QAction *actionNamed(MainWindow &window, const char *text)
{
    for (QAction *action : window.findChildren<QAction *>(Qt::FindDirectChildrenOnly))
        if (action->text() == QString::fromUtf8(text))
            return action;
    return nullptr;
}

AudioEditorPage *editorOf(MainWindow &window) { return window.findChild<AudioEditorPage *>(); }
MultiTrackEditorPage *multiOf(MainWindow &window) { return window.findChild<MultiTrackEditorPage *>(); }
QWidget *currentPage(MainWindow &window)
{
    return qobject_cast<QStackedWidget *>(window.centralWidget())->currentWidget();
}

// A missing or unreadable file reads as an empty array, the same as an empty file.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The assertion returns from this helper only, not from the calling test.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Fills the new-project dialog as a user would and presses 确定.
std::shared_ptr<bool> answerNewProjectDialog(const QString &rate, const QString &depth, bool monoChosen)
{
    // The combo boxes are taken by their order among the dialog's children: rate, bit depth, then
    // the channel choice, where index 1 is mono. The caller reads the returned flag once the
    // triggering action returns.
    return answerNextDialog<QDialog>([=](QDialog *dialog) {
        const auto combos = dialog->findChildren<QComboBox *>();
        combos.at(0)->setCurrentText(rate);
        combos.at(1)->setCurrentText(depth);
        combos.at(2)->setCurrentIndex(monoChosen ? 1 : 0);
        for (QPushButton *button : dialog->findChildren<QPushButton *>())
            if (button->text() == QStringLiteral("确定"))
                button->click();
    });
}

// Returns the first top-level MainWindow other than `window`, or null when it is the only one;
// this is how the tests tell whether a new project went into a second window.
MainWindow *otherMainWindow(const MainWindow &window)
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *other = qobject_cast<MainWindow *>(widget); other && other != &window)
            return other;
    return nullptr;
}

// From the start page the answered dialog opens the multitrack project in this same window, with
// 96000 Hz, 24 bit and mono, and no second window appears.
TEST_F(ProjectFlowsTest, NewProjectDialogStartsTheProjectHereFromTheStartPage)
{
    MainWindow window;
    const auto answered = answerNewProjectDialog(QStringLiteral("96000"), QStringLiteral("24-bit"), true);
    actionNamed(window, "新建多轨项目(&M)")->trigger();
    ASSERT_TRUE(*answered);
    EXPECT_TRUE(window.projectOpen);
    EXPECT_EQ(window.projectType, QStringLiteral("multi"));
    EXPECT_EQ(currentPage(window), multiOf(window));
    EXPECT_EQ(multiOf(window)->document().sampleRate, 96000);
    EXPECT_EQ(multiOf(window)->document().bitDepth, 24);
    EXPECT_TRUE(multiOf(window)->document().mono);
    EXPECT_TRUE(actionNamed(window, "保存项目(&S)")->isEnabled());
    EXPECT_EQ(otherMainWindow(window), nullptr);
}

// With a single-track project already open, the new project goes into a second window of the same
// size, and the first window's 44100 Hz project stays as it was.
TEST_F(ProjectFlowsTest, NewProjectOverAnEditorOpensASecondWindowThatGoesAwayWhenClosed)
{
    MainWindow window;
    window.openNewProject(QStringLiteral("single"), 44100, 16, false);
    window.resize(1000, 700);
    const auto answered = answerNewProjectDialog(QStringLiteral("48000"), QStringLiteral("32-bit float"), false);
    actionNamed(window, "新建单轨项目(&S)")->trigger();
    ASSERT_TRUE(*answered);

    QPointer<MainWindow> second = otherMainWindow(window);
    ASSERT_FALSE(second.isNull());
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(second->size(), window.size());
    EXPECT_EQ(editorOf(*second)->document().sampleRate(), 48000);
    EXPECT_EQ(multiOf(*second)->document().bitDepth, 32);
    EXPECT_EQ(currentPage(*second), editorOf(*second));
    EXPECT_EQ(editorOf(window)->document().sampleRate(), 44100) << "the first window keeps its project";

    // Unmodified: closes without a question, and takes its pages, engines and MIDI port along.
    EXPECT_TRUE(second->close());
    // The closed window is deleted through a deferred delete, so those posted events must run
    // before the QPointer can read null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(second.isNull());
}

// Saves through "项目另存为" with the name typed in the dialog.
bool saveAs(MainWindow &window, const QString &typed)
{
    // The answer is armed before the action because the file dialog comes up inside trigger() and
    // the flag is read right after. The result is that flag, not proof that a file was written.
    const auto answered = answerNextFileDialog(typed);
    actionNamed(window, "项目另存为(&A)...")->trigger();
    return *answered;
}

// Opens through "打开项目" in a fresh window.
void openInto(MainWindow &window, const QString &path)
{
    // Asserts that the open dialog came up and took the path.
    const auto answered = answerNextFileDialog(path);
    actionNamed(window, "打开项目(&O)...")->trigger();
    ASSERT_TRUE(*answered);
}

// A single-track project saved through Save As must reopen in the multitrack editor as one track
// named after the file, with its samples bit for bit. It reopens as mono when the flag was set or
// when it holds no stereo samples.
TEST_F(ProjectFlowsTest, SingleTrackProjectsReopenBitExactInTheMultitrackEditor)
{
    // 3001 seeded frames become the left channel and -0.5 × left the right, interleaved, so the
    // stereo list holds 6002 values.
    const QList<float> left = seededSamples(3001, 1);
    QList<float> stereo;
    for (qsizetype i = 0; i < left.size(); ++i)
        stereo << left[i] << -left[i] * 0.5f;
    const struct
    {
        const char *name;
        QList<float> mono;    // loaded as mono when no stereo
        QList<float> stereo;
        bool monoFlag;
        bool reopensMono;
    } cases[] = {
        {"mono", left, {}, false, true},
        {"stereo", {}, stereo, false, false},
        {"stereo with the mono flag", {}, stereo, true, true},
        {"empty", {}, {}, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The case's index in the array, 0 to 3, keeps each case's file apart.
        const QString path = file(QStringLiteral("single-%1.zqp").arg(&c - cases));
        MainWindow author;
        author.openNewProject(QStringLiteral("single"), 48000, 24, false);
        AudioEditorPage *editor = editorOf(author);
        if (!c.stereo.isEmpty())
            editor->loadStereoAudioSamples(c.stereo, 48000);
        else if (!c.mono.isEmpty())
            editor->loadAudioSamples(c.mono, 48000);
        editor->document().setMono(c.monoFlag);
        // The typed name has its .zqp dropped, so the file lands under the suffix Save As adds
        // back.
        ASSERT_TRUE(saveAs(author, path.chopped(4)));
        EXPECT_EQ(author.projectPath, path);
        EXPECT_EQ(author.projectType, QStringLiteral("single"));
        EXPECT_EQ(currentPage(author), editor) << "saving keeps the project in its editor";

        MainWindow reader;
        openInto(reader, path);
        MultiTrackEditorPage *multi = multiOf(reader);
        EXPECT_EQ(currentPage(reader), multi);
        EXPECT_EQ(reader.projectType, QStringLiteral("multi"));
        EXPECT_EQ(reader.projectPath, path);
        ASSERT_EQ(multi->document().tracks.size(), 1u);
        // QFileInfo::baseName stops at the first dot, so single-0.zqp gives the track name
        // single-0.
        EXPECT_EQ(multi->document().tracks[0].name, QFileInfo(path).baseName());
        EXPECT_EQ(multi->document().sampleRate, 48000);
        EXPECT_EQ(multi->document().bitDepth, 24);
        EXPECT_EQ(multi->document().mono, c.reopensMono);
        EXPECT_EQ(multi->document().undoStack->count(), 0) << "after a load there is nothing to undo";
        // The empty case saves no clip, so the reopened track has no audio clips and there is
        // nothing to compare.
        if (editor->document().samples().isEmpty()) {
            EXPECT_TRUE(multi->document().tracks[0].audioClips.empty());
            continue;
        }
        ASSERT_EQ(multi->document().tracks[0].audioClips.size(), 1u);
        const AudioClip &clip = multi->document().tracks[0].audioClips[0];
        // sameBits compares raw bits, so the leading -0.0, the subnormals and the values past full
        // scale from seededSamples must all survive the file unchanged.
        EXPECT_TRUE(sameBits(clip.samples, editor->document().samples()));
        EXPECT_TRUE(sameBits(clip.stereoSamples, editor->document().stereoSamples()));
        EXPECT_EQ(clip.sampleRate, 48000);
    }
}

// Every saved field is set away from its default, including clip trims, fades and curves, envelope
// points, MIDI clips, instrument, channel, solo and markers with colours and a non-ASCII name. A
// field the file drops or misreads fails the comparison.
TEST_F(ProjectFlowsTest, MultitrackProjectsReopenWithEverySavedField)
{
    MainWindow author;
    author.openNewProject(QStringLiteral("multi"), 44100, 32, true);
    MultiTrackEditorPage *page = multiOf(author);
    page->document().bpm = 97.5;
    page->document().midiFileTempo = 132.0;  // the MIDI keeps sounding as it did before the save

    AudioClip first;
    first.samples = seededSamples(2000, 2);
    first.stereoSamples = seededSamples(4000, 3);
    first.sampleRate = 22050;
    first.start = 5.0;
    first.audioStart = 0.01;
    first.audioEnd = 0.02;
    first.fadeIn = 0.005;
    first.fadeOut = 0.0125;
    first.fadeInCurve = FadeCurve::SCurve;
    first.fadeOutCurve = FadeCurve::Logarithmic;
    AudioClip second;
    second.samples = seededSamples(500, 4);
    second.start = 12.25;
    second.fadeOutCurve = FadeCurve::Exponential;
    // addTrack makes the track from `first`. Its clip list is then replaced by both clips; the
    // second starts at 12.25 s and keeps default fields apart from its fade-out curve.
    page->addTrack(TrackType::Audio, first.samples, first.sampleRate, QStringLiteral("Vocals"), first.stereoSamples);
    TrackData &audio = page->document().tracks.back();
    audio.audioClips = {first, second};
    audio.volume = 1.25f;
    audio.pan = -0.375f;
    audio.muted = true;
    audio.envelopeEnabled = true;
    audio.volumeEnvelope = {{0.0, 0.8f}, {2.5, 0.25f}, {7.0, 1.5f}};

    page->addMidiTrack(QStringLiteral("Keys"), {{60, 0.0, 0.5, 100}, {67, 0.25, 1.0, 64}}, 3.0);
    TrackData &midi = page->document().tracks.back();
    midi.midiClips.push_back({0, {{36, 0.5, 0.125, 127}}, 8.0, 2.0});
    midi.instrumentIndex = 5;
    midi.midiChannel = 9;
    midi.solo = true;
    // An audio track with no samples checks that an empty track survives the round trip too.
    page->addTrack(TrackType::Audio, {}, 44100, QStringLiteral("Empty"), {});
    page->setMarkers({{1.5, QStringLiteral("Intro"), QColor(255, 165, 0)}, {30.0, QStringLiteral("副歌"), Qt::cyan}});
    const std::vector<TrackData> tracks = page->document().tracks;
    const std::vector<TimelineMarker> markers = page->document().markers;
    const QString path = file(QStringLiteral("multi.zqp"));
    ASSERT_TRUE(author.saveProject(path));

    MainWindow reader;
    ASSERT_TRUE(reader.loadProject(path));
    MultiTrackEditorPage *loaded = multiOf(reader);
    ASSERT_EQ(loaded->document().tracks.size(), tracks.size());
    for (size_t i = 0; i < tracks.size(); ++i) {
        SCOPED_TRACE(i);
        // Track equality is checked first. sameBits then compares each clip's samples bit for bit,
        // which catches a lost sign on the leading -0.0 that float equality would accept.
        EXPECT_EQ(loaded->document().tracks[i], tracks[i]);
        for (size_t k = 0; k < tracks[i].audioClips.size(); ++k) {
            EXPECT_TRUE(sameBits(loaded->document().tracks[i].audioClips[k].samples, tracks[i].audioClips[k].samples));
            EXPECT_TRUE(sameBits(loaded->document().tracks[i].audioClips[k].stereoSamples, tracks[i].audioClips[k].stereoSamples));
        }
    }
    EXPECT_EQ(loaded->document().markers, markers);
    EXPECT_EQ(loaded->document().bpm, 97.5);
    EXPECT_EQ(loaded->document().midiFileTempo, 132.0);
    EXPECT_EQ(loaded->document().bitDepth, 32);
    EXPECT_TRUE(loaded->document().mono);
    EXPECT_EQ(loaded->document().undoStack->count(), 0);
}

// Save As keeps a typed .zqp in any letter case and otherwise appends .zqp. It asks before
// replacing a file that already has the final name; a No leaves the old bytes and no project path.
TEST_F(ProjectFlowsTest, SaveAsCompletesTheSuffixAndAsksBeforeReplacingAFile)
{
    const struct
    {
        const char *name;
        const char *typed;
        const char *written;
        bool exists;                          // the written name exists beforehand
        QMessageBox::StandardButton answer;   // to the replace question; NoButton: none expected
        bool replaced;
    } cases[] = {
        {"suffix in capitals kept", "a.ZQP", "a.ZQP", false, QMessageBox::NoButton, true},
        {"suffix added", "b", "b.zqp", false, QMessageBox::NoButton, true},
        {"other suffix kept, ours added", "c.v2", "c.v2.zqp", false, QMessageBox::NoButton, true},
        {"completed name exists: kept on No", "d", "d.zqp", true, QMessageBox::No, false},
        {"completed name exists: replaced on Yes", "e", "e.zqp", true, QMessageBox::Yes, true},
        {"added suffix names a file: kept on No", "f.v2", "f.v2.zqp", true, QMessageBox::No, false},
        {"added suffix names a file: replaced on Yes", "g.v2", "g.v2.zqp", true, QMessageBox::Yes, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Existing targets hold the three bytes "old", so a kept file is told from a replaced one
        // by its contents.
        const QString written = file(QString::fromUtf8(c.written));
        if (c.exists)
            writeFile(written, "old");
        MainWindow window;
        window.openNewProject(QStringLiteral("single"), 44100, 16, false);
        // Stays null when no replace question is expected; otherwise it tells whether the question
        // came up.
        std::shared_ptr<bool> asked;
        if (c.answer != QMessageBox::NoButton) {
            asked = answerNextDialog<QMessageBox>([&c](QMessageBox *box) {
                box->button(c.answer)->click();
                // After No the file dialog's own question leaves the dialog open for
                // another name: the user cancels it.
                if (c.answer == QMessageBox::No && !QByteArray(c.typed).contains('.'))
                    QTimer::singleShot(0, [] { answerNextFileDialog(QString()); });
            });
        }
        ASSERT_TRUE(saveAs(window, file(QString::fromUtf8(c.typed))));
        if (asked) {
            EXPECT_TRUE(*asked);
        }
        ProjectData project;
        // A replaced target now loads as a project; the bytes "old" of a kept one do not.
        EXPECT_EQ(ProjectFile::load(written, project) == ProjectFile::LoadResult::Loaded, c.replaced);
        if (!c.replaced) {
            EXPECT_EQ(contents(written), "old");
        }
        // The window takes the path only when the save went through.
        EXPECT_EQ(window.projectPath, c.replaced ? written : QString());
    }
}

// Before another project opens or a new one is made, a modified project brings the save question.
// Cancel stops the switch, Discard and Save go on, and only Save writes the added track into
// work.zqp.
TEST_F(ProjectFlowsTest, UnsavedWorkIsOfferedForSavingBeforeAnotherProjectOpens)
{
    enum Flow { Open, New };
    const struct
    {
        const char *name;
        Flow flow;
        bool modified;
        QMessageBox::StandardButton answer;  // NoButton: no question expected
        bool proceeds;
        bool saved;
    } cases[] = {
        {"open, unmodified", Open, false, QMessageBox::NoButton, true, false},
        {"open, cancel", Open, true, QMessageBox::Cancel, false, false},
        {"open, discard", Open, true, QMessageBox::Discard, true, false},
        {"open, save", Open, true, QMessageBox::Save, true, true},
        {"new, unmodified", New, false, QMessageBox::NoButton, true, false},
        {"new, cancel", New, true, QMessageBox::Cancel, false, false},
        {"new, save", New, true, QMessageBox::Save, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = file(QStringLiteral("work.zqp"));
        MainWindow window;
        // Each case starts from the same saved, empty multitrack project, so the file holds 0
        // tracks unless a Save answer wrote the added one.
        window.openNewProject(QStringLiteral("multi"), 44100, 16, false);
        ASSERT_TRUE(window.saveProject(path));
        if (c.modified)
            multiOf(window)->addTrack(TrackType::Audio, {0.5f}, 44100, QString(), {});

        MessageBoxAnswer question;
        if (c.answer != QMessageBox::NoButton)
            question = answerNextMessageBox(c.answer);
        bool proceeded = false;
        if (c.flow == Open) {
            QString caption;
            // A short window only where no dialog should come: on a loaded machine an expected
            // dialog can take seconds (the save question and the save come first), and one left
            // unanswered blocks the test.
            const auto asked = answerNextFileDialog(QString(), &caption, c.proceeds ? 60000 : 300);
            actionNamed(window, "打开项目(&O)...")->trigger();
            // The open dialog, answered with an empty name, only shows that the flow went on as
            // far as it.
            proceeded = *asked;
            if (!proceeded)  // let the unused answer expire before the next case
                QTest::qWait(400);
        } else {
            window.openNewProject(QStringLiteral("single"), 48000, 16, false);
            // The new single-track project replaces the multitrack one only when the switch went
            // ahead.
            proceeded = window.projectType == QStringLiteral("single");
        }
        EXPECT_EQ(proceeded, c.proceeds);
        // question.answered is null unless an answer was armed. Unmodified cases pass only when
        // none was armed; modified cases pass only when the armed one was used.
        EXPECT_EQ(question.answered != nullptr && *question.answered, c.answer != QMessageBox::NoButton);
        if (question.answered) {
            EXPECT_EQ(*question.text, QStringLiteral("当前有打开的项目，是否在关闭前保存？"));
        }
        ProjectData project;
        ASSERT_EQ(ProjectFile::load(path, project), ProjectFile::LoadResult::Loaded);
        // A Save answer writes the one added track; every other case leaves the saved empty
        // project of 0 tracks.
        EXPECT_EQ(project.tracks.size(), c.saved ? 1u : 0u);
    }
}

// A project opened or created starts at 0, wherever the last one's playhead stood: every
// view of the playhead, Play, and Stop, which goes back to where the last playback began.
TEST_F(ProjectFlowsTest, AProjectOpenedOrCreatedStartsWithThePlayheadAtZero)
{
    enum Flow { Open, New };
    const struct
    {
        const char *name;
        Flow flow;
    } cases[] = {{"opened", Open}, {"created", New}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = file(QStringLiteral("song.zqp"));
        const QList<float> second(44100, 0.25f);
        MainWindow window;
        window.openNewProject(QStringLiteral("multi"), 44100, 16, false);
        MultiTrackEditorPage *page = multiOf(window);
        page->addTrack(TrackType::Audio, second, 44100, QStringLiteral("a"), {});
        ASSERT_TRUE(window.saveProject(path));
        window.resize(1200, 700);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        // A click on the lane past the clip, a playback from there, and Stop back there.
        ClipLaneWidget *lane = page->trackRows.at(0)->lane();
        // The click at x = 500 must land past 2 s, which the assertion checks, so a later playhead
        // under 2 s is told apart from it.
        QTest::mouseClick(lane, Qt::LeftButton, {}, QPoint(500, lane->height() / 2));
        const double clicked = page->playheadSec();
        ASSERT_GT(clicked, 2.0);
        page->playButton->click();
        ASSERT_TRUE(page->playing) << "the null sink did not take the stream";
        page->stopButton->click();
        ASSERT_EQ(page->playheadSec(), clicked);

        // For a created project the new page lives in a second window, so `shown` is repointed to
        // it; an opened project replaces the one in this window.
        QPointer<MainWindow> shown = &window;
        if (c.flow == Open) {
            openInto(window, path);
        } else {
            const auto answered = answerNewProjectDialog(QStringLiteral("44100"), QStringLiteral("16-bit"), false);
            actionNamed(window, "新建多轨项目(&M)")->trigger();
            ASSERT_TRUE(*answered);
            shown = otherMainWindow(window);
            ASSERT_FALSE(shown.isNull());
            // The added track gives both flows one track, so the same checks apply to both.
            multiOf(*shown)->addTrack(TrackType::Audio, second, 44100, QStringLiteral("b"), {});
        }
        MultiTrackEditorPage *started = multiOf(*shown);
        ASSERT_EQ(started->document().tracks.size(), 1u);
        // The playhead is checked in three places: the page, the ruler and the time label.
        const auto expectAtZero = [&] {
            EXPECT_EQ(started->playheadSec(), 0.0);
            EXPECT_EQ(started->ruler->playheadSec, 0.0);
            EXPECT_EQ(started->timeLabel->text().toStdString(), "00:00:00.000");
        };
        expectAtZero();
        started->stopButton->click();
        expectAtZero();
        started->playButton->click();
        ASSERT_TRUE(started->playing);
        EXPECT_EQ(started->playStartSec, 0.0);
        // A playback that had started from the old click position would already read at least
        // `clicked`.
        EXPECT_LT(started->document().engine->getPlaybackPosition(), clicked);
        started->stopButton->click();
        expectAtZero();
        // Only a second window is deleted here; `window` itself is destroyed at the end of the
        // loop body.
        if (shown != &window)
            delete shown.data();
    }
}

// Largest absolute sample; 0 for an empty capture.
float loudest(const std::vector<float> &heard)
{
    float peak = 0.0f;
    for (const float value : heard)
        peak = std::max(peak, std::abs(value));
    return peak;
}

// Opening a project while the single-track editor plays a long clip stops it: the monitor
// of the sink it played into hears nothing more, and the editor keeps nothing of the clip.
TEST_F(ProjectFlowsTest, OpeningAProjectWhileTheSingleTrackEditorPlaysSilencesIt)
{
    constexpr int rate = 48000;  // the sink's, so the monitor hears the samples as played
    PrivatePulseServer pulse(rate);
    ASSERT_TRUE(pulse.isValid()) << "no private PulseAudio server";
    const QString path = file(QStringLiteral("other.zqp"));
    // A minimal project with one empty track named other is enough for the open.
    writeFile(path, R"({"version": "1.0.0", "tracks": [{"name": "other"}]})");
    MainWindow window;
    window.openNewProject(QStringLiteral("single"), rate, 16, false);
    AudioEditorPage *editor = editorOf(window);
    // Twenty seconds of a 440 Hz sine at amplitude 0.5, so the clip would still be playing during
    // the second capture had it not stopped.
    QList<float> tone(qsizetype(rate) * 20);
    for (qsizetype i = 0; i < tone.size(); ++i)
        tone[i] = float(0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * double(i) / rate));
    ASSERT_TRUE(editor->loadAudioSamples(tone, rate));

    MonitorCapture playing;
    ASSERT_TRUE(playing.start(rate, pulse.serverArguments()));
    editor->onPlayPauseClicked();
    ASSERT_TRUE(editor->playing()) << "the private server did not take the stream";
    QTest::qWait(1000);
    // The tone peaks at 0.5, so a monitor hearing it reads well above 0.25.
    ASSERT_GT(loudest(playing.stop()), 0.25f) << "the monitor did not hear the clip play";

    // The question comes because the loaded clip modified the project, and Discard lets the open
    // go on.
    const MessageBoxAnswer question = answerNextMessageBox(QMessageBox::Discard);
    openInto(window, path);
    ASSERT_TRUE(*question.answered);
    ASSERT_EQ(currentPage(window), multiOf(window));
    EXPECT_FALSE(editor->playing());
    EXPECT_TRUE(editor->document().isEmpty());
    EXPECT_EQ(editor->document().undoStack()->count(), 0);

    MonitorCapture after;
    ASSERT_TRUE(after.start(rate, pulse.serverArguments()));
    QTest::qWait(1000);
    const std::vector<float> heard = after.stop();
    // rate / 4 = 12000 samples, a quarter second, is the shortest capture accepted as enough to
    // tell silence from the tone.
    ASSERT_GE(heard.size(), std::size_t(rate / 4)) << "the monitor recorded too little to tell";
    EXPECT_LT(loudest(heard), 0.01f) << "the clip still sounds after the project opened";
}

// A project made after closing one, of either kind, is as empty as the same project made in
// a fresh window: its file holds nothing of the closed one, neither page has a step to
// undo, and the playhead, the tempo and the path start again.
TEST_F(ProjectFlowsTest, AProjectMadeAfterClosingOneHoldsNothingOfIt)
{
    const struct
    {
        const char *name;
        const char *closed;
        const char *made;
        const char *action;
    } cases[] = {
        {"single after single", "single", "single", "新建单轨项目(&S)"},
        {"multi after single", "single", "multi", "新建多轨项目(&M)"},
        {"single after multi", "multi", "single", "新建单轨项目(&S)"},
        {"multi after multi", "multi", "multi", "新建多轨项目(&M)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const bool single = QByteArray(c.made) == "single";
        // Saved under one name in two folders, so the files can differ only in what they hold.
        const QString folder = file(QString::number(&c - cases));
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/fresh")) && QDir().mkpath(folder + QStringLiteral("/made")));
        const auto makeNew = [&c](MainWindow &window) {
            const auto answered = answerNewProjectDialog(QStringLiteral("48000"), QStringLiteral("24-bit"), false);
            actionNamed(window, c.action)->trigger();
            ASSERT_TRUE(*answered);
        };
        // The reference is the same project made in a fresh window and loaded back; the one made
        // after closing is compared with it.
        ProjectData fresh;
        {
            MainWindow window;
            makeNew(window);
            ASSERT_TRUE(window.saveProject(folder + QStringLiteral("/fresh/new.zqp")));
            ASSERT_EQ(ProjectFile::load(folder + QStringLiteral("/fresh/new.zqp"), fresh), ProjectFile::LoadResult::Loaded);
        }

        MainWindow window;
        window.openNewProject(QString::fromUtf8(c.closed), 44100, 16, false);
        MultiTrackEditorPage *multi = multiOf(window);
        AudioEditorPage *editor = editorOf(window);
        // The closed project gets content, a history and a playhead away from 0: for single, two
        // seconds of seeded samples, one deletion and the playhead at 1 s; for multi, a MIDI
        // track, a marker, tempo 90 and the playhead at 4 s.
        if (QByteArray(c.closed) == "single") {
            ASSERT_TRUE(editor->loadAudioSamples(seededSamples(88200, 7), 44100));
            editor->document().deleteFrames(0, 100, QStringLiteral("删除选区"));
            editor->setPlayheadAll(1.0);
        } else {
            multi->addMidiTrack(QStringLiteral("Keys"), {{60, 0.0, 0.5, 100}}, 2.0);
            multi->setMarkers({{1.5, QStringLiteral("Intro"), Qt::cyan}});
            multi->changeTempo(90.0);
            multi->syncPlayheadAll(4.0);
        }
        ASSERT_TRUE(window.saveProject(folder + QStringLiteral("/closed.zqp")));
        // Closing asks for confirmation, answered Yes, and must leave the start page showing.
        const MessageBoxAnswer sure = answerNextMessageBox(QMessageBox::Yes);
        window.closeProject();
        ASSERT_TRUE(*sure.answered);
        ASSERT_EQ(currentPage(window), window.findChild<WelcomePage *>());

        makeNew(window);
        ASSERT_EQ(otherMainWindow(window), nullptr) << "made in this window, from its start page";
        // The same page objects taken before the close are checked again, so neither page was
        // replaced.
        EXPECT_EQ(currentPage(window), single ? static_cast<QWidget *>(editor) : multi);
        EXPECT_TRUE(window.projectPath.isEmpty());
        EXPECT_TRUE(editor->document().isEmpty());
        EXPECT_EQ(editor->document().undoStack()->count(), 0);
        EXPECT_TRUE(multi->document().tracks.empty());
        EXPECT_EQ(multi->document().undoStack->count(), 0);
        EXPECT_FALSE(actionNamed(window, "撤销(&U)")->isEnabled());
        EXPECT_EQ(multi->ruler->playheadSec, 0.0);
        EXPECT_EQ(multi->timeLabel->text().toStdString(), "00:00:00.000");
        // 120 is the tempo a new project starts with, not the 90 set before closing.
        EXPECT_EQ(multi->bpmSpinBox->value(), 120.0);

        ASSERT_TRUE(window.saveProject(folder + QStringLiteral("/made/new.zqp")));
        ProjectData made;
        ASSERT_EQ(ProjectFile::load(folder + QStringLiteral("/made/new.zqp"), made), ProjectFile::LoadResult::Loaded);
        // A single-track project is saved as one track, empty until a clip is loaded.
        ASSERT_EQ(made.tracks.size(), single ? 1u : 0u);
        for (const TrackData &track : made.tracks)
            EXPECT_TRUE(track.audioClips.empty() && track.midiClips.empty());
        // Compared with the fresh window's file saved under the same name, so anything carried
        // over into the tracks or settings shows.
        EXPECT_TRUE(made.tracks == fresh.tracks);
        EXPECT_TRUE(made.markers.empty());
        EXPECT_EQ(made.settings, fresh.settings);
    }
}

// The window tells an unsaved single-track project by its lists, so after the history has
// dropped its oldest steps it still knows whether undo brought the saved clip back.
TEST_F(ProjectFlowsTest, AfterTheHistoryDroppedStepsUndoStillTellsWhetherTheSavedClipCameBack)
{
    const struct
    {
        const char *name;
        int gainsBeforeSave;
        bool asked;
    } cases[] = {
        {"saved clip dropped with the oldest step", 0, true},
        {"saved clip still in the history", 1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MainWindow window;
        window.openNewProject(QStringLiteral("single"), 44100, 16, false);
        AudioEditorPage *editor = editorOf(window);
        const QList<float> samples = seededSamples(4410, 3);
        ASSERT_TRUE(editor->loadAudioSamples(samples, 44100));
        ClipDocument &clip = editor->document();
        // Room for three steps: a fourth drops the first.
        clip.setHistoryBudget(3 * samples.size() * qint64(sizeof(float)));
        // Each gain halves a copy of the lists and puts it in place as one undoable step.
        const auto gain = [&clip] {
            SampleLists lists = clip.lists();
            EffectProcessing::applyGain(lists, 0.5f);
            clip.replace(std::move(lists), QStringLiteral("增益"));
        };
        for (int i = 0; i < c.gainsBeforeSave; ++i)
            gain();
        ASSERT_TRUE(window.saveProject(file(QStringLiteral("trimmed-%1.zqp").arg(&c - cases))));
        for (int i = c.gainsBeforeSave; i < 4; ++i)
            gain();
        ASSERT_EQ(clip.undoStack()->count(), 3);
        for (int i = 0; i < 3; ++i)
            actionNamed(window, "撤销(&U)")->trigger();
        ASSERT_FALSE(clip.undoStack()->canUndo());

        const MessageBoxAnswer question = answerNextMessageBox(QMessageBox::Cancel);
        window.openNewProject(QStringLiteral("single"), 48000, 16, false);
        EXPECT_EQ(*question.answered, c.asked);
        // Cancel keeps the project; without a question the new one replaced it.
        EXPECT_EQ(clip.sampleRate(), c.asked ? 44100 : 48000);
    }
}

// `count` copies of `item`, comma-separated.
QByteArray repeated(const QByteArray &item, int count)
{
    QByteArray text;
    // For example repeated("{}", 3) gives {},{},{}; a count of 0 gives an empty array.
    for (int i = 0; i < count; ++i)
        text += (i > 0 ? "," : "") + item;
    return text;
}

// Each bad file is opened over a saved multitrack project and must bring one failure box with its
// own text. The open project, its path and the Save action stay as they were; 1001 tracks and
// 100001 clips are each one past the limits the messages name.
TEST_F(ProjectFlowsTest, LoadFailuresNameTheProblemAndLeaveTheOpenProjectAlone)
{
    // The text ends inside the tracks array, so the parser reports an unclosed array.
    const QString notJson = QStringLiteral("{\"version\": \"1.0.0\", \"tracks\": [");
    const auto projectOf = [](const QByteArray &tracks) { return R"({"version": "1.0.0", "tracks": [)" + tracks + "]}"; };
    // 500001 empty notes in one clip; two such clips make 1000002, over the limit although each
    // clip alone is under it, so the count is taken over the whole project.
    const QByteArray notes = R"({"notes": [)" + repeated("{}", 500001) + "]}";
    const struct
    {
        const char *name;
        const char *fileName;
        QByteArray bytes;  // not written when empty
        QString text;
    } cases[] = {
        {"missing file", "missing.zqp", {}, QStringLiteral("无法读取文件: %1")},
        {"not JSON", "broken.zqp", notJson.toUtf8(), QStringLiteral("文件格式错误: 数组没有结束（缺少 “]”）")},
        {"array root", "array.zqp", "[{\"version\": \"1.0.0\", \"tracks\": []}]", QStringLiteral("无法解析工程文件")},
        {"no version", "old.zqp", "{\"name\": \"x\", \"tracks\": []}", QStringLiteral("无法解析工程文件")},
        {"more tracks than the editor shows", "tracks.zqp", projectOf(repeated("{}", 1001)),
         QStringLiteral("项目有 1001 条轨道，超过了本程序能显示的 1000 条，无法打开。")},
        {"more clips", "clips.zqp", projectOf(R"({"audioBlocks": [)" + repeated("{}", 100001) + "]}"),
         QStringLiteral("项目有 100001 个片段，超过了本程序能显示的 100000 个，无法打开。")},
        {"more notes", "notes.zqp", projectOf(R"({"type": "midi", "midiClips": [)" + notes + "," + notes + "]}"),
         QStringLiteral("项目有 1000002 个音符，超过了本程序能显示的 1000000 个，无法打开。")},
    };
    const QString openPath = file(QStringLiteral("open.zqp"));
    MainWindow window;
    window.openNewProject(QStringLiteral("multi"), 48000, 24, false);
    multiOf(window)->addTrack(TrackType::Audio, seededSamples(100, 5), 48000, QStringLiteral("kept"), {});
    ASSERT_TRUE(window.saveProject(openPath));
    const std::vector<TrackData> tracks = multiOf(window)->document().tracks;

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = file(QString::fromUtf8(c.fileName));
        if (!c.bytes.isEmpty())
            writeFile(path, c.bytes);
        const MessageBoxAnswer box = answerNextMessageBox(QMessageBox::Ok);
        EXPECT_FALSE(window.loadProject(path));
        ASSERT_TRUE(*box.answered);
        EXPECT_EQ(*box.title, QStringLiteral("打开失败"));
        // Only the missing-file text carries %1, which is filled with the path.
        EXPECT_EQ(*box.text, c.text.contains(QLatin1String("%1")) ? c.text.arg(path) : c.text);
        EXPECT_EQ(multiOf(window)->document().tracks, tracks);
        EXPECT_EQ(multiOf(window)->document().sampleRate, 48000);
        EXPECT_EQ(window.projectPath, openPath);
        EXPECT_TRUE(actionNamed(window, "保存项目(&S)")->isEnabled()) << "the menus come back after the overlay";
    }
}

// Settings out of range or of the wrong type fall back to 44100 Hz, 16 bit and 120 BPM, while the
// first case's valid values pass through unchanged. 99999999999 does not fit in a 32-bit int, and
// "fast" is not a number.
TEST_F(ProjectFlowsTest, LoadedSettingsNeverReachTheEditorOutOfRange)
{
    const struct
    {
        const char *settings;
        int rate;
        int bits;
        double tempo;
    } cases[] = {
        {R"({"sampleRate": 48000, "bitDepth": 24, "channels": 1, "tempo": 90})", 48000, 24, 90.0},
        {R"({"sampleRate": 0, "bitDepth": 7, "tempo": 0})", 44100, 16, 120.0},
        {R"({"sampleRate": -48000, "bitDepth": -16, "tempo": -120})", 44100, 16, 120.0},
        {R"({"sampleRate": 99999999999, "bitDepth": 1000, "tempo": "fast"})", 44100, 16, 120.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.settings);
        const QString path = file(QStringLiteral("settings.zqp"));
        writeFile(path, QByteArray(R"({"version": "1.0.0", "tracks": [], "settings": )") + c.settings + "}");
        MainWindow window;
        ASSERT_TRUE(window.loadProject(path));
        EXPECT_EQ(multiOf(window)->document().sampleRate, c.rate);
        EXPECT_EQ(multiOf(window)->document().bitDepth, c.bits);
        EXPECT_EQ(multiOf(window)->document().bpm, c.tempo);
    }
}

TEST_F(ProjectFlowsTest, RatesNoDeviceUsesOpenAt44100WithANotice)
{
    // Both the project's 500000 Hz and the clips' 1 Hz lie outside 8000–384000 Hz, so the project
    // and both clips read as 44100 Hz. The two identical clips give one 1 Hz in the notice, so
    // each rate is named once.
    const QByteArray clip = R"({"audioData": {"type": "embedded", "sampleRate": 1, "channels": [[0.5, -0.5]]}})";
    const QString path = file(QStringLiteral("rates.zqp"));
    writeFile(path, R"({"version": "1.0.0", "settings": {"sampleRate": 500000}, "tracks": [{"audioBlocks": [)" + clip +
                        "," + clip + "]}]}");
    MainWindow window;
    ASSERT_TRUE(window.loadProject(path));
    MultiTrackEditorPage *page = multiOf(window);
    EXPECT_EQ(page->document().sampleRate, 44100);
    ASSERT_EQ(page->document().tracks.size(), 1u);
    for (const AudioClip &loaded : page->document().tracks[0].audioClips)
        EXPECT_EQ(loaded.sampleRate, 44100);
    // Told without stopping the window: the project is open behind it.
    const QMessageBox *notice = nullptr;
    // The notice is a message box still visible after loadProject returned, found among the
    // window's children.
    for (const QMessageBox *box : window.findChildren<QMessageBox *>())
        if (box->isVisible())
            notice = box;
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->windowTitle(), QStringLiteral("打开项目"));
    EXPECT_EQ(notice->text(), QStringLiteral("项目中的采样率 500000 Hz、1 Hz 不在支持的范围（8000–384000 Hz）内，"
                                             "已按 44100 Hz 读取。"));
}

TEST_F(ProjectFlowsTest, ASaveIntoAFolderThatDoesNotExistSaysSo)
{
    MainWindow window;
    window.openNewProject(QStringLiteral("multi"), 44100, 16, false);
    // The parent folders are never created, so the save fails with the folder reason and the
    // window keeps no path.
    const QString path = file(QStringLiteral("no/such/folder/p.zqp"));
    const MessageBoxAnswer box = answerNextMessageBox(QMessageBox::Ok);
    EXPECT_FALSE(window.saveProject(path));
    ASSERT_TRUE(*box.answered);
    EXPECT_EQ(*box.title, QStringLiteral("保存失败"));
    EXPECT_EQ(*box.text, QStringLiteral("无法写入文件: %1 (文件夹不存在)").arg(path));
    EXPECT_TRUE(window.projectPath.isEmpty());
}

// A place the system refuses to write to is named with the system's reason. Root ignores a
// folder's permissions, so root's cases are a read-only file system and sysfs, which refuses
// new files to everyone; the write-protected folder is for everyone else.
TEST_F(ProjectFlowsTest, ASaveOntoAReadOnlyPlaceSaysWhy)
{
    const bool root = geteuid() == 0;
    // A 64 KiB read-only mount; when it cannot be mounted, its case is skipped.
    SmallDisk readOnly(64 * 1024, QString(), SmallDisk::Access::ReadOnly);
    const QString protectedFolder = file(QStringLiteral("protected"));
    ASSERT_TRUE(QDir().mkpath(protectedFolder));
    // Owner read and execute only, so a non-root user cannot create files in it.
    ASSERT_TRUE(QFile::setPermissions(protectedFolder, QFile::ReadOwner | QFile::ExeOwner));
    const struct
    {
        const char *name;
        bool applies;
        QString folder;
        QStringList reasons;  // sysfs says EROFS where it is mounted read-only
    } cases[] = {
        {"a read-only file system", readOnly.mounted(), readOnly.path(), {QStringLiteral("磁盘是只读的")}},
        {"sysfs", root && QFileInfo(QStringLiteral("/sys/kernel")).isDir(), QStringLiteral("/sys/kernel"),
         {QStringLiteral("没有写入权限"), QStringLiteral("磁盘是只读的")}},
        {"a write-protected folder", !root, protectedFolder, {QStringLiteral("没有写入权限")}},
    };
    int ran = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.applies)
            continue;
        ++ran;
        MainWindow window;
        window.openNewProject(QStringLiteral("multi"), 44100, 16, false);
        const QString path = QDir(c.folder).filePath(QStringLiteral("p.zqp"));
        const MessageBoxAnswer box = answerNextMessageBox(QMessageBox::Ok);
        EXPECT_FALSE(window.saveProject(path));
        ASSERT_TRUE(*box.answered);
        EXPECT_EQ(*box.title, QStringLiteral("保存失败"));
        const QString prefix = QStringLiteral("无法写入文件: %1 (").arg(path);
        ASSERT_TRUE(box.text->startsWith(prefix) && box.text->endsWith(QLatin1Char(')'))) << box.text->toStdString();
        // The reason is the text between the prefix and the final parenthesis; for sysfs either
        // listed reason is accepted.
        EXPECT_TRUE(c.reasons.contains(box.text->mid(prefix.size()).chopped(1))) << box.text->toStdString();
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_TRUE(window.projectPath.isEmpty());
    }
    // At least one case must have run, so a machine where none applies fails instead of passing
    // with nothing checked.
    EXPECT_GE(ran, 1);
}

// The helper's exit code and its standard output split at newlines.
struct ChildResult
{
    int exitCode = -1;
    QStringList lines;
};

// Runs the helper program at PROJECT_SAVE_CHILD and waits up to 300000 ms, five minutes. Its error
// output goes straight to this process's and its standard output is captured. The arguments are
// the target path, a frame count, a seed and, in some calls, a fourth value.
ChildResult runSaveChild(const QStringList &arguments)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(PROJECT_SAVE_CHILD), arguments);
    child.waitForFinished(300000);
    return {child.exitCode(), QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'))};
}

// Returns the samples of the one clip of the one track, or an empty list when the file does not
// load or holds anything else, so a damaged file digests as neither version.
QList<float> loadedSamples(const QString &path)
{
    ProjectData project;
    if (ProjectFile::load(path, project) != ProjectFile::LoadResult::Loaded || project.tracks.size() != 1
        || project.tracks[0].audioClips.size() != 1)
        return {};
    return project.tracks[0].audioClips[0].samples;
}

// A save cut short part-way leaves no temporary file and says why; it keeps the old project
// and says so when there was one, and leaves nothing where there was none.
TEST_F(ProjectFlowsTest, ASaveCutShortKeepsTheOldProjectAndSaysWhy)
{
    const struct
    {
        const char *name;
        bool fullDisk;  // else the file size limit
        bool targetExisted;
        const char *reason;
    } cases[] = {
        {"over a project, the file size limit", false, true, "文件超过了系统允许的大小"},
        {"to a new file, the file size limit", false, false, "文件超过了系统允许的大小"},
        {"over a project, a full disk", true, true, "磁盘空间不足"},
        {"to a new file, a full disk", true, false, "磁盘空间不足"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<SmallDisk> disk;
        if (c.fullDisk) {
            disk.emplace(512 * 1024);
            // A 512 KiB tmpfs serves as the full disk; the requirement check covers a machine
            // where it cannot be mounted.
            ZENTRIQ_REQUIRE(disk->mounted(), "mounting a small tmpfs needs root");
        }
        const QString folder = disk ? disk->path() : file(QString::number(&c - cases));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = QDir(folder).filePath(QStringLiteral("limited.zqp"));
        QByteArray old;
        if (c.targetExisted) {
            // 20000 frames of 4-byte floats are 80000 bytes, about 106700 characters in Base64,
            // hence a file over 100000 bytes.
            ASSERT_EQ(runSaveChild({path, QStringLiteral("20000"), QStringLiteral("1")}).exitCode, 0);
            old = contents(path);
            ASSERT_GT(old.size(), 100000);
        }

        // About a megabyte of Base64: past the limit and past the disk's room.
        QStringList arguments{path, QStringLiteral("200000"), QStringLiteral("2")};
        if (!c.fullDisk)
            arguments << QStringLiteral("65536");
        const ChildResult result = runSaveChild(arguments);
        EXPECT_EQ(result.exitCode, 1);
        // The helper prints saving, failed, the box title and the box text, each on its own line.
        // Lines before saving are skipped by searching for it.
        const qsizetype at = result.lines.indexOf(QStringLiteral("saving"));
        ASSERT_GE(at, 0);
        ASSERT_GE(result.lines.size(), at + 4);
        EXPECT_EQ(result.lines[at + 1], QStringLiteral("failed"));
        EXPECT_EQ(result.lines[at + 2], QStringLiteral("保存失败"));
        const QString expected = c.targetExisted ? QStringLiteral("写入文件失败，原文件没有改动: %1 (%2)")
                                                 : QStringLiteral("写入文件失败: %1 (%2)");
        EXPECT_EQ(result.lines[at + 3], expected.arg(path, QString::fromUtf8(c.reason)));
        // Hidden files are listed too, so a temporary file left by the save would show.
        const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        if (c.targetExisted) {
            EXPECT_EQ(contents(path), old);
            EXPECT_EQ(left, QStringList{QStringLiteral("limited.zqp")}) << "no temporary file is left";
        } else {
            EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
        }
    }
}

// Each save of a new seeded version is killed after a random delay within one full save's time.
// The file must then load as exactly the previous version or the new one.
TEST_F(ProjectFlowsTest, AKilledSaveLeavesEitherTheOldOrTheNewProject)
{
    // About 100 MB of project file.
    const qsizetype frames = 18'800'000;
    const QString path = file(QStringLiteral("big.zqp"));
    // SHA-1 of the raw float bytes, so versions compare bit for bit through a short digest.
    const auto digest = [](const QList<float> &samples) {
        return QCryptographicHash::hash(QByteArrayView(reinterpret_cast<const char *>(samples.constData()),
                                                       samples.size() * qsizetype(sizeof(float))),
                                        QCryptographicHash::Sha1);
    };

    QElapsedTimer clock;
    clock.start();
    const ChildResult first = runSaveChild({path, QString::number(frames), QStringLiteral("1")});
    ASSERT_EQ(first.exitCode, 0) << first.lines.join(QLatin1Char('\n')).toStdString();
    // The full run's time is the upper bound of the random kill delay.
    const qint64 fullRunMs = clock.elapsed();
    // 18800000 frames × 4 bytes = 75.2 MB, which Base64 grows to about 100.3 MB, just past this
    // bound.
    ASSERT_GT(QFileInfo(path).size(), 100'000'000);
    QByteArray current = digest(seededSamples(frames, 1));

    // A fixed seed makes the kill delays the same on every run.
    std::mt19937 random(20261210);
    int keptOld = 0;
    for (unsigned seed = 2; seed < 8; ++seed) {
        SCOPED_TRACE(seed);
        const QByteArray next = digest(seededSamples(frames, seed));
        QProcess child;
        child.start(QStringLiteral(PROJECT_SAVE_CHILD), {path, QString::number(frames), QString::number(seed)});
        // Waits for the helper's first output, its saving line, so the kill falls after the save
        // has begun.
        ASSERT_TRUE(child.waitForReadyRead(120000));  // "saving"
        QTest::qWait(std::uniform_int_distribution<int>(0, int(fullRunMs))(random));
        child.kill();
        child.waitForFinished();

        const QByteArray found = digest(loadedSamples(path));
        EXPECT_TRUE(found == current || found == next) << "the project no longer opens as either version";
        keptOld += found == current;
        // Whatever was found becomes the version the next kill must keep or replace.
        current = found;
    }
    // The number of kills that left the old file is recorded as a test property.
    RecordProperty("killed before the new file was in place", keptOld);
}

} // namespace
