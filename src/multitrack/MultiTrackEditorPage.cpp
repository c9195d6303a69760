// SPDX-License-Identifier: GPL-3.0-or-later
// The multitrack editor page: shows the open project's tracks as rows of headers and clip
// lanes on a zoomable timeline, and edits, plays and records them.
#include "MultiTrackEditorPage.h"

#include "AudioClipWidget.h"
#include "MidiClipWidget.h"
#include "MidiDeviceDialog.h"
#include "PianoRollSessions.h"
#include "TimelineRulerWidget.h"
#include "TrackHeaderWidget.h"
#include "TrackRowWidget.h"
#include "engine/LiveAudioPlayer.h"
#include "engine/Metronome.h"
#include "engine/MidiInput.h"
#include "engine/MultiTrackAudioEngine.h"
#include "plugins/AudioPluginBridge.h"
#include "plugins/widgets/VST3EditorWindow.h"
#include "project/UndoCommands.h"
#include "ui/HistoryStatus.h"
#include "ui/SpaceShortcut.h"
#include "ui/ThemeManager.h"
#include "ui/TimeViewport.h"
#include "video/widgets/VideoPlayerDialog.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGestureEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QNativeGestureEvent>
#include <QPinchGesture>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QToolBar>
#include <QUndoStack>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace {

// One wheel notch multiplies or divides the zoom by this: zoom 2 becomes 2.3, or about 1.74.
constexpr double wheelZoomFactor = 1.15;

const char *const headerAreaStyle = "QScrollArea { background-color: #1c1c28; border: none; border-right: 1px solid "
                                    "rgba(42,130,218,40); }";
const char *const headerContainerStyle = "background-color: #1c1c28;";
const char *const addTrackStyle = "QPushButton {  background: transparent;  color: #6a6a8a;  border: 1px dashed #3a3a50;  "
                                  "border-radius: 4px;  font-size: 13px;  text-align: left;  padding-left: 12px;}"
                                  "QPushButton:hover {  color: #e0e0e0;  border-color: #2a82da;  background: "
                                  "rgba(42,130,218,15);}";
const char *const laneAreaStyle = "QScrollArea { background-color: #0d0d1a; border: none; }";
const char *const rulerModeStyle =
    "QComboBox { background-color: #25253a; color: #c0c0d0; border: 1px solid #3a3a50; border-radius: 4px; padding: 2px "
    "6px; font-size: 11px; }QComboBox:hover { border-color: #2a82da; }QComboBox::drop-down { border: none; width: 14px; }"
    "QComboBox::down-arrow { image: url(:/style/arrow-down-small.png); width: 6px; height: 5px; }"
    "QComboBox QAbstractItemView { background-color: #25253a; border: 1px "
    "solid #3a3a50; selection-background-color: #2a82da; selection-color: #ffffff; outline: none; }";
const char *const bpmStyle = "QDoubleSpinBox { background-color: #25253a; color: #c0c0d0; border: 1px solid #3a3a50; "
                             "border-radius: 4px; padding: 2px 6px; font-size: 11px; }QDoubleSpinBox:hover { "
                             "border-color: #2a82da; }QDoubleSpinBox::up-button, QDoubleSpinBox::down-button { border: "
                             "none; width: 16px; background: #25253a; }";

// Both overloads fetch the themed style sheet for one part of the page.
QString partStyle(ThemeManager::EditorPart part)
{
    return ThemeManager::instance()->styleSheet(part);
}

QString partStyle(ThemeManager::MultitrackPart part)
{
    return ThemeManager::instance()->styleSheet(part);
}

// The look of a toolbar button, depending on whether it is on.
QString toolStyle(bool on)
{
    return partStyle(on ? ThemeManager::EditorPart::ActiveToolButton : ThemeManager::EditorPart::InactiveToolButton);
}

// int() of a value that may lie beyond the int range, saturated instead of undefined.
int saturatedInt(double value)
{
    // Example: 3e9 becomes INT_MAX instead of an undefined cast. Used for millisecond scroll
    // values and label digits.
    return static_cast<int>(std::clamp(value, double(INT_MIN), double(INT_MAX)));
}

bool isUndoOrRedoKey(const QEvent *event)
{
    // ShortcutOverride is included so that the key is caught before shortcuts are handed out, not
    // only as a later KeyPress.
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<const QKeyEvent *>(event);
    return key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo);
}

} // namespace

