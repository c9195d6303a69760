// SPDX-License-Identifier: GPL-3.0-or-later
// The menu bar: every action's place, text, shortcut and enabled state, where its trigger
// leads, undo and redo routed to the page that shows, the mixer and the busy state.
#include "AppTestSupport.h"

#include "app/MainWindow.h"
#include "app/WelcomePage.h"
#include "editor/AudioEditorPage.h"
#include "editor/WaveformWidget.h"
#include "multitrack/MidiDeviceDialog.h"
#include "multitrack/MixerPage.h"
#include "multitrack/MultiTrackEditorPage.h"
#include "project/ProjectData.h"
#include "project/ProjectFile.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

class MenuTest : public ::testing::Test
{
protected:
    TemporarySettingsStore store;
};

// Searches every QAction under the window, menus' and pages' included since findChildren recurses
// by default, and returns the first whose text matches exactly, mnemonic ampersand and trailing
// dots included; nullptr when none matches.
QAction *actionNamed(MainWindow &window, const QString &text)
{
    for (QAction *action : window.findChildren<QAction *>())
        if (action->text() == text)
            return action;
    return nullptr;
}

// Returns the title of the first QMenu the action is associated with, or an empty string when the
// action sits in no menu, so a row's menu check fails visibly rather than crashing.
QString menuOf(const QAction *action)
{
    for (QObject *object : action->associatedObjects())
        if (auto *menu = qobject_cast<QMenu *>(object))
            return menu->title();
    return QString();
}

// Precondition: the window's central widget is a QStackedWidget; the result is whichever page it
// currently shows.
QWidget *currentPage(MainWindow &window)
{
    return qobject_cast<QStackedWidget *>(window.centralWidget())->currentWidget();
}

// Triggers `action` and returns the title of the dialog it opened (cancelled at once).
QString dialogTitleAfter(QAction *action)
{
    // The handler records the title and rejects at once, so the triggered flow runs its cancel
    // path; if no dialog reaches the handler, the title stays empty and the caller's comparison
    // fails.
    QString title;
    const auto answered = answerNextDialog<QDialog>(
        [&title](QDialog *dialog) {
            title = dialog->windowTitle();
            dialog->reject();
        },
        2000);
    action->trigger();
    // Lets pending events run once, so a dialog opened by a queued call is handled before the
    // title is read.
    QTest::qWait(0);
    return title;
}

using Keys = QList<QKeySequence>;
// Platform bindings for a standard key, so the expected shortcuts follow the platform the test
// runs on; fixed gives a one-entry list parsed from portable text such as "Ctrl+Shift+N".
Keys standard(QKeySequence::StandardKey key) { return QKeySequence::keyBindings(key); }
Keys fixed(const char *key) { return {QKeySequence(QLatin1String(key))}; }

// How a row checks that its trigger reached its target, in a window with a new
// single-track project; null where the target belongs to a flow tested on its own.
using Check = std::function<void(MainWindow &, QAction *)>;

Check opensDialog(const char *title)
{
    // The title is kept as a pointer to a string literal and decoded as UTF-8 only when compared,
    // so Chinese titles compare equal to the window's QString titles.
    return [title](MainWindow &, QAction *action) { EXPECT_EQ(dialogTitleAfter(action), QString::fromUtf8(title)); };
}

// An Effects item opens its dialog on the single-track editor's audio; noise reduction,
// without a selection, answers with a box of its own title instead.
Check opensEffect(const char *title, bool inABox = false)
{
    // Loads 44100 samples of 0.25 at 44100 Hz, one second of audio, so each effect has something
    // to act on. In the box case an Ok answer is armed before the trigger and both its use and its
    // title are checked. Otherwise the scan runs after trigger returns, so it only finds a dialog
    // left open with show rather than one run with exec; the title of the last visible dialog
    // found is compared, and every visible one is rejected.
    return [title, inABox](MainWindow &window, QAction *action) {
        auto *editor = window.findChild<AudioEditorPage *>();
        ASSERT_TRUE(editor->loadAudioSamples(QList<float>(44100, 0.25f), 44100));
        if (inABox) {
            const auto answered = answerNextMessageBox(QMessageBox::Ok);
            action->trigger();
            EXPECT_TRUE(*answered.answered);
            EXPECT_EQ(*answered.title, QString::fromUtf8(title));
            return;
        }
        action->trigger();
        QString shown;
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<QDialog *>(widget); dialog && dialog->isVisible()) {
                shown = dialog->windowTitle();
                dialog->reject();
            }
        EXPECT_EQ(shown, QString::fromUtf8(title));
    };
}

