// SPDX-License-Identifier: GPL-3.0-or-later
// Sample-list undo commands on a real QUndoStack, against a plain model of the list.
#include "project/UndoCommands.h"

#include <gtest/gtest.h>

#include <QUndoStack>

#include <bit>
#include <cstring>
#include <random>

namespace {

QList<float> ramp(int size)
{
    QList<float> list;
    for (int i = 0; i < size; ++i)
        list.append(float(i));
    return list;
}

// Bit-exact, so -0.0 against 0.0 would count as a difference. Empty lists are compared by
// size only: one of them may have no storage at all, which memcmp must not see.
bool sameBits(const QList<float> &a, const QList<float> &b)
{
    return a.size() == b.size()
           && (a.isEmpty() || std::memcmp(a.constData(), b.constData(), a.size() * sizeof(float)) == 0);
}

TEST(SampleUndo, DeleteSelectionRemovesOnPushAndRestoresOnUndo)
{
    QList<float> list = ramp(10);
    QUndoStack stack;
    stack.push(new DeleteSelectionCommand(&list, 2, 5, QStringLiteral("删除选区")));
    EXPECT_EQ(list, (QList<float>{0, 1, 5, 6, 7, 8, 9}));
    EXPECT_EQ(stack.undoText(), QStringLiteral("删除选区"));
    stack.undo();
    EXPECT_EQ(list, ramp(10));
    stack.redo();
    EXPECT_EQ(list, (QList<float>{0, 1, 5, 6, 7, 8, 9}));

    QList<float> whole = ramp(10);
    stack.push(new DeleteSelectionCommand(&whole, 0, 10, QStringLiteral("删除选区")));
    EXPECT_TRUE(whole.isEmpty());
    stack.undo();
    EXPECT_EQ(whole, ramp(10));
}

TEST(SampleUndo, UnusableDeleteRangesChangeNothing)
{
    const std::pair<int, int> ranges[] = {{3, 3}, {5, 2}, {-1, 4}, {8, 11}};
    for (const auto &[start, end] : ranges) {
        SCOPED_TRACE(testing::Message() << start << " to " << end);
        QList<float> list = ramp(10);
        QUndoStack stack;
        stack.push(new DeleteSelectionCommand(&list, start, end, QStringLiteral("删除选区")));
        EXPECT_EQ(list, ramp(10));
        EXPECT_EQ(stack.count(), 1);
        stack.undo();
        EXPECT_EQ(list, ramp(10));
    }
}

TEST(SampleUndo, DeleteOnAListShortenedBehindTheStackStaysInside)
{
    QList<float> list = ramp(10);
    QUndoStack stack;
    stack.push(new DeleteSelectionCommand(&list, 6, 9, QStringLiteral("删除选区")));
    stack.undo();
    list.resize(7);  // changed without a command
    stack.redo();
    EXPECT_EQ(list, ramp(6));
    list.clear();
    stack.undo();
    EXPECT_EQ(list, (QList<float>{6, 7, 8}));
}

TEST(SampleUndo, RecordCommandKeepsTheTail)
{
    struct Case
    {
        int position;
        qsizetype sizeAfterUndo;
        bool changes;
    };
    const Case cases[] = {{3, 3, true}, {10, 10, false}, {12, 10, false}, {-2, 0, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.position);
        QList<float> list = ramp(10);
        QUndoStack stack;
        stack.push(new RecordCommand(&list, c.position, QStringLiteral("录音")));
        EXPECT_EQ(list, ramp(10));
        stack.undo();
        EXPECT_TRUE(sameBits(list, ramp(int(c.sizeAfterUndo)))) << list.size();
        stack.redo();
        EXPECT_EQ(list, ramp(10));
    }
}

TEST(SampleUndo, InsertRecordSwapsWholeListsAnyNumberOfTimes)
{
    QList<float> list = ramp(5);
    QList<float> before = list;
    list.insert(2, 3, 0.5f);  // the recording, already in the list
    const QList<float> recorded = list;
    QUndoStack stack;
    stack.push(new InsertRecordCommand(&list, std::move(before), QStringLiteral("插入录音")));
    EXPECT_TRUE(before.isEmpty());
    EXPECT_EQ(list, recorded);
    for (int i = 0; i < 3; ++i) {
        stack.undo();
        EXPECT_EQ(list, ramp(5));
        stack.redo();
        EXPECT_EQ(list, recorded);
    }
}

TEST(SampleUndo, SamplesReplaceTargetsOnlyTheGivenLists)
{
    QList<float> mono = ramp(4);
    QList<float> stereo = ramp(8);
    QUndoStack stack;
    stack.push(new SamplesReplaceCommand(&mono, nullptr, mono, stereo, {9, 9}, {}, QStringLiteral("增益")));
    EXPECT_EQ(mono, (QList<float>{9, 9}));
    EXPECT_EQ(stereo, ramp(8));

    stack.push(new SamplesReplaceCommand(&mono, &stereo, mono, stereo, ramp(3), {}, QStringLiteral("转换为单声道")));
    EXPECT_TRUE(stereo.isEmpty());
    EXPECT_EQ(mono, ramp(3));
    stack.undo();
    EXPECT_EQ(stereo, ramp(8));
    EXPECT_EQ(mono, (QList<float>{9, 9}));
    stack.undo();
    EXPECT_EQ(mono, ramp(4));
}

TEST(SampleUndo, SnapshotSurvivesWritesIntoThePageList)
{
    QList<float> list = ramp(6);
    QUndoStack stack;
    stack.push(new InsertRecordCommand(&list, ramp(6), QStringLiteral("插入录音")));
    list[0] = 42.0f;  // detaches from the command's snapshot
    stack.undo();
    stack.redo();
    EXPECT_EQ(list, ramp(6));
}

TEST(SampleUndo, RangeCommandsKeepOnlyTheirRangeAndSwapItAnyNumberOfTimes)
{
    QList<float> list = ramp(10);
    QUndoStack stack;
    // Values 3..5 overwritten in place, then two values inserted at 8.
    const QList<float> before = list.mid(3, 3);
    std::fill(list.begin() + 3, list.begin() + 6, -1.0f);
    stack.push(new OverwrittenRangeCommand(&list, 3, before, QStringLiteral("频谱擦除")));
    list.insert(8, 2, 0.5f);
    stack.push(new InsertedRangeCommand(&list, 8, 2, QStringLiteral("插入录音")));
    const QList<float> edited{0, 1, 2, -1, -1, -1, 6, 7, 0.5f, 0.5f, 8, 9};
    ASSERT_EQ(list, edited);
    for (int i = 0; i < 3; ++i) {
        stack.undo();
        EXPECT_EQ(list, (QList<float>{0, 1, 2, -1, -1, -1, 6, 7, 8, 9}));
        stack.undo();
        EXPECT_EQ(list, ramp(10));
        stack.redo();
        stack.redo();
        EXPECT_EQ(list, edited);
    }
    const auto *overwrite = static_cast<const SampleListCommand *>(stack.command(0));
    const auto *insert = static_cast<const SampleListCommand *>(stack.command(1));
    EXPECT_EQ(overwrite->keptLists(), (QList<QList<float>>{{3, 4, 5}, {-1, -1, -1}}));
    EXPECT_EQ(insert->keptLists(), (QList<QList<float>>{{0.5f, 0.5f}}));
}

TEST(SampleUndo, RangesThatDoNotFitTheListChangeNothing)
{
    struct Case
    {
        const char *name;
        qsizetype start;
        qsizetype count;
    };
    const Case cases[] = {{"negative start", -1, 3}, {"past the end", 8, 3}, {"beyond the end", 11, 1},
                          {"empty", 4, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<float> list = ramp(10);
        QUndoStack stack;
        stack.push(new OverwrittenRangeCommand(&list, c.start, QList<float>(c.count, 7.0f), QStringLiteral("频谱擦除")));
        stack.push(new InsertedRangeCommand(&list, c.start, c.count, QStringLiteral("插入录音")));
        for (int i = 0; i < 2; ++i) {
            stack.undo();
            stack.undo();
            EXPECT_EQ(list, ramp(10));
            stack.redo();
            stack.redo();
            EXPECT_EQ(list, ramp(10));
        }
    }
}

TEST(SampleUndo, RangeCommandsOnAListShortenedBehindTheStackStayInside)
{
    QList<float> list = ramp(10);
    QUndoStack stack;
    stack.push(new InsertedRangeCommand(&list, 6, 3, QStringLiteral("插入录音")));
    stack.push(new OverwrittenRangeCommand(&list, 4, {40, 50, 60, 70}, QStringLiteral("频谱擦除")));
    list.resize(6);  // changed without a command
    stack.undo();
    EXPECT_EQ(list, (QList<float>{0, 1, 2, 3, 40, 50}));
    list.resize(7);
    stack.undo();
    EXPECT_EQ(list, (QList<float>{0, 1, 2, 3, 40, 50}));
    list.clear();
    stack.redo();
    EXPECT_EQ(list, (QList<float>{6, 7, 8}));
    stack.redo();
    EXPECT_EQ(list, (QList<float>{6, 7, 8}));
}

// Random edits pushed as commands must match a plain model step by step, and undoing to
// the start and redoing to the end must reproduce every intermediate list bit for bit.
TEST(SampleUndo, RandomEditSequencesMatchAPlainModel)
{
    std::mt19937 random(20261210);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        QList<float> mono;
        QList<float> stereo;
        for (int i = 0; i < 200; ++i)
            mono.append(i % 17 == 0 ? -0.0f : sample(random));
        std::vector<QList<float>> history{mono};
        QUndoStack stack;
        for (int step = 0; step < 30; ++step) {
            QList<float> expected = mono;
            const int kind = std::uniform_int_distribution<int>(0, 4)(random);
            const int size = int(mono.size());
            if (kind == 0) {
                const int a = std::uniform_int_distribution<int>(-2, size + 2)(random);
                const int b = std::uniform_int_distribution<int>(-2, size + 2)(random);
                if (a >= 0 && a < b && b <= size)
                    expected.remove(a, b - a);
                stack.push(new DeleteSelectionCommand(&mono, a, b, QStringLiteral("删除选区")));
            } else if (kind == 1) {
                QList<float> before = mono;
                const int at = std::uniform_int_distribution<int>(0, size)(random);
                QList<float> take;
                for (int i = std::uniform_int_distribution<int>(0, 50)(random); i > 0; --i)
                    take.append(sample(random));
                mono.insert(at, take.size(), 0.0f);
                std::copy(take.cbegin(), take.cend(), mono.begin() + at);
                expected = mono;
                stack.push(new InsertRecordCommand(&mono, std::move(before), QStringLiteral("插入录音")));
            } else if (kind == 3) {
                const int at = std::uniform_int_distribution<int>(0, size)(random);
                const int count = std::uniform_int_distribution<int>(0, 50)(random);
                for (int i = 0; i < count; ++i)
                    mono.insert(at, sample(random));
                expected = mono;
                stack.push(new InsertedRangeCommand(&mono, at, count, QStringLiteral("插入录音")));
            } else if (kind == 4 && size > 0) {
                const int at = std::uniform_int_distribution<int>(0, size - 1)(random);
                const int count = std::uniform_int_distribution<int>(1, size - at)(random);
                const QList<float> before = mono.mid(at, count);
                for (int i = at; i < at + count; ++i)
                    mono[i] = sample(random);
                expected = mono;
                stack.push(new OverwrittenRangeCommand(&mono, at, before, QStringLiteral("频谱擦除")));
            } else {
                QList<float> after = mono;
                for (float &v : after)
                    v *= 0.5f;
                QList<float> stereoAfter;
                for (float v : after)
                    stereoAfter << v << -v;
                expected = after;
                stack.push(new SamplesReplaceCommand(&mono, &stereo, mono, stereo, after, stereoAfter,
                                                     QStringLiteral("增益")));
            }
            ASSERT_TRUE(sameBits(mono, expected)) << "step " << step;
            history.push_back(mono);
        }
        for (auto it = history.rbegin() + 1; it != history.rend(); ++it) {
            stack.undo();
            ASSERT_TRUE(sameBits(mono, *it));
        }
        for (auto it = history.begin() + 1; it != history.end(); ++it) {
            stack.redo();
            ASSERT_TRUE(sameBits(mono, *it));
        }
    }
}

} // namespace