MultiTrackEditorPage::MultiTrackEditorPage(ProjectDocument &document, QWidget *parent)
    : QWidget(parent), doc(document), midiInput(new MidiInput(this)), metronome(new Metronome(this))
{
    setObjectName(QStringLiteral("MultiTrackEditorPage"));
    setFocusPolicy(Qt::StrongFocus);
    // Owned by the page: shut down and deleted in the destructor. It is sized to the document's
    // rate and the engine's block length.
    pluginBridge = new AudioPluginBridge;
    pluginBridge->initialize(doc.sampleRate, ProjectDocument::engineBlockFrames);
    connect(&doc, &ProjectDocument::sampleRateChanged, this, [this](int rate) {
        // A new sample rate restarts the plug-in host with the same block length.
        pluginBridge->shutdown();
        pluginBridge->initialize(rate, ProjectDocument::engineBlockFrames);
    });
    // The rows point into the tracks: they go before a load and come back after it. The
    // plug-in editors of the tracks go first, before a new rate restarts the host under them.
    connect(&doc, &ProjectDocument::aboutToReplace, this, [this] {
        closePluginEditors();
        clearTracks();
    });
    connect(&doc, &ProjectDocument::replaced, this, &MultiTrackEditorPage::showDocument);
    // The UI comes first: setupTransport and the shortcut use the widgets it builds.
    setupUi();
    setupTransport();
    connect(addSpaceShortcut(this), &QShortcut::activated, this, &MultiTrackEditorPage::onPlayPause);
    // Any change to the history but the tempo box's own steps ends the box's run.
    connect(doc.undoStack, &QUndoStack::indexChanged, this, [this] { ++tempoRun; });
    pianoRolls = new PianoRollSessions(&doc.tracks, doc.undoStack, &doc.sf2Sampler, &doc.pianoSampler, this);
    // While the live player runs it is the one that renders; the rolls only send notes.
    pianoRolls->setLivePlayer(liveAudioPlayer);
    // After a piano roll edit, the track's lane is repainted and the ruler refreshed, since the
    // project's length may have changed.
    connect(pianoRolls, &PianoRollSessions::clipsEdited, this, [this](TrackRowWidget *row) {
        if (ClipLaneWidget *lane = row->lane())
            lane->update();
        updateRuler();
    });
}

MultiTrackEditorPage::~MultiTrackEditorPage()
{
    // A clip drag's floating window has no parent to take it along.
    delete dragGhost;
    // The open piano rolls and everything else that plays goes before the rows and the
    // plug-ins it may use.
    delete pianoRolls;
    pianoRolls = nullptr;
    stopAudioRecording();
    stopMidiRecording();
    delete liveAudioPlayer;
    liveAudioPlayer = nullptr;
    metronome->stop();
    // Each row's header and lane are deleted with the row itself, which does not take them along
    // here.
    for (TrackRowWidget *row : trackRows) {
        delete row->header;
        delete row->lane();
        delete row;
    }
    trackRows.clear();
    // The engine stops only after the rows and recorders are gone.
    doc.engine->stopPlayback();
    // Steps such as AddTrackCommand are given this page, so the stack is emptied as the page goes.
    doc.undoStack->clear();
    // Editor windows still open go with the page: they hold their plug-ins, which would
    // otherwise stay loaded until the process ends.
    closePluginEditors();
    pluginBridge->shutdown();
    delete pluginBridge;
}

