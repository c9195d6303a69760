// SPDX-License-Identifier: GPL-3.0-or-later
// A take spliced in batches gives the same lists as inserting it whole, on both lists.
#include "document/RecordTake.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

// Builds `count` values that rise by one from `first`; for example, ramp(3, 5) gives 5, 6, 7.
QList<float> ramp(qsizetype count, float first)
{
    QList<float> values(count);
    std::iota(values.begin(), values.end(), first);
    return values;
}

TEST(RecordTake, BatchedSplicesEqualOneInsertOnBothLists)
{
    struct Row
    {
        const char *name;
        int insertAt;
        int listFrames;
        bool stereo;
        bool oddStereoValue;
        std::vector<int> blocks;  // sizes; a negative entry splices before the next block
    };
    const Row rows[] = {
        {"middle, spliced twice", 3, 8, false, false, {2, 3, -1, 4, -1, 1}},
        {"at the start", 0, 5, true, false, {3, -1, 2}},
        {"at the end", 5, 5, true, false, {4, 4}},
        {"past the end clamps", 50, 4, true, false, {2, -1, 2}},
        {"odd stereo value stays last", 2, 4, true, true, {3, -1, 1}},
        {"nothing recorded", 2, 4, true, false, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QList<float> mono = ramp(row.listFrames, 0.0f);
        QList<float> stereo;
        if (row.stereo) {
            // The stereo list holds two values per frame, left and right. It starts at 1000 so
            // that its values never match the mono ramp or the negative recorded values. The
            // flagged row adds one unpaired value at the end.
            stereo = ramp(2 * row.listFrames + (row.oddStereoValue ? 1 : 0), 1000.0f);
        }
        const QList<float> monoBefore = mono;
        const QList<float> stereoBefore = stereo;

        RecordTake take;
        take.begin(row.insertAt);
        QList<float> recorded;
        // Recorded values count down from -1 across blocks, and each block is an ascending ramp
        // that ends at `next`. With sizes 2 then 3, the blocks are -2, -1 and then -5, -4, -3, so
        // every recorded value is distinct and none collides with the lists.
        float next = -1.0f;
        for (int size : row.blocks) {
            if (size < 0) {
                take.spliceInto(mono, stereo);
                continue;
            }
            const QList<float> block = ramp(size, next - float(size) + 1.0f);
            next -= float(size);
            take.append({block.constData(), std::size_t(block.size())});
            recorded.append(block);
        }
        take.spliceInto(mono, stereo);
        take.spliceInto(mono, stereo);  // nothing new: no change

        // The expected insertion point is clamped to the list length: the "past the end" row asks
        // for frame 50 of a 4-frame list and lands at 4.
        const qsizetype at = std::min<qsizetype>(row.insertAt, row.listFrames);
        QList<float> expectedMono = monoBefore;
        expectedMono.insert(at, recorded.size(), 0.0f);
        std::copy(recorded.begin(), recorded.end(), expectedMono.begin() + at);
        EXPECT_EQ(mono, expectedMono);
        EXPECT_EQ(take.size(), recorded.size());
        // The end position is counted from the unclamped start, so the "past the end" row expects
        // 50 + 4 = 54 rather than 8.
        EXPECT_EQ(take.endPosition(), row.insertAt + recorded.size());
        // Where the take says it lies, in both lists, is where its frames are.
        EXPECT_EQ(mono.mid(take.monoStart(), recorded.size()), recorded);
        if (row.stereo)
            for (qsizetype i = 0; i < recorded.size(); ++i) {
                // QList::value yields 0 outside the list, so a take start that is too far along
                // fails here instead of reading out of range.
                ASSERT_EQ(stereo.value(take.stereoStart() + 2 * i), recorded[i]) << i;
                ASSERT_EQ(stereo.value(take.stereoStart() + 2 * i + 1), recorded[i]) << i;
            }

        if (row.stereo) {
            // Every recorded sample appears twice, as the left and right values at 2 * at. The old
            // tail follows, including an odd trailing value, which stays last.
            QList<float> expectedStereo = stereoBefore.mid(0, 2 * at);
            for (float value : recorded)
                expectedStereo << value << value;
            expectedStereo.append(stereoBefore.mid(2 * at));
            EXPECT_EQ(stereo, expectedStereo);
        } else {
            // A mono-only row must not create stereo values.
            EXPECT_TRUE(stereo.isEmpty());
        }
    }
}

} // namespace
