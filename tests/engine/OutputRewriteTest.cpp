// SPDX-License-Identifier: GPL-3.0-or-later
// What a take-back of the output's queue mixes again, in which order it writes it and when it
// starts, against a model of the server's queue.
#include "engine/platform/OutputRewrite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

// Each row traces the expected span. The first row leaves 48000 − 992 = 47008 frames past the
// margin, which is 91 whole blocks of 512. The span therefore starts at 96000 − 46592 = 49408 and
// keeps the 464 frames nearest the read position. While playing, fewer than four blocks gives no
// span. When corked, the margin is not subtracted and one block is enough.
TEST(OutputRewrite, TheSpanIsWholeBlocksFromAMarginPastWhatTheServerReadsToTheEndOfWhatWasWritten)
{
    constexpr std::int64_t margin = 992;
    constexpr int block = 512;
    struct
    {
        const char *name;
        std::int64_t written;
        double unread;
        bool corked;
        int maxBlocks;
        std::optional<OutputRewrite::Span> span;
    } const rows[] = {
        // 48000 - 992 frames past the read position: 91 whole blocks, the nearest 464 frames kept.
        {"playing, a long queue", 96000, 48000.0, false, 1000, OutputRewrite::Span{96000 - 91 * 512, 91}},
        {"playing, a part frame unread counts as read", 96000, 47999.5, false, 1000, OutputRewrite::Span{96000 - 91 * 512, 91}},
        {"playing, exactly four blocks past the margin", 96000, double(margin + 4 * block), false, 1000, OutputRewrite::Span{96000 - 4 * 512, 4}},
        {"playing, less than four blocks past the margin: not worth the wait", 96000, double(margin + 4 * block - 1), false, 1000, std::nullopt},
        {"corked, one block", 96000, double(block), true, 1000, OutputRewrite::Span{96000 - 512, 1}},
        {"playing, the margin reaches the end", 96000, double(margin), false, 1000, std::nullopt},
        {"corked: the server reads nothing meanwhile", 96000, 1024.0, true, 1000, OutputRewrite::Span{96000 - 1024, 2}},
        {"corked, all read", 96000, 0.0, true, 1000, std::nullopt},
        {"the server read past what was written", 96000, -500.0, false, 1000, std::nullopt},
        {"more unread than written: from the start", 1024, 4000.0, true, 1000, OutputRewrite::Span{0, 2}},
        {"longer than the span can hold: the furthest blocks", 96000, 48000.0, false, 10, OutputRewrite::Span{96000 - 10 * 512, 10}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The span always ends at `written`, and `maxBlocks` caps it to the blocks furthest from
        // the read position, as the last row expects.
        const std::optional<OutputRewrite::Span> span = OutputRewrite::plan(row.written, row.unread, row.corked, margin, block, row.maxBlocks);
        ASSERT_EQ(span.has_value(), row.span.has_value());
        if (span) {
            EXPECT_EQ(span->fromFrame, row.span->fromFrame);
            EXPECT_EQ(span->blocks, row.span->blocks);
        }
    }
}

// The server's queue as the writes reach it, a byte at a time: which mix each byte holds (0 the one
// replaced, 1 the new one, -1 nothing) and where its write index stands.
struct ServerQueue
{
    // One entry per byte of the server's queue, indexed by byte offset from its start.
    std::vector<int> mix;
    std::int64_t writeIndex = 0;

    // Like a write at an offset, this overwrites the bytes it covers and leaves the write index at
    // the write's end, even when that lies before bytes written earlier.
    void take(const OutputRewrite::Write &write, int withMix)
    {
        for (std::int64_t b = write.at; b < write.at + write.bytes; ++b)
            mix[std::size_t(b)] = withMix;
        writeIndex = write.at + write.bytes;
    }
    // Read from `from` to the end: the mixes in the order they are heard.
    std::string heardFrom(std::int64_t from) const
    {
        std::string heard;
        // A run of equal mixes collapses to one character. So "01" means the replaced mix is heard
        // and then the new one, and any "10" would mean the replaced mix follows the new one.
        for (std::size_t b = std::size_t(from); b < mix.size(); ++b) {
            const char c = mix[b] < 0 ? '-' : char('0' + mix[b]);
            if (heard.empty() || heard.back() != c)
                heard += c;
        }
        return heard;
    }
};

TEST(OutputRewrite, WhereverTheServerReadsWhileTheWritesArriveTheReplacedMixNeverFollowsTheNewOne)
{
    // Four 8-byte frames make a 32-byte block, and the queue holds 40 blocks, which is 1280 bytes.
    constexpr std::int64_t frameBytes = 8;
    constexpr std::int64_t blockBytes = 4 * frameBytes;
    constexpr std::int64_t queued = 40 * blockBytes;
    struct
    {
        int blocks;
        int chunkBlocks;
    } const rows[] = {{1, 1}, {2, 1}, {7, 1}, {7, 3}, {9, 3}, {2, 15}, {40, 15}};
    // Rows cover a span of one block, spans smaller and larger than a write, and writes larger
    // than the whole queue.
    for (const auto &row : rows) {
        SCOPED_TRACE(std::to_string(row.blocks) + " blocks, " + std::to_string(row.chunkBlocks) + " a write");
        // The whole queue holds the mix before the take-back, written up to its end.
        ServerQueue server{std::vector<int>(std::size_t(queued), 0), queued};
        // The span's first byte, for example 1280 − 7 × 32 = 1056 for seven blocks.
        const std::int64_t from = queued - row.blocks * blockBytes;
        std::vector<int> written(std::size_t(queued), 0);
        // The writes are taken in index order, and the server may read at any frame between two of
        // them.
        const int writes = OutputRewrite::writeCount(row.blocks, row.chunkBlocks);
        for (int i = 0; i < writes; ++i) {
            const OutputRewrite::Write write = OutputRewrite::write(i, row.blocks, row.chunkBlocks, blockBytes, frameBytes, queued);
            // Every write stays inside the span and is no larger than one chunk.
            ASSERT_GE(write.at, from);
            ASSERT_LE(write.at + write.bytes, queued);
            ASSERT_LE(write.bytes, row.chunkBlocks * blockBytes);
            // The source is the span's own bytes for the same frames.
            ASSERT_EQ(write.source, write.at - from);
            server.take(write, 1);
            for (std::int64_t b = write.at; b < write.at + write.bytes; ++b)
                ++written[std::size_t(b)];
            // After each write, reading from every frame boundary must hear the replaced mix, the
            // new one, or the replaced then the new, never a return to the replaced.
            for (std::int64_t read = 0; read < queued; read += frameBytes) {
                SCOPED_TRACE("after write " + std::to_string(i) + ", read from byte " + std::to_string(read));
                const std::string heard = server.heardFrom(read);
                EXPECT_TRUE(heard == "0" || heard == "01" || heard == "1") << heard;
            }
        }
        // Whatever order the writes came in, the last one ends at the queue's end, so later
        // appends follow on.
        EXPECT_EQ(server.writeIndex, queued) << "the write index did not come back to the end";
        EXPECT_EQ(server.heardFrom(from), "1");
        // Bytes before the span keep the replaced mix, so a read from the start hears it and then
        // the new mix; a span covering the whole queue hears only the new one.
        EXPECT_EQ(server.heardFrom(0), from > 0 ? "01" : "1");
        // Every byte of the span once, but the last frame, which the last write gives again.
        for (std::int64_t b = from; b < queued; ++b)
            EXPECT_EQ(written[std::size_t(b)], b >= queued - frameBytes && writes > 1 ? 2 : 1) << "byte " << b;
    }
}

TEST(OutputRewrite, ChangesFasterThanTakeBacksCanBeMadeAreMergedIntoTheNext)
{
    // The `noteCost` call records a take-back that ended at `endedAt` and took `cost`. The next
    // one may start only once four times that cost has passed: 10.0 + 4 × 0.005 = 10.02, so
    // 10.0199 waits and 10.0201 starts.
    struct
    {
        const char *name;
        double endedAt, cost, now;
        bool mayStart;
    } const rows[] = {
        {"right after a take-back", 10.0, 0.005, 10.001, false},
        {"before four times its cost has passed", 10.0, 0.005, 10.0199, false},
        {"once four times its cost has passed", 10.0, 0.005, 10.0201, true},
        {"a cheap take-back leaves the next free soon", 10.0, 0.0005, 10.0021, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        OutputRewrite rewrite;
        EXPECT_TRUE(rewrite.mayStart(0.0)) << "the first take-back waited";
        rewrite.noteCost(row.endedAt, row.cost);
        EXPECT_EQ(rewrite.mayStart(row.now), row.mayStart);
        // With no block and no travel known, the lead is the least lead plus the last cost.
        EXPECT_DOUBLE_EQ(rewrite.leadSeconds(0.01, 0.0), row.cost + 0.01);
        // Forgetting drops the wait, so a new take-back may start at once.
        rewrite.forget();
        EXPECT_TRUE(rewrite.mayStart(row.now)) << "a queue emptied or started afresh waited";
    }
}

TEST(OutputRewrite, ATakeBackStartsFarEnoughAheadForItsWritesToReachTheServerFirst)
{
    // In the expected leads, the lead is the least lead plus the last take-back's cost, the
    // longest travel still counted, and one block.
    constexpr double least = 0.010;
    constexpr double block = 0.0107;
    // When the server answered a question, and how long after it was asked.
    struct Answer
    {
        double at, travel;
    };
    // Answers 10 ms apart from second 1 on, each question having taken `travel`.
    const auto steady = [](int count, double travel) {
        std::vector<Answer> answers;
        for (int i = 0; i < count; ++i)
            answers.push_back({1.0 + 0.01 * i, travel});
        return answers;
    };
    const auto then = [](std::vector<Answer> answers, std::vector<Answer> more) {
        answers.insert(answers.end(), more.begin(), more.end());
        return answers;
    };
    struct
    {
        const char *name;
        double cost;
        std::vector<double> lags;
        std::vector<Answer> answers;
        double lead;
    } const rows[] = {
        {"nothing known", 0.0, {0.0}, {}, least + block},
        {"the last take-back's cost", 0.004, {0.0}, {}, least + 0.004 + block},
        {"after the server caught up from a freeze", 0.004, {200000.0, 0.0}, {}, least + 0.004 + 2 * block},
        {"the next one, with no catch-up", 0.004, {200000.0, 0.0, 0.0}, {}, least + 0.004 + block},
        {"questions reaching the server at once", 0.004, {0.0}, steady(50, 0.0), least + 0.004 + block},
        {"one question of many took 30 ms", 0.004, {0.0}, then(steady(50, 0.001), {{1.5, 0.03}, {1.51, 0.001}}),
         least + 0.004 + 0.03 * std::exp2(-0.01 / 5.0) + block},
        {"the longest travel counts half as much five seconds on", 0.0, {0.0},
         then({{1.0, 0.04}}, steady(501, 0.001)), least + 0.02 + block},
        {"a server answering 150 ms late all along counts as 100 ms", 0.0, {0.0}, steady(50, 0.15),
         least + 0.1 + block},
        {"questions that waited out a 700 ms freeze or its catch-up", 0.0, {0.0},
         then(steady(10, 0.0), {{1.79, 0.7}, {1.79, 0.3}, {1.8, 0.04}, {1.83, 0.03}, {1.9, 0.005}}),
         least + 0.005 + block},
        {"the first answers of a stream", 0.0, {0.0}, {{5.0, 0.02}, {5.01, 0.0}}, least + 0.02 * std::exp2(-0.01 / 5.0) + block},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        OutputRewrite rewrite;
        rewrite.noteCost(0.0, row.cost);
        for (const double lag : row.lags)
            rewrite.askAgain(lag, 4096.0);
        for (const Answer &answer : row.answers)
            rewrite.noteTravel(answer.at, answer.travel);
        EXPECT_NEAR(rewrite.leadSeconds(least, block), row.lead, 1e-12);
    }
    // Travel outlives `forget`, so a queue emptied and started afresh keeps the lead it had.
    OutputRewrite rewrite;
    rewrite.noteTravel(1.0, 0.03);
    rewrite.forget();
    EXPECT_NEAR(rewrite.leadSeconds(least, block), least + 0.03 + block, 1e-12)
        << "emptying the queue made writes reach the server sooner";
}

TEST(OutputRewrite, AsksAgainWhileTheServerCatchesUpAndNoLonger)
{
    // Lags are in the same unit as this block. An answer less than one block from the estimate is
    // treated as caught up.
    constexpr double block = 4096.0;
    struct
    {
        const char *name;
        std::vector<double> lags;
        std::vector<bool> askAgain;
    } const rows[] = {
        {"an answer at the estimate", {0.0}, {false}},
        {"less than a block behind", {4000.0}, {false}},
        {"catching up, then caught up", {200000.0, 90000.0, 1000.0}, {true, true, false}},
        {"behind and no closer: the server reads no faster", {200000.0, 200000.0}, {true, false}},
        {"asks anew after a take-back", {200000.0, 0.0, 200000.0}, {true, false, true}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        OutputRewrite rewrite;
        for (std::size_t i = 0; i < row.lags.size(); ++i)
            EXPECT_EQ(rewrite.askAgain(row.lags[i], block), row.askAgain[i]) << "answer " << i;
    }
    OutputRewrite rewrite;
    int asked = 0;
    // A lag that shrinks by 1% each answer never catches up; the test expects asking to stop after
    // 20 answers regardless.
    for (double lag = 1e9; rewrite.askAgain(lag, block); lag *= 0.99)
        ++asked;
    EXPECT_EQ(asked, 20) << "a server that keeps answering a little closer held the take-back";
}

} // namespace
