// SPDX-License-Identifier: GPL-3.0-or-later
// The single-track clip's undo history, kept within a memory budget: past it the oldest steps
// go, so a long file edited many times cannot fill the machine's memory.
#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <vector>

class QUndoStack;
class SampleListCommand;

// GUI thread only. Each step is one edit made of sample-list commands, redone in order and
// undone in reverse. Dropping steps rebuilds the stack from the steps it keeps without running
// them again, with its index and clean index where they were (a clean state that was dropped
// can no longer be reached).
class ClipHistory
{
public:
    using Parts = std::vector<std::unique_ptr<SampleListCommand>>;

    // `mono` and `stereo` are the document's lists: buffers the steps share with them are the
    // document's, not the history's.
    ClipHistory(const QList<float> &mono, const QList<float> &stereo);
    ~ClipHistory();

    QUndoStack *stack() const { return steps.get(); }

    // Bytes the steps may hold beyond the document's lists; a quarter of the machine's physical
    // memory unless set. Applies from the next push on.
    void setBudget(qint64 bytes) { budget = bytes; }
    // What the steps hold beyond the document's lists: each buffer once, however many steps
    // or lists share it.
    qint64 heldBytes() const;

    // Pushes `parts` as one step named `label` (which runs their redo), then drops the oldest
    // steps while those kept hold more than the budget; the new step always stays. Returns
    // true when steps were dropped. Nothing may be pushed while a take is open.
    bool push(const QString &label, Parts parts);
    void clear();

    // A recording holds undo and redo off with an open macro; endTake closes it and leaves
    // the stack as before, for the take to be pushed as a step of its own. Nothing without
    // an open take.
    void beginTake(const QString &label);
    void endTake();

private:
    // The oldest step that, with every newer one, fits the budget; never past the newest.
    int firstWithinBudget() const;
    void dropOldest(int dropped);

    const QList<float> &mono;
    const QList<float> &stereo;
    std::unique_ptr<QUndoStack> steps;
    qint64 budget;
    bool takeOpen = false;
};