void MultiTrackEditorPage::setupUi()
{
    setStyleSheet(partStyle(ThemeManager::MultitrackPart::Page));
    auto *mainLayout = new QVBoxLayout(this);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    setupToolBar();
    mainLayout->addWidget(toolBar);

    auto *columns = new QHBoxLayout;
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);

    // The headers sit in a fixed 188 px column with no scroll bars of its own. It scrolls only by
    // mirroring the lanes' vertical bar.
    headerScrollArea = new QScrollArea(this);
    headerScrollArea->setWidgetResizable(true);
    headerScrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    headerScrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    headerScrollArea->setFixedWidth(188);
    headerScrollArea->setStyleSheet(QLatin1String(headerAreaStyle));
    auto *headerContainer = new QWidget;
    headerContainer->setStyleSheet(QLatin1String(headerContainerStyle));
    headerColumn = new QVBoxLayout(headerContainer);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    headerColumn->setSpacing(0);
    addTrackButton = new QPushButton(tr("+ 添加轨道"), headerContainer);
    addTrackButton->setFixedHeight(36);
    addTrackButton->setStyleSheet(QLatin1String(addTrackStyle));
    connect(addTrackButton, &QPushButton::clicked, this, &MultiTrackEditorPage::showAddTrackMenu);
    // The add button sits at the head of the column, with a stretch below it that keeps the
    // headers packed at the top.
    headerColumn->addWidget(addTrackButton);
    headerColumn->addStretch();
    headerScrollArea->setWidget(headerContainer);
    columns->addWidget(headerScrollArea);

    auto *timeline = new QWidget(this);
    auto *timelineLayout = new QVBoxLayout(timeline);
    timelineLayout->setContentsMargins(0, 0, 0, 0);
    timelineLayout->setSpacing(0);
    laneScrollArea = new QScrollArea(this);
    laneScrollArea->setWidgetResizable(true);
    laneScrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    laneScrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    laneScrollArea->setStyleSheet(QLatin1String(laneAreaStyle));
    auto *lanesContainer = new QWidget;
    lanesColumn = new QVBoxLayout(lanesContainer);
    lanesColumn->setContentsMargins(0, 0, 0, 0);
    lanesColumn->setSpacing(0);
    // The trailing stretch keeps the lanes packed at the top of the area.
    lanesColumn->addStretch();
    laneScrollArea->setWidget(lanesContainer);
    timelineLayout->addWidget(laneScrollArea, 1);
    ruler = new TimelineRulerWidget(this);
    timelineLayout->addWidget(ruler, 0);
    // A separate bar scrolls time across all lanes; the lane area's own horizontal bar is turned
    // off.
    hScrollBar = new QScrollBar(Qt::Horizontal, this);
    hScrollBar->setStyleSheet(partStyle(ThemeManager::MultitrackPart::TimelineScrollBar));
    timelineLayout->addWidget(hScrollBar);
    columns->addWidget(timeline, 1);

    // These filters carry the wheel, native gesture and pinch zoom handled in eventFilter, plus
    // the ruler's resize.
    laneScrollArea->viewport()->installEventFilter(this);
    ruler->installEventFilter(this);
    // Pinch gestures are grabbed on the viewport so that they reach eventFilter as
    // QEvent::Gesture.
    laneScrollArea->viewport()->grabGesture(Qt::PinchGesture);
    connect(ruler, &TimelineRulerWidget::markerDoubleClicked, this,
            [this](int index) { renameMarker(index); });

    connect(hScrollBar, &QScrollBar::valueChanged, this, [this](int value) {
        // The bar counts milliseconds: a value of 2500 means the view starts at 2.5 s.
        viewStartSec = value / 1000.0;
        forEachLane([this](ClipLaneWidget *lane) { lane->setViewStartSec(viewStartSec); });
        ruler->setViewStartSec(viewStartSec);
    });
    // The two columns scroll together; the guard stops the copy from echoing back.
    const auto mirror = [this](QScrollArea *target) {
        return [this, target](int value) {
            if (scrollSyncGuard)
                return;
            scrollSyncGuard = true;
            target->verticalScrollBar()->setValue(value);
            scrollSyncGuard = false;
        };
    };
    connect(headerScrollArea->verticalScrollBar(), &QScrollBar::valueChanged, this, mirror(laneScrollArea));
    // Header scrolling also reveals the headers that come into view.
    connect(headerScrollArea->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &MultiTrackEditorPage::revealHeadersInView);
    // Resizes and layout requests of the header column are watched for the same reveal.
    headerContainer->installEventFilter(this);
    headerScrollArea->viewport()->installEventFilter(this);
    connect(laneScrollArea->verticalScrollBar(), &QScrollBar::valueChanged, this, mirror(headerScrollArea));

    mainLayout->addLayout(columns, 1);
    setupTransportBar();
}

void MultiTrackEditorPage::setupToolBar()
{
    toolBar = new QToolBar(this);
    toolBar->setMovable(false);
    toolBar->setObjectName(QStringLiteral("MultiTrackToolBar"));
    toolBar->setStyleSheet(partStyle(ThemeManager::EditorPart::Toolbar));
    // Every tool button is checkable and 56 × 28, and starts in its off style.
    const auto addToolButton = [this](const QString &text, const QString &tip) {
        auto *button = new QPushButton(text, toolBar);
        button->setCheckable(true);
        button->setFixedSize(56, 28);
        button->setStyleSheet(toolStyle(false));
        button->setToolTip(tip);
        toolBar->addWidget(button);
        return button;
    };
    scissorButton = addToolButton(tr("剪刀"), tr("剪刀模式 - 点击音频块在播放头位置分离"));
    moveButton = addToolButton(tr("移动"), tr("移动模式 - 拖拽音频块到其他同类型轨道"));
    envelopeButton = addToolButton(tr("包络"), tr("音量包络 - Alt+点击添加控制点，拖拽调整，右键删除"));
    snapButton = addToolButton(tr("吸附"), tr("吸附到网格 - J 键切换"));
    // Pressing the active tool again turns it off, so scissor and move never both stay on.
    connect(scissorButton, &QPushButton::clicked, this,
            [this] { onToolChanged(toolMode == Scissor ? None : Scissor); });
    connect(moveButton, &QPushButton::clicked, this, [this] { onToolChanged(toolMode == Move ? None : Move); });
    // The envelope and snap buttons pass their checked state on.
    connect(envelopeButton, &QPushButton::clicked, this, &MultiTrackEditorPage::onEnvelopeViewToggled);
    connect(snapButton, &QPushButton::clicked, this, &MultiTrackEditorPage::onSnapChanged);
}

