// SPDX-License-Identifier: GPL-3.0-or-later
// Unsaved work before another project opens or starts, or the project closes: the save
// question, and how the window tells unsaved work after the history dropped its oldest steps.
#include "ProjectFixture.h"
#include "ProjectFlowsFixture.h"

#include "document/EffectProcessing.h"
#include "project/ProjectFile.h"

#include <QUndoStack>

namespace {

TEST_F(ProjectFlowsTest, UnsavedWorkIsOfferedForSavingBeforeAnotherProjectOpens)
{
    enum Flow { Open, New, Close };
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
        {"close, unmodified", Close, false, QMessageBox::NoButton, true, false},
        {"close, cancel", Close, true, QMessageBox::Cancel, false, false},
        {"close, discard", Close, true, QMessageBox::Discard, true, false},
        {"close, save", Close, true, QMessageBox::Save, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = file(QStringLiteral("work.zqp"));
        MainWindow window;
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
            // The flow runs its dialogs before the trigger returns; on a loaded machine the save
            // question and the save come first and can take seconds.
            const auto asked = answerNextFileDialog(QString(), &caption, 60000);
            actionNamed(window, "打开项目(&O)...")->trigger();
            proceeded = *asked;
        } else if (c.flow == New) {
            window.openNewProject(QStringLiteral("single"), 48000, 16, false);
            proceeded = window.projectType == QStringLiteral("single");
        } else {
            window.closeProject();
            proceeded = !window.projectOpen;
        }
        // An answer the flow did not use would take the next case's dialog.
        dropPendingDialogAnswers();
        EXPECT_EQ(proceeded, c.proceeds);
        EXPECT_EQ(question.answered != nullptr && *question.answered, c.answer != QMessageBox::NoButton);
        if (question.answered) {
            EXPECT_EQ(*question.text, QStringLiteral("当前有打开的项目，是否在关闭前保存？"));
        }
        ProjectData project;
        ASSERT_EQ(ProjectFile::load(path, project), ProjectFile::LoadResult::Loaded);
        EXPECT_EQ(project.tracks.size(), c.saved ? 1u : 0u);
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

} // namespace
