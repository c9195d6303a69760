// SPDX-License-Identifier: GPL-3.0-or-later
// The multitrack page's clip and marker edits: split, delete, moves between tracks, envelope
// commits, markers, rendering a MIDI clip into audio and editing a clip in a dialog. Each
// pushes one undo step; the track being recorded is left alone.
#include "MultiTrackEditorPage.h"

#include "AudioClipWidget.h"
#include "ClipEditDialog.h"
#include "ClipSplitting.h"
#include "MidiClipWidget.h"
#include "TimelineRulerWidget.h"
#include "document/TrackRendering.h"
#include "TrackRowWidget.h"
#include "editor/AudioEditorPage.h"
#include "project/UndoCommands.h"
#include "ui/TimeViewport.h"

#include <QInputDialog>
#include <QPointer>
#include <QScrollArea>
#include <QUndoStack>

#include <algorithm>
#include <cmath>

namespace {

// Markers closer than this to the playhead count as already there.
constexpr double markerTolerance = 0.001;
// The drag's floating window, centred on the pointer.
constexpr int ghostWidth = 140;
constexpr int ghostHeight = 100;

} // namespace

// Repaints the lane only when a row exists at the index, because rows and tracks are
// bounds-checked separately. The ruler and the engine slot are refreshed in every case, since a
// clip edit can change the project's length and what the track plays.
void MultiTrackEditorPage::refreshAfterClipEdit(int trackIndex)
{
    if (trackIndex >= 0 && trackIndex < static_cast<int>(trackRows.size())) {
        if (ClipLaneWidget *lane = trackRows[size_t(trackIndex)]->lane())
            lane->update();
    }
    updateRuler();
    updateEngineTrackSlot(trackIndex);
}

// Expects the edit to be applied to doc.tracks already, with before holding both lists as they
// were. Only the list that matches the track's type is compared, and a step is pushed only when it
// differs. An edit that changed nothing therefore leaves the history alone. An invalid index
// pushes nothing.
void MultiTrackEditorPage::commitClipsEdit(int trackIndex, const TrackClips &before, const QString &label)
{
    if (!validTrack(trackIndex))
        return;
    const TrackData &track = doc.tracks[size_t(trackIndex)];
    // MIDI lists go through the factory; audio lists go through the plain constructor.
    // QUndoStack::push runs the step's redo at once.
    if (track.type == TrackType::Midi) {
        if (before.midi != track.midiClips)
            doc.undoStack->push(TrackClipsSnapshotCommand::createForMidi(&doc.tracks, trackIndex, before.midi, track.midiClips, label));
    } else if (before.audio != track.audioClips) {
        doc.undoStack->push(new TrackClipsSnapshotCommand(&doc.tracks, trackIndex, before.audio, track.audioClips, label));
    }
}

// Unlike commitClipsEdit, this pushes without comparing before and after. The track's current
// envelopeEnabled flag is passed for both sides of the step.
void MultiTrackEditorPage::commitEnvelopeEdit(int trackIndex, const std::vector<EnvelopePoint> &before,
                                              const std::vector<EnvelopePoint> &after)
{
    if (!validTrack(trackIndex))
        return;
    const bool enabled = doc.tracks[size_t(trackIndex)].envelopeEnabled;
    doc.undoStack->push(new EnvelopeSnapshotCommand(&doc.tracks, trackIndex, before, after, enabled, enabled, tr("编辑包络")));
}

