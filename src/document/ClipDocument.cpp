// SPDX-License-Identifier: GPL-3.0-or-later
// The single-track editor's clip: lists, rate, history, previews, recorded takes and the
// spectral erase.
#include "document/ClipDocument.h"

#include "audio/DecodedAudio.h"
#include "document/RecordTake.h"
#include "project/UndoCommands.h"

#include <QUndoStack>

namespace {

// Replaces both lists and sets the mono flag, so that undo brings the flag back with the lists.
class ChannelLayoutCommand : public SampleListCommand
{
public:
    // The step's text is the wrapped replace's text, and `mono` points at the document's layout
    // flag, which the step writes on every redo and undo, so the flag must outlive the history
    // that holds the step.
    ChannelLayoutCommand(std::unique_ptr<SamplesReplaceCommand> lists, bool *mono, bool monoBefore, bool monoAfter)
        : SampleListCommand(lists->text()), lists(std::move(lists)), mono(mono), monoBefore(monoBefore),
          monoAfter(monoAfter)
    {
    }
    // Forwards to the wrapped replace, so the history sees the same kept lists as it would for a
    // plain replace.
    QList<QList<float>> keptLists() const override { return lists->keptLists(); }
    void redo() override
    {
        // The lists and the flag change in the same step, so a view never sees new lists paired
        // with the old layout flag after a redo.
        lists->redo();
        *mono = monoAfter;
    }
    void undo() override
    {
        // Undo mirrors redo: the old lists come back first, then the flag they had.
        lists->undo();
        *mono = monoBefore;
    }

private:
    // Owned here; the step swaps the lists only through this command.
    std::unique_ptr<SamplesReplaceCommand> lists;
    bool *mono;
    bool monoBefore;
    bool monoAfter;
};

} // namespace

ClipDocument::ClipDocument(QObject *parent)
    : QObject(parent)
{
}

ClipDocument::~ClipDocument() = default;

// Only stores the rate: no history step and no change signal, so this change cannot be undone.
void ClipDocument::setSampleRate(int sampleRate)
{
    rate = sampleRate;
}

// Clears the preview backup, the history and the dropped-steps mark, so editedSinceLoad() is false
// afterwards. The summaries live only until the announce below returns, so a slot connected to
// changed() must take them during that signal.
void ClipDocument::load(SampleLists lists, int sampleRate, std::vector<PeakSummary> summaries)
{
    mono = std::move(lists.mono);
    stereo = std::move(lists.stereo);
    rate = sampleRate;
    beforePreview.reset();
    history.clear();
    stepsDropped = false;
    loadedSummaries = std::move(summaries);
    announce(whole());
}

// Once steps have been trimmed from the history, undoing back to index 0 still counts as edited,
// because the load state can no longer be reached.
bool ClipDocument::editedSinceLoad() const
{
    return history.stack()->index() > 0 || stepsDropped;
}

// Moves the summaries out; a second call returns an empty vector.
std::vector<PeakSummary> ClipDocument::takeSummaries()
{
    return std::exchange(loadedSummaries, {});
}

// While a preview is shown, the step's "before" is the state from before the preview, so undo
// skips the previewed lists.
void ClipDocument::replace(SampleLists lists, const QString &label, std::optional<bool> monoAfter)
{
    SampleLists before = beforePreview ? std::move(*beforePreview) : SampleLists{mono, stereo};
    beforePreview.reset();
    mono = std::move(lists.mono);
    stereo = std::move(lists.stereo);
    auto swap = std::make_unique<SamplesReplaceCommand>(&mono, &stereo, std::move(before.mono),
                                                        std::move(before.stereo), mono, stereo, label);
    ClipHistory::Parts parts;
    // With a layout change, the swap is wrapped so the mono flag is undone and redone together
    // with the lists.
    if (monoAfter)
        parts.push_back(std::make_unique<ChannelLayoutCommand>(std::move(swap), &monoLayout, monoLayout, *monoAfter));
    else
        parts.push_back(std::move(swap));
    record(label, std::move(parts));
    announce(whole());
}

void ClipDocument::deleteFrames(int start, int end, const QString &label)
{
    // Both lists lose the same frames in one step, so what plays is what is shown and exported.
    // The step's first redo deletes them.
    ClipHistory::Parts parts;
    parts.push_back(std::make_unique<DeleteSelectionCommand>(&mono, start, end, label));
    if (!stereo.isEmpty()) {
        // Clamped to the whole pairs the stereo list holds. For example, with end 10 and a stereo
        // size of 15, the clamp gives min(20, 14) = 14.
        const int stereoEnd = int(std::min<qsizetype>(2 * qsizetype(end), stereo.size() & ~qsizetype(1)));
        parts.push_back(std::make_unique<DeleteSelectionCommand>(&stereo, 2 * start, stereoEnd, label));
    }
    record(label, std::move(parts));
    announce(whole());
}

