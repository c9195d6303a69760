// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's project flows: the new-project dialog, starting, saving, opening and
// closing a project. A save goes through a temporary file that replaces the project only
// once complete, so a failed or interrupted save leaves the old file as it was, and asks
// before it replaces a file that another window or program wrote since this window had it.
// A file another window holds is not opened twice: that window comes forward.
#include "MainWindow.h"

#include "WelcomePage.h"
#include "document/ProjectDocument.h"
#include "editor/AudioEditorPage.h"
#include "multitrack/MultiTrackEditorPage.h"
#include "multitrack/TimelineRulerWidget.h"
#include "project/ProjectData.h"
#include "project/ProjectFile.h"
#include "project/ProjectLimits.h"
#include "ui/OffGuiThread.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStatusBar>
#include <QUndoStack>

#include <malloc.h>

namespace {

const QString kProjectSuffix = QStringLiteral("zqp");

// Why a project past the editor's limits is not opened, with what the file holds.
QString refusalText(const ProjectLoadReport &report)
{
    const QString count = QString::number(report.declared);
    switch (report.excess) {
    case ProjectLoadReport::Excess::Tracks:
        return MainWindow::tr("项目有 %1 条轨道，超过了本程序能显示的 %2 条，无法打开。")
            .arg(count, QString::number(ProjectLimits::maxTracks));
    case ProjectLoadReport::Excess::Clips:
        return MainWindow::tr("项目有 %1 个片段，超过了本程序能显示的 %2 个，无法打开。")
            .arg(count, QString::number(ProjectLimits::maxClips));
    case ProjectLoadReport::Excess::Notes:
        return MainWindow::tr("项目有 %1 个音符，超过了本程序能显示的 %2 个，无法打开。")
            .arg(count, QString::number(ProjectLimits::maxNotes));
    case ProjectLoadReport::Excess::None:
        break;
    }
    return MainWindow::tr("无法解析工程文件");
}

// One file by any spelling; a file that is gone by its absolute path.
QString canonicalPath(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

ProjectData emptyProject(int sampleRate, int bitDepth, bool mono)
{
    ProjectData project;
    project.settings.sampleRate = sampleRate;
    project.settings.bitDepth = bitDepth;
    project.settings.channels = mono ? 1 : 2;
    return project;
}

} // namespace

void MainWindow::showNewProjectDialog(const QString &type)
{
    if (recordingRefusesProjectChange(tr("新建项目")))
        return;
    QDialog dialog(this);
    dialog.setWindowTitle(tr("新建项目设置"));
    dialog.setMinimumWidth(360);
    auto *form = new QFormLayout(&dialog);
    form->setSpacing(12);
    form->setContentsMargins(24, 20, 24, 20);
    form->setLabelAlignment(Qt::AlignRight);

    auto *rateCombo = new QComboBox(&dialog);
    rateCombo->addItems({QStringLiteral("22050"), QStringLiteral("44100"), QStringLiteral("48000"),
                         QStringLiteral("96000")});
    rateCombo->setCurrentIndex(1);
    form->addRow(tr("采样率:"), rateCombo);
    auto *depthCombo = new QComboBox(&dialog);
    depthCombo->addItems({QStringLiteral("16-bit"), QStringLiteral("24-bit"), QStringLiteral("32-bit float")});
    form->addRow(tr("位深:"), depthCombo);
    auto *channelCombo = new QComboBox(&dialog);
    channelCombo->addItems({tr("立体声"), tr("单声道")});
    form->addRow(tr("声道:"), channelCombo);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *okButton = new QPushButton(tr("确定"), &dialog);
    auto *cancelButton = new QPushButton(tr("取消"), &dialog);
    for (QPushButton *button : {okButton, cancelButton}) {
        button->setFixedSize(80, 32);
        buttons->addWidget(button);
    }
    connect(okButton, &QPushButton::clicked, &dialog, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, &dialog, &QDialog::reject);
    form->addRow(QString(), buttons);

    if (dialog.exec() != QDialog::Accepted)
        return;
    const int rate = rateCombo->currentText().toInt();
    const QString depthText = depthCombo->currentText();
    const int depth = depthText.startsWith(QLatin1String("24")) ? 24 : depthText.startsWith(QLatin1String("32")) ? 32 : 16;
    const bool monoChosen = channelCombo->currentIndex() == 1;

    if (pageStack->currentWidget() == welcomePage) {
        openNewProject(type, rate, depth, monoChosen);
        return;
    }
    // An editor is showing: the new project gets a window of its own, which is gone with
    // its engines and MIDI port once the user closes it.
    auto *window = new MainWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->openNewProject(type, rate, depth, monoChosen);
    window->resize(size());
    window->show();
}

void MainWindow::openNewProject(const QString &type, int sampleRate, int bitDepth, bool mono)
{
    if (recordingRefusesProjectChange(tr("新建项目")) || !maySetProjectAside())
        return;
    setProjectAside(emptyProject(sampleRate, bitDepth, mono));
    projectType = type;
    projectOpen = true;
    updateStatusBar();
    const int rate = document->sampleRate;
    if (projectType == QLatin1String("single")) {
        // The editor's empty clip starts at the project's rate and channel layout.
        editorPage->document().setSampleRate(rate);
        editorPage->document().setMono(document->mono);
        pageStack->setCurrentWidget(editorPage);
        statusBar()->showMessage(tr("已创建新单轨项目 (%1 Hz)").arg(rate), 3000);
    } else {
        pageStack->setCurrentWidget(multiTrackPage);
        statusBar()->showMessage(tr("已创建新多轨项目 (%1 Hz)").arg(rate), 3000);
    }
    updateActionStates();
    savedContent = currentContent();
}

void MainWindow::setProjectAside(ProjectData next)
{
    endVideoPreview();
    editorPage->closeClip();
    // The multitrack page follows the document: its plug-in editors close before a new rate
    // restarts the plug-in host, its recording ends, its transport stops and its rows,
    // playhead and view start again.
    document->replace(std::move(next));
    projectOpen = false;
    projectPath.clear();
    savedContent.reset();
    projectFileStamp.reset();
}

ProjectContent MainWindow::currentContent() const
{
    if (projectType == QLatin1String("single"))
        return ProjectContent::fromSingleTrack(*editorPage, document->bitDepth, QFileInfo(projectPath).baseName());
    return ProjectContent::fromMultiTrack(*document);
}

bool MainWindow::isModified() const
{
    return projectOpen && (!savedContent || currentContent() != *savedContent);
}

bool MainWindow::maySetProjectAside()
{
    return !isModified() || askToSaveFirst(tr("关闭项目"), tr("当前有打开的项目，是否在关闭前保存？"));
}

bool MainWindow::recordingRefusesProjectChange(const QString &change)
{
    if (editorPage->refuseWhileRecording())
        return true;
    if (!multiTrackPage->recording)
        return false;
    statusBar()->showMessage(tr("错误：多轨录音中，无法%1").arg(change), 3000);
    return true;
}

bool MainWindow::mayEndTakeToQuit()
{
    if (!editorPage->recording() && !multiTrackPage->recording)
        return true;
    QMessageBox question(QMessageBox::Question, tr("正在录音"), tr("正在录音。要结束录音并退出吗？"),
                         QMessageBox::Yes | QMessageBox::Cancel, this);
    question.button(QMessageBox::Yes)->setText(tr("结束录音"));
    // A take cannot be made again: a stray Enter keeps it running.
    question.setDefaultButton(QMessageBox::Cancel);
    if (question.exec() != QMessageBox::Yes)
        return false;
    // The record buttons' own stop: the take goes into the project where it was heard.
    if (editorPage->recording())
        editorPage->onRecordClicked();
    if (multiTrackPage->recording)
        multiTrackPage->onRecord();
    return true;
}

bool MainWindow::importMayReplaceClip()
{
    // An import over a clip as it was loaded, or as it was saved, loses nothing.
    const bool replacesEdits = projectType == QLatin1String("single") && importsIntoEditor()
                               && editorPage->document().editedSinceLoad() && isModified();
    return !replacesEdits
        || askToSaveFirst(tr("导入音频/视频"),
                          tr("导入的文件将替换当前音频，未保存的编辑和撤销历史将会丢失。是否先保存项目？"));
}

bool MainWindow::askToSaveFirst(const QString &title, const QString &question)
{
    const auto answer =
        QMessageBox::question(this, title, question, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    if (answer == QMessageBox::Save)
        return saveProject();
    return answer == QMessageBox::Discard;
}

bool MainWindow::holdsProjectFile(const QString &path) const
{
    return !projectPath.isEmpty() && canonicalPath(projectPath) == canonicalPath(path);
}

MainWindow *MainWindow::otherWindowHolding(const QString &path) const
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *other = qobject_cast<MainWindow *>(widget);
        // A closed window that is not deleted yet is out of the user's reach.
        if (other && other != this && other->isVisible() && other->projectOpen && other->holdsProjectFile(path))
            return other;
    }
    return nullptr;
}

