// SPDX-License-Identifier: GPL-3.0-or-later
// The clip's undo history: its steps, what they hold, and dropping the oldest past the budget.
#include "document/ClipHistory.h"

#include "audio/PhysicalMemory.h"
#include "project/UndoCommands.h"

#include <QUndoStack>

#include <unordered_set>

namespace {

// Counts bytes of list buffers, each buffer once: lists that share one count once.
class BufferTally
{
public:
    // The buffer of `list` counts for nothing from now on.
    void exclude(const QList<float> &list) { seen.insert(list.constData()); }
    qint64 add(const QList<float> &list)
    {
        if (list.capacity() == 0 || !seen.insert(list.constData()).second)
            return 0;
        return qint64(list.capacity()) * qint64(sizeof(float));
    }

private:
    std::unordered_set<const float *> seen;
};

class Step : public QUndoCommand
{
public:
    // A quiet step runs nothing until woken: it is being put back on a rebuilt stack.
    Step(const QString &label, ClipHistory::Parts parts, bool quiet = false)
        : QUndoCommand(label), parts(std::move(parts)), quiet(quiet)
    {
    }
    void redo() override
    {
        if (!quiet)
            for (auto &part : parts)
                part->redo();
    }
    void undo() override
    {
        if (!quiet)
            for (auto part = parts.rbegin(); part != parts.rend(); ++part)
                (*part)->undo();
    }
    // A quiet step with this step's parts, in the state they are in; this one is left empty.
    std::unique_ptr<Step> handOver() { return std::make_unique<Step>(text(), std::move(parts), true); }
    void wake() { quiet = false; }
    // Bytes of the buffers this step holds that `tally` has not counted yet.
    qint64 countInto(BufferTally &tally) const
    {
        qint64 bytes = 0;
        for (const auto &part : parts)
            for (const QList<float> &list : part->keptLists())
                bytes += tally.add(list);
        return bytes;
    }

private:
    ClipHistory::Parts parts;
    bool quiet;
};

// Every command on the stack is a Step: the history pushes nothing else, and the take's
// macro is gone again before anything reads the stack.
Step &stepAt(const QUndoStack &stack, int index)
{
    return *static_cast<Step *>(const_cast<QUndoCommand *>(stack.command(index)));
}

qint64 defaultBudget()
{
    const std::uint64_t memory = physicalMemoryBytes();
    return memory > 0 ? qint64(memory / 4) : qint64(1) << 30;
}

} // namespace

ClipHistory::ClipHistory(const QList<float> &mono, const QList<float> &stereo)
    : mono(mono), stereo(stereo), steps(std::make_unique<QUndoStack>()), budget(defaultBudget())
{
}

ClipHistory::~ClipHistory() = default;

qint64 ClipHistory::heldBytes() const
{
    BufferTally tally;
    tally.exclude(mono);
    tally.exclude(stereo);
    qint64 held = 0;
    for (int i = 0; i < steps->count(); ++i)
        held += stepAt(*steps, i).countInto(tally);
    return held;
}

bool ClipHistory::push(const QString &label, Parts parts)
{
    steps->push(new Step(label, std::move(parts)));
    const int first = firstWithinBudget();
    if (first == 0)
        return false;
    dropOldest(first);
    return true;
}

void ClipHistory::clear()
{
    steps->clear();
}

void ClipHistory::beginTake(const QString &label)
{
    steps->beginMacro(label);
    takeOpen = true;
}

void ClipHistory::endTake()
{
    if (!std::exchange(takeOpen, false))
        return;
    steps->endMacro();
    // The macro only held undo and redo off: an obsolete command leaves the stack on undo
    // without being run.
    const_cast<QUndoCommand *>(steps->command(steps->index() - 1))->setObsolete(true);
    steps->undo();
}

int ClipHistory::firstWithinBudget() const
{
    BufferTally tally;
    tally.exclude(mono);
    tally.exclude(stereo);
    qint64 held = 0;
    const int newest = steps->count() - 1;
    for (int i = newest; i >= 0; --i) {
        held += stepAt(*steps, i).countInto(tally);
        if (held > budget)
            return std::min(i + 1, newest);
    }
    return 0;
}

void ClipHistory::dropOldest(int dropped)
{
    const int index = steps->index();
    const int clean = steps->cleanIndex();
    std::vector<std::unique_ptr<Step>> kept;
    for (int i = dropped; i < steps->count(); ++i)
        kept.push_back(stepAt(*steps, i).handOver());
    steps->clear();
    // Quiet, the kept steps change nothing while the index moves over them.
    for (auto &step : kept)
        steps->push(step.release());
    if (clean >= dropped) {
        steps->setIndex(clean - dropped);
        steps->setClean();
    } else {
        steps->resetClean();
    }
    steps->setIndex(index - dropped);
    for (int i = 0; i < steps->count(); ++i)
        stepAt(*steps, i).wake();
}