void MultiTrackEditorPage::splitClipAtPlayhead(int trackIndex, int clipIndex)
{
    // The row check is needed because the playhead is read from the row's lane below.
    if (!validTrack(trackIndex) || isTrackRecording(trackIndex) || trackIndex >= static_cast<int>(trackRows.size()))
        return;
    TrackData &track = doc.tracks[size_t(trackIndex)];
    // The playhead is in timeline seconds, taken from this track's own lane.
    const double playhead = trackRows[size_t(trackIndex)]->lane()->playheadPosition();
    // Both lists are copied before anything changes; commitClipsEdit compares against this copy.
    const TrackClips before{track.audioClips, track.midiClips};
    if (track.type == TrackType::Midi) {
        if (clipIndex < 0 || clipIndex >= static_cast<int>(track.midiClips.size()))
            return;
        const MidiClip &clip = track.midiClips[size_t(clipIndex)];
        const double scale = midiTempoScale(doc.bpm, doc.midiFileTempo);
        // Stored MIDI starts are in the clip's own time; timeline seconds are these times
        // multiplied by the scale (see dragOrigStart). Example: scale 0.5, clip.start 4 (shown at
        // 2 s), playhead 3 s. That gives 3 / 0.5 = 6, so the cut falls 2 into the clip.
        auto halves = splitMidiClip(clip, playhead / scale - clip.start);
        // No halves means the split was refused. The track is left untouched and no step is
        // pushed.
        if (!halves)
            return;
        // The first half takes the clip's slot and the second is inserted right after it. The list
        // keeps its order, and every later clip index moves up by one.
        track.midiClips[size_t(clipIndex)] = std::move(halves->first);
        track.midiClips.insert(track.midiClips.begin() + clipIndex + 1, std::move(halves->second));
    } else {
        if (clipIndex < 0 || clipIndex >= static_cast<int>(track.audioClips.size()))
            return;
        // Audio clips are split at the playhead in timeline seconds directly, with no tempo
        // scaling.
        auto halves = splitAudioClip(track.audioClips[size_t(clipIndex)], playhead);
        if (!halves)
            return;
        track.audioClips[size_t(clipIndex)] = std::move(halves->first);
        track.audioClips.insert(track.audioClips.begin() + clipIndex + 1, std::move(halves->second));
    }
    commitClipsEdit(trackIndex, before, tr("拆分片段"));
    refreshAfterClipEdit(trackIndex);
}

void MultiTrackEditorPage::onSplitClip()
{
    if (!validTrack(selectedTrack) || selectedTrack >= static_cast<int>(trackRows.size()))
        return;
    const TrackData &track = doc.tracks[size_t(selectedTrack)];
    const int count = static_cast<int>(track.type == TrackType::Midi ? track.midiClips.size() : track.audioClips.size());
    // A split that succeeds pushes one step, so the stack's growing count is what ends the loop.
    const int before = doc.undoStack->count();
    // The first clip that splits; one that cannot is passed over.
    for (int i = 0; i < count && doc.undoStack->count() == before; ++i)
        splitClipAtPlayhead(selectedTrack, i);
    // This runs even when no clip could split.
    refreshAfterClipEdit(selectedTrack);
}

void MultiTrackEditorPage::deleteAudioClip(int trackIndex, int clipIndex)
{
    if (!validTrack(trackIndex) || isTrackRecording(trackIndex))
        return;
    TrackData &track = doc.tracks[size_t(trackIndex)];
    // MIDI tracks are refused here; their clips go through deleteMidiClip.
    if (track.type != TrackType::Audio || clipIndex < 0 || clipIndex >= static_cast<int>(track.audioClips.size()))
        return;
    const TrackClips before{track.audioClips, track.midiClips};
    // Erasing shifts every later clip's index down by one.
    track.audioClips.erase(track.audioClips.begin() + clipIndex);
    commitClipsEdit(trackIndex, before, tr("删除音频块"));
    refreshAfterClipEdit(trackIndex);
}

void MultiTrackEditorPage::deleteMidiClip(int trackIndex, int clipIndex)
{
    if (!validTrack(trackIndex) || isTrackRecording(trackIndex))
        return;
    TrackData &track = doc.tracks[size_t(trackIndex)];
    // Audio tracks are refused; only the MIDI list is touched.
    if (track.type != TrackType::Midi || clipIndex < 0 || clipIndex >= static_cast<int>(track.midiClips.size()))
        return;
    const TrackClips before{track.audioClips, track.midiClips};
    track.midiClips.erase(track.midiClips.begin() + clipIndex);
    commitClipsEdit(trackIndex, before, tr("删除MIDI块"));
    refreshAfterClipEdit(trackIndex);
}