FrameRange ClipDocument::eraseSpectralBox(const SpectralBox &box, const std::vector<ClipChannel> &channels,
                                          float strength)
{
    // Nothing to change: keep sharing the lists rather than copying them for nothing.
    if (mono.isEmpty() || spectralEraseRange(mono.size(), rate, box).isEmpty())
        return {};
    // Pairs when the stereo list holds two values per mono frame, for example 1000 mono and 2000
    // stereo values; only then can the left or right channel be erased.
    const bool pairs = !stereo.isEmpty() && stereo.size() / 2 == mono.size();
    // The history keeps the old lists: the erase writes into copies of its own.
    SampleLists erased{mono, pairs ? stereo : QList<float>()};
    detachLargeList(erased.mono);
    if (pairs)
        detachLargeList(erased.stereo);
    FrameRange changedFrames;
    // The Right channel starts at offset 1 with a stride of 2. The frames each channel changed are
    // united into one range.
    for (ClipChannel channel : channels) {
        if (channel == ClipChannel::Mono)
            changedFrames = changedFrames.united(
                ::eraseSpectralBox(erased.mono.data(), erased.mono.size(), 1, rate, box, strength));
        else if (pairs)
            changedFrames = changedFrames.united(::eraseSpectralBox(erased.stereo.data() + (channel == ClipChannel::Right ? 1 : 0),
                                                                    erased.stereo.size() / 2, 2, rate, box, strength));
    }
    // No step is recorded and the copies are dropped, so the lists and the history stay as they
    // were.
    if (changedFrames.isEmpty())
        return {};
    if (pairs) {
        // The mono list stays the mean of the pair, recomputed only where a channel changed.
        float *means = erased.mono.data();
        const float *values = erased.stereo.constData();
        // Frame i takes the mean of stereo values 2i and 2i+1.
        for (qsizetype i = changedFrames.first; i < changedFrames.end; ++i)
            means[i] = (values[2 * i] + values[2 * i + 1]) * 0.5f;
    } else if (!stereo.isEmpty()) {
        EffectProcessing::convertToStereo(erased);
    }
    const QString label = QStringLiteral("频谱擦除");
    QList<float> oldMono = std::exchange(mono, std::move(erased.mono));
    QList<float> oldStereo = std::exchange(stereo, std::move(erased.stereo));
    // The step keeps the changed frames only, unless the stereo list was rebuilt whole.
    ClipHistory::Parts parts;
    const qsizetype length = changedFrames.end - changedFrames.first;
    // When the stereo list pairs with mono, or there is no stereo list, only the changed stretch
    // is kept, and in stereo it is doubled: frames 100 to 150 keep stereo values 200 to 300.
    if (pairs || stereo.isEmpty()) {
        parts.push_back(std::make_unique<OverwrittenRangeCommand>(&mono, changedFrames.first,
                                                                  oldMono.mid(changedFrames.first, length), label));
        if (pairs)
            parts.push_back(std::make_unique<OverwrittenRangeCommand>(
                &stereo, 2 * changedFrames.first, oldStereo.mid(2 * changedFrames.first, 2 * length), label));
    } else {
        parts.push_back(std::make_unique<SamplesReplaceCommand>(&mono, &stereo, std::move(oldMono),
                                                                std::move(oldStereo), mono, stereo, label));
    }
    record(label, std::move(parts));
    announce(changedFrames);
    return changedFrames;
}

// Only the first preview saves the lists, so any number of previews still restore to the state
// from before the first one. Previews never enter the history.
void ClipDocument::preview(SampleLists lists)
{
    if (!beforePreview)
        beforePreview = SampleLists{mono, stereo};
    mono = std::move(lists.mono);
    stereo = std::move(lists.stereo);
    announce(whole());
}

void ClipDocument::restorePreview()
{
    if (!beforePreview)
        return;
    mono = std::move(beforePreview->mono);
    stereo = std::move(beforePreview->stereo);
    beforePreview.reset();
    announce(whole());
}

// Announces every frame, since an undone step may have changed any of them.
bool ClipDocument::undo()
{
    if (!history.stack()->canUndo())
        return false;
    history.stack()->undo();
    announce(whole());
    return true;
}

bool ClipDocument::redo()
{
    if (!history.stack()->canRedo())
        return false;
    history.stack()->redo();
    announce(whole());
    return true;
}

// The label is kept for the single step that endTake records.
void ClipDocument::beginTake(const QString &label)
{
    takeLabel = label;
    history.beginTake(label);
}

// Shows the recorded frames so far without recording a history step.
void ClipDocument::spliceTake(RecordTake &take)
{
    take.spliceInto(mono, stereo);
    announce(whole());
}

// All frames of the take become one insertion step, spanning twice as many values in the stereo
// list. An empty take records nothing and announces nothing, and the take is begun again at 0
// either way.
qsizetype ClipDocument::endTake(RecordTake &take)
{
    take.spliceInto(mono, stereo);
    history.endTake();
    const qsizetype inserted = take.size();
    if (inserted > 0) {
        ClipHistory::Parts parts;
        parts.push_back(std::make_unique<InsertedRangeCommand>(&mono, take.monoStart(), inserted, takeLabel));
        if (!stereo.isEmpty())
            parts.push_back(
                std::make_unique<InsertedRangeCommand>(&stereo, take.stereoStart(), 2 * inserted, takeLabel));
        record(takeLabel, std::move(parts));
        announce(whole());
    }
    take.begin(0);
    return inserted;
}

// historyTrimmed is emitted only the first time the history reports a trim after a load, because
// load clears stepsDropped.
void ClipDocument::record(const QString &label, ClipHistory::Parts parts)
{
    if (history.push(label, std::move(parts)) && !std::exchange(stepsDropped, true))
        emit historyTrimmed();
}

void ClipDocument::announce(FrameRange frames)
{
    emit changed(frames);
    // Summaries describe the loaded lists only; the views have taken them by now.
    loadedSummaries.clear();
}
