// SPDX-License-Identifier: GPL-3.0-or-later
// The multitrack page's track list: tracks added, removed and cleared, each addition and
// removal one undo step, the selected track and one armed track at a time.
#include "MultiTrackEditorPage.h"

#include "TrackHeaderWidget.h"
#include "TrackRowWidget.h"
#include "engine/MultiTrackAudioEngine.h"
#include "project/UndoCommands.h"

#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QUndoStack>

#include <array>
#include <utility>

namespace {

// A new track takes entry (tracks before it) mod 8.
const std::array<QColor, 8> trackColors = {
    QColor(0x3a, 0x86, 0xff), QColor(0xff, 0x00, 0x55), QColor(0x00, 0xf2, 0xff), QColor(0xff, 0xcc, 0x00),
    QColor(0x72, 0x09, 0xb7), QColor(0xff, 0x9f, 0x1c), QColor(0x00, 0xd2, 0x6a), QColor(0xff, 0x66, 0xcc),
};

} // namespace

void MultiTrackEditorPage::addTrack(TrackType type, const QList<float> &samples, int sampleRate, const QString &name,
                                    const QList<float> &stereoSamples)
{
    TrackData track;
    track.type = type;
    track.name = name.isEmpty() ? doc.unnamedTrackName(TrackType::Audio) : name;
    if (!samples.isEmpty()) {
        AudioClip clip;
        clip.samples = samples;
        clip.stereoSamples = stereoSamples;
        clip.sampleRate = sampleRate;
        track.audioClips.push_back(std::move(clip));
    }
    appendTrack(std::move(track), tr("添加轨道"));
}

void MultiTrackEditorPage::addMidiTrack(const QString &name, std::vector<MidiNote> notes, double length)
{
    TrackData track;
    track.type = TrackType::Midi;
    track.name = name.isEmpty() ? doc.unnamedTrackName(TrackType::Midi) : name;
    MidiClip clip;
    clip.notes = std::move(notes);
    clip.duration = length;
    track.midiClips.push_back(std::move(clip));
    appendTrack(std::move(track), tr("添加MIDI轨道"));
}

void MultiTrackEditorPage::appendLoadedTracks(std::vector<TrackData> loaded)
{
    doc.appendLoadedTracks(std::move(loaded));
    rebuildTrackRows();
}

void MultiTrackEditorPage::stopPlaybackBeforeTrackChange()
{
    // Slots name tracks by index: once the list shifts, a running stream would play one
    // track's render under another's mix settings. Every row added or taken away, also by
    // the track undo commands, passes here.
    if (doc.engine->isPlaying())
        doc.engine->stopPlayback();
}

void MultiTrackEditorPage::appendTrack(TrackData track, const QString &undoText)
{
    track.color = trackColors[doc.tracks.size() % trackColors.size()];
    track.volume = 0.8f;
    if (track.type == TrackType::Midi)
        track.midiChannel = doc.countTracksOfType(TrackType::Midi) % 16;
    doc.tracks.push_back(std::move(track));
    // The append may have moved every record.
    rebindTrackRows(0);
    createTrackRow(static_cast<int>(doc.tracks.size()) - 1);
    updateRuler();
    doc.undoStack->push(new AddTrackCommand(this, undoText));
}

void MultiTrackEditorPage::showAddTrackMenu()
{
    auto *menu = new QMenu;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu->addAction(tr("音频轨")), &QAction::triggered, this, [this] {
        addTrack(TrackType::Audio, {}, doc.sampleRate, tr("音频轨 %1").arg(doc.countTracksOfType(TrackType::Audio) + 1), {});
    });
    connect(menu->addAction(tr("MIDI轨")), &QAction::triggered, this, [this] {
        addTrack(TrackType::Midi, {}, doc.sampleRate, tr("MIDI轨 %1").arg(doc.countTracksOfType(TrackType::Midi) + 1), {});
    });
    menu->popup(addTrackButton->mapToGlobal(addTrackButton->rect().bottomLeft()));
}

void MultiTrackEditorPage::removeTrack(int index)
{
    if (index < 0 || index >= static_cast<int>(doc.tracks.size()))
        return;
    // Indexes shift with the removal: the recording ends first, into the track it was on.
    endRecording();
    TrackData removed = doc.tracks[static_cast<size_t>(index)];
    destroyTrackRow(index);
    doc.tracks.erase(doc.tracks.begin() + index);
    rebindTrackRows(index);
    updateRuler();
    doc.undoStack->push(new RemoveTrackCommand(this, index, std::move(removed), tr("删除轨道")));
}

void MultiTrackEditorPage::clearTracks()
{
    endRecording();
    stopPlaybackBeforeTrackChange();
    for (int i = static_cast<int>(trackRows.size()) - 1; i >= 0; --i)
        destroyTrackRow(i);
    doc.tracks.clear();
    doc.dropPlaybackRenders();
    doc.markers.clear();
    selectedTrack = -1;
    doc.undoStack->clear();
    updateRuler();
}

void MultiTrackEditorPage::onTrackChanged(const TrackRowWidget *row)
{
    const int index = row->trackIndex;
    if (index < 0 || index >= static_cast<int>(doc.tracks.size()))
        return;
    if (doc.tracks[static_cast<size_t>(index)].armed) {
        // One armed track at a time; the other header turns off without reporting it again.
        for (int i = 0; i < static_cast<int>(doc.tracks.size()); ++i) {
            if (i == index || !doc.tracks[static_cast<size_t>(i)].armed)
                continue;
            doc.tracks[static_cast<size_t>(i)].armed = false;
            if (i < static_cast<int>(trackRows.size())) {
                TrackHeaderWidget *header = trackRows[static_cast<size_t>(i)]->header;
                const QSignalBlocker blocker(header);
                header->setArmed(false);
            }
        }
    }
    updateRuler();
    updateEngineTrackSlot(index);
}

void MultiTrackEditorPage::selectTrack(int index)
{
    for (TrackRowWidget *row : trackRows)
        row->setSelected(row->trackIndex == index);
    selectedTrack = index;
}
