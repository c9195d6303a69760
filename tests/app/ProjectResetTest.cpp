// SPDX-License-Identifier: GPL-3.0-or-later
// The one reset that opening, closing and making a project go through: what either page
// played stops, and the next project starts as in a fresh window.
#include "MonitorCapture.h"
#include "PrivatePulseServer.h"
#include "ProjectFixture.h"
#include "ProjectFlowsFixture.h"
#include "Requirement.h"

#include "analysis/SpectrumAnalyzerWidget.h"
#include "app/WelcomePage.h"
#include "editor/WaveformWidget.h"
#include "engine/MultiTrackAudioEngine.h"
#include "multitrack/ClipLaneWidget.h"
#include "multitrack/TimelineRulerWidget.h"
#include "multitrack/TrackHeaderWidget.h"
#include "multitrack/TrackRowWidget.h"
#include "plugins/AudioPluginBridge.h"
#include "plugins/VST3PluginInstance.h"
#include "plugins/widgets/VST3EditorWindow.h"
#include "project/ProjectFile.h"

#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QUndoStack>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <sstream>

namespace {

// A project opened or created starts at 0, wherever the last one's playhead stood: every
// view of the playhead, Play, and Stop, which goes back to where the last playback began.
TEST_F(ProjectFlowsTest, AProjectOpenedOrCreatedStartsWithThePlayheadAtZero)
{
    // Play needs a sink that takes the stream; the shared one's monitor would hear the clip.
    PrivatePulseServer pulse;
    ASSERT_TRUE(pulse.isValid()) << "no private PulseAudio server";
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
        QTest::mouseClick(lane, Qt::LeftButton, {}, QPoint(500, lane->height() / 2));
        const double clicked = page->playheadSec();
        ASSERT_GT(clicked, 2.0);
        page->playButton->click();
        ASSERT_TRUE(page->playing) << "the private server did not take the stream";
        page->stopButton->click();
        ASSERT_EQ(page->playheadSec(), clicked);

        QPointer<MainWindow> shown = &window;
        if (c.flow == Open) {
            openInto(window, path);
        } else {
            const auto answered = answerNewProjectDialog(QStringLiteral("44100"), QStringLiteral("16-bit"), false);
            actionNamed(window, "新建多轨项目(&M)")->trigger();
            ASSERT_TRUE(*answered);
            shown = otherMainWindow(window);
            ASSERT_FALSE(shown.isNull());
            multiOf(*shown)->addTrack(TrackType::Audio, second, 44100, QStringLiteral("b"), {});
        }
        MultiTrackEditorPage *started = multiOf(*shown);
        ASSERT_EQ(started->document().tracks.size(), 1u);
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
        EXPECT_LT(started->document().engine->getPlaybackPosition(), clicked);
        started->stopButton->click();
        expectAtZero();
        if (shown != &window)
            delete shown.data();
    }
}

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
    writeFile(path, R"({"version": "1.0.0", "tracks": [{"name": "other"}]})");
    MainWindow window;
    window.openNewProject(QStringLiteral("single"), rate, 16, false);
    AudioEditorPage *editor = editorOf(window);
    QList<float> tone(qsizetype(rate) * 20);
    for (qsizetype i = 0; i < tone.size(); ++i)
        tone[i] = float(0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * double(i) / rate));
    ASSERT_TRUE(editor->loadAudioSamples(tone, rate));

    MonitorCapture playing;
    ASSERT_TRUE(playing.start(rate, pulse.serverArguments()));
    editor->onPlayPauseClicked();
    ASSERT_TRUE(editor->playing()) << "the private server did not take the stream";
    ASSERT_TRUE(playing.waitFor([](const std::vector<float> &heard) { return loudest(heard) > 0.25f; }, 20000))
        << "the monitor did not hear the clip play";
    playing.stop();

    const MessageBoxAnswer question = answerNextMessageBox(QMessageBox::Discard);
    openInto(window, path);
    ASSERT_TRUE(*question.answered);
    ASSERT_EQ(currentPage(window), multiOf(window));
    EXPECT_FALSE(editor->playing());
    EXPECT_TRUE(editor->document().isEmpty());
    EXPECT_EQ(editor->document().undoStack()->count(), 0);

    // Half a second recorded after the open, longer than any queue the clip could still sound from
    // on an idle machine.
    MonitorCapture after;
    ASSERT_TRUE(after.start(rate, pulse.serverArguments()));
    ASSERT_TRUE(after.waitFor([](const std::vector<float> &heard) { return heard.size() >= std::size_t(rate / 2); }, 20000))
        << "the monitor recorded too little to tell";
    EXPECT_LT(loudest(after.stop()), 0.01f) << "the clip still sounds after the project opened";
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
        window.closeProject();
        ASSERT_EQ(currentPage(window), window.findChild<WelcomePage *>());

        makeNew(window);
        ASSERT_EQ(otherMainWindow(window), nullptr) << "made in this window, from its start page";
        EXPECT_EQ(currentPage(window), single ? static_cast<QWidget *>(editor) : multi);
        EXPECT_TRUE(window.projectPath.isEmpty());
        EXPECT_TRUE(editor->document().isEmpty());
        EXPECT_EQ(editor->document().undoStack()->count(), 0);
        EXPECT_TRUE(multi->document().tracks.empty());
        EXPECT_EQ(multi->document().undoStack->count(), 0);
        EXPECT_FALSE(actionNamed(window, "撤销(&U)")->isEnabled());
        EXPECT_EQ(multi->ruler->playheadSec, 0.0);
        EXPECT_EQ(multi->timeLabel->text().toStdString(), "00:00:00.000");
        EXPECT_EQ(multi->bpmSpinBox->value(), 120.0);

        ASSERT_TRUE(window.saveProject(folder + QStringLiteral("/made/new.zqp")));
        ProjectData made;
        ASSERT_EQ(ProjectFile::load(folder + QStringLiteral("/made/new.zqp"), made), ProjectFile::LoadResult::Loaded);
        // A single-track project is saved as one track, empty until a clip is loaded.
        ASSERT_EQ(made.tracks.size(), single ? 1u : 0u);
        for (const TrackData &track : made.tracks)
            EXPECT_TRUE(track.audioClips.empty() && track.midiClips.empty());
        EXPECT_TRUE(made.tracks == fresh.tracks);
        EXPECT_TRUE(made.markers.empty());
        EXPECT_EQ(made.settings, fresh.settings);
    }
}

