// SPDX-License-Identifier: GPL-3.0-or-later
// An import that would replace the single-track editor's clip: the save question over
// unsaved edits, and the editor's refusal while it records or an effect dialog holds the clip.
#include "MediaFlowsFixture.h"
#include "ProjectFixture.h"
#include "Requirement.h"
#include "VideoFixtures.h"

#include "editor/EffectDialog.h"
#include "project/ProjectFile.h"
#include "video/widgets/VideoPlayerDialog.h"

#include <QDoubleSpinBox>
#include <QPointer>
#include <QUndoStack>

namespace {

// What the single-track editor held at one moment: deep copies of its lists and its history.
struct EditorState
{
    explicit EditorState(const AudioEditorPage &page)
        : mono(page.document().samples().cbegin(), page.document().samples().cend()),
          stereo(page.document().stereoSamples().cbegin(), page.document().stereoSamples().cend()),
          index(page.document().undoStack()->index())
    {
        for (int i = 0; i < page.document().undoStack()->count(); ++i)
            steps << page.document().undoStack()->text(i);
    }
    bool operator==(const EditorState &other) const
    {
        return sameBits(mono, other.mono) && sameBits(stereo, other.stereo) && steps == other.steps
               && index == other.index;
    }
    QList<float> mono;
    QList<float> stereo;
    QStringList steps;
    int index;
};

// An import over a clip with unsaved edits asks first, as closing the project does; a clip
// as it was loaded or saved is replaced without a question.
TEST_F(MediaFlowsTest, ImportOverUnsavedEditsAsksFirstAndKeepsTheClipUnlessTold)
{
    const QList<float> first = stereoTones(4410, 44100);
    const QList<float> second = monoTone(2205, 22050);
    const QString firstPath = files.write(QStringLiteral("first.wav"),
                                          makeWavBytes(std::span<const float>(first.constData(), first.size()), 2, 44100, true));
    const QString secondPath = files.write(QStringLiteral("second.wav"),
                                           makeWavBytes(std::span<const float>(second.constData(), second.size()), 1, 22050, true));
    const QString video = videoFixture(QStringLiteral("b.mp4"));
    ZENTRIQ_REQUIRE(!video.isEmpty(), "ffmpeg could not make b.mp4");
    const QString question = QStringLiteral("导入的文件将替换当前音频，未保存的编辑和撤销历史将会丢失。是否先保存项目？");

    enum class Before { Loaded, Edited, EditedAndSaved };
    const struct
    {
        const char *name;
        Before before;
        bool video;
        QMessageBox::StandardButton answer;  // NoButton: no question expected
        bool saveChosen;                     // the save dialog gets a name, else it is cancelled
        bool replaced;
    } cases[] = {
        {"edited, save", Before::Edited, false, QMessageBox::Save, true, true},
        {"edited, save cancelled", Before::Edited, false, QMessageBox::Save, false, false},
        {"edited, discard", Before::Edited, false, QMessageBox::Discard, false, true},
        {"edited, cancel", Before::Edited, false, QMessageBox::Cancel, false, false},
        {"edited, cancel a video", Before::Edited, true, QMessageBox::Cancel, false, false},
        {"as loaded", Before::Loaded, false, QMessageBox::NoButton, false, true},
        {"edited and saved", Before::EditedAndSaved, false, QMessageBox::NoButton, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startSingleTrackWith(firstPath);
        if (c.before != Before::Loaded) {
            editor->document().deleteFrames(100, 300, QStringLiteral("删除选区"));
            runAction("增益(&G)");
            auto *gain = editor->findChild<EffectDialog *>();
            ASSERT_NE(gain, nullptr);
            gain->findChild<QDoubleSpinBox *>()->setValue(-6.0);
            gain->accept();
            ASSERT_EQ(editor->findChild<QStatusBar *>()->currentMessage(), QStringLiteral("已应用增益: -6.0 dB"));
        }
        const QString savedPath = files.path(QStringLiteral("%1.zqp").arg(&c - cases));
        if (c.before == Before::EditedAndSaved) {
            ASSERT_TRUE(window->saveProject(savedPath));
        }
        const EditorState edited(*editor);
        ASSERT_EQ(edited.steps.size(), c.before == Before::Loaded ? 0 : 2);

        DialogScript script;
        script.boxAnswer = c.answer;
        script.files = {c.video ? video : secondPath};
        if (c.answer == QMessageBox::Save)
            script.files.push_back(c.saveChosen ? savedPath : QString());
        trigger(kImport);

        if (c.answer == QMessageBox::NoButton) {
            EXPECT_TRUE(script.boxes.empty());
        } else {
            ASSERT_EQ(script.boxes.size(), 1u);
            EXPECT_EQ(script.boxes[0].title, QStringLiteral("导入音频/视频"));
            EXPECT_EQ(script.boxes[0].text, question);
        }
        if (c.answer == QMessageBox::Save) {
            EXPECT_EQ(script.fileDialogCaptions.value(1), QStringLiteral("保存项目"));
            ProjectData project;
            ASSERT_EQ(ProjectFile::load(savedPath, project) == ProjectFile::LoadResult::Loaded, c.saveChosen);
            if (c.saveChosen) {
                ASSERT_EQ(project.tracks.size(), 1u);
                ASSERT_EQ(project.tracks[0].audioClips.size(), 1u);
                EXPECT_TRUE(sameBits(project.tracks[0].audioClips[0].samples, edited.mono));
                EXPECT_TRUE(sameBits(project.tracks[0].audioClips[0].stereoSamples, edited.stereo));
            }
        }
        EXPECT_EQ(window->findChild<VideoPlayerDialog *>(), nullptr);
        if (!c.replaced) {
            EXPECT_TRUE(EditorState(*editor) == edited) << "the clip or its history changed";
            continue;
        }
        EXPECT_TRUE(sameBits(editor->document().samples(), second));
        EXPECT_TRUE(editor->document().stereoSamples().isEmpty());
        EXPECT_EQ(editor->document().undoStack()->count(), 0);
        // Nothing of the clip that went: the effect applied to it is not named any more.
        EXPECT_EQ(editor->findChild<QStatusBar *>()->currentMessage(), QStringLiteral("已载入音频"));
    }
}

// While the editor records, or an effect dialog holds its clip, it refuses an import over
// unsaved edits at once and says why: no file dialog, no save question, no save.
TEST_F(MediaFlowsTest, AnImportTheEditorRefusesAsksNothingAndSavesNothing)
{
    const QList<float> tone = monoTone(4410, 44100);
    const QString wav = files.write(QStringLiteral("tone.wav"),
                                    makeWavBytes(std::span<const float>(tone.constData(), tone.size()), 1, 44100, true));
    enum class Holder { Recording, EffectDialog };
    const struct
    {
        const char *name;
        Holder holder;
        const char *reason;
    } cases[] = {
        {"recording", Holder::Recording, "错误：录音中，无法载入音频"},
        {"an effect dialog open", Holder::EffectDialog, "错误：效果对话框打开中，请先应用或取消"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startSingleTrackWith(wav);
        const QString savedName = QStringLiteral("held-%1.zqp").arg(&c - cases);
        ASSERT_TRUE(window->saveProject(files.path(savedName)));
        const QByteArray saved = files.read(savedName);
        editor->document().deleteFrames(100, 300, QStringLiteral("删除选区"));
        QPointer<EffectDialog> dialog;
        if (c.holder == Holder::Recording) {
            editor->onRecordClicked();
            ASSERT_TRUE(editor->recording()) << "no input to record from";
        } else {
            runAction("增益(&G)");
            dialog = editor->findChild<EffectDialog *>();
            ASSERT_FALSE(dialog.isNull());
        }

        // What a user would answer if asked: the file, then 保存.
        DialogScript script;
        script.boxAnswer = QMessageBox::Save;
        script.files = {wav};
        trigger(kImport);
        EXPECT_TRUE(script.fileDialogCaptions.isEmpty());
        EXPECT_TRUE(script.boxes.empty());
        EXPECT_EQ(editor->findChild<QStatusBar *>()->currentMessage(), QString::fromUtf8(c.reason));
        EXPECT_TRUE(files.read(savedName) == saved) << "the project was saved";

        if (c.holder == Holder::Recording)
            editor->onRecordClicked();
        else
            dialog->reject();
    }
}

} // namespace