int MultiTrackEditorPage::findTrackIndexAtGlobalY(int globalY) const
{
    // Only the visible part of the lanes counts: a lane scrolled out of view is not a target.
    const QWidget *viewport = laneScrollArea->viewport();
    const int viewTop = viewport->mapToGlobal(QPoint(0, 0)).y();
    if (globalY < viewTop || globalY >= viewTop + viewport->height())
        return -1;
    // Returns the first row whose lane spans the point vertically, counting the top edge but not
    // the bottom. Rows without a lane are skipped. -1 means no lane is under the point.
    for (size_t i = 0; i < trackRows.size(); ++i) {
        const ClipLaneWidget *lane = trackRows[i]->lane();
        if (!lane)
            continue;
        const int top = lane->mapToGlobal(QPoint(0, 0)).y();
        if (top <= globalY && globalY < top + lane->height())
            return static_cast<int>(i);
    }
    return -1;
}

void MultiTrackEditorPage::onClipDragStarted(int trackIndex, int clipIndex, QPoint globalPos)
{
    if (!validTrack(trackIndex))
        return;
    // Any ghost left over from an earlier drag is removed before the new drag's state is set.
    endClipDrag();
    dragging = true;
    dragSourceTrack = trackIndex;
    dragSourceClip = clipIndex;
    dragPressX = globalPos.x();
    const TrackData &track = doc.tracks[size_t(trackIndex)];
    dragIsMidi = track.type == TrackType::Midi;
    // dragOrigStart is kept in timeline seconds: a MIDI start is multiplied by the tempo scale,
    // and an audio start is used as is.
    if (dragIsMidi && clipIndex >= 0 && clipIndex < static_cast<int>(track.midiClips.size()))
        dragOrigStart = track.midiClips[size_t(clipIndex)].start * midiTempoScale(doc.bpm, doc.midiFileTempo);
    else if (!dragIsMidi && clipIndex >= 0 && clipIndex < static_cast<int>(track.audioClips.size()))
        dragOrigStart = track.audioClips[size_t(clipIndex)].start;
    // A parentless frameless tool window, so it can float over anything. Because it has no parent,
    // only endClipDrag and the destructor delete it.
    dragGhost = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    dragGhost->setAttribute(Qt::WA_TranslucentBackground);
    dragGhost->setFixedSize(ghostWidth, ghostHeight);
    // Centred on the pointer: at (500, 300) the window's top-left corner is (430, 250).
    dragGhost->move(globalPos.x() - ghostWidth / 2, globalPos.y() - ghostHeight / 2);
    dragGhost->show();
}

void MultiTrackEditorPage::onClipDragMoved(QPoint globalPos)
{
    if (dragging && dragGhost)
        dragGhost->move(globalPos.x() - ghostWidth / 2, globalPos.y() - ghostHeight / 2);
}

// Clears the ghost and the source indexes. dragIsMidi, dragPressX and dragOrigStart keep their
// values until the next drag sets them.
void MultiTrackEditorPage::endClipDrag()
{
    if (dragGhost) {
        dragGhost->close();
        delete dragGhost;
        dragGhost = nullptr;
    }
    dragging = false;
    dragSourceTrack = -1;
    dragSourceClip = -1;
}

