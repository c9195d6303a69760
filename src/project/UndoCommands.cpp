// SPDX-License-Identifier: GPL-3.0-or-later
// Sample-list and track undo commands. Sample snapshots are implicitly shared QLists, so taking or restoring
// a whole-list snapshot costs a reference count, not a copy of the audio.
#include "project/UndoCommands.h"

#include <algorithm>
#include <utility>

// Keeps a copy of samples [start, end) only when that range lies inside the list; for example,
// start 10 and end 14 keep 4 samples. An invalid range leaves `removed` empty, and then redo and
// undo do nothing.
DeleteSelectionCommand::DeleteSelectionCommand(QList<float> *list, int start, int end, const QString &text)
    : SampleListCommand(text), list(list), start(start)
{
    if (list && start >= 0 && start < end && end <= list->size())
        removed = list->mid(start, end - start);
}

void DeleteSelectionCommand::redo()
{
    // Clamped: a list changed behind the stack's back must never be read or written outside.
    if (!list || removed.isEmpty() || start > list->size())
        return;
    // Removes at most what is left after start: if `removed` holds 4 samples but only 2 remain
    // past start, only those 2 go.
    list->remove(start, std::min<qsizetype>(removed.size(), list->size() - start));
}

void DeleteSelectionCommand::undo()
{
    if (!list || removed.isEmpty())
        return;
    // If the list has shrunk below start, the samples go at its end instead.
    const qsizetype at = std::min<qsizetype>(start, list->size());
    // Zeros are inserted first to open the gap, and the saved samples are copied over them.
    list->insert(at, removed.size(), 0.0f);
    std::copy(removed.cbegin(), removed.cend(), list->begin() + at);
}

// A negative position counts as 0. Everything from there to the end is kept as the take; a
// position at or past the end leaves it empty, and the command then does nothing.
RecordCommand::RecordCommand(QList<float> *list, int position, const QString &text)
    : SampleListCommand(text), list(list), position(std::max(position, 0))
{
    if (list && position < list->size())
        recorded = list->mid(this->position);
}

void RecordCommand::undo()
{
    if (list && !recorded.isEmpty())
        list->resize(position);
}

void RecordCommand::redo()
{
    if (!list || recorded.isEmpty())
        return;
    // Resizing first drops whatever now follows position, so the take always lands at the same
    // place.
    list->resize(position);
    list->append(recorded);
}

InsertRecordCommand::InsertRecordCommand(QList<float> *list, QList<float> before, const QString &text)
    : SampleListCommand(text), list(list), before(std::move(before))
{
    // The list's current contents become the after state, so the command has to be made once the
    // recording is already in the list.
    if (list)
        after = *list;
}

void InsertRecordCommand::redo()
{
    // Whole snapshots are assigned, so redo and undo do not depend on what the list held in
    // between.
    if (list)
        *list = after;
}

void InsertRecordCommand::undo()
{
    if (list)
        *list = before;
}

SamplesReplaceCommand::SamplesReplaceCommand(QList<float> *monoList, QList<float> *stereoList,
                                             QList<float> monoBefore, QList<float> stereoBefore,
                                             QList<float> monoAfter, QList<float> stereoAfter, const QString &text)
    : SampleListCommand(text), monoList(monoList), stereoList(stereoList), monoBefore(std::move(monoBefore)),
      stereoBefore(std::move(stereoBefore)), monoAfter(std::move(monoAfter)), stereoAfter(std::move(stereoAfter))
{
}

void SamplesReplaceCommand::redo()
{
    // Either list may be null; that list is then left alone by redo and undo.
    if (monoList)
        *monoList = monoAfter;
    if (stereoList)
        *stereoList = stereoAfter;
}

void SamplesReplaceCommand::undo()
{
    if (monoList)
        *monoList = monoBefore;
    if (stereoList)
        *stereoList = stereoBefore;
}