void MultiTrackEditorPage::setupTransportBar()
{
    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("TransportFrame"));
    frame->setStyleSheet(partStyle(ThemeManager::MultitrackPart::TransportFrame));
    auto *layout = new QHBoxLayout(frame);
    // Above and below, the frame's own padding leaves the room.
    layout->setContentsMargins(20, 0, 20, 0);
    layout->setSpacing(6);
    // The object names select each button's look from the frame's style sheet.
    const auto addTransportButton = [frame, layout](const QString &text, const char *objectName) {
        auto *button = new QPushButton(text, frame);
        button->setObjectName(QLatin1String(objectName));
        button->setFixedSize(48, 32);
        layout->addWidget(button);
        return button;
    };
    rewindButton = addTransportButton(tr("快退"), "TransportButton");
    playButton = addTransportButton(QStringLiteral(">"), "TransportPlayButton");
    stopButton = addTransportButton(tr("停止"), "TransportStopButton");
    forwardButton = addTransportButton(tr("快进"), "TransportButton");
    auto *separator = new QFrame(frame);
    separator->setObjectName(QStringLiteral("TransportSep"));
    separator->setFrameShape(QFrame::VLine);
    separator->setFixedHeight(24);
    layout->addWidget(separator);
    recordButton = addTransportButton(tr("录制"), "TransportRecordButton");

    metronomeButton = new QPushButton(tr("节拍器"), frame);
    metronomeButton->setCheckable(true);
    metronomeButton->setFixedSize(64, 32);
    metronomeButton->setStyleSheet(partStyle(ThemeManager::MultitrackPart::InactiveSmallToolButton));
    metronomeButton->setToolTip(tr("播放/录音时开启节拍器"));
    // Switching off also silences a metronome already ticking; switching on only sets the flag.
    connect(metronomeButton, &QPushButton::clicked, this, [this](bool checked) {
        metronomeOn = checked;
        metronomeButton->setStyleSheet(partStyle(checked ? ThemeManager::MultitrackPart::ActiveSmallToolButton
                                                           : ThemeManager::MultitrackPart::InactiveSmallToolButton));
        if (!checked)
            metronome->stop();
    });
    layout->addWidget(metronomeButton);
    layout->addStretch();

    rulerModeCombo = new QComboBox(frame);
    rulerModeCombo->addItems({tr("时间"), tr("节拍")});
    rulerModeCombo->setFixedSize(64, 32);
    rulerModeCombo->setStyleSheet(QLatin1String(rulerModeStyle));
    connect(rulerModeCombo, &QComboBox::currentIndexChanged, this, &MultiTrackEditorPage::onRulerModeChanged);
    layout->addWidget(rulerModeCombo);

    bpmSpinBox = new QDoubleSpinBox(frame);
    // The tempo box allows 20 to 300 BPM to one decimal. It stays hidden until the ruler shows
    // bars and beats.
    bpmSpinBox->setRange(20, 300);
    bpmSpinBox->setDecimals(1);
    bpmSpinBox->setSuffix(QStringLiteral(" BPM"));
    bpmSpinBox->setValue(doc.bpm);
    bpmSpinBox->setFixedSize(100, 32);
    bpmSpinBox->setStyleSheet(QLatin1String(bpmStyle));
    bpmSpinBox->hide();
    // A typed tempo counts once it is entered, not at every digit. Steps in a row, typed or
    // by arrow keys, page keys or the wheel, are one undo step.
    bpmSpinBox->setKeyboardTracking(false);
    connect(bpmSpinBox, &QDoubleSpinBox::valueChanged, this, [this](double value) {
        // A value equal to the current tempo pushes nothing.
        if (value == doc.bpm)
            return;
        // pushTempo gets the run in progress. The push bumps tempoRun through indexChanged, and
        // the assignment below undoes that bump, so the box's next step carries the same run.
        const int run = tempoRun;
        pushTempo(value, run);
        tempoRun = run;  // the push moved it on, but the box's own step continues the run
    });
    bpmSpinBox->installEventFilter(this);
    layout->addWidget(bpmSpinBox);

    timeLabel = new QLabel(QStringLiteral("00:00:00.000"), frame);
    timeLabel->setObjectName(QStringLiteral("TimeLabel"));
    timeLabel->setMinimumWidth(120);
    layout->addWidget(timeLabel);

    auto *wrapper = new QWidget(this);
    auto *wrapperLayout = new QVBoxLayout(wrapper);
    wrapperLayout->setContentsMargins(0, 0, 0, 4);
    wrapperLayout->setSpacing(0);
    wrapperLayout->addWidget(frame);
    // The transport bar is added after the columns, so it lands at the bottom of the page.
    if (auto *pageLayout = qobject_cast<QVBoxLayout *>(QWidget::layout()))
        pageLayout->addWidget(wrapper);
}

