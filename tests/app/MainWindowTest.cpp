// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: its pages, status label, settings, About box and close handling.
#include "AppTestSupport.h"
#include "OracleTool.h"

#include "app/MainWindow.h"
#include "app/QtTranslations.h"
#include "app/WindowPlacement.h"
#include "ui/LoadingOverlay.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QTranslator>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

// Every test of this fixture owns a TemporarySettingsStore for its whole run. The windows built
// inside a test read and write QSettings while it lives, and the round-trip and close tests below
// depend on that.
class MainWindowTest : public ::testing::Test
{
protected:
    TemporarySettingsStore store;
};

// Finds the label by its object name "StatusLabel" and returns an empty string when there is none.
// A missing label then fails the pattern and prefix checks instead of dereferencing null.
QString statusLabelText(MainWindow &window)
{
    auto *label = window.findChild<QLabel *>(QStringLiteral("StatusLabel"));
    return label ? label->text() : QString();
}

// The stack's index order is fixed: 0 welcome, 1 single-track editor, 2 multitrack editor, 3
// mixer. Each page's class name and object name are the same string.
TEST_F(MainWindowTest, BuildsTheFourPagesInOrderAndShowsTheStartPage)
{
    MainWindow window;
    auto *stack = qobject_cast<QStackedWidget *>(window.centralWidget());
    ASSERT_NE(stack, nullptr);

    const struct
    {
        const char *className;
        const char *objectName;
    } pages[] = {{"WelcomePage", "WelcomePage"},
                 {"AudioEditorPage", "AudioEditorPage"},
                 {"MultiTrackEditorPage", "MultiTrackEditorPage"},
                 {"MixerPage", "MixerPage"}};
    // The count is asserted before the loop, so indexing pages[i] and stack->widget(i) with i
    // below 4 stays in range.
    ASSERT_EQ(stack->count(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(pages[i].className);
        EXPECT_STREQ(stack->widget(i)->metaObject()->className(), pages[i].className);
        EXPECT_EQ(stack->widget(i)->objectName(), QLatin1String(pages[i].objectName));
    }
    EXPECT_EQ(stack->currentIndex(), 0);
    EXPECT_EQ(window.statusBar()->currentMessage(), QStringLiteral("就绪"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("ZentriqStudio"));
}

TEST_F(MainWindowTest, StatusLabelNamesTheProjectAndItsType)
{
    // Every label ends in " | hh:mm:ss". The pipe is escaped for the regular expression, and the $
    // anchors the clock at the very end.
    const QString clock = QStringLiteral(" \\| \\d\\d:\\d\\d:\\d\\d$");
    // With open false, type and path are ignored and the label starts with 未打开项目. With open true,
    // the name is the file name cut at its first dot: "/p/song.x.zqp" gives "song", and an empty
    // path gives 未命名.
    const struct
    {
        bool open;
        QString type;
        QString path;
        QString pattern;
    } cases[] = {
        {false, QStringLiteral("single"), QString(), QStringLiteral("^未打开项目") + clock},
        {false, QStringLiteral("multi"), QStringLiteral("/p/a.zqp"), QStringLiteral("^未打开项目") + clock},
        {true, QStringLiteral("single"), QString(), QStringLiteral("^项目: 未命名 \\| 类型: 单轨") + clock},
        {true, QStringLiteral("multi"), QStringLiteral("/p/song.x.zqp"), QStringLiteral("^项目: song \\| 类型: 多轨") + clock},
        // Any type other than exactly "single" is a multitrack project.
        {true, QStringLiteral("Single"), QStringLiteral("/p/a.zqp"), QStringLiteral("^项目: a \\| 类型: 多轨") + clock},
        // Placeholders inside the name are not filled with the other arguments.
        {true, QStringLiteral("single"), QStringLiteral("/p/mix%2%3.zqp"),
         QStringLiteral("^项目: mix%2%3 \\| 类型: 单轨") + clock},
    };

    // One window serves every case. All three fields are overwritten before updateStatusBar, so no
    // case leaks into the next.
    MainWindow window;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pattern.toStdString());
        window.projectOpen = c.open;
        window.projectType = c.type;
        window.projectPath = c.path;
        window.updateStatusBar();
        const QString text = statusLabelText(window);
        EXPECT_TRUE(QRegularExpression(c.pattern).match(text).hasMatch()) << text.toStdString();
    }
}