void MainWindow::comeForward()
{
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    raise();
    activateWindow();
}

MainWindow::ChangedFileAnswer MainWindow::askAboutChangedProjectFile(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const QString text =
        QFileInfo::exists(path)
            ? tr("%1 在本窗口上次打开或保存之后已被其他窗口或程序修改。\n仍然保存会覆盖那些修改。").arg(name)
            : tr("%1 在本窗口上次打开或保存之后已被删除或移走。\n仍然保存会在原位置重新写入它。").arg(name);
    QMessageBox question(QMessageBox::Warning, tr("保存项目"), text,
                         QMessageBox::Yes | QMessageBox::Save | QMessageBox::Cancel, this);
    question.button(QMessageBox::Yes)->setText(tr("仍然保存"));
    question.button(QMessageBox::Save)->setText(tr("另存为..."));
    // The other writer's work cannot be had back once overwritten: a stray Enter keeps it.
    question.setDefaultButton(QMessageBox::Cancel);
    switch (question.exec()) {
    case QMessageBox::Yes:
        return ChangedFileAnswer::Overwrite;
    case QMessageBox::Save:
        return ChangedFileAnswer::SaveAs;
    default:
        return ChangedFileAnswer::Cancel;
    }
}

bool MainWindow::saveProject(const QString &path)
{
    if (!projectOpen)
        return false;
    const QString target = path.isEmpty() ? projectPath : path;
    if (target.isEmpty())
        return saveProjectAs();
    if (holdsProjectFile(target) && FileStamp::of(target) != projectFileStamp) {
        switch (askAboutChangedProjectFile(target)) {
        case ChangedFileAnswer::Overwrite:
            break;
        case ChangedFileAnswer::SaveAs:
            return saveProjectAs();
        case ChangedFileAnswer::Cancel:
            return false;
        }
    }

    showLoading(tr("保存中..."));
    const QString name = QFileInfo(target).baseName();
    ProjectContent content = projectType == QLatin1String("single")
                                 ? ProjectContent::fromSingleTrack(*editorPage, document->bitDepth, name)
                                 : ProjectContent::fromMultiTrack(*document);
    QString writeFailure;
    const bool replacing = QFileInfo::exists(target);
    const ProjectFile::SaveResult result =
        ProjectFile::save(target, name, content.tracks, content.settings, 0.0, 1.0, content.markers, &writeFailure);
    hideLoading();
    if (result != ProjectFile::SaveResult::Saved) {
        // A save cut short leaves no partial file: the temporary one goes, an old one stays.
        QString text = tr("写入文件失败: %1 (%2)");
        if (result == ProjectFile::SaveResult::CannotOpen)
            text = tr("无法写入文件: %1 (%2)");
        else if (replacing)
            text = tr("写入文件失败，原文件没有改动: %1 (%2)");
        text = text.arg(target, writeFailure);
        QMessageBox::warning(this, tr("保存失败"), text, QMessageBox::Ok);
        return false;
    }
    projectPath = target;
    projectFileStamp = FileStamp::of(target);
    updateStatusBar();
    savedContent = std::move(content);
    // The history's step that the file holds is clean, and the stack merges nothing into it:
    // a run of steps (the tempo box's) ends here, so undo comes back to what was saved.
    projectUndoStack()->setClean();
    statusBar()->showMessage(tr("已保存: %1").arg(QFileInfo(target).fileName()), 3000);
    return true;
}

