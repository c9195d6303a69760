// SPDX-License-Identifier: GPL-3.0-or-later
// The clip's history within its memory budget: the oldest steps go, the newest stays, every
// kept step undoes and redoes bit-exactly, the clean state follows the kept steps, and steps
// that change part of the clip hold only that part.
#include "Signals.h"
#include "document/ClipDocument.h"
#include "document/RecordTake.h"

#include <QSignalSpy>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

constexpr int rate = 8000;
constexpr qint64 floatBytes = sizeof(float);

// Bitwise, so -0.0 against 0.0 or a changed NaN payload still fails.
bool sameBits(const QList<float> &a, const QList<float> &b)
{
    return a.size() == b.size()
           && (a.isEmpty() || std::memcmp(a.constData(), b.constData(), std::size_t(a.size()) * sizeof(float)) == 0);
}

// Deep copies: what the document showed at one moment, shared with nothing.
struct Snapshot
{
    explicit Snapshot(const ClipDocument &clip)
        : mono(clip.samples().cbegin(), clip.samples().cend()),
          stereo(clip.stereoSamples().cbegin(), clip.stereoSamples().cend()), monoLayout(clip.isMono())
    {
    }
    bool matches(const ClipDocument &clip) const
    {
        return sameBits(clip.samples(), mono) && sameBits(clip.stereoSamples(), stereo) && clip.isMono() == monoLayout;
    }
    QList<float> mono;
    QList<float> stereo;
    bool monoLayout;
};

// Seeded noise, stereo with its mono mean, or mono alone.
SampleLists fixture(qsizetype frames, bool stereo, unsigned seed)
{
    const auto left = seededNoise<QList<float>>(std::size_t(frames), 0.5f, seed);
    if (!stereo)
        return {left, {}};
    const auto right = seededNoise<QList<float>>(std::size_t(frames), 0.5f, seed + 1);
    QList<float> mean(frames);
    for (qsizetype i = 0; i < frames; ++i)
        mean[i] = (left[i] + right[i]) * 0.5f;
    return {mean, interleave(left, right)};
}

// As the gain dialog applies it: processed copies of the lists replace them as one step.
void applyGain(ClipDocument &clip, float factor)
{
    SampleLists lists = clip.lists();
    EffectProcessing::applyGain(lists, factor);
    clip.replace(std::move(lists), QStringLiteral("增益"));
}

// Records `frames` frames of seeded noise at `position` in two batches.
void recordTake(ClipDocument &clip, int position, qsizetype frames, unsigned seed)
{
    RecordTake take;
    clip.beginTake(QStringLiteral("插入录音"));
    take.begin(position);
    const auto values = seededNoise<QList<float>>(std::size_t(frames), 0.3f, seed);
    const qsizetype half = frames / 2;
    take.append({values.constData(), std::size_t(half)});
    clip.spliceTake(take);
    take.append({values.constData() + half, std::size_t(frames - half)});
    clip.endTake(take);
}

// Undoes every step the history kept, checking each against the snapshot from before it,
// then redoes them all again. `snapshots` holds one snapshot per edit plus the one before.
void expectKeptStepsExact(ClipDocument &clip, const std::vector<Snapshot> &snapshots)
{
    QUndoStack &stack = *clip.undoStack();
    const int kept = stack.count();
    ASSERT_EQ(stack.index(), kept);
    ASSERT_LE(std::size_t(kept), snapshots.size() - 1);
    const std::size_t newest = snapshots.size() - 1;
    for (int i = 1; i <= kept; ++i) {
        ASSERT_TRUE(clip.undo());
        EXPECT_TRUE(snapshots[newest - std::size_t(i)].matches(clip)) << "after undo " << i;
    }
    EXPECT_FALSE(clip.undo());
    for (int i = kept - 1; i >= 0; --i) {
        ASSERT_TRUE(clip.redo());
        EXPECT_TRUE(snapshots[newest - std::size_t(i)].matches(clip)) << "after redo to " << i;
    }
    EXPECT_FALSE(clip.redo());
}