void MultiTrackEditorPage::onClipDragFinished(QPoint globalPos)
{
    if (!dragging)
        return;
    // The drag state is copied out first because endClipDrag clears the source indexes.
    const int source = dragSourceTrack;
    const int clip = dragSourceClip;
    const bool midi = dragIsMidi;
    endClipDrag();
    const int target = findTrackIndexAtGlobalY(globalPos.y());
    // The source is checked again: the lists may have changed while the drag was held.
    if (!validTrack(target) || !validTrack(source) || isTrackRecording(source) || isTrackRecording(target))
        return;
    TrackData &from = doc.tracks[size_t(source)];
    const int count = static_cast<int>(midi ? from.midiClips.size() : from.audioClips.size());
    // The track's type must still match the kind the drag started with, and the index must still
    // lie in that list.
    if ((from.type == TrackType::Midi) != midi || clip < 0 || clip >= count)
        return;

    // Dropped on its own track, the clip only moves in time. Dropped on another track, it is
    // handed to MoveClipCommand.
    if (target == source) {
        const double scale = midi ? midiTempoScale(doc.bpm, doc.midiFileTempo) : 1.0;
        // secondsAt turns the pointer's horizontal travel since the press, at the current zoom,
        // into a new start counted from the clip's original one. The result is clamped so it never
        // goes before 0 s.
        double start = std::max(0.0, TimelineScale::secondsAt(globalPos.x() - dragPressX, dragOrigStart, zoom));
        if (snapEnabled && doc.bpm > 0.0)
            start = std::round(start / (60.0 / doc.bpm)) * (60.0 / doc.bpm);
        const TrackClips before{from.audioClips, from.midiClips};
        if (midi)
            from.midiClips[size_t(clip)].start = start / scale;
        else
            from.audioClips[size_t(clip)].start = start;
        commitClipsEdit(source, before, tr("移动片段"));
        refreshAfterClipEdit(source);
        return;
    }
    // A clip only moves between tracks of the same type; any other drop is ignored.
    if ((doc.tracks[size_t(target)].type == TrackType::Midi) != midi)
        return;
    // Only the clip of the dragged kind is copied; the other argument is an empty clip.
    const AudioClip audio = midi ? AudioClip{} : from.audioClips[size_t(clip)];
    const MidiClip notes = midi ? from.midiClips[size_t(clip)] : MidiClip{};
    doc.undoStack->push(new MoveClipCommand(&doc.tracks, source, target, clip, midi, audio, notes, tr("移动片段")));
    refreshAfterClipEdit(source);
    refreshAfterClipEdit(target);
}

void MultiTrackEditorPage::syncMarkersToRuler()
{
    ruler->setMarkers(doc.markers);
}

void MultiTrackEditorPage::addMarkerAtPlayhead()
{
    // The time is read from the first row's lane, or 0 s when there are no rows.
    const double playhead = trackRows.empty() ? 0.0 : trackRows.front()->lane()->playheadPosition();
    // A marker already within 1 ms of the playhead makes this do nothing.
    if (std::any_of(doc.markers.begin(), doc.markers.end(),
                    [playhead](const TimelineMarker &m) { return std::abs(m.time - playhead) < markerTolerance; }))
        return;
    std::vector<TimelineMarker> before = doc.markers;
    TimelineMarker marker;
    marker.time = playhead;
    // The label numbers markers by the count before this one is added: with two markers the new
    // one is M3.
    marker.label = QStringLiteral("M%1").arg(doc.markers.size() + 1);
    marker.color = QColor(255, 165, 0);
    doc.markers.push_back(marker);
    // The list is kept in time order. A stable sort leaves markers with equal times in their
    // previous order.
    std::stable_sort(doc.markers.begin(), doc.markers.end(),
                     [](const TimelineMarker &a, const TimelineMarker &b) { return a.time < b.time; });
    doc.undoStack->push(new MarkerSnapshotCommand(&doc.markers, std::move(before), doc.markers, tr("添加标记")));
    syncMarkersToRuler();
}

// Asks for a new name, pre-filled with the current label. Only an accepted dialog goes on to the
// two-argument overload.
void MultiTrackEditorPage::renameMarker(int index)
{
    if (index < 0 || index >= static_cast<int>(doc.markers.size()))
        return;
    bool accepted = false;
    const QString label = QInputDialog::getText(this, tr("重命名标记"), tr("标记名称:"), QLineEdit::Normal,
                                                doc.markers[size_t(index)].label, &accepted);
    if (accepted)
        renameMarker(index, label);
}

// Rejects an empty label, and also the unchanged label so that no empty step is pushed.
void MultiTrackEditorPage::renameMarker(int index, const QString &label)
{
    // The dialog's own event loop may have run an undo that shortened the list.
    if (index < 0 || index >= static_cast<int>(doc.markers.size()) || label.isEmpty()
        || doc.markers[size_t(index)].label == label)
        return;
    std::vector<TimelineMarker> before = doc.markers;
    doc.markers[size_t(index)].label = label;
    doc.undoStack->push(new MarkerSnapshotCommand(&doc.markers, std::move(before), doc.markers, tr("重命名标记")));
    syncMarkersToRuler();
}