bool MainWindow::saveProjectAs()
{
    const QString name = askSaveFileName(tr("保存项目"), tr("Zentriq项目 (*.zqp);;所有文件 (*)"), kProjectSuffix);
    return !name.isEmpty() && saveProject(name);
}

void MainWindow::importProject()
{
    if (recordingRefusesProjectChange(tr("打开项目")) || !maySetProjectAside())
        return;
    const QString path = askOpenFileName(tr("打开Zentriq项目"), tr("Zentriq项目 (*.zqp);;所有文件 (*)"));
    if (!path.isEmpty())
        loadProject(path);
}

bool MainWindow::loadProject(const QString &path)
{
    // Two windows on one file would each save over the other's work.
    if (MainWindow *holder = otherWindowHolding(path)) {
        holder->comeForward();
        holder->statusBar()->showMessage(
            tr("项目已在此窗口中打开: %1").arg(QFileInfo(holder->projectPath).fileName()), 3000);
        return false;
    }
    if (recordingRefusesProjectChange(tr("打开项目")))
        return false;
    showLoading(tr("加载中..."));
    ProjectData project;
    QString parseError;
    ProjectLoadReport report;
    ProjectFile::LoadResult result = ProjectFile::LoadResult::CannotOpen;
    std::optional<FileStamp> stamp;
    // Read and parsed into records nothing else sees until the load returned. The parser's
    // document of a big file is freed in many small blocks that the allocator would keep for
    // the pool thread: they go back to the system.
    runOffGuiThread([&] {
        // Before the read: a write during it shows as a change at the next save.
        stamp = FileStamp::of(path);
        result = ProjectFile::load(path, project, &parseError, &report);
        malloc_trim(0);
    });
    if (result != ProjectFile::LoadResult::Loaded) {
        hideLoading();
        const QString text = result == ProjectFile::LoadResult::CannotOpen ? tr("无法读取文件: %1").arg(path)
                             : result == ProjectFile::LoadResult::NotJson  ? tr("文件格式错误: %1").arg(parseError)
                                                                           : refusalText(report);
        QMessageBox::warning(this, tr("打开失败"), text, QMessageBox::Ok);
        return false;
    }

    const qsizetype trackCount = qsizetype(project.tracks.size());
    showLoading(tr("正在显示轨道..."), [this, trackCount] {
        return tr("%1 / %2 条轨道").arg(multiTrackPage->trackRows.size()).arg(trackCount);
    });
    setProjectAside(std::move(project));
    projectType = QStringLiteral("multi");
    projectOpen = true;
    projectPath = path;
    projectFileStamp = stamp;
    updateStatusBar();
    pageStack->setCurrentWidget(multiTrackPage);
    updateActionStates();
    savedContent = currentContent();
    hideLoading();
    statusBar()->showMessage(
        tr("已加载项目: %1 (%2条轨道)").arg(QFileInfo(path).baseName(), QString::number(trackCount)), 3000);
    if (!report.replacedRates.empty())
        showReplacedRates(report.replacedRates);
    return true;
}