// Where both pages stand in time: their zoom and where each view starts and is scrolled to,
// as text, so that a difference reads in the failure.
std::string viewsOf(MainWindow &window)
{
    std::ostringstream text;
    const MultiTrackEditorPage &multi = *multiOf(window);
    text << "multitrack page at zoom " << multi.zoom << " from " << multi.viewStartSec << " s, scroll bar at "
         << multi.hScrollBar->value() << ", rows scrolled to " << multi.laneScrollArea->verticalScrollBar()->value()
         << ", ruler at zoom " << multi.ruler->zoomLevel << " from " << multi.ruler->viewStartSec << " s; editor at zoom "
         << editorOf(window)->zoom();
    for (const WaveformWidget *view : editorOf(window)->findChildren<WaveformWidget *>())
        text << ", waveform at zoom " << view->getZoomLevel() << " from " << view->getViewStartSec() << " s";
    for (const SpectrumAnalyzerWidget *view : editorOf(window)->findChildren<SpectrumAnalyzerWidget *>())
        text << ", spectrogram at zoom " << view->timeViewport().zoom() << " from " << view->timeViewport().viewStart()
             << " s";
    return text.str();
}

void showAt1200x700(MainWindow &window)
{
    window.resize(1200, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
}

// Zoomed in and scrolled on either page, a window starts the next project with both pages
// as a fresh window shows that project, whichever way the project changed.
TEST_F(ProjectFlowsTest, TheNextProjectShowsBothPagesAsAFreshWindowWould)
{
    enum class Flow { New, Open, CloseThenNew };
    const struct
    {
        const char *name;
        const char *kind;  // of the project zoomed, and of the new one
        Flow flow;
    } cases[] = {
        {"multitrack page, new", "multi", Flow::New},
        {"multitrack page, open", "multi", Flow::Open},
        {"multitrack page, close then new", "multi", Flow::CloseThenNew},
        {"single-track page, new", "single", Flow::New},
        {"single-track page, open", "single", Flow::Open},
        {"single-track page, close then new", "single", Flow::CloseThenNew},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString kind = QString::fromUtf8(c.kind);
        const QString path = file(QStringLiteral("zoomed-%1.zqp").arg(&c - cases));
        // Where the window goes after the project it zoomed: a new project or the saved one.
        const auto arrive = [&](MainWindow &window) {
            if (c.flow == Flow::Open)
                openInto(window, path);
            else
                window.openNewProject(kind, 44100, 16, false);
        };

        MainWindow window;
        ASSERT_NO_FATAL_FAILURE(showAt1200x700(window));
        window.openNewProject(kind, 44100, 16, false);
        if (kind == QLatin1String("multi")) {
            // More rows than the page shows, so they scroll.
            MultiTrackEditorPage *multi = multiOf(window);
            QScrollBar *rows = multi->laneScrollArea->verticalScrollBar();
            do {
                multi->addTrack(TrackType::Audio, {}, 44100, QStringLiteral("轨道"), {});
                QCoreApplication::processEvents();
            } while (rows->maximum() == 0 && multi->document().tracks.size() < 100);
            ASSERT_GT(rows->maximum(), 0);
            rows->setValue(rows->maximum());
            multi->applyZoom(16.0, 0);
            multi->hScrollBar->setValue(multi->hScrollBar->maximum() / 2);
        } else {
            ASSERT_TRUE(editorOf(window)->loadAudioSamples(seededSamples(8000 * 60, 9), 8000));
            for (int i = 0; i < 4; ++i)
                actionNamed(window, "放大(&I)")->trigger();
            auto *shown = editorOf(window)->findChild<WaveformWidget *>();
            QScrollBar *scroll = shown->findChild<QScrollBar *>();
            ASSERT_GT(scroll->maximum(), 0);
            scroll->setValue(scroll->maximum() / 2);
        }
        ASSERT_TRUE(window.saveProject(path));

        std::string fresh;
        {
            MainWindow freshWindow;
            ASSERT_NO_FATAL_FAILURE(showAt1200x700(freshWindow));
            arrive(freshWindow);
            fresh = viewsOf(freshWindow);
        }
        ASSERT_NE(viewsOf(window), fresh) << "nothing was zoomed or scrolled";

        if (c.flow == Flow::CloseThenNew)
            window.closeProject();
        arrive(window);
        QCoreApplication::processEvents();
        EXPECT_EQ(viewsOf(window), fresh);
    }
}

// A project's plug-in editor windows close with it, before a new project at another rate
// starts the plug-in host again under them.
TEST_F(ProjectFlowsTest, APluginEditorWindowClosesWithItsProject)
{
    const QString bundle = QStringLiteral("/usr/lib/vst3/ZamEQ2.vst3");
    ZENTRIQ_REQUIRE(QFileInfo::exists(bundle), "zam-plugins is not installed");
    const QString other = file(QStringLiteral("48k.zqp"));
    writeFile(other, R"({"version": "1.0.0", "settings": {"sampleRate": 48000}, "tracks": []})");
    enum class Flow { New, Open, Close };
    const struct
    {
        const char *name;
        Flow flow;
    } cases[] = {{"new at another rate", Flow::New}, {"open at another rate", Flow::Open}, {"close", Flow::Close}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MainWindow window;
        window.openNewProject(QStringLiteral("multi"), 44100, 16, false);
        MultiTrackEditorPage *multi = multiOf(window);
        const int id = multi->bridge()->loadPlugin(bundle.toStdString());
        ASSERT_GE(id, 0);
        multi->addMidiTrack(QString(), {}, 1.0);
        TrackHeaderWidget *header = multi->trackRows.at(0)->header;
        header->instrumentCombo()->setCurrentIndex(0);
        ASSERT_EQ(multi->document().tracks[0].pluginId, id);
        ASSERT_TRUE(window.saveProject(file(QStringLiteral("with-plugin.zqp"))));
        header->vst3Button()->toggle();
        const std::shared_ptr<VST3PluginInstance> instance = multi->bridge()->getPluginInstance(id);
        QPointer<VST3EditorWindow> editor = multi->editorWindows.count(id) ? multi->editorWindows.at(id) : nullptr;
        ASSERT_FALSE(editor.isNull());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.data()));
        ASSERT_TRUE(instance->isEditorOpen());

        std::optional<bool> editorOpenAtNewRate;
        QObject::connect(&multi->document(), &ProjectDocument::sampleRateChanged, &window,
                         [&] { editorOpenAtNewRate = instance->isEditorOpen(); });
        switch (c.flow) {
        case Flow::New:
            window.openNewProject(QStringLiteral("multi"), 48000, 16, false);
            break;
        case Flow::Open:
            openInto(window, other);
            break;
        case Flow::Close:
            window.closeProject();
            break;
        }
        EXPECT_FALSE(instance->isEditorOpen());
        EXPECT_TRUE(multi->editorWindows.empty());
        EXPECT_TRUE(QTest::qWaitFor([&] { return editor.isNull(); }));
        EXPECT_FALSE(editorOpenAtNewRate.value_or(false)) << "the plug-in host restarted under an open editor";
        if (c.flow != Flow::Close) {
            EXPECT_TRUE(editorOpenAtNewRate.has_value()) << "the rate did not change";
        }
    }
}

} // namespace