TEST(ClipHistory, TheOldestStepsGoPastTheBudgetAndTheKeptOnesUndoExactly)
{
    constexpr qsizetype frames = 1000;
    struct Row
    {
        const char *name;
        bool stereo;
        double budgetInSteps;  // in lists before one gain step
        int keptSteps;
    };
    const Row rows[] = {
        {"no room keeps the newest", true, 0.0, 1},
        {"one and a half steps", true, 1.5, 1},
        {"exactly two steps", false, 2.0, 2},
        {"three and a half steps", true, 3.5, 3},
        {"room for all", false, 100.0, 6},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ClipDocument clip;
        clip.load(fixture(frames, row.stereo, 3), rate);
        // Each gain step keeps the lists from before it; its lists after are the next step's
        // before, or the document's own lists.
        const qint64 stepBytes = (row.stereo ? 3 : 1) * frames * floatBytes;
        clip.setHistoryBudget(qint64(row.budgetInSteps * double(stepBytes)));
        QSignalSpy trimmed(&clip, &ClipDocument::historyTrimmed);
        std::vector<Snapshot> snapshots{Snapshot(clip)};
        for (int step = 0; step < 6; ++step) {
            applyGain(clip, 0.5f + 0.1f * float(step));
            snapshots.emplace_back(clip);
        }
        EXPECT_EQ(clip.undoStack()->count(), row.keptSteps);
        EXPECT_EQ(clip.historyBytes(), row.keptSteps * stepBytes);
        // Said once however many pushes dropped steps.
        EXPECT_EQ(trimmed.count(), row.keptSteps < 6 ? 1 : 0);
        expectKeptStepsExact(clip, snapshots);
    }
}

TEST(ClipHistory, EachLoadedClipHearsOnceThatStepsWereDropped)
{
    ClipDocument clip;
    QSignalSpy trimmed(&clip, &ClipDocument::historyTrimmed);
    clip.setHistoryBudget(0);
    for (int load = 1; load <= 2; ++load) {
        clip.load(fixture(100, false, unsigned(load)), rate);
        for (int step = 0; step < 4; ++step)
            applyGain(clip, 0.5f);
        EXPECT_EQ(trimmed.count(), load);
        EXPECT_EQ(clip.undoStack()->count(), 1);
    }
}

// Whether the lists may differ from the loaded ones, and whether undo can no longer reach
// them because steps were dropped: what an import over the clip and an empty undo go by.
TEST(ClipHistory, TellsWhetherTheLoadedListsAreStillWhatShowsOrWithinReach)
{
    const struct
    {
        const char *name;
        double budgetInSteps;
        int steps;
        int undone;
        bool edited;
        bool dropped;
    } rows[] = {
        {"as loaded", 100.0, 0, 0, false, false},
        {"one step", 100.0, 1, 0, true, false},
        {"every step undone", 100.0, 3, 3, false, false},
        {"some steps undone", 100.0, 3, 1, true, false},
        {"oldest dropped", 1.0, 3, 0, true, true},
        {"oldest dropped, the kept one undone", 1.0, 3, 1, true, true},
    };
    constexpr qsizetype frames = 200;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ClipDocument clip;
        clip.load(fixture(frames, false, 5), rate);
        clip.setHistoryBudget(qint64(row.budgetInSteps * double(frames * floatBytes)));
        for (int i = 0; i < row.steps; ++i)
            applyGain(clip, 0.5f);
        for (int i = 0; i < row.undone; ++i)
            ASSERT_TRUE(clip.undo());
        EXPECT_EQ(clip.editedSinceLoad(), row.edited);
        EXPECT_EQ(clip.droppedSteps(), row.dropped);
        // A new clip starts with nothing changed and nothing dropped.
        clip.load(fixture(frames, false, 6), rate);
        EXPECT_FALSE(clip.editedSinceLoad());
        EXPECT_FALSE(clip.droppedSteps());
    }
}

