// SPDX-License-Identifier: GPL-3.0-or-later
// What the media flow tests share: a window with private settings and SoundFont folder, its
// menu actions run as a user would with the busy overlay checked after each, the VST3 import
// with its trial run, and tones to import.
#pragma once

#include "AppTestSupport.h"
#include "TestFiles.h"

#include "app/MainWindow.h"
#include "app/PluginLoadCheck.h"
#include "editor/AudioEditorPage.h"
#include "multitrack/MultiTrackEditorPage.h"
#include "ui/LoadingOverlay.h"

#include <QAction>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

// Interleaved stereo with different tones left and right, so a swapped or averaged export shows.
inline QList<float> stereoTones(int frames, int sampleRate)
{
    QList<float> interleaved;
    interleaved.reserve(2 * frames);
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / sampleRate;
        interleaved.append(float(0.5 * std::sin(2 * M_PI * 440 * t)));
        interleaved.append(float(0.25 * std::sin(2 * M_PI * 660 * t)));
    }
    return interleaved;
}

inline QList<float> monoTone(int frames, int sampleRate)
{
    QList<float> mono;
    mono.reserve(frames);
    for (int i = 0; i < frames; ++i)
        mono.append(float(0.5 * std::sin(2 * M_PI * 330 * double(i) / sampleRate)));
    return mono;
}

// Outside an anonymous namespace: the tests of one suite share this one fixture class
// across their files.
class MediaFlowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The SoundFont folder lives under the per-user data location: keep it private.
        savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", files.path(QStringLiteral("data")).toUtf8());
        newWindow();
    }

    // Replaces the window with a fresh one, for a case that needs one of its own.
    void newWindow()
    {
        window = std::make_unique<MainWindow>();
        stack = qobject_cast<QStackedWidget *>(window->centralWidget());
        editor = window->findChild<AudioEditorPage *>();
        multitrack = window->findChild<MultiTrackEditorPage *>();
        ASSERT_TRUE(stack && editor && multitrack);
    }

    void TearDown() override
    {
        window.reset();
        qputenv("XDG_DATA_HOME", savedDataHome);
    }

    void openProject(const char *type)
    {
        window->openNewProject(QLatin1String(type), 44100, 16, false);
        ASSERT_TRUE(window->projectOpen);
    }

    void runAction(const char *text)
    {
        QAction *found = nullptr;
        for (QAction *action : window->findChildren<QAction *>())
            if (action->text() == QString::fromUtf8(text))
                found = action;
        ASSERT_NE(found, nullptr) << text;
        ASSERT_TRUE(found->isEnabled()) << text;
        found->trigger();
    }

    // Whether the busy overlay covers the pages (the window itself need not be on screen).
    bool overlayShows() const
    {
        auto *overlay = window->findChild<LoadingOverlay *>();
        return overlay && overlay->isVisibleTo(window.get());
    }

    // Runs the action with `text` and checks that the busy overlay is gone afterwards.
    void trigger(const char *text)
    {
        runAction(text);
        EXPECT_FALSE(overlayShows());
    }

    struct Vst3Import
    {
        std::vector<ShownBox> boxes;
        // A timer ran while the module was still being tried, behind the overlay.
        bool answeredWhileProbing = false;
    };

    // Imports the VST3 module at `path` through the Tools menu and waits until the window has
    // loaded it or said why not, answering the boxes on the way.
    Vst3Import importVst3(const QString &path)
    {
        PluginLoadCheck *check = window->findChild<PluginLoadCheck *>();
        Vst3Import result;
        bool finished = false;
        // Connected after the window's own handler, so it runs once that has returned.
        const QMetaObject::Connection done =
            QObject::connect(check, &PluginLoadCheck::finished, [&finished] { finished = true; });
        DialogScript script;
        script.files = {path};
        runAction("导入VST3插件(&V)...");
        if (check->isRunning()) {
            QTimer::singleShot(0, window.get(), [&] { result.answeredWhileProbing = check->isRunning() && overlayShows(); });
            EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, 120000));
        }
        QObject::disconnect(done);
        EXPECT_FALSE(overlayShows());
        result.boxes = script.boxes;
        return result;
    }

    QString status() const { return window->statusBar()->currentMessage(); }

    // A fresh window whose new single-track project holds the file at `path`, imported
    // through the menu as a user would.
    void startSingleTrackWith(const QString &path)
    {
        newWindow();
        openProject("single");
        DialogScript script;
        script.files = {path};
        trigger("导入音频/视频(&I)...");
    }

    TemporarySettingsStore store;
    TestFiles files;
    QByteArray savedDataHome;
    std::unique_ptr<MainWindow> window;
    QStackedWidget *stack = nullptr;
    AudioEditorPage *editor = nullptr;
    MultiTrackEditorPage *multitrack = nullptr;
};

inline constexpr const char *kImport = "导入音频/视频(&I)...";