void MultiTrackEditorPage::showDocument()
{
    // Tempo, view and playhead are reset before the rows for the new tracks are built.
    setTempo(doc.bpm);
    returnToProjectStart();
    rebuildTrackRows();
}

void MultiTrackEditorPage::returnToProjectStart()
{
    // The playback start goes back to 0 s before the stop, and then the zoom and both scroll
    // positions reset.
    playStartSec = 0.0;
    onStop();
    // The view a fresh page starts with: zoom 1 from 0 s, the first row at the top.
    zoom = 1.0;
    viewStartSec = 0.0;
    forEachLane([](ClipLaneWidget *lane) { lane->setViewStartSec(0.0); });
    syncZoomAll();
    hScrollBar->setValue(0);
    laneScrollArea->verticalScrollBar()->setValue(0);
}

void MultiTrackEditorPage::closePluginEditors()
{
    // Deleted at once, not closed: a closed window lets go of its plug-in only once deleted.
    for (const auto &[id, window] : std::exchange(editorWindows, {}))
        delete window;
}

void MultiTrackEditorPage::onVst3EditorToggled(int index, bool show)
{
    // Only a track that holds a plug-in (pluginId ≥ 0) has an editor.
    if (index < 0 || index >= static_cast<int>(doc.tracks.size()) || !pluginBridge)
        return;
    const int id = doc.tracks[static_cast<size_t>(index)].pluginId;
    if (id < 0)
        return;
    const auto open = editorWindows.find(id);
    if (!show) {
        if (open == editorWindows.end())
            return;
        // Forgotten first, so the window's closing report finds nothing left to erase.
        VST3EditorWindow *window = open->second;
        editorWindows.erase(open);
        window->close();
        window->deleteLater();
        return;
    }
    // An editor already open for the plug-in is shown again rather than opened twice.
    if (open != editorWindows.end()) {
        open->second->show();
        return;
    }
    const PluginInfo info = pluginBridge->getPluginInfo(id);
    // A plug-in with no path has no editor to open.
    if (info.path.empty())
        return;
    std::shared_ptr<VST3PluginInstance> instance = pluginBridge->getPluginInstance(id);
    if (!instance)
        return;
    // The window has no parent and is kept only in editorWindows. It is deleted on hide, by
    // closePluginEditors, or through the map.
    auto *window = new VST3EditorWindow(std::move(instance), info.name);
    window->pluginId = id;
    // A secondary window of the program's own: an editor left open does not keep the
    // program running once the main window closes.
    window->setTransientParent(this->window()->windowHandle());
    connect(window, &VST3EditorWindow::windowClosed, this, [this, window](int closedId) {
        // Only this window's own entry: a newer window may already stand under the id.
        const auto entry = editorWindows.find(closedId);
        if (entry != editorWindows.end() && entry->second == window)
            editorWindows.erase(entry);
    });
    editorWindows[id] = window;
    window->show();
}

void MultiTrackEditorPage::onToolChanged(ToolMode mode)
{
    // The mode is stored, the two exclusive buttons restyled, and every lane switched to the same
    // tool.
    toolMode = mode;
    scissorButton->setStyleSheet(toolStyle(mode == Scissor));
    moveButton->setStyleSheet(toolStyle(mode == Move));
    forEachLane([mode](ClipLaneWidget *lane) { lane->setToolMode(mode); });
}

void MultiTrackEditorPage::onSnapChanged(bool enabled)
{
    snapEnabled = enabled;
    // setChecked keeps the button in step when snap is toggled with the J key.
    snapButton->setChecked(enabled);
    snapButton->setStyleSheet(toolStyle(enabled));
    forEachLane([enabled](ClipLaneWidget *lane) { lane->setSnapEnabled(enabled); });
}

void MultiTrackEditorPage::onEnvelopeViewToggled(bool checked)
{
    envelopeButton->setStyleSheet(toolStyle(checked));
    forEachLane([checked](ClipLaneWidget *lane) { lane->setShowEnvelope(checked); });
    // Switching the view off leaves every track's envelope as it is.
    if (checked) {
        for (TrackData &track : doc.tracks)
            track.envelopeEnabled = true;
    }
}