TEST(ClipHistory, TheCleanStateMovesWithTheKeptStepsOrGoesWithTheDroppedOnes)
{
    constexpr qsizetype frames = 500;
    const qint64 stepBytes = frames * floatBytes;
    struct Row
    {
        const char *name;
        int cleanAfterStep;  // the stack is marked clean after this many steps
        int cleanIndexAtEnd;  // -1: the clean state was dropped
    };
    // Five steps, three kept: steps 1 and 2 go.
    const Row rows[] = {{"clean state kept", 3, 1}, {"clean state kept as the oldest", 2, 0},
                        {"clean state dropped", 1, -1}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ClipDocument clip;
        clip.load(fixture(frames, false, 5), rate);
        clip.setHistoryBudget(3 * stepBytes);
        QUndoStack &stack = *clip.undoStack();
        std::vector<Snapshot> snapshots{Snapshot(clip)};
        for (int step = 1; step <= 5; ++step) {
            applyGain(clip, 0.9f);
            snapshots.emplace_back(clip);
            if (step == row.cleanAfterStep)
                stack.setClean();
        }
        ASSERT_EQ(stack.count(), 3);
        EXPECT_EQ(stack.cleanIndex(), row.cleanIndexAtEnd);
        EXPECT_FALSE(stack.isClean());
        for (int index = 2; index >= 0; --index) {
            stack.setIndex(index);
            // Index i stands after step i + 2 now that two steps went.
            EXPECT_TRUE(snapshots[std::size_t(index + 2)].matches(clip)) << index;
            EXPECT_EQ(stack.isClean(), index == row.cleanIndexAtEnd) << index;
        }
    }
}

TEST(ClipHistory, ACleanLoadIsNoLongerCleanOnceItsStepIsDropped)
{
    ClipDocument clip;
    clip.load(fixture(500, false, 6), rate);
    clip.setHistoryBudget(2 * 500 * floatBytes);
    QUndoStack &stack = *clip.undoStack();
    ASSERT_TRUE(stack.isClean());
    for (int step = 0; step < 3; ++step)
        applyGain(clip, 0.9f);
    ASSERT_EQ(stack.count(), 2);
    EXPECT_EQ(stack.cleanIndex(), -1);
    while (clip.undo())
        EXPECT_FALSE(stack.isClean());
}

enum class Edit { Erase, Delete, Take };

// Applies the edit and returns the bytes of the frames it changed, before and after, which
// are all its step may hold.
qint64 applyEdit(ClipDocument &clip, Edit edit, bool stereo)
{
    const qint64 valuesPerFrame = stereo ? 3 : 1;
    switch (edit) {
    case Edit::Erase: {
        const std::vector<ClipChannel> channels =
            stereo ? std::vector<ClipChannel>{ClipChannel::Left, ClipChannel::Right} : std::vector<ClipChannel>{ClipChannel::Mono};
        const FrameRange changed = clip.eraseSpectralBox({0.8, 1.1, 500.0f, 1500.0f}, channels, 1.0f);
        EXPECT_FALSE(changed.isEmpty());
        return 2 * (changed.end - changed.first) * valuesPerFrame * floatBytes;
    }
    case Edit::Delete:
        clip.deleteFrames(3000, 3700, QStringLiteral("删除选区"));
        return 700 * valuesPerFrame * floatBytes;
    case Edit::Take:
        recordTake(clip, 5000, 900, 11);
        return 900 * valuesPerFrame * floatBytes;
    }
    return 0;
}