void MultiTrackEditorPage::removeMarker(int index)
{
    if (index < 0 || index >= static_cast<int>(doc.markers.size()))
        return;
    std::vector<TimelineMarker> before = doc.markers;
    // Erasing shifts later marker indexes, so the ruler is re-synced below.
    doc.markers.erase(doc.markers.begin() + index);
    doc.undoStack->push(new MarkerSnapshotCommand(&doc.markers, std::move(before), doc.markers, tr("删除标记")));
    syncMarkersToRuler();
}

void MultiTrackEditorPage::renderMidiInPlace(int trackIndex, int clipIndex)
{
    if (!validTrack(trackIndex))
        return;
    const TrackData &source = doc.tracks[size_t(trackIndex)];
    if (source.type != TrackType::Midi || clipIndex < 0 || clipIndex >= static_cast<int>(source.midiClips.size()))
        return;
    // A throw-away track with just this clip and the source's instrument and channel. It is
    // rendered on its own, without the other clips.
    TrackData single;
    single.type = TrackType::Midi;
    single.instrumentIndex = source.instrumentIndex;
    single.midiChannel = source.midiChannel;
    single.midiClips.push_back(source.midiClips[size_t(clipIndex)]);
    const TrackData scaled = doc.tempoScaledTrack(single);
    QList<float> render;
    // The SoundFont is used when loaded, otherwise the piano samples. With neither, the render
    // stays empty and nothing is added.
    if (doc.sf2Sampler.isLoaded())
        render = doc.sf2Sampler.renderTrack(scaled, doc.sampleRate);
    else if (doc.pianoSampler.hasSamples())
        render = doc.pianoSampler.renderTrack(scaled, doc.sampleRate);
    if (render.isEmpty())
        return;

    // The audio track takes the source's colour, volume and pan, with a suffix on its name.
    TrackData rendered;
    rendered.type = TrackType::Audio;
    rendered.name = tr("%1 (渲染)").arg(source.name);
    rendered.color = source.color;
    rendered.volume = source.volume;
    rendered.pan = source.pan;
    // The render counts from 0 s; the clip begins where the MIDI clip does, on a whole
    // frame, with the silence before it cut from its head, so it lines up to the frame.
    const qint64 headFrames = std::clamp<qint64>(std::llround(scaled.midiClips.front().start * doc.sampleRate), 0,
                                                 render.size() - 1);
    AudioClip clip;
    clip.samples = std::move(render);
    clip.sampleRate = doc.sampleRate;
    clip.start = double(headFrames) / doc.sampleRate;
    clip.audioStart = clip.start;
    rendered.audioClips.push_back(std::move(clip));

    // The new track goes directly below the MIDI track it came from.
    const int at = trackIndex + 1;
    doc.tracks.insert(doc.tracks.begin() + at, std::move(rendered));
    createTrackRow(at);
    // The insert may have moved every record.
    rebindTrackRows(0);
    updateRuler();
    // The track and its row already exist when the step is pushed.
    doc.undoStack->push(new AddTrackCommand(this, at, tr("就地渲染MIDI")));
}

void MultiTrackEditorPage::editAudioClip(int trackIndex, int clipIndex)
{
    if (!validTrack(trackIndex) || isTrackRecording(trackIndex))
        return;
    const TrackData &track = doc.tracks[size_t(trackIndex)];
    if (clipIndex < 0 || clipIndex >= static_cast<int>(track.audioClips.size())
        || track.audioClips[size_t(clipIndex)].samples.isEmpty())
        return;
    // This copy is what the clip must still equal after the dialog closes.
    const AudioClip original = track.audioClips[size_t(clipIndex)];

    ClipEditDialog dialog(track.name, this);
    AudioEditorPage *editor = dialog.editor();
    // A clip without stereo data opens as mono, otherwise as stereo. In both cases it uses the
    // clip's own rate.
    if (original.stereoSamples.isEmpty())
        editor->loadAudioSamples(original.samples, original.sampleRate);
    else
        editor->loadStereoAudioSamples(original.stereoSamples, original.sampleRate);
    if (dialog.exec() != QDialog::Accepted)
        return;

    // The dialog's event loop may have changed the tracks: the clip must still be the one
    // that was opened, at the same place, or the edit is dropped.
    if (!validTrack(trackIndex) || isTrackRecording(trackIndex))
        return;
    // The track is looked up again rather than reusing the earlier reference, which may no longer
    // point into the list after the dialog's event loop.
    TrackData &target = doc.tracks[size_t(trackIndex)];
    if (clipIndex >= static_cast<int>(target.audioClips.size()) || !(target.audioClips[size_t(clipIndex)] == original))
        return;
    const TrackClips before{target.audioClips, target.midiClips};
    AudioClip &clip = target.audioClips[size_t(clipIndex)];
    // The edited mono samples, rate and stereo samples all replace the clip's. Its start and other
    // fields stay as they were.
    clip.samples = editor->document().samples();
    clip.sampleRate = editor->document().sampleRate();
    clip.stereoSamples = editor->document().stereoSamples();
    commitClipsEdit(trackIndex, before, tr("编辑音频"));
    refreshAfterClipEdit(trackIndex);
}