// The timer is found by its object name "StatusClock" and ticks once a second. A fresh window must
// not have started it, because it has not been shown yet.
TEST_F(MainWindowTest, TheStatusClockTicksOnlyWhileTheWindowCanBeSeen)
{
    MainWindow window;
    auto *clock = window.findChild<QTimer *>(QStringLiteral("StatusClock"));
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(clock->interval(), 1000);
    EXPECT_FALSE(clock->isActive()) << "ticking before the window shows";

    // Each step of the window's life and whether the clock may tick then.
    const struct
    {
        const char *step;
        std::function<void()> act;
        bool ticks;
    } steps[] = {
        {"shown", [&] { window.show(); }, true},
        {"minimised", [&] { window.showMinimized(); }, false},
        {"restored", [&] { window.showNormal(); }, true},
        {"hidden", [&] { window.hide(); }, false},
        {"shown again", [&] { window.show(); }, true},
    };
    // The steps act on the same window in order, so each step starts from the state the previous
    // one left. For example, "restored" follows "minimised".
    for (const auto &s : steps) {
        SCOPED_TRACE(s.step);
        s.act();
        EXPECT_EQ(clock->isActive(), s.ticks);
    }
}

TEST_F(MainWindowTest, TheStatusLabelFollowsTheProjectWithoutWaitingForTheClock)
{
    MainWindow window;
    window.show();
    auto *clock = window.findChild<QTimer *>(QStringLiteral("StatusClock"));
    ASSERT_NE(clock, nullptr);
    // Stopped, so only the project change itself can rewrite the label.
    clock->stop();
    ASSERT_TRUE(statusLabelText(window).startsWith(QStringLiteral("未打开项目")));
    // No path is set here, so the label shows 未命名 and the type "multi" shows as 多轨. The prefix
    // only appears if openNewProject refreshes the label itself, since the clock is stopped.
    window.openNewProject(QStringLiteral("multi"), 44100, 16, false);
    EXPECT_TRUE(statusLabelText(window).startsWith(QStringLiteral("项目: 未命名 | 类型: 多轨")))
        << statusLabelText(window).toStdString();
}

// Destroying the first window at the end of its block must write window/state and window/geometry.
// The second window, built from those settings, must report the same state.
TEST_F(MainWindowTest, WindowSettingsRoundTrip)
{
    QByteArray savedState;
    QRect savedGeometry;
    {
        MainWindow first;
        savedState = first.saveState();
        savedGeometry = first.geometry();
    }
    {
        QSettings settings;
        EXPECT_EQ(settings.value(QStringLiteral("window/state")).toByteArray(), savedState);
        EXPECT_EQ(settings.value(QStringLiteral("window/geometry")).toRect(), savedGeometry);
    }
    // This is checked after the comparisons because a window that saved nothing would leave an
    // empty value on both sides of the equality. Without it the round trip would pass vacuously.
    ASSERT_FALSE(savedState.isEmpty());

    MainWindow second;
    EXPECT_EQ(second.saveState(), savedState);
}

// frameGeometry is used for the position so the title bar counts as part of the window. The client
// size must still equal the fitted size.
TEST_F(MainWindowTest, FirstStartFitsTheWindowIntoThePrimaryScreen)
{
    MainWindow window;
    window.show();
    QCoreApplication::processEvents();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect placement = fitWindowToScreen(QSize(1920, 1080), available);
    EXPECT_EQ(window.frameGeometry().topLeft(), placement.topLeft()) << "the title bar must be on the screen";
    EXPECT_EQ(window.size(), placement.size());
}

