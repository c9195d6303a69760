// SPDX-License-Identifier: GPL-3.0-or-later
// Keys and clicks that arrive while a blocking flow runs behind the busy overlay are dropped:
// once the flow is over, its result, the tool and the transport are as the flow left them.
#include "AppTestSupport.h"
#include "PrivatePulseServer.h"
#include "QueuedInput.h"
#include "TestFiles.h"

#include "app/MainWindow.h"
#include "editor/AudioEditorPage.h"
#include "multitrack/MultiTrackEditorPage.h"

#include <QAction>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTest>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Calls `arrive` once, when the flow pushes its step: the work is done, the overlay still up.
void whenTheStepLands(QUndoStack *stack, std::function<void()> arrive)
{
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(stack, &QUndoStack::indexChanged, [connection, arrive] {
        QObject::disconnect(*connection);
        arrive();
    });
}

class BusyInputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pulse.isValid()) << "no private PulseAudio server";
        window.resize(1400, 900);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        editor = window.findChild<AudioEditorPage *>();
        multitrack = window.findChild<MultiTrackEditorPage *>();
        ASSERT_TRUE(editor && multitrack);
    }

    // Lets every queued event run, as the event loop does after the flow.
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    TemporarySettingsStore store;
    TestFiles files;
    // A key or click on Play that got through would play: on a sink of the test's own, so that
    // it shows in the transport and not in another test's monitor.
    PrivatePulseServer pulse;
    MainWindow window;
    AudioEditorPage *editor = nullptr;
    MultiTrackEditorPage *multitrack = nullptr;
};

TEST_F(BusyInputTest, KeysAndAClickDuringAnEffectDoNotUndoItOrChangeToolOrTransport)
{
    window.openNewProject(QStringLiteral("single"), 44100, 16, false);
    QList<float> tone(3 * 44100);
    for (qsizetype i = 0; i < tone.size(); ++i)
        tone[i] = float(0.5 * std::sin(2 * M_PI * 440 * double(i) / 44100));
    ASSERT_TRUE(editor->loadAudioSamples(tone, 44100));
    editor->setFocus();
    auto *play = editor->findChild<QPushButton *>(QStringLiteral("TransportPlayButton"));
    auto *erase = editor->findChild<QPushButton *>(QStringLiteral("toolEraseBtn"));
    auto *editorStatus = editor->findChild<QStatusBar *>();
    ASSERT_TRUE(play && erase && editorStatus);
    const QString idlePlayText = play->text();

    // The report's keys: play, delete, undo, erase tool, Return; then a click on Play.
    whenTheStepLands(editor->document().undoStack(), [&] {
        queueKey(editor, Qt::Key_Space);
        queueKey(editor, Qt::Key_Delete);
        queueKey(editor, Qt::Key_Z, Qt::ControlModifier);
        queueKey(editor, Qt::Key_E);
        queueKey(editor, Qt::Key_Return);
        queueClick(play);
    });
    editor->showReverbDialog();
    QDialog *dialog = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *found = qobject_cast<QDialog *>(widget); found && found->isVisible() && found->windowTitle() == "混响")
            dialog = found;
    ASSERT_NE(dialog, nullptr);
    for (QPushButton *button : dialog->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("应用"))
            button->click();
    ASSERT_EQ(editor->document().undoStack()->index(), 1);
    const QString appliedStatus = editorStatus->currentMessage();
    const QList<float> reverberated = editor->document().samples();
    ASSERT_NE(reverberated, tone);

    settle();
    EXPECT_EQ(editor->document().undoStack()->index(), 1);
    EXPECT_EQ(editor->document().undoStack()->undoText(), QStringLiteral("混响"));
    EXPECT_EQ(editor->document().samples(), reverberated);
    EXPECT_FALSE(erase->isChecked());
    EXPECT_EQ(play->text(), idlePlayText);
    EXPECT_EQ(editorStatus->currentMessage(), appliedStatus);
}

TEST_F(BusyInputTest, UndoKeyDuringAnImportDoesNotTakeTheNewTrackAway)
{
    window.openNewProject(QStringLiteral("multi"), 44100, 16, false);
    QList<float> tone(44100, 0.25f);
    const QString path = files.write(QStringLiteral("Bass.wav"),
                                     makeWavBytes(std::span<const float>(tone.constData(), tone.size()), 1, 44100));
    multitrack->setFocus();
    whenTheStepLands(multitrack->document().undoStack, [&] { queueKey(multitrack, Qt::Key_Z, Qt::ControlModifier); });
    {
        DialogScript script;
        script.files = {path};
        QAction *import = nullptr;
        for (QAction *action : window.findChildren<QAction *>())
            if (action->text() == QStringLiteral("导入音频/视频(&I)..."))
                import = action;
        ASSERT_NE(import, nullptr);
        import->trigger();
    }
    ASSERT_EQ(multitrack->document().tracks.size(), 1u);

    settle();
    EXPECT_EQ(multitrack->document().tracks.size(), 1u);
    EXPECT_EQ(multitrack->document().undoStack->index(), 1);
    EXPECT_EQ(window.statusBar()->currentMessage(), QStringLiteral("已导入: Bass.wav"));
}

// An import's word is what a person (or a script) waits for before the next key: one pressed
// as it shows must not fall into the overlay's last drop.
TEST_F(BusyInputTest, AKeyPressedAsAnImportSaysItIsDoneIsActedOn)
{
    QList<float> tone(44100, 0.25f);
    // One note, format 0, at the project's own 120 BPM: no tempo question.
    const QByteArray oneNote("MThd\0\0\0\6\0\0\0\1\1\xe0"
                             "MTrk\0\0\0\x0d\0\x90\x3c\x64\x83\x60\x80\x3c\x40\0\xff\x2f\0",
                             14 + 21);
    const struct
    {
        const char *action;
        QString path;
        QString said;
    } cases[] = {
        {"导入音频/视频(&I)...",
         files.write(QStringLiteral("Bass.wav"), makeWavBytes(std::span<const float>(tone.constData(), tone.size()), 1, 44100)),
         QStringLiteral("已导入: Bass.wav")},
        {"导入MIDI(&M)...", files.write(QStringLiteral("tune.mid"), oneNote), QStringLiteral("已导入MIDI: tune.mid (1条轨道)")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.action);
        {
            // Should a key have been dropped before, the import left is not kept.
            DialogScript script;
            script.boxAnswer = QMessageBox::Discard;
            window.openNewProject(QStringLiteral("multi"), 44100, 16, false);
        }
        multitrack->setFocus();
        bool keyPressed = false;
        const QMetaObject::Connection said =
            QObject::connect(window.statusBar(), &QStatusBar::messageChanged, [&](const QString &text) {
                if (text != c.said)
                    return;
                keyPressed = true;
                queueKey(multitrack, Qt::Key_Z, Qt::ControlModifier);
            });
        {
            DialogScript script;
            script.files = {c.path};
            for (QAction *action : window.findChildren<QAction *>())
                if (action->text() == QString::fromUtf8(c.action))
                    action->trigger();
        }
        QObject::disconnect(said);
        ASSERT_TRUE(keyPressed) << "the import did not say it was done";

        settle();
        EXPECT_EQ(multitrack->document().undoStack->index(), 0) << "the key pressed as the import said it was done was dropped";
        EXPECT_TRUE(multitrack->document().tracks.empty());
    }
}

} // namespace
