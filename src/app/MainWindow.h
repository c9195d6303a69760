// SPDX-License-Identifier: GPL-3.0-or-later
// The one top-level window: the page stack (start page, single-track editor, multitrack
// editor, mixer), the menus and their routing, the project and media file flows, the busy
// overlay, the status bar with its clock label, window settings, the About box and the
// update check.
// The project flows live in ProjectFlows.cpp, the media flows in MediaFlows.cpp.
#pragma once

#include "FileStamp.h"
#include "ProjectContent.h"
#include "audio/PeakSummary.h"

#include <QList>
#include <QMainWindow>
#include <QMetaObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class AudioEditorPage;
class LoadingOverlay;
class MixerPage;
class MultiTrackEditorPage;
class PluginLoadCheck;
class ProjectDocument;
struct PluginProbeResult;
struct ProjectData;
class QAction;
class QLabel;
class QStackedWidget;
class QTimer;
class QUndoStack;
class UpdateChecker;
struct UpdateInfo;
class VideoDemuxer;
class VideoPlayerDialog;
class WelcomePage;

// GUI thread only. Only the window switches pages. Settings live in the platform store
// under the application's organisation and name ("window/geometry", "window/state").
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    // Saves the window settings; the pages go before the document they show.
    ~MainWindow() override;

    // Covers the page stack with the busy overlay and lets pending events run once so it
    // paints before the caller's long work; the caller hides it (hideLoading) on every exit
    // path. Meanwhile the menus and every action are disabled, so a queued key press cannot
    // start a second flow in the middle of one. `progress`, when given, is asked for a line
    // under the message while the overlay shows.
    void showLoading(const QString &message, std::function<QString()> progress = {});
    void hideLoading();

    // Project state, written by the project flows and read by the status label and the
    // close path. `projectType` is "single" or anything else for a multitrack project.
    // The settings (rate, bit depth, channels) live in the document, for either kind.
    bool projectOpen = false;
    QString projectType = QStringLiteral("single");
    QString projectPath;

public slots:
    // Project flows.
    // After the save question, an empty project of `type` ("single" or "multi") with these
    // settings, as the new-project dialog starts it.
    void openNewProject(const QString &type, int sampleRate, int bitDepth, bool mono);
    void importProject();
    // After the save question the open project ends and the start page shows; refused,
    // like open and new, while a page records.
    void closeProject();
    // Saves the open project to `path` (empty: the current path or a save-as dialog);
    // true only once the file is written, which marks the project's history clean. Over the
    // project file this window last read or wrote, changed on disk since, it first asks
    // whether to overwrite it, save as another file or cancel.
    bool saveProject(const QString &path = QString());
    bool saveProjectAs();
    // False when the file does not open, or while a page records. Also false when another
    // shown window holds the same file: that window comes forward instead, and this one
    // keeps its project.
    bool loadProject(const QString &path);
    void showPreferences();
    void showAbout();
    // The manual update check: exactly one box (none when an update is found, which opens
    // the update dialog). Asked again while it runs, it keeps waiting for the same answer.
    void checkForUpdates();
    // The silent check 3 s after start: nothing shows unless there is an update.
    void onAutoUpdateCheck();
    // Runs the update dialog modally, unless one is already open.
    void onAutoUpdateAvailable(const UpdateInfo &info);
    void updateStatusBar();