TEST_F(MainWindowTest, ShrinksToASmallLaptopScreen)
{
    // The pages' minimum sizes must not hold the window taller or wider than the screen.
    MainWindow window;
    window.show();
    // A 1280x690 area is smaller than 1920x1080 in both directions. Like the 1366x768 row of the
    // table below, it is expected to come back as the whole area at its origin.
    const QRect laptop = fitWindowToScreen(QSize(1920, 1080), QRect(0, 0, 1280, 690));
    window.resize(laptop.size());
    QCoreApplication::processEvents();
    EXPECT_EQ(window.size(), laptop.size());
}

// When the area is larger the window is centred. For 4K, (3840-1920)/2 = 960 and (2160-1080)/2 =
// 540. For 2560x900 only the height shrinks, to 900, and x = (2560-1920)/2 = 320. On the second
// screen, x = 1920 + (2560-1920)/2 = 2240 and y = (1440-1080)/2 = 180.
TEST(WindowPlacement, FitsThePreferredSizeIntoTheAvailableArea)
{
    const struct
    {
        const char *name;
        QRect available;
        QRect expected;
    } cases[] = {
        {"full HD, no panel: the preferred size at the origin", {0, 0, 1920, 1080}, {0, 0, 1920, 1080}},
        {"4K: centred", {0, 0, 3840, 2160}, {960, 540, 1920, 1080}},
        {"laptop: shrunk to the screen", {0, 0, 1366, 768}, {0, 0, 1366, 768}},
        {"full HD under a top panel", {0, 27, 1920, 1053}, {0, 27, 1920, 1053}},
        {"wide but short: only the height shrinks", {0, 0, 2560, 900}, {320, 0, 1920, 900}},
        {"second screen to the right", {1920, 0, 2560, 1440}, {2240, 180, 1920, 1080}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fitWindowToScreen(QSize(1920, 1080), c.available), c.expected);
    }
}

// The shared libraries the program itself names, as readelf reads them from its file.
QStringList neededLibraries(const QString &program)
{
    const ToolResult result = runTool(QStringLiteral("readelf"), {QStringLiteral("-d"), program});
    EXPECT_TRUE(result.ok()) << result.standardError.toStdString();
    QStringList libraries;
    static const QRegularExpression needed(QStringLiteral(R"(\(NEEDED\).*\[(.+)\])"));
    for (const QString &line : QString::fromUtf8(result.standardOutput).split(QLatin1Char('\n')))
        if (const QRegularExpressionMatch match = needed.match(line); match.hasMatch())
            libraries << match.captured(1);
    return libraries;
}