void MainWindow::showReplacedRates(const std::vector<int> &rates)
{
    QStringList names;
    for (const int rate : rates)
        names.append(QStringLiteral("%1 Hz").arg(rate));
    // Without a loop of its own: the project is open behind it, and a caller that loads
    // without a person at the screen goes on.
    auto *notice = new QMessageBox(QMessageBox::Information, tr("打开项目"),
                                   tr("项目中的采样率 %1 不在支持的范围（%2–%3 Hz）内，已按 %4 Hz 读取。")
                                       .arg(names.join(QStringLiteral("、")))
                                       .arg(ProjectLimits::minSampleRate)
                                       .arg(ProjectLimits::maxSampleRate)
                                       .arg(ProjectLimits::fallbackSampleRate),
                                   QMessageBox::Ok, this);
    notice->setAttribute(Qt::WA_DeleteOnClose);
    notice->open();
}

void MainWindow::closeProject()
{
    if (!projectOpen || recordingRefusesProjectChange(tr("关闭项目")) || !maySetProjectAside())
        return;
    setProjectAside(emptyProject(document->sampleRate, document->bitDepth, document->mono));
    updateStatusBar();
    pageStack->setCurrentWidget(welcomePage);
    updateActionStates();
    statusBar()->showMessage(tr("项目已关闭"), 3000);
}

QString MainWindow::askOpenFileName(const QString &caption, const QString &filter)
{
    QFileDialog dialog(this, caption, QString(), filter);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

QString MainWindow::askOpenPluginPath(const QString &caption, const QString &filter)
{
    QFileDialog dialog(this, caption, QString(), filter);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // A file filter cannot select a folder, and opening a folder enters it (double click or
    // typed name alike, both through the view's model): entering a bundle chooses it.
    QString bundle;
    auto *model = dialog.findChild<QFileSystemModel *>();
    if (model)
        connect(model, &QFileSystemModel::rootPathChanged, &dialog, [&](const QString &directory) {
            if (!directory.endsWith(QLatin1String(".vst3"), Qt::CaseInsensitive))
                return;
            bundle = directory;
            static_cast<QDialog &>(dialog).done(QDialog::Accepted);
        });
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    if (!bundle.isEmpty())
        return bundle;
    return dialog.selectedFiles().isEmpty() ? QString() : dialog.selectedFiles().constFirst();
}

QString MainWindow::askSaveFileName(const QString &caption, const QString &filter, const QString &suffix)
{
    QFileDialog dialog(this, caption, QString(), filter);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Added to a name without any suffix before the dialog asks about replacing a file.
    dialog.setDefaultSuffix(suffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    QString name = dialog.selectedFiles().constFirst();
    if (name.endsWith(QLatin1Char('.') + suffix, Qt::CaseInsensitive))
        return name;
    // A name with another suffix ("song.v2") gets ours as well; the dialog never saw that name.
    name += QLatin1Char('.') + suffix;
    if (QFileInfo::exists(name)
        && QMessageBox::question(this, caption, tr("%1 已存在。\n要替换它吗？").arg(QFileInfo(name).fileName()),
                                 QMessageBox::Yes | QMessageBox::No)
               != QMessageBox::Yes)
        return QString();
    return name;
}
