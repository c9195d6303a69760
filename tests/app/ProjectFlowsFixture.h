// SPDX-License-Identifier: GPL-3.0-or-later
// What the project flow tests share: a private settings store with a folder for their files,
// and the window's actions, pages and dialogs as a user reaches them.
#pragma once

#include "AppTestSupport.h"

#include "app/MainWindow.h"
#include "editor/AudioEditorPage.h"
#include "multitrack/MultiTrackEditorPage.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Outside an anonymous namespace: the tests of one suite share this one fixture class
// across their files.
class ProjectFlowsTest : public ::testing::Test
{
protected:
    // The suite's files run in the order they are linked: no test answers another's dialogs.
    void TearDown() override { dropPendingDialogAnswers(); }

    TemporarySettingsStore store;
    QTemporaryDir dir;

    QString file(const QString &name) const { return dir.filePath(name); }
};

inline QAction *actionNamed(MainWindow &window, const char *text)
{
    for (QAction *action : window.findChildren<QAction *>(Qt::FindDirectChildrenOnly))
        if (action->text() == QString::fromUtf8(text))
            return action;
    return nullptr;
}

inline AudioEditorPage *editorOf(MainWindow &window) { return window.findChild<AudioEditorPage *>(); }
inline MultiTrackEditorPage *multiOf(MainWindow &window) { return window.findChild<MultiTrackEditorPage *>(); }
inline QWidget *currentPage(MainWindow &window)
{
    return qobject_cast<QStackedWidget *>(window.centralWidget())->currentWidget();
}

inline QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Fills the new-project dialog as a user would and presses 确定.
inline std::shared_ptr<bool> answerNewProjectDialog(const QString &rate, const QString &depth, bool monoChosen)
{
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

inline MainWindow *otherMainWindow(const MainWindow &window)
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *other = qobject_cast<MainWindow *>(widget); other && other != &window)
            return other;
    return nullptr;
}

// Saves through "项目另存为" with the name typed in the dialog.
inline bool saveAs(MainWindow &window, const QString &typed)
{
    const auto answered = answerNextFileDialog(typed);
    actionNamed(window, "项目另存为(&A)...")->trigger();
    return *answered;
}

// Opens through "打开项目" in a fresh window.
inline void openInto(MainWindow &window, const QString &path)
{
    const auto answered = answerNextFileDialog(path);
    actionNamed(window, "打开项目(&O)...")->trigger();
    ASSERT_TRUE(*answered);
}