// The box is answered as it opens: its text, title and icon size are captured, then it is
// accepted. The flag returned by answerNextDialog must be set once showAbout returns.
TEST_F(MainWindowTest, AboutBoxNamesEveryComponentTheProgramUsesAndNothingElse)
{
    MainWindow window;
    QString text;
    QString title;
    QSize iconSize;
    auto answered = answerNextDialog<QMessageBox>([&](QMessageBox *box) {
        text = box->text();
        title = box->windowTitle();
        iconSize = box->iconPixmap().size();
        box->accept();
    });
    window.showAbout();
    ASSERT_TRUE(*answered);

    EXPECT_EQ(title, QStringLiteral("关于ZentriqStudio"));
    EXPECT_TRUE(text.contains(QStringLiteral("<p>版本 0.1.0</p>"))) << text.toStdString();
    EXPECT_EQ(iconSize, QSize(64, 64));

    QStringList listed;
    // Each component appears as a bold name followed by an em dash and its licence text. The name
    // is collected and the licence must not be blank.
    static const QRegularExpression component(QStringLiteral("<b>([^<]+)</b> — ([^<]+)</p>"));
    for (auto it = component.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        listed << match.captured(1);
        EXPECT_FALSE(match.captured(2).trimmed().isEmpty()) << "no licence for " << match.captured(1).toStdString();
    }

    // Library file names to the component they belong to. The C and C++ runtimes, the
    // sanitizers and the GL dispatch Qt's GUI loads are the system's, not components.
    const struct
    {
        const char *prefix;
        const char *component;
    } libraries[] = {
        {"libQt6", "Qt"},        {"libavformat", "FFmpeg"},   {"libavcodec", "FFmpeg"},   {"libavutil", "FFmpeg"},
        {"libswresample", "FFmpeg"}, {"libswscale", "FFmpeg"}, {"librtaudio", "RtAudio"}, {"librtmidi", "RtMidi"},
        {"libmp3lame", "LAME"},  {"libmpg123", "mpg123"},     {"libFLAC", "libFLAC"},     {"libvorbis", "libvorbis"},
        {"libogg", "libogg"},    {"libfluidsynth", "FluidSynth"}, {"libfftw3", "FFTW"}, {"libpulse", "PulseAudio"},
    };
    // These prefixes are skipped by startsWith before the table lookup, so a system library never
    // has to appear in the About box.
    const QStringList system = {"libc.so", "libm.so", "libstdc++", "libgcc_s", "ld-linux", "libasan", "libubsan",
                                "libtsan", "libGLX", "libOpenGL", "libGL.so"};
    // Used without a library of their own: the plug-in interfaces are compiled in, the piano
    // recordings are built in, and libvorbisfile reads Ogg through libogg.
    QStringList used = {"VST3 SDK", "FluidR3_GM", "libogg"};
    const QStringList needed = neededLibraries(QStringLiteral(ZENTRIQ_PROGRAM));
    ASSERT_FALSE(needed.isEmpty());
    for (const QString &library : needed) {
        SCOPED_TRACE(library.toStdString());
        if (std::any_of(system.begin(), system.end(), [&](const QString &s) { return library.startsWith(s); }))
            continue;
        // Any remaining library must match a prefix in the table or the test stops at once. The
        // four FFmpeg libraries all map to "FFmpeg", and removeDuplicates collapses them to one
        // entry.
        const auto *known = std::find_if(std::begin(libraries), std::end(libraries),
                                         [&](const auto &l) { return library.startsWith(QLatin1String(l.prefix)); });
        ASSERT_NE(known, std::end(libraries)) << "a library the About box does not know of";
        used << QString::fromUtf8(known->component);
    }
    used.removeDuplicates();
    // Together with the next loop this checks that the used set and the listed set are equal. A
    // component listed but not used fails just as one used but missing does.
    for (const QString &name : used)
        EXPECT_TRUE(listed.contains(name)) << "missing from the About box: " << name.toStdString();
    for (const QString &name : listed)
        EXPECT_TRUE(used.contains(name)) << "listed but not used: " << name.toStdString();
}