OverwrittenRangeCommand::OverwrittenRangeCommand(QList<float> *list, qsizetype start, QList<float> before,
                                                 const QString &text)
    : SampleListCommand(text), list(list), start(start)
{
    // `before` is what the range held before it was overwritten, and the list's current values
    // over the same range become `after`. Both stay empty unless the whole range fits inside the
    // list.
    if (list && start >= 0 && !before.isEmpty() && before.size() <= list->size() - start) {
        after = list->mid(start, before.size());
        this->before = std::move(before);
    }
}

void OverwrittenRangeCommand::redo()
{
    write(after);
}

void OverwrittenRangeCommand::undo()
{
    write(before);
}

void OverwrittenRangeCommand::write(const QList<float> &values)
{
    // Clamped: a list changed behind the stack's back must never be written outside.
    if (!list || values.isEmpty() || start >= list->size())
        return;
    // Writes only as many values as still fit: if the list has shrunk to start + 3, a 5-value
    // snapshot writes its first 3.
    const qsizetype count = std::min(values.size(), list->size() - start);
    std::copy(values.cbegin(), values.cbegin() + count, list->begin() + start);
}

InsertedRangeCommand::InsertedRangeCommand(QList<float> *list, qsizetype start, qsizetype count, const QString &text)
    : SampleListCommand(text), list(list), start(start)
{
    // Copies the `count` samples already inserted at start, so the command has to be made after
    // the insertion has happened.
    if (list && start >= 0 && count > 0 && count <= list->size() - start)
        inserted = list->mid(start, count);
}

void InsertedRangeCommand::redo()
{
    // The first redo runs on push, when the samples are already in place; std::exchange clears
    // firstRedo, so only that call is skipped.
    if (std::exchange(firstRedo, false) || !list || inserted.isEmpty())
        return;
    const qsizetype at = std::min(start, list->size());
    list->insert(at, inserted.size(), 0.0f);
    std::copy(inserted.cbegin(), inserted.cend(), list->begin() + at);
}

void InsertedRangeCommand::undo()
{
    if (!list || inserted.isEmpty() || start >= list->size())
        return;
    // Removes at most what lies after start.
    list->remove(start, std::min(inserted.size(), list->size() - start));
}

namespace {

// The record at `index`, or null when there is no such track.
TrackData *trackAt(std::vector<TrackData> *tracks, int index)
{
    if (!tracks || index < 0 || index >= static_cast<int>(tracks->size()))
        return nullptr;
    return &(*tracks)[size_t(index)];
}

} // namespace

MarkerSnapshotCommand::MarkerSnapshotCommand(std::vector<TimelineMarker> *markers, std::vector<TimelineMarker> before,
                                             std::vector<TimelineMarker> after, const QString &text)
    : QUndoCommand(text), markers(markers), before(std::move(before)), after(std::move(after))
{
}

void MarkerSnapshotCommand::redo()
{
    // The marker list is swapped whole between the before and after copies.
    if (markers)
        *markers = after;
}

void MarkerSnapshotCommand::undo()
{
    if (markers)
        *markers = before;
}

TempoCommand::TempoCommand(std::function<void(double)> apply, double before, double after, const QString &text,
                           int run)
    : QUndoCommand(text), apply(std::move(apply)), before(before), after(after), run(run)
{
}

void TempoCommand::redo()
{
    // `apply` carries the tempo into the caller's state; a null function makes redo and undo do
    // nothing.
    if (apply)
        apply(after);
}

void TempoCommand::undo()
{
    if (apply)
        apply(before);
}

int TempoCommand::id() const
{
    constexpr int tempoId = 0x54656d70;
    // QUndoStack tries to merge only commands with equal ids other than -1, so a negative run
    // never merges.
    return run >= 0 ? tempoId : -1;
}

bool TempoCommand::mergeWith(const QUndoCommand *other)
{
    const auto *next = dynamic_cast<const TempoCommand *>(other);
    // Only a tempo command of the same run merges.
    if (!next || run < 0 || next->run != run)
        return false;
    // Only the newer end value is taken, so edits from 120 to 125 and then to 130 become a single
    // 120→130 step.
    after = next->after;
    // The stack then drops this step: it would change nothing.
    setObsolete(after == before);
    return true;
}