TEST(ClipHistory, PartOfTheClipChangedKeepsOnlyThatPartAndUndoesExactly)
{
    constexpr qsizetype frames = 10 * rate;
    struct Row
    {
        const char *name;
        Edit edit;
        bool stereo;
    };
    const Row rows[] = {
        {"spectral erase, mono", Edit::Erase, false}, {"spectral erase, stereo", Edit::Erase, true},
        {"delete, mono", Edit::Delete, false},        {"delete, stereo", Edit::Delete, true},
        {"recorded take, mono", Edit::Take, false},   {"recorded take, stereo", Edit::Take, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ClipDocument clip;
        clip.load(fixture(frames, row.stereo, 7), rate);
        const Snapshot before(clip);
        const qint64 changedBytes = applyEdit(clip, row.edit, row.stereo);
        const Snapshot after(clip);
        ASSERT_EQ(clip.undoStack()->count(), 1);
        EXPECT_EQ(clip.historyBytes(), changedBytes);
        // A step of whole lists would hold them all.
        EXPECT_LT(changedBytes, (row.stereo ? 3 : 1) * frames * floatBytes / 4);
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(clip.undo());
            EXPECT_TRUE(before.matches(clip));
            ASSERT_TRUE(clip.redo());
            EXPECT_TRUE(after.matches(clip));
        }
        // The step's bytes do not grow from going back and forth.
        EXPECT_EQ(clip.historyBytes(), changedBytes);
    }
}

TEST(ClipHistory, MixedStepsPastTheBudgetUndoAndRedoExactly)
{
    constexpr qsizetype frames = 6 * rate;
    for (const bool stereo : {false, true}) {
        SCOPED_TRACE(stereo ? "stereo" : "mono");
        ClipDocument clip;
        clip.load(fixture(frames, stereo, 9), rate);
        // Room for two and a half copies of the lists: three gains do not fit.
        const qint64 budget = qint64(2.5 * double((stereo ? 3 : 1) * frames * floatBytes));
        clip.setHistoryBudget(budget);
        const std::vector<ClipChannel> channels =
            stereo ? std::vector<ClipChannel>{ClipChannel::Right} : std::vector<ClipChannel>{ClipChannel::Mono};
        const std::function<void(ClipDocument &)> edits[] = {
            [](ClipDocument &c) { applyGain(c, 0.8f); },
            [&](ClipDocument &c) { c.eraseSpectralBox({0.2, 0.5, 200.0f, 3000.0f}, channels, 0.5f); },
            [](ClipDocument &c) { c.deleteFrames(100, 900, QStringLiteral("删除选区")); },
            [](ClipDocument &c) { recordTake(c, 4000, 1200, 13); },
            [](ClipDocument &c) { applyGain(c, 1.25f); },
            [](ClipDocument &c) { recordTake(c, 1 << 30, 300, 14); },  // past the end: appended
            [&](ClipDocument &c) { c.eraseSpectralBox({1.0, 1.6, 100.0f, 3900.0f}, channels, 1.0f); },
            [](ClipDocument &c) { applyGain(c, -1.0f); },
            [](ClipDocument &c) { c.deleteFrames(0, 50, QStringLiteral("删除选区")); },
            [](ClipDocument &c) { c.replace({c.samples(), {}}, QStringLiteral("声道转换"), true); },
        };
        std::vector<Snapshot> snapshots{Snapshot(clip)};
        for (const auto &edit : edits) {
            // The oracle: the same edit on a document whose history never dropped a step.
            ClipDocument fresh;
            fresh.load({snapshots.back().mono, snapshots.back().stereo}, rate);
            edit(fresh);
            edit(clip);
            snapshots.emplace_back(clip);
            ASSERT_TRUE(Snapshot(fresh).matches(clip)) << "edit " << snapshots.size() - 1;
        }
        EXPECT_LT(clip.undoStack()->count(), int(std::size(edits)));
        EXPECT_GE(clip.undoStack()->count(), 2);
        EXPECT_LE(clip.historyBytes(), budget);
        expectKeptStepsExact(clip, snapshots);
    }
}

} // namespace