TEST_F(MenuTest, EveryActionHasItsPlaceTextShortcutStateAndTarget)
{
    // Zooming in first gives zoom-out room to change the level; the check asks only that the level
    // moves, not which way, so one lambda serves both zoom rows.
    const Check zoom = [](MainWindow &window, QAction *action) {
        window.findChild<AudioEditorPage *>()->onZoomIn();  // room to zoom out
        auto *waveform = window.findChild<WaveformWidget *>();
        const double before = waveform->getZoomLevel();
        action->trigger();
        EXPECT_NE(waveform->getZoomLevel(), before);
    };
    // Four frames, then deleting frames 1 to 3 leaves 2. The undo row expects 4 after its trigger;
    // the redo row first undoes back to 4, then expects its trigger to bring the count back to 2.
    const Check undoOrRedo = [](MainWindow &window, QAction *action) {
        auto *editor = window.findChild<AudioEditorPage *>();
        editor->document().load({{1, 2, 3, 4}, {}}, 44100);
        editor->document().deleteFrames(1, 3, QStringLiteral("删除选区"));
        if (action->text() == QStringLiteral("重做(&R)"))
            editor->document().undoStack()->undo();
        action->trigger();
        EXPECT_EQ(editor->document().samples().size(), action->text() == QStringLiteral("重做(&R)") ? 2 : 4);
    };
    // The window is shown first, so finding it hidden afterwards proves the trigger closed it.
    const Check quits = [](MainWindow &window, QAction *action) {
        window.show();
        action->trigger();
        EXPECT_FALSE(window.isVisible());
    };
    const Check mixer = [](MainWindow &window, QAction *action) {
        action->trigger();
        EXPECT_TRUE(qobject_cast<MixerPage *>(currentPage(window)));
    };

    // One row per action: atStart is the enabled state in a window with no project, withProject
    // the state after a new single-track project, and check, when set, triggers the action in a
    // third, fresh window.
    const struct
    {
        const char *menu;
        const char *text;
        Keys keys;
        bool atStart;
        bool withProject;
        Check check;
    } rows[] = {
        {"文件(&F)", "新建单轨项目(&S)", standard(QKeySequence::New), true, true, opensDialog("新建项目设置")},
        {"文件(&F)", "新建多轨项目(&M)", fixed("Ctrl+Shift+N"), true, true, opensDialog("新建项目设置")},
        {"文件(&F)", "打开项目(&O)...", standard(QKeySequence::Open), true, true, opensDialog("打开Zentriq项目")},
        {"文件(&F)", "保存项目(&S)", standard(QKeySequence::Save), false, true, opensDialog("保存项目")},
        {"文件(&F)", "项目另存为(&A)...", standard(QKeySequence::SaveAs), false, true, opensDialog("保存项目")},
        {"文件(&F)", "导入音频/视频(&I)...", {}, false, true, nullptr},
        {"文件(&F)", "导入MIDI(&M)...", {}, false, true, nullptr},
        {"文件(&F)", "导出为WAV(&W)...", {}, false, true, nullptr},
        {"文件(&F)", "导出为MP3(&M)...", {}, false, true, nullptr},
        {"文件(&F)", "导出为FLAC(&F)...", {}, false, true, nullptr},
        {"文件(&F)", "退出(&X)", standard(QKeySequence::Quit), true, true, quits},
        // Off in a new project: its history is empty.
        {"编辑(&E)", "撤销(&U)", standard(QKeySequence::Undo), false, false, undoOrRedo},
        {"编辑(&E)", "重做(&R)", standard(QKeySequence::Redo), false, false, undoOrRedo},
        {"编辑(&E)", "剪切(&T)", standard(QKeySequence::Cut), false, false, nullptr},
        {"编辑(&E)", "复制(&C)", standard(QKeySequence::Copy), false, false, nullptr},
        {"编辑(&E)", "粘贴(&P)", standard(QKeySequence::Paste), false, false, nullptr},
        {"视图(&V)", "放大(&I)", standard(QKeySequence::ZoomIn), true, true, zoom},
        {"视图(&V)", "缩小(&O)", standard(QKeySequence::ZoomOut), true, true, zoom},
        {"视图(&V)", "调音台(&M)", fixed("Ctrl+Shift+M"), false, true, mixer},
        {"效果(&E)", "增益(&G)", fixed("Ctrl+G"), false, true, opensEffect("增益调整")},
        {"效果(&E)", "中置声道提取(&C)", fixed("Ctrl+Shift+C"), false, true, opensEffect("中置声道提取")},
        {"效果(&E)", "降噪(&N)", {}, false, true, opensEffect("降噪", true)},
        {"效果(&E)", "混响(&R)", fixed("Ctrl+Shift+R"), false, true, opensEffect("混响")},
        {"效果(&E)", "延迟(&D)", fixed("Ctrl+Shift+D"), false, true, opensEffect("延迟")},
        {"效果(&E)", "音频速度检测(&T)", fixed("Ctrl+T"), false, true, opensEffect("音频速度检测 (BPM)")},
        {"效果(&E)", "音高修正(&P)", fixed("Ctrl+Shift+P"), false, true, opensEffect("音高修正")},
        {"效果(&E)", "声道转换(&L)", {}, false, true, opensEffect("声道转换")},
        {"效果(&E)", "压缩器(&C)", {}, false, true, opensEffect("动态压缩器")},
        {"效果(&E)", "均衡器(&E)", fixed("Ctrl+Shift+E"), false, true, opensEffect("参数均衡器 (Parametric EQ)")},
        {"工具(&T)", "加载音色库(&L)...", {}, true, true, nullptr},
        {"工具(&T)", "导入VST3插件(&V)...", {}, false, true, nullptr},
        {"工具(&T)", "合成器(&S)", {}, false, false, nullptr},
        {"工具(&T)", "MIDI 设备(&M)...", {}, true, true, opensDialog("MIDI 设备")},
        {"帮助(&H)", "检查更新(&U)", {}, true, true, nullptr},
        {"帮助(&H)", "关于ZentriqStudio(&A)", {}, true, true, opensDialog("关于ZentriqStudio")},
        {"帮助(&H)", "偏好设置(&P)", {}, true, true, opensDialog("偏好设置")},
    };

    MainWindow window;
    // Only actions parented directly on the window are counted, so every one of them must have a
    // row, while actions owned by menus or pages fall outside the count.
    EXPECT_EQ(window.findChildren<QAction *>(Qt::FindDirectChildrenOnly).size(), std::size(rows));
    QStringList menuTitles;
    // The menu bar's actions are its menus, so their texts are the menu titles, compared here in
    // order.
    for (QAction *menu : window.menuBar()->actions())
        menuTitles << menu->text();
    EXPECT_EQ(menuTitles, (QStringList{QStringLiteral("文件(&F)"), QStringLiteral("编辑(&E)"), QStringLiteral("视图(&V)"),
                                       QStringLiteral("效果(&E)"), QStringLiteral("工具(&T)"), QStringLiteral("帮助(&H)")}));

    // Shared by every row only for reading enabled states; no row triggers anything in it.
    MainWindow withProject;
    withProject.openNewProject(QStringLiteral("single"), 44100, 16, false);
    for (const auto &row : rows) {
        // Labels each failure with the row's text, since all rows share one loop.
        SCOPED_TRACE(row.text);
        const QString text = QString::fromUtf8(row.text);
        QAction *action = actionNamed(window, text);
        // ASSERT returns from the whole test body, so a missing action stops the remaining rows as
        // well.
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(menuOf(action), QString::fromUtf8(row.menu));
        EXPECT_EQ(action->shortcuts(), row.keys);
        EXPECT_EQ(action->isEnabled(), row.atStart);
        EXPECT_EQ(actionNamed(withProject, text)->isEnabled(), row.withProject);
        // Rows with a null check end after their place, text, shortcut and state are checked.
        if (!row.check)
            continue;
        // A fresh window per row, so effects such as quitting, opening the mixer or undoing a step
        // cannot reach the next row.
        MainWindow target;
        target.openNewProject(QStringLiteral("single"), 44100, 16, false);
        row.check(target, actionNamed(target, text));
    }
}