void MultiTrackEditorPage::onRulerModeChanged(int index)
{
    // Index 1 is bars and beats; only that mode shows the tempo box.
    const bool bars = index == 1;
    ruler->setRulerMode(bars ? TimelineRulerWidget::BarsBeats : TimelineRulerWidget::Time);
    bpmSpinBox->setVisible(bars);
    updateRuler();
}

void MultiTrackEditorPage::setTempo(double value)
{
    {
        // Blocked so that setValue does not fire valueChanged and push a further step.
        // TempoCommand's undo and redo come through here too.
        const QSignalBlocker blocker(bpmSpinBox);
        bpmSpinBox->setValue(value);
    }
    onTempoChanged(value);
}

void MultiTrackEditorPage::changeTempo(double value)
{
    // A run of -1 marks a tempo change from outside the box's runs.
    pushTempo(value, -1);
}

void MultiTrackEditorPage::pushTempo(double value, int run)
{
    doc.undoStack->push(
        new TempoCommand([this](double bpm) { setTempo(bpm); }, doc.bpm, value, tr("设置 tempo"), run));
}

void MultiTrackEditorPage::onTempoChanged(double value)
{
    // The document, the ruler, the lanes' snap grid and, through updateRuler, the MIDI widgets all
    // take the new tempo.
    doc.bpm = value;
    ruler->setBpm(value);
    forEachLane([value](ClipLaneWidget *lane) { lane->setSnapBpm(value); });
    updateRuler();
}

double MultiTrackEditorPage::projectLength() const
{
    // Never shorter than minProjectSeconds, even when there are no clips.
    return std::max(doc.clipsEnd(), minProjectSeconds);
}

int MultiTrackEditorPage::viewportWidth() const
{
    return laneScrollArea->viewport()->width();
}

double MultiTrackEditorPage::clampZoom(double value) const
{
    const int w = viewportWidth();
    // The whole project never gets narrower than the lanes, except for very long projects.
    const double fitZoom = w > 100 ? w / (TimelineScale::pixelsPerSecondAtZoom1 * projectLength()) : 0.0;
    // The lower bound wins over maxZoom: if fitZoom is above maxZoom, the result is fitZoom.
    return std::max(std::min(value, maxZoom), std::max(fitZoom, minZoom));
}

void MultiTrackEditorPage::syncZoomAll()
{
    zoom = clampZoom(zoom);
    forEachLane([this](ClipLaneWidget *lane) { lane->setZoomLevel(zoom); });
    ruler->setZoomLevel(zoom);
    updateRuler();
}

void MultiTrackEditorPage::applyZoom(double newZoom, int anchorX)
{
    const double oldZoom = zoom;
    zoom = clampZoom(newZoom);
    // A change smaller than about one part in 10^12 counts as none, as when clamping returns the
    // old zoom. Nothing is redrawn then.
    if (std::abs(zoom - oldZoom) * 1e12 <= std::min(std::abs(zoom), std::abs(oldZoom)))
        return;
    if (anchorX >= 0 && TimelineScale::pixelsPerSecond(oldZoom) > 0.0) {
        // The time under the anchor stays where it was.
        viewStartSec += TimelineScale::secondsAt(anchorX, 0.0, oldZoom) - TimelineScale::secondsAt(anchorX, 0.0, zoom);
        viewStartSec = std::max(viewStartSec, 0.0);
    }
    forEachLane([this](ClipLaneWidget *lane) {
        lane->setZoomLevel(zoom);
        lane->setViewStartSec(viewStartSec);
    });
    ruler->setZoomLevel(zoom);
    ruler->setViewStartSec(viewStartSec);
    updateRuler();
    // Blocked so that the bar's millisecond value does not come back and round viewStartSec
    // through the valueChanged handler.
    const QSignalBlocker blocker(hScrollBar);
    hScrollBar->setValue(saturatedInt(1000.0 * viewStartSec));
}

void MultiTrackEditorPage::updateRuler()
{
    const double duration = projectLength();
    ruler->setDuration(duration);
    ruler->setViewStartSec(viewStartSec);
    ruler->setZoomLevel(zoom);
    const int w = viewportWidth();
    if (w > 100)
        ruler->setFixedWidth(w);
    // The page is the visible span in milliseconds. At 800 px and 200 px/s that is 4 s, so the
    // page is 4000. A 60 s project then gets a range of 0 to 56000 and a single step of 400.
    const int page = std::max(1, saturatedInt(w / TimelineScale::pixelsPerSecond(zoom) * 1000.0));
    hScrollBar->setRange(0, std::max(0, saturatedInt(duration * 1000.0) - page));
    hScrollBar->setPageStep(page);
    hScrollBar->setSingleStep(page / 10);
    ruler->setMarkers(doc.markers);
    syncMidiTempoScale();
}