void MultiTrackEditorPage::connectClipEdits(TrackRowWidget *row)
{
    // Every lambda reads row->trackIndex when the signal arrives, not when it is connected. A row
    // therefore keeps acting on its own track after rows are renumbered.
    connect(row, &TrackRowWidget::scissorClicked, this,
            [this, row](int clip) { splitClipAtPlayhead(row->trackIndex, clip); });
    connect(row, &TrackRowWidget::deleteAudioClip, this,
            [this, row](int clip) { deleteAudioClip(row->trackIndex, clip); });
    connect(row, &TrackRowWidget::deleteMidiClip, this, [this, row](int clip) { deleteMidiClip(row->trackIndex, clip); });
    connect(row, &TrackRowWidget::clipDragStarted, this,
            [this, row](int clip, QPoint globalPos) { onClipDragStarted(row->trackIndex, clip, globalPos); });
    // The drag's move and finish signals go straight to the page: they work from the page's drag
    // state, not from the row.
    connect(row, &TrackRowWidget::clipDragMoved, this, &MultiTrackEditorPage::onClipDragMoved);
    connect(row, &TrackRowWidget::clipDragFinished, this, &MultiTrackEditorPage::onClipDragFinished);
    connect(row, &TrackRowWidget::clipDoubleClicked, this,
            [this, row](int clip) { editAudioClip(row->trackIndex, clip); });
    connect(row, &TrackRowWidget::renderMidiInPlace, this,
            [this, row](int clip) { renderMidiInPlace(row->trackIndex, clip); });
    connect(row, &TrackRowWidget::clipsEditCommitted, this,
            [this, row](const TrackClips &before, const QString &label) {
                commitClipsEdit(row->trackIndex, before, label);
            });
    connect(row->lane(), &ClipLaneWidget::envelopeEditCommitted, this,
            [this, row](const std::vector<EnvelopePoint> &before, const std::vector<EnvelopePoint> &after) {
                commitEnvelopeEdit(row->trackIndex, before, after);
            });
    // A new row's MIDI widget gets the current tempo scale at once, rather than waiting for the
    // next ruler update.
    if (row->midiClipWidget)
        row->midiClipWidget->setTempoScale(midiTempoScale(doc.bpm, doc.midiFileTempo));
}

// Called from updateRuler, so every tempo change and every ruler refresh pushes the scale into
// each MIDI widget.
void MultiTrackEditorPage::syncMidiTempoScale()
{
    const double scale = midiTempoScale(doc.bpm, doc.midiFileTempo);
    for (TrackRowWidget *row : trackRows) {
        if (row->midiClipWidget)
            row->midiClipWidget->setTempoScale(scale);
    }
}

// Undo and redo wait while a track records, a clip drag is held, or any lane is in the middle of a
// gesture. A step then cannot change the clip lists under an edit that is still in progress.
bool MultiTrackEditorPage::historyStepAllowed() const
{
    if (recordingTrackIndex >= 0 || dragging)
        return false;
    return std::none_of(trackRows.begin(), trackRows.end(), [](const TrackRowWidget *row) {
        const ClipLaneWidget *lane = row->lane();
        return lane && lane->gestureActive();
    });
}