EnvelopeSnapshotCommand::EnvelopeSnapshotCommand(std::vector<TrackData> *tracks, int trackIndex,
                                                 std::vector<EnvelopePoint> before, std::vector<EnvelopePoint> after,
                                                 bool enabledBefore, bool enabledAfter, const QString &text)
    : QUndoCommand(text), tracks(tracks), trackIndex(trackIndex), before(std::move(before)), after(std::move(after)),
      enabledBefore(enabledBefore), enabledAfter(enabledAfter)
{
}

void EnvelopeSnapshotCommand::redo()
{
    apply(true);
}

void EnvelopeSnapshotCommand::undo()
{
    apply(false);
}

void EnvelopeSnapshotCommand::apply(bool useAfter)
{
    // Points and enabled flag are restored together; a track index that no longer exists makes
    // this a no-op.
    if (TrackData *track = trackAt(tracks, trackIndex)) {
        track->volumeEnvelope = useAfter ? after : before;
        track->envelopeEnabled = useAfter ? enabledAfter : enabledBefore;
    }
}

MidiNoteSnapshotCommand::MidiNoteSnapshotCommand(std::vector<TrackData> *tracks, int trackIndex, int clipIndex,
                                                 std::vector<MidiNote> before, std::vector<MidiNote> after,
                                                 const QString &text)
    : QUndoCommand(text), tracks(tracks), trackIndex(trackIndex), clipIndex(clipIndex), before(std::move(before)),
      after(std::move(after))
{
}

void MidiNoteSnapshotCommand::redo()
{
    apply(true);
}

void MidiNoteSnapshotCommand::undo()
{
    apply(false);
}

void MidiNoteSnapshotCommand::apply(bool useAfter)
{
    TrackData *track = trackAt(tracks, trackIndex);
    // The clip index is checked as well, so a clip that has since gone leaves the command doing
    // nothing.
    if (track && clipIndex >= 0 && clipIndex < static_cast<int>(track->midiClips.size()))
        track->midiClips[size_t(clipIndex)].notes = useAfter ? after : before;
}

// Shares clip objects between snapshots: a clip equal to one from the previous interned snapshot,
// at its own place or one off, reuses that object. For example, splitting C in [A,B,C,D] gives
// [A,B,C1,C2,D], and D at index 4 matches the old D at index 3.
template <typename Clip>
TrackClipsSnapshotCommand::SharedClips<Clip> TrackClipsSnapshotCommand::intern(std::vector<Clip> clips)
{
    // The newest snapshot's clips, not kept alive here: a closed project's audio is freed.
    static std::vector<std::weak_ptr<const Clip>> newest;
    SharedClips<Clip> shared;
    shared.reserve(clips.size());
    for (size_t i = 0; i < clips.size(); ++i) {
        std::shared_ptr<const Clip> match;
        // A split or a removal shifts the clips after it by one place.
        for (const size_t at : {i, i + 1, i - 1}) {
            // At i = 0, i - 1 wraps around to the largest size_t, so this bound check also rules
            // it out.
            if (at >= newest.size())
                continue;
            // lock gives null once no snapshot holds that clip any more.
            if (auto candidate = newest[at].lock(); candidate && *candidate == clips[i]) {
                match = std::move(candidate);
                break;
            }
        }
        shared.push_back(match ? std::move(match) : std::make_shared<const Clip>(std::move(clips[i])));
    }
    // This call's clips become what the next call compares against; each Clip type has its own
    // list. The constructor interns `before` ahead of `after`, so `after` is matched against
    // `before`.
    newest.assign(shared.begin(), shared.end());
    return shared;
}

template <typename Clip>
std::vector<Clip> TrackClipsSnapshotCommand::materialise(const SharedClips<Clip> &clips)
{
    std::vector<Clip> list;
    list.reserve(clips.size());
    // Each shared clip is copied back into a plain vector that the track owns.
    for (const auto &clip : clips)
        list.push_back(*clip);
    return list;
}