bool MultiTrackEditorPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == bpmSpinBox && isUndoOrRedoKey(event)) {
        // The box's text has no history worth keeping: the keys go on to the window's 撤销
        // and 重做, or to the page, so a tempo just entered is undone as anywhere else.
        event->ignore();
        return true;
    }
    // Header resizes and layout requests schedule a reveal. The event then goes on to the other
    // checks.
    if ((watched == headerColumn->parentWidget() || watched == headerScrollArea->viewport())
        && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        revealHeadersSoon();
    if (watched != laneScrollArea->viewport() && watched != ruler)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Resize:
        // The ruler keeps the lanes' width, also when their vertical scroll bar comes or goes.
        if (watched == laneScrollArea->viewport())
            updateRuler();
        break;
    case QEvent::Wheel: {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        int delta = 0;
        // Ctrl with the wheel zooms, preferring the pixel delta when the device reports one.
        if (wheel->modifiers().testFlag(Qt::ControlModifier)) {
            delta = wheel->pixelDelta().y() != 0 ? wheel->pixelDelta().y() : wheel->angleDelta().y();
        } else if (wheel->pixelDelta().y() != 0 && std::abs(wheel->angleDelta().y()) <= 119) {
            // A precision touchpad's two-finger scroll zooms without Ctrl.
            delta = wheel->pixelDelta().y();
        } else {
            // Any other wheel event is left to scroll normally.
            return false;
        }
        // Only the direction counts: each event is one zoom step of wheelZoomFactor.
        const double factor = delta > 0 ? wheelZoomFactor : 1.0 / wheelZoomFactor;
        applyZoom(zoom * factor, static_cast<int>(wheel->position().x()));
        return true;
    }
    case QEvent::NativeGesture: {
        const auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() != Qt::ZoomNativeGesture && gesture->gestureType() != Qt::SmartZoomNativeGesture)
            break;
        // The native gesture's value is a change in scale: 0.1 zooms in by 10 %.
        applyZoom(zoom * (1.0 + gesture->value()), saturatedInt(std::round(gesture->position().x())));
        return true;
    }
    case QEvent::Gesture: {
        auto *gestures = static_cast<QGestureEvent *>(event);
        const auto *pinch = static_cast<QPinchGesture *>(gestures->gesture(Qt::PinchGesture));
        if (!pinch)
            break;
        applyZoom(zoom * pinch->scaleFactor(), static_cast<int>(pinch->centerPoint().x()));
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void MultiTrackEditorPage::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const int key = event->key();
    // Shift with Delete or Backspace removes the selected track.
    if ((key == Qt::Key_Delete || key == Qt::Key_Backspace) && modifiers.testFlag(Qt::ShiftModifier)
        && selectedTrack >= 0) {
        removeTrack(selectedTrack);
    } else if (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)) {
        // Undo and redo go through stepHistory, which refuses them during a recording, a drag or a
        // gesture.
        stepHistory(event->matches(QKeySequence::Redo));
    } else if (key == Qt::Key_M && modifiers == Qt::ControlModifier) {
        addMarkerAtPlayhead();
    } else if (key == Qt::Key_J && modifiers == Qt::NoModifier) {
        onSnapChanged(!snapEnabled);
    } else if (key == Qt::Key_Space && modifiers == Qt::NoModifier) {
        onPlayPause();
    } else {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void MultiTrackEditorPage::showEvent(QShowEvent *event)
{
    // Headers are refreshed each time the page is shown.
    for (TrackRowWidget *row : trackRows)
        row->refreshHeader();
    QWidget::showEvent(event);
}

void MultiTrackEditorPage::syncPlayheadAll(double seconds)
{
    forEachLane([seconds](ClipLaneWidget *lane) { lane->setPlayheadPosition(seconds); });
    ruler->setPlayheadPosition(seconds);
    pianoRolls->setPlayheadPosition(seconds);
    updateTimeLabel(seconds);
    if (videoDialog)
        videoDialog->syncPosition(seconds);
    // Playheads, time label and video are all moved before the view follows the playhead.
    scrollToPlayhead(seconds);
}

void MultiTrackEditorPage::updateTimeLabel(double seconds)
{
    if (rulerModeCombo->currentIndex() == 1) {
        // Bars and beats assume four beats to a bar. Example: 5 s at 120 BPM gives 10 beats, shown
        // as bar 3, beat 3, 00.
        const double beats = seconds * doc.bpm / 60.0;
        const int whole = saturatedInt(beats);
        timeLabel->setText(tr("第 %1.%2 小节  %3拍")
                               .arg(whole / 4 + 1)
                               .arg(whole % 4 + 1)
                               .arg(saturatedInt((beats - whole) * 100.0), 2, 10, QLatin1Char('0')));
        return;
    }
    // Example: 3723456 ms shows as 01:02:03.456. Minutes and seconds drop the whole hours and
    // minutes above them.
    const qint64 ms = static_cast<qint64>(seconds * 1000.0);
    const qint64 hours = ms / 3600000;
    const qint64 minutes = ms / 60000 - hours * 60;
    const qint64 secs = ms / 1000 - (ms / 60000) * 60;
    timeLabel->setText(QStringLiteral("%1:%2:%3.%4")
                           .arg(hours, 2, 10, QLatin1Char('0'))
                           .arg(minutes, 2, 10, QLatin1Char('0'))
                           .arg(secs, 2, 10, QLatin1Char('0'))
                           .arg(ms % 1000, 3, 10, QLatin1Char('0')));
}

void MultiTrackEditorPage::stepHistory(bool redo)
{
    if (!historyStepAllowed())
        return;
    QUndoStack *stack = doc.undoStack;
    // With nothing to undo or redo, only a status message is sent.
    if (!(redo ? stack->canRedo() : stack->canUndo())) {
        emit statusMessage(HistoryStatus::nothingLeft(redo));
        return;
    }
    // The label is read before the step is taken, since it changes afterwards.
    const QString label = redo ? stack->redoText() : stack->undoText();
    redo ? stack->redo() : stack->undo();
    // Every lane is repainted, since a step can touch any track.
    forEachLane([](ClipLaneWidget *lane) { lane->update(); });
    updateRuler();
    emit statusMessage(HistoryStatus::stepTaken(redo, label));
}

void MultiTrackEditorPage::forEachLane(const std::function<void(ClipLaneWidget *)> &apply) const
{
    for (TrackRowWidget *row : trackRows) {
        // Rows without a lane are skipped.
        if (ClipLaneWidget *lane = row->lane())
            apply(lane);
    }
}

void MultiTrackEditorPage::setMarkers(const std::vector<TimelineMarker> &markers)
{
    doc.setMarkers(markers);
    // updateRuler passes the new markers to the ruler.
    updateRuler();
}

bool MultiTrackEditorPage::copyAndLoadSoundFont(const QString &path)
{
    // Lists and live player are refreshed only when the copy and load succeed.
    if (!doc.copyAndLoadSoundFont(path))
        return false;
    refreshInstrumentLists();
    retargetLivePlayer();
    return true;
}

void MultiTrackEditorPage::scanAndLoadExistingSf2()
{
    // Nothing changes when no SoundFont is found in the folder.
    if (!doc.loadFirstSoundFontInFolder())
        return;
    refreshInstrumentLists();
    retargetLivePlayer();
}

bool MultiTrackEditorPage::loadSoundFont(const QString &path)
{
    const bool loaded = doc.sf2Sampler.loadSoundFont(path);
    // A failed load leaves no SoundFont: the lists and the live keys fall back to the piano.
    refreshInstrumentLists();
    retargetLivePlayer();
    return loaded;
}

void MultiTrackEditorPage::showMidiDeviceDialog()
{
    MidiDeviceDialog dialog(midiInput, this);
    connect(&dialog, &MidiDeviceDialog::deviceSelected, this, [this] {
        // Choosing a device makes sure the live player exists before notes arrive.
        ensureLivePlayer();
        midiConnected = true;
    });
    connect(&dialog, &MidiDeviceDialog::disconnected, this, [this] {
        // Disconnecting stops the live player.
        liveAudioPlayer->stop();
        midiConnected = false;
    });
    dialog.exec();
}

void MultiTrackEditorPage::setVideoPlayerDialog(VideoPlayerDialog *dialog)
{
    // The old dialog's destroyed connection goes first, so that its destruction cannot clear the
    // new pointer.
    disconnect(videoDestroyedConnection);
    videoDialog = dialog;
    // The pointer is cleared when the dialog is destroyed, so syncPlayheadAll never reaches a
    // deleted dialog.
    if (dialog)
        videoDestroyedConnection = connect(dialog, &QObject::destroyed, this, [this] { videoDialog = nullptr; });
}

void MultiTrackEditorPage::showVideoButtonOnTrack(int index)
{
    // An index outside the rows is ignored.
    if (index >= 0 && index < int(trackRows.size()))
        trackRows[index]->header->setVideoButtonVisible(true);
}