TEST_F(MenuTest, NoKeyTriggersTwoEnabledActions)
{
    MainWindow window;
    window.openNewProject(QStringLiteral("single"), 44100, 16, false);
    // Key text to the text of the first enabled action that claimed it; emplace returns false for
    // a repeat, and `at` then names the earlier owner for the message. Disabled actions are
    // skipped, so they may share keys with others.
    std::map<QString, QString> owner;
    for (QAction *action : window.findChildren<QAction *>()) {
        if (!action->isEnabled())
            continue;
        for (const QKeySequence &key : action->shortcuts()) {
            const auto [at, fresh] = owner.emplace(key.toString(), action->text());
            EXPECT_TRUE(fresh) << key.toString().toStdString() << " on " << at->second.toStdString() << " and "
                               << action->text().toStdString();
        }
    }
}

// Unlike the menu rows, the key press goes through the active window's shortcut handling rather
// than QAction::trigger, and a single-track project is open while the multitrack dialog is asked
// for.
TEST_F(MenuTest, CtrlShiftNOpensTheNewMultitrackDialogWithAProjectOpen)
{
    MainWindow window;
    window.openNewProject(QStringLiteral("single"), 44100, 16, false);
    window.show();
    window.activateWindow();
    // Shortcuts only fire in the active window; without it the click would reach no action and the
    // test would fail for that reason alone.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QString title;
    const auto answered = answerNextDialog<QDialog>([&title](QDialog *dialog) {
        title = dialog->windowTitle();
        dialog->reject();
    });
    QTest::keyClick(&window, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(*answered);
    EXPECT_EQ(title, QStringLiteral("新建项目设置"));
}

TEST_F(MenuTest, BusyOverlayDisablesMenusAndShortcutsUntilItHides)
{
    MainWindow window;
    window.openNewProject(QStringLiteral("single"), 44100, 16, false);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Each action's state before the overlay, so the end of the test can require that every state
    // comes back as it was rather than simply enabled.
    std::map<QAction *, bool> before;
    for (QAction *action : window.findChildren<QAction *>(Qt::FindDirectChildrenOnly))
        before[action] = action->isEnabled();

    // A key press queued before the work starts reaches the window inside showLoading.
    const auto opened = answerNextDialog<QDialog>([](QDialog *dialog) { dialog->reject(); }, 500);
    // Posted with a queued connection, the key click runs only when the event loop next turns,
    // inside showLoading by the comment above, while the overlay is up.
    QMetaObject::invokeMethod(
        &window, [&window] { QTest::keyClick(&window, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier); },
        Qt::QueuedConnection);
    window.showLoading(QStringLiteral("保存中..."));
    EXPECT_FALSE(window.menuBar()->isEnabled());
    for (QAction *action : window.findChildren<QAction *>(Qt::FindDirectChildrenOnly))
        EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
    window.hideLoading();
    // Waits 600 ms, longer than the 500 passed to answerNextDialog, so a dialog opened late by the
    // queued key would still be seen.
    QTest::qWait(600);
    EXPECT_FALSE(*opened) << "a queued key started a flow behind the overlay";

    EXPECT_TRUE(window.menuBar()->isEnabled());
    for (const auto &[action, enabled] : before)
        EXPECT_EQ(action->isEnabled(), enabled) << action->text().toStdString();
}

TEST_F(MenuTest, UndoAndRedoActOnThePageThatShows)
{
    // Each case starts both histories: the editor's four frames lose two and the multitrack page
    // gains one track. Only the page that shows may react, and the mixer is expected to react to
    // neither.
    const struct
    {
        const char *name;
        const char *type;  // project started in the window
        bool toMixer;      // then the mixer shows
        bool editorChanges;
        bool multitrackChanges;
    } cases[] = {
        {"single-track editor", "single", false, true, false},
        {"multitrack editor", "multi", false, false, true},
        {"mixer", "multi", true, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MainWindow window;
        window.openNewProject(QString::fromUtf8(c.type), 44100, 16, false);
        auto *editor = window.findChild<AudioEditorPage *>();
        auto *multi = window.findChild<MultiTrackEditorPage *>();
        // deleteFrames(0, 2) on four frames leaves 2, so an editor undo is seen as 4 and a redo as
        // 2 again.
        editor->document().load({{1, 2, 3, 4}, {}}, 44100);
        editor->document().deleteFrames(0, 2, QStringLiteral("删除选区"));
        multi->addTrack(TrackType::Audio, {0.5f}, 44100, QString(), {});
        if (c.toMixer)
            actionNamed(window, QStringLiteral("调音台(&M)"))->trigger();

        actionNamed(window, QStringLiteral("撤销(&U)"))->trigger();
        EXPECT_EQ(editor->document().samples().size(), c.editorChanges ? 4 : 2);
        EXPECT_EQ(multi->document().tracks.size(), c.multitrackChanges ? 0u : 1u);
        // Redo brings both back to 2 frames and 1 track in every case; where undo changed nothing,
        // there is nothing to redo and the values simply stay.
        actionNamed(window, QStringLiteral("重做(&R)"))->trigger();
        EXPECT_EQ(editor->document().samples().size(), 2);
        EXPECT_EQ(multi->document().tracks.size(), 1u);
    }

    // The start page shows nothing to undo.
    MainWindow idle;
    auto *editor = idle.findChild<AudioEditorPage *>();
    editor->document().load({{1, 2, 3, 4}, {}}, 44100);
    editor->document().deleteFrames(0, 2, QStringLiteral("删除选区"));
    // QAction::trigger does nothing while an action is disabled, so the action is forced on; the
    // unchanged 2 frames then show that the window's own handler ignores the step while the start
    // page shows.
    actionNamed(idle, QStringLiteral("撤销(&U)"))->setEnabled(true);
    actionNamed(idle, QStringLiteral("撤销(&U)"))->trigger();
    EXPECT_EQ(editor->document().samples().size(), 2);
}

// With nothing left to take back or take again, 撤销 and 重做 are off, and the page's keys
// say so instead of leaving a status that names the last step taken.
TEST_F(MenuTest, UndoAndRedoWithNothingLeftAreOffAndTheKeysSaySo)
{
    // Empty takes no step; UsedUp takes three and undoes them all; OldestDropped sets the editor's
    // history budget to 0, so only the newest of the three is kept. OldestDropped rows are all
    // single-track, since the budget is set on the editor's document.
    enum class History { Empty, UsedUp, OldestDropped };
    const QString none = QStringLiteral("没有可撤销的操作");
    const QString noneAgain = QStringLiteral("没有可重做的操作");
    const struct
    {
        const char *name;
        const char *type;
        History history;
        bool redo;
        QString status;
    } cases[] = {
        {"single-track, empty, undo", "single", History::Empty, false, none},
        {"single-track, empty, redo", "single", History::Empty, true, noneAgain},
        {"single-track, used up, undo", "single", History::UsedUp, false, none},
        {"single-track, used up, redo", "single", History::UsedUp, true, noneAgain},
        {"single-track, oldest dropped, undo", "single", History::OldestDropped, false,
         QStringLiteral("没有可撤销的操作（较早的步骤因撤销历史超出内存上限已无法撤销）")},
        {"single-track, oldest dropped, redo", "single", History::OldestDropped, true, noneAgain},
        {"multitrack, empty, undo", "multi", History::Empty, false, none},
        {"multitrack, empty, redo", "multi", History::Empty, true, noneAgain},
        {"multitrack, used up, undo", "multi", History::UsedUp, false, none},
        {"multitrack, used up, redo", "multi", History::UsedUp, true, noneAgain},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MainWindow window;
        window.openNewProject(QString::fromUtf8(c.type), 44100, 16, false);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        auto *editor = window.findChild<AudioEditorPage *>();
        auto *multi = window.findChild<MultiTrackEditorPage *>();
        // Picks the page, the stack and the status bar together: the single-track editor reports
        // in its own QStatusBar child, the multitrack page in the window's.
        const bool onEditor = QLatin1String(c.type) == QLatin1String("single");
        QWidget *page = onEditor ? static_cast<QWidget *>(editor) : multi;
        QUndoStack *stack = onEditor ? editor->document().undoStack() : multi->document().undoStack;
        const auto status = [&] {
            return onEditor ? editor->findChild<QStatusBar *>()->currentMessage() : window.statusBar()->currentMessage();
        };
        QAction *undo = actionNamed(window, QStringLiteral("撤销(&U)"));
        QAction *redo = actionNamed(window, QStringLiteral("重做(&R)"));

        // Three steps, all kept or (under a budget of nothing) only the newest.
        if (onEditor) {
            // 1000 samples at 1000 Hz, one second, so three deletions of 100 frames each fit.
            ASSERT_TRUE(editor->loadAudioSamples(QList<float>(1000, 0.25f), 1000));
        }
        if (c.history != History::Empty) {
            if (c.history == History::OldestDropped)
                editor->document().setHistoryBudget(0);
            for (int step = 0; step < 3; ++step) {
                if (onEditor)
                    editor->document().deleteFrames(0, 100, QStringLiteral("删除选区"));
                else
                    multi->addTrack(TrackType::Audio, {0.5f}, 44100, QString(), {});
            }
            // Worked: three steps give count 3, or 1 under the zero budget.
            ASSERT_EQ(stack->count(), c.history == History::OldestDropped ? 1 : 3);
            // Taken back to the start; a redo row takes every step again.
            while (undo->isEnabled())
                undo->trigger();
            if (c.redo)
                while (redo->isEnabled())
                    redo->trigger();
            // The status must name the last step before the key press, so finding the no-step
            // message afterwards proves the key replaced it.
            ASSERT_TRUE(status().startsWith(c.redo ? QStringLiteral("已重做: ") : QStringLiteral("已撤销: ")))
                << status().toStdString();
        }
        EXPECT_FALSE((c.redo ? redo : undo)->isEnabled());
        // The key must leave the stack where it is; the index is compared after the press.
        const int index = stack->index();

        page->setFocus();
        // Ctrl+Z asks for an undo and Ctrl+Shift+Z for a redo, pressed on the page itself so the
        // page's own key handling answers.
        QTest::keyClick(page, Qt::Key_Z, c.redo ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier);
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(stack->index(), index);
        // The other way is open again whenever a step was taken.
        EXPECT_EQ((c.redo ? undo : redo)->isEnabled(), c.history != History::Empty);
    }
}

// A tempo entered in the box is undone and redone by the window's keys while the box keeps
// the focus, as 编辑 → 撤销 and 重做 would.
TEST_F(MenuTest, TheKeysTakeBackATempoEnteredInTheBoxThatKeepsTheFocus)
{
    MainWindow window;
    window.openNewProject(QStringLiteral("multi"), 44100, 16, false);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto *multi = window.findChild<MultiTrackEditorPage *>();
    multi->rulerModeCombo->setCurrentIndex(1);
    QDoubleSpinBox *box = multi->bpmSpinBox;
    box->setFocus();
    // Selecting all makes the typed 90 replace the shown value instead of adding to it; Return
    // commits it as one step.
    box->selectAll();
    QTest::keyClicks(box, QStringLiteral("90"));
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_EQ(multi->document().bpm, 90.0);

    const struct
    {
        bool redo;
        double bpm;
        QString status;
    } steps[] = {{false, 120.0, QStringLiteral("已撤销: 设置 tempo")}, {true, 90.0, QStringLiteral("已重做: 设置 tempo")}};
    for (const auto &s : steps) {
        SCOPED_TRACE(s.redo ? "redo" : "undo");
        // The focus is checked before each key, so the shortcut must work while the box, not the
        // page, holds it.
        ASSERT_EQ(QApplication::focusWidget(), box);
        QTest::keyClick(box, Qt::Key_Z, s.redo ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier);
        EXPECT_EQ(multi->document().bpm, s.bpm);
        EXPECT_EQ(box->value(), s.bpm);
        EXPECT_EQ(window.statusBar()->currentMessage(), s.status);
    }
}

// A save ends the tempo box's run of steps, so Ctrl+Z comes back to the tempo in the file
// before going further; a run taken back to where it began after a save still leaves a step,
// as the tempo differs from the file. A save that does not happen leaves the run going. The
// history is clean just where the tempo is the one in the file last written.
TEST_F(MenuTest, ASaveEndsTheTempoBoxsRunOfSteps)
{
    // Up and Down press the box's arrow keys; Save presses Ctrl+S in the box; SaveAs writes as.zqp
    // through the menu; CancelledSaveAs answers the file dialog with an empty path; FailedSave
    // saves after the project's folder was removed.
    enum class Act { Up, Down, Save, SaveAs, FailedSave, CancelledSaveAs };
    struct Step
    {
        Act act;
        int times = 1;
    };
    const struct
    {
        const char *name;
        std::vector<Step> steps;
        std::vector<double> tempos;  // after the steps, then after each undo back to the start
    } cases[] = {
        {"up twice, save, up", {{Act::Up, 2}, {Act::Save}, {Act::Up}}, {123, 122, 120}},
        {"up twice, save as, up", {{Act::Up, 2}, {Act::SaveAs}, {Act::Up}}, {123, 122, 120}},
        {"up, save, down back to the start", {{Act::Up}, {Act::Save}, {Act::Down}}, {120, 121, 120}},
        {"up, save, up, down back to the saved tempo", {{Act::Up}, {Act::Save}, {Act::Up}, {Act::Down}}, {121, 120}},
        {"up twice, a failed save, up", {{Act::Up, 2}, {Act::FailedSave}, {Act::Up}}, {123, 120}},
        {"up twice, a cancelled save as, up", {{Act::Up, 2}, {Act::CancelledSaveAs}, {Act::Up}}, {123, 120}},
    };
    QTemporaryDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The case's index in the array, from pointer subtraction, names its own folder, so the
        // case that removes its folder touches no other case's files.
        const QString folder = dir.filePath(QString::number(&c - cases));
        ASSERT_TRUE(QDir().mkpath(folder));
        MainWindow window;
        window.openNewProject(QStringLiteral("multi"), 44100, 16, false);
        // The first save gives the window a project path and a file whose tempo the history's
        // clean state is checked against.
        ASSERT_TRUE(window.saveProject(folder + QStringLiteral("/p.zqp")));
        window.show();
        auto *multi = window.findChild<MultiTrackEditorPage *>();
        QUndoStack *stack = multi->document().undoStack;
        // Reads the tempo back from the file at the window's current project path, so each
        // successful save updates `written` from what was really stored.
        const auto tempoInFile = [&] {
            ProjectData project;
            EXPECT_EQ(ProjectFile::load(window.projectPath, project), ProjectFile::LoadResult::Loaded);
            return project.settings.tempo;
        };
        double written = tempoInFile();
        multi->rulerModeCombo->setCurrentIndex(1);
        QDoubleSpinBox *box = multi->bpmSpinBox;
        // As a person would after a dialog or box closed, where the window is not given back.
        const auto focusTheBox = [&] {
            window.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
            box->setFocus();
        };
        focusTheBox();
        // A failing ASSERT inside this lambda returns only from the lambda: the test is marked
        // failed but the steps go on.
        const auto key = [&](Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            ASSERT_EQ(QApplication::focusWidget(), box) << "the box keeps the focus";
            QTest::keyClick(box, k, modifiers);
        };
        for (const Step &step : c.steps) {
            for (int i = 0; i < step.times; ++i) {
                switch (step.act) {
                case Act::Up:
                case Act::Down:
                    key(step.act == Act::Up ? Qt::Key_Up : Qt::Key_Down);
                    break;
                case Act::Save:
                    key(Qt::Key_S, Qt::ControlModifier);
                    // Only a save that happened moves `written`; FailedSave and CancelledSaveAs
                    // leave it at the last tempo stored.
                    written = tempoInFile();
                    break;
                case Act::SaveAs:
                case Act::CancelledSaveAs: {
                    const QString path = step.act == Act::SaveAs ? folder + QStringLiteral("/as.zqp") : QString();
                    const auto asked = answerNextFileDialog(path);
                    actionNamed(window, QStringLiteral("项目另存为(&A)..."))->trigger();
                    ASSERT_TRUE(*asked);
                    if (step.act == Act::SaveAs)
                        written = tempoInFile();
                    focusTheBox();
                    break;
                }
                case Act::FailedSave: {
                    // Removing the folder takes the project file with it; the script answers Yes
                    // to the box titled 保存项目, and a second box titled 保存失败 must follow.
                    ASSERT_TRUE(QDir(folder).removeRecursively());
                    // The file went with its folder: saved anyway, the save fails.
                    DialogScript script;
                    script.boxAnswerByTitle[QStringLiteral("保存项目")] = QMessageBox::Yes;
                    key(Qt::Key_S, Qt::ControlModifier);
                    ASSERT_EQ(script.boxes.size(), 2u);
                    EXPECT_EQ(script.boxes[1].title, QStringLiteral("保存失败"));
                    focusTheBox();
                    break;
                }
                }
            }
        }
        // Each undo moves one tempo along the list, so the stack holds one step fewer than the
        // tempos listed.
        EXPECT_EQ(stack->count(), int(c.tempos.size()) - 1);
        // Index 0 checks the state after the steps; each later index first undoes once. The
        // history must be clean exactly where the tempo equals the one last written: in the
        // failed-save case `written` stays 120, so only the final 120 is clean.
        for (size_t i = 0; i < c.tempos.size(); ++i) {
            if (i > 0)
                key(Qt::Key_Z, Qt::ControlModifier);
            EXPECT_EQ(multi->document().bpm, c.tempos[i]);
            EXPECT_EQ(box->value(), c.tempos[i]);
            EXPECT_EQ(stack->isClean(), c.tempos[i] == written) << "at " << c.tempos[i];
        }
    }
}

TEST_F(MenuTest, MixerTogglesBackToTheMultitrackEditor)
{
    MainWindow window;
    // A single-track project, yet the second trigger lands on the multitrack editor rather than
    // the page shown before.
    window.openNewProject(QStringLiteral("single"), 44100, 16, false);
    QAction *mixer = actionNamed(window, QStringLiteral("调音台(&M)"));
    mixer->trigger();
    EXPECT_TRUE(qobject_cast<MixerPage *>(currentPage(window)));
    mixer->trigger();
    EXPECT_TRUE(qobject_cast<MultiTrackEditorPage *>(currentPage(window)));
}

TEST_F(MenuTest, MixerEditsLandInTheTrackRecords)
{
    MainWindow window;
    window.openNewProject(QStringLiteral("multi"), 44100, 16, false);
    auto *mixer = window.findChild<MixerPage *>();
    auto *multi = window.findChild<MultiTrackEditorPage *>();
    multi->addTrack(TrackType::Audio, {}, 44100, QString(), {});
    multi->addTrack(TrackType::Audio, {}, 44100, QString(), {});

    // The mixer's signals are emitted directly for tracks 0 and 1; each must change only the field
    // it names on that track.
    emit mixer->trackVolumeChanged(1, 1.25f);
    emit mixer->trackPanChanged(0, -0.5f);
    emit mixer->trackMuteChanged(1, true);
    emit mixer->trackSoloChanged(0, true);
    EXPECT_EQ(multi->document().tracks[1].volume, 1.25f);
    EXPECT_EQ(multi->document().tracks[0].pan, -0.5f);
    EXPECT_TRUE(multi->document().tracks[1].muted);
    EXPECT_TRUE(multi->document().tracks[0].solo);

    // The master strip's pan (-1) and indices past the list change nothing.
    const auto tracks = multi->document().tracks;
    emit mixer->trackPanChanged(-1, 1.0f);
    emit mixer->trackVolumeChanged(2, 0.1f);
    emit mixer->trackMuteChanged(-5, true);
    EXPECT_EQ(multi->document().tracks, tracks);
}

TEST_F(MenuTest, StartPageButtonsOpenTheProjectDialogs)
{
    const struct
    {
        const char *name;
        std::function<void(WelcomePage *)> press;
        const char *title;
    } cases[] = {
        {"new", [](WelcomePage *page) { emit page->createProject(QStringLiteral("multi")); }, "新建项目设置"},
        {"open", [](WelcomePage *page) { emit page->importProject(); }, "打开Zentriq项目"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MainWindow window;
        QString title;
        const auto answered = answerNextDialog<QDialog>([&title](QDialog *dialog) {
            title = dialog->windowTitle();
            dialog->reject();
        });
        // The page's signals are emitted directly; each must open a dialog of the expected title,
        // which is rejected at once.
        c.press(window.findChild<WelcomePage *>());
        EXPECT_EQ(title, QString::fromUtf8(c.title));
    }
}

} // namespace