protected:
    // While a page records, first asks to end the take (mayEndTakeToQuit). With unsaved
    // changes asks Save / Discard / Cancel; the window stays open on Cancel and when saving
    // fails or is abandoned, so nothing unsaved is lost.
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setupUi();
    void createMenus();
    void setupConnections();
    void createStatusBar();
    // The label's clock ticks only while the window can be seen, so a hidden or minimised
    // program does not wake every second; it is brought up to date as the window shows again.
    void followVisibility();
    // New-project dialog for "single" or "multi".
    void showNewProjectDialog(const QString &type);
    // Enabled: the always-on actions unless busy, the project actions only with a project,
    // undo and redo only while the page that shows has a step to take.
    void updateActionStates();
    QList<QAction *> projectActions() const;
    // The history of the page that shows; none for the start page and the mixer.
    QUndoStack *shownUndoStack() const;
    // The history of what a save writes: the single-track editor's or the multitrack page's.
    QUndoStack *projectUndoStack() const;
    void updateUndoActions();
    void routeUndo(bool redo);
    void toggleMixer();

    // The open project as the project file would hold it, and whether it differs from what
    // was last saved, loaded or created.
    ProjectContent currentContent() const;
    bool isModified() const;
    // Before the open project is set aside: asks Save / Discard / Cancel when it has unsaved
    // changes; false when the user cancels or the save does not happen.
    bool maySetProjectAside();
    // True, with the reason in the status of the page that records, while either page
    // records: setting the project aside would cut the take short, and a save on the way
    // would write it so. Every flow that replaces the project asks this before any question
    // or dialog; `change` names it in the multitrack page's reason ("打开项目").
    bool recordingRefusesProjectChange(const QString &change);
    // Before the window closes while either page records: asks whether to end the take.
    // Ending it puts the whole take into the project where it was heard, so the save question
    // that follows has all of it. False when the user cancels; the take goes on.
    bool mayEndTakeToQuit();
    // The one way a project ends, for open, close and new alike: whatever either page plays,
    // records or previews stops, the video preview and the plug-in editor windows close, the
    // editor's clip and both histories are emptied, both pages show time as a fresh window
    // does (playhead at 0, no zoom, no scroll), and the document takes `next`. No project,
    // path or saved state is left; the caller starts the next one.
    void setProjectAside(ProjectData next);
    // Whether an import goes to the single-track editor rather than the multitrack page.
    bool importsIntoEditor() const;
    // Before an import replaces the single-track editor's clip: the same question when the
    // clip holds edits since its load that no save holds.
    bool importMayReplaceClip();
    // Asks Save / Discard / Cancel; true once saved or on Discard.
    bool askToSaveFirst(const QString &title, const QString &question);
    // Whether `path` names the project file, by any spelling (relative, through symlinks).
    bool holdsProjectFile(const QString &path) const;
    // Another shown main window of this process whose project is the file at `path`.
    MainWindow *otherWindowHolding(const QString &path) const;
    // Raised, un-minimised and given the keyboard.
    void comeForward();
    enum class ChangedFileAnswer { Overwrite, SaveAs, Cancel };
    // Before a save over the project file that changed on disk since this window read or
    // wrote it: whether another writer's work is to be overwritten.
    ChangedFileAnswer askAboutChangedProjectFile(const QString &path);
    // Tells, without waiting for an answer, which rates of a loaded file were read as 44100 Hz.
    void showReplacedRates(const std::vector<int> &rates);
    // File dialogs as Qt widgets, so they look alike everywhere and tests can answer them.
    // The save dialog appends `suffix` when the name lacks it and asks before replacing a file.
    QString askOpenFileName(const QString &caption, const QString &filter);
    QString askSaveFileName(const QString &caption, const QString &filter, const QString &suffix);
    // A VST3 bundle is a folder: opening one (or picking its .so) chooses it.
    QString askOpenPluginPath(const QString &caption, const QString &filter);

    // Media flows (MediaFlows.cpp).
    void importMedia();
    void importVideoFile(const QString &path);
    // The sound of an import into the page that shows: a new track on the multitrack page,
    // else the single-track editor, with the peak summaries its loader built, if any. False
    // when the editor refuses it (it is recording).
    bool placeImportedSound(const QList<float> &mono, const QList<float> &interleaved, int sampleRate,
                            const QString &path, std::vector<PeakSummary> summaries = {});
    // Deletes the preview, which joins its decode thread, and only then its demuxer.
    void endVideoPreview();
    void importMidi();
    void exportAudio(const QString &format);  // "wav", "mp3" or "flac"
    void exportMixdown(const QString &format);
    void loadSoundFont();
    // Asks for a module and has it tried by the probe helper; the window answers meanwhile,
    // behind the busy overlay, and finishVst3Import loads it or says why not.
    void importVst3();
    void finishVst3Import(const QString &path, const PluginProbeResult &result);
    void loadSettings();
    void saveSettings();

    ProjectDocument *document = nullptr;  // owned; outlives the pages that show it
    QStackedWidget *pageStack = nullptr;
    WelcomePage *welcomePage = nullptr;
    AudioEditorPage *editorPage = nullptr;
    MultiTrackEditorPage *multiTrackPage = nullptr;
    MixerPage *mixerPage = nullptr;
    LoadingOverlay *loadingOverlay = nullptr;

    QAction *newSingleAction = nullptr;
    QAction *newMultiAction = nullptr;
    QAction *openAction = nullptr;
    QAction *saveAction = nullptr;
    QAction *saveAsAction = nullptr;
    QAction *importMediaAction = nullptr;
    QAction *importMidiAction = nullptr;
    QAction *exportWavAction = nullptr;
    QAction *exportMp3Action = nullptr;
    QAction *exportFlacAction = nullptr;
    QAction *preferencesAction = nullptr;
    QAction *aboutAction = nullptr;
    QAction *quitAction = nullptr;
    QAction *zoomInAction = nullptr;
    QAction *zoomOutAction = nullptr;
    QAction *gainAction = nullptr;
    QAction *centerExtractAction = nullptr;
    QAction *noiseReductionAction = nullptr;
    QAction *reverbAction = nullptr;
    QAction *delayAction = nullptr;
    QAction *tempoDetectAction = nullptr;
    QAction *pitchCorrectionAction = nullptr;
    QAction *channelConvertAction = nullptr;
    QAction *compressorAction = nullptr;
    QAction *equalizerAction = nullptr;
    QAction *loadSoundFontAction = nullptr;
    QAction *importVst3Action = nullptr;
    QAction *midiDeviceAction = nullptr;
    QAction *mixerAction = nullptr;
    QAction *undoAction = nullptr;
    QAction *redoAction = nullptr;
    QAction *checkUpdatesAction = nullptr;

    PluginLoadCheck *pluginLoadCheck = nullptr;
    UpdateChecker *updateChecker = nullptr;
    QList<QMetaObject::Connection> manualCheckHandlers;  // of the manual check waiting for its answer
    bool updateDialogOpen = false;

    // The last imported video: the window owns the demuxer, the preview deletes itself when
    // closed, and the demuxer is never deleted before the preview reading it.
    VideoDemuxer *videoDemuxer = nullptr;
    QPointer<VideoPlayerDialog> videoPlayerDialog;

    // What keeps the undo and redo actions in step with the page that shows.
    QList<QMetaObject::Connection> undoStateFollowers;

    QLabel *statusLabel = nullptr;
    QTimer *statusTimer = nullptr;

    bool busy = false;
    std::optional<ProjectContent> savedContent;  // none: never saved, loaded or created
    // The project file as this window last read or wrote it; a save finds out by it whether
    // another window or program wrote the file since.
    std::optional<FileStamp> projectFileStamp;
};