TrackClipsSnapshotCommand::TrackClipsSnapshotCommand(std::vector<TrackData> *tracks, int trackIndex,
                                                     std::vector<AudioClip> before, std::vector<AudioClip> after,
                                                     const QString &text)
    : QUndoCommand(text), tracks(tracks), trackIndex(trackIndex), audioBefore(intern(std::move(before))),
      audioAfter(intern(std::move(after)))
{
}

TrackClipsSnapshotCommand *TrackClipsSnapshotCommand::createForMidi(std::vector<TrackData> *tracks, int trackIndex,
                                                                    std::vector<MidiClip> before,
                                                                    std::vector<MidiClip> after, const QString &text)
{
    // Built through the audio constructor with empty lists; its intern calls on them also empty
    // the audio comparison list.
    auto *command = new TrackClipsSnapshotCommand(tracks, trackIndex, {}, {}, text);
    command->isMidi = true;
    command->midiBefore = intern(std::move(before));
    command->midiAfter = intern(std::move(after));
    return command;
}

void TrackClipsSnapshotCommand::redo()
{
    apply(true);
}

void TrackClipsSnapshotCommand::undo()
{
    apply(false);
}

int TrackClipsSnapshotCommand::id() const
{
    // One id for every mergeable clip snapshot; mergeWith tells their keys apart.
    constexpr int clipSnapshotId = 0x436c6970;
    // -1 when mergeKey is negative, so such a snapshot never merges.
    return mergeKey >= 0 ? clipSnapshotId : -1;
}

bool TrackClipsSnapshotCommand::mergeWith(const QUndoCommand *other)
{
    const auto *next = dynamic_cast<const TrackClipsSnapshotCommand *>(other);
    // Merges only a later snapshot of the same kind, with the same key, for the same track of the
    // same list.
    if (!next || next->mergeKey != mergeKey || mergeKey < 0 || next->tracks != tracks
        || next->trackIndex != trackIndex || next->isMidi != isMidi)
        return false;
    // This command keeps its own before state and takes the newer after, so undoing a merged
    // series returns to the first state.
    audioAfter = next->audioAfter;
    midiAfter = next->midiAfter;
    return true;
}

void TrackClipsSnapshotCommand::apply(bool useAfter)
{
    if (TrackData *track = trackAt(tracks, trackIndex)) {
        if (isMidi)
            track->midiClips = materialise(useAfter ? midiAfter : midiBefore);
        else
            track->audioClips = materialise(useAfter ? audioAfter : audioBefore);
    }
}

MoveClipCommand::MoveClipCommand(std::vector<TrackData> *tracks, int sourceIndex, int targetIndex, int clipIndex,
                                 bool isMidi, const AudioClip &audioClip, const MidiClip &midiClip,
                                 const QString &text)
    : QUndoCommand(text), tracks(tracks), sourceIndex(sourceIndex), targetIndex(targetIndex), clipIndex(clipIndex),
      isMidi(isMidi), audioClip(audioClip), midiClip(midiClip)
{
}

template <typename Clip>
void MoveClipCommand::move(std::vector<Clip> TrackData::*clips, const Clip &clip, Snapshots<Clip> &snapshots)
{
    TrackData *source = trackAt(tracks, sourceIndex);
    TrackData *target = trackAt(tracks, targetIndex);
    // An invalid track or clip index leaves `moved` false, so undo does nothing and a later redo
    // tries the move again.
    if (!source || !target || clipIndex < 0 || clipIndex >= static_cast<int>((source->*clips).size()))
        return;
    // Both lists are recorded before and after the move, so later redo and undo calls only assign
    // them.
    snapshots.sourceBefore = source->*clips;
    snapshots.targetBefore = target->*clips;
    (source->*clips).erase((source->*clips).begin() + clipIndex);
    (target->*clips).push_back(clip);
    snapshots.sourceAfter = source->*clips;
    snapshots.targetAfter = target->*clips;
    moved = true;
}