TEST_F(MainWindowTest, QtsOwnButtonsAndFileDialogSpeakChinese)
{
    // The scope guard removes and deletes every QTranslator that is a child of the application.
    // This keeps the Chinese catalogue out of later tests even if an assertion below returns
    // early.
    ASSERT_TRUE(installQtTranslations(*QCoreApplication::instance()))
        << "Qt's Simplified Chinese catalogue is missing (scripts/install-deps.sh installs qt6-translations-l10n)";
    const auto uninstall = qScopeGuard([] {
        for (QTranslator *translator : QCoreApplication::instance()->findChildren<QTranslator *>()) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    });

    // The box is built with all six standard buttons so that each can be looked up by its enum
    // value.
    QMessageBox box(QMessageBox::Question, QStringLiteral("关闭项目"), QStringLiteral("保存吗？"),
                    QMessageBox::Ok | QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel |
                        QMessageBox::Yes | QMessageBox::No);
    const struct
    {
        QMessageBox::StandardButton button;
        const char *text;
    } buttons[] = {{QMessageBox::Ok, "确定"},     {QMessageBox::Save, "保存"}, {QMessageBox::Discard, "丢弃"},
                   {QMessageBox::Cancel, "取消"}, {QMessageBox::Yes, "是(&Y)"}, {QMessageBox::No, "否(&N)"}};
    for (const auto &b : buttons)
        EXPECT_EQ(box.button(b.button)->text(), QString::fromUtf8(b.text));

    // The file dialogs are Qt's own widgets: their labels and buttons come from the catalogue.
    QFileDialog dialog(nullptr, QStringLiteral("导入音频/视频"));
    // Without DontUseNativeDialog a platform dialog could be used, and the labels with these
    // object names might not exist to be found.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    const struct
    {
        const char *label;
        const char *text;
    } labels[] = {{"lookInLabel", "查找范围："}, {"fileNameLabel", "文件名称(&N)："}, {"fileTypeLabel", "文件类型："}};
    for (const auto &l : labels) {
        auto *label = dialog.findChild<QLabel *>(QLatin1String(l.label));
        ASSERT_NE(label, nullptr) << l.label;
        EXPECT_EQ(label->text(), QString::fromUtf8(l.text));
    }
    EXPECT_EQ(QFileIconProvider().type(QFileInfo(QDir::tempPath())), QStringLiteral("文件夹"));
    auto *buttonBox = dialog.findChild<QDialogButtonBox *>();
    ASSERT_NE(buttonBox, nullptr);
    EXPECT_EQ(buttonBox->button(QDialogButtonBox::Open)->text(), QStringLiteral("打开(&O)"));
    EXPECT_EQ(buttonBox->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
}

// The overlay is a child of the page stack and starts hidden. While shown, it must cover the
// stack's whole rectangle from the stack's own origin.
TEST_F(MainWindowTest, ShowLoadingCoversThePageStack)
{
    MainWindow window;
    window.show();
    auto *stack = qobject_cast<QStackedWidget *>(window.centralWidget());
    auto *overlay = stack->findChild<LoadingOverlay *>();
    ASSERT_NE(overlay, nullptr);
    EXPECT_FALSE(overlay->isVisible());

    window.showLoading(QStringLiteral("正在打开工程..."));
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->geometry(), QRect(QPoint(0, 0), stack->size()));
    window.hideLoading();
    EXPECT_FALSE(overlay->isVisible());
}

// Each case builds a fresh window so the previous case's close cannot affect it.
TEST_F(MainWindowTest, CloseAsksOnlyWithAProjectAndKeepsTheWindowUnlessItMayGo)
{
    const struct
    {
        const char *name;
        bool projectOpen;
        QMessageBox::StandardButton answer; // NoButton: no question expected
        bool closes;
    } cases[] = {
        {"no project: closes without asking", false, QMessageBox::NoButton, true},
        {"cancel keeps the window", true, QMessageBox::Cancel, false},
        {"discard closes", true, QMessageBox::Discard, true},
        // An unsaved project has no path: Save asks for a name, and a cancelled dialog keeps it.
        {"an abandoned save keeps the window", true, QMessageBox::Save, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MainWindow window;
        window.projectOpen = c.projectOpen;
        window.show();
        // Settings are cleared after show and before close. The final window/state check can then
        // only pass if close itself wrote the state, which it must do exactly when the window
        // goes.
        QSettings().clear();

        QString question;
        // Starts as false so the case without a question still has a flag to dereference. The flag
        // is replaced when a box is expected.
        std::shared_ptr<bool> asked = std::make_shared<bool>(false);
        if (c.answer != QMessageBox::NoButton) {
            asked = answerNextDialog<QMessageBox>([&](QMessageBox *box) {
                question = box->text();
                box->button(c.answer)->click();
            });
        }
        std::shared_ptr<bool> askedForName;
        if (c.answer == QMessageBox::Save)
            askedForName = answerNextFileDialog(QString());
        const bool closed = window.close();

        EXPECT_EQ(*asked, c.answer != QMessageBox::NoButton);
        if (*asked) {
            EXPECT_EQ(question, QStringLiteral("当前有打开的项目，是否在关闭前保存？"));
        }
        if (askedForName) {
            EXPECT_TRUE(*askedForName);
        }
        EXPECT_EQ(closed, c.closes);
        EXPECT_EQ(window.isVisible(), !c.closes);
        EXPECT_EQ(QSettings().contains(QStringLiteral("window/state")), c.closes);
    }
}

} // namespace
