// SPDX-License-Identifier: GPL-3.0-or-later
// Pieces encoded on several threads reach the writer whole and in order, and a failed write
// ends the run at once instead of encoding the rest.
#include "audio/ParallelRanges.h"

#include <atomic>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct WriteOrderCase
{
    const char *name;
    qint64 pieces;
    int threads;
    qint64 failingWrite; // the write that fails, counted from 0; -1 for none
};

void PrintTo(const WriteOrderCase &c, std::ostream *os)
{
    *os << c.name;
}

class WriteInOrderTest : public ::testing::TestWithParam<WriteOrderCase>
{
};

TEST_P(WriteInOrderTest, WritesEveryPieceOnceInOrderUntilAWriteFails)
{
    const WriteOrderCase &c = GetParam();
    std::atomic<qint64> encodes = 0;
    const auto encode = [&](qint64 piece, QByteArray &bytes) {
        ++encodes;
        // Lengths vary, so a reused buffer holding a longer piece shows as a wrong number.
        bytes = QByteArray::number(piece);
    };
    std::vector<qint64> written;
    const auto write = [&](const QByteArray &bytes) {
        if (qint64(written.size()) == c.failingWrite)
            return false;
        written.push_back(bytes.toLongLong());
        return true;
    };
    const bool fails = c.failingWrite >= 0 && c.failingWrite < c.pieces;
    EXPECT_EQ(ParallelRanges::writeInOrder(c.pieces, c.threads, encode, write), !fails);
    std::vector<qint64> expected(size_t(fails ? c.failingWrite : c.pieces));
    std::iota(expected.begin(), expected.end(), qint64(0));
    EXPECT_EQ(written, expected);
    // Memory holds 2 × threads pieces: no more are encoded past the failed one.
    if (fails) {
        EXPECT_LE(encodes.load(), c.failingWrite + 1 + 2 * qint64(c.threads));
    }
}

INSTANTIATE_TEST_SUITE_P(
    PiecesAndThreads, WriteInOrderTest,
    ::testing::Values(WriteOrderCase{"NoPieces", 0, 4, -1}, WriteOrderCase{"OnePiece", 1, 4, -1},
                      WriteOrderCase{"OneThread", 1000, 1, -1}, WriteOrderCase{"MoreThreadsThanPieces", 3, 8, -1},
                      WriteOrderCase{"EightThreads", 5000, 8, -1}, WriteOrderCase{"FirstWriteFails", 1000, 8, 0},
                      WriteOrderCase{"FailsPartWay", 1000, 8, 500}, WriteOrderCase{"LastWriteFails", 1000, 3, 999},
                      WriteOrderCase{"OnlyWriteFails", 1, 4, 0}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