template <typename Clip>
void MoveClipCommand::restore(std::vector<Clip> TrackData::*clips, const Snapshots<Clip> &snapshots, bool after)
{
    TrackData *source = trackAt(tracks, sourceIndex);
    TrackData *target = trackAt(tracks, targetIndex);
    if (!source || !target)
        return;
    // With source == target both pairs hold the same vector, so the order does not matter.
    source->*clips = after ? snapshots.sourceAfter : snapshots.sourceBefore;
    target->*clips = after ? snapshots.targetAfter : snapshots.targetBefore;
}

void MoveClipCommand::redo()
{
    // Only the first successful redo performs the move; every redo after that restores the after
    // snapshots.
    if (moved) {
        if (isMidi)
            restore(&TrackData::midiClips, midiSnapshots, true);
        else
            restore(&TrackData::audioClips, audioSnapshots, true);
    } else if (isMidi) {
        move(&TrackData::midiClips, midiClip, midiSnapshots);
    } else {
        move(&TrackData::audioClips, audioClip, audioSnapshots);
    }
}

void MoveClipCommand::undo()
{
    if (!moved)
        return;
    if (isMidi)
        restore(&TrackData::midiClips, midiSnapshots, false);
    else
        restore(&TrackData::audioClips, audioSnapshots, false);
}

TrackPresenceCommand::TrackPresenceCommand(TrackRowHost *host, int index, std::optional<TrackData> track,
                                           const QString &text)
    : QUndoCommand(text), host(host), index(index), track(std::move(track))
{
}

bool TrackPresenceCommand::isFirstRedo()
{
    // True on the first call only: the caller has already made the change, so Add and Remove skip
    // their first redo.
    return std::exchange(skipFirstRedo, false);
}

void TrackPresenceCommand::takeOut()
{
    // `track` holds a record only while it is out of the list, so taking out twice does nothing.
    if (!host || track)
        return;
    std::vector<TrackData> &tracks = host->trackList();
    if (index < 0 || index >= static_cast<int>(tracks.size()))
        return;
    // The row is destroyed while its record is still in the list.
    host->destroyTrackRow(index);
    track = std::move(tracks[size_t(index)]);
    tracks.erase(tracks.begin() + index);
    // An erase never reallocates: only the records from `index` on have moved.
    host->rebindTrackRows(index);
    host->updateRuler();
}

void TrackPresenceCommand::putBack()
{
    if (!host || !track)
        return;
    std::vector<TrackData> &tracks = host->trackList();
    // An index equal to the size is allowed and appends at the end.
    if (index < 0 || index > static_cast<int>(tracks.size()))
        return;
    tracks.insert(tracks.begin() + index, std::move(*track));
    track.reset();
    // The row is created once its record is in the list.
    host->createTrackRow(index);
    // The insert may have reallocated, leaving every earlier row pointing at freed records.
    host->rebindTrackRows(0);
    host->updateRuler();
}

// Without an index the command refers to the last track, so it has to be made after that track has
// been appended. A null host gives -1, and takeOut then does nothing.
AddTrackCommand::AddTrackCommand(TrackRowHost *host, const QString &text)
    : TrackPresenceCommand(host, host ? static_cast<int>(host->trackList().size()) - 1 : -1, std::nullopt, text)
{
}

AddTrackCommand::AddTrackCommand(TrackRowHost *host, int index, const QString &text)
    : TrackPresenceCommand(host, index, std::nullopt, text)
{
}

void AddTrackCommand::undo()
{
    takeOut();
}

void AddTrackCommand::redo()
{
    if (!isFirstRedo())
        putBack();
}

// The removed record is held from the start; undo puts it back at `index`.
RemoveTrackCommand::RemoveTrackCommand(TrackRowHost *host, int index, TrackData track, const QString &text)
    : TrackPresenceCommand(host, index, std::move(track), text)
{
}

void RemoveTrackCommand::undo()
{
    putBack();
}

void RemoveTrackCommand::redo()
{
    if (!isFirstRedo())
        takeOut();
}
