// SPDX-License-Identifier: GPL-3.0-or-later
// Which underflow notices of a sound server count as running dry, over sequences of notices,
// snapshots asked for after writes, and their answers, as a PulseAudio server sends them.
#include "engine/platform/OutputDrySpells.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace {

// Byte indexes of the server's queue.
struct Ask
{
    std::int64_t writtenTo;
};
// The server was playing `playing` when it took the snapshot, between `askedAt` and
// `answeredAt` (wall-clock seconds); empty: the question failed.
struct Answer
{
    std::optional<std::int64_t> playing;
    double askedAt = 0.0;
    double answeredAt = 0.0;
};
// 48 kHz stereo float.
constexpr double bytesPerSecond = 48000.0 * 8.0;
struct Notice
{
    std::int64_t at;
};
struct Forget
{
};
using Event = std::variant<Ask, Answer, Notice, Forget>;

TEST(OutputDrySpells, ANoticeCountsOnlyWhereTheServerHadPlayedPastItOnceAWritePastItArrived)
{
    struct
    {
        const char *name;
        std::vector<Event> events;
        int drySpells;
    } const rows[] = {
        // A block of 4096 bytes; the server found nothing at 40960.
        {"the late block came before the server played where it had found nothing: rendered again",
         {Ask{40960}, Answer{40000}, Notice{40960}, Ask{45056}, Answer{40700}}, 0},
        {"the late block came after: silence was played",
         {Ask{40960}, Answer{40000}, Notice{40960}, Ask{45056}, Answer{41456}}, 1},
        {"the snapshot after the late block answered before the notice came",
         {Ask{40960}, Answer{40000}, Ask{45056}, Answer{41456}, Notice{40960}}, 1},
        {"the same, rendered again in time", {Ask{40960}, Ask{45056}, Answer{40000}, Answer{40700}, Notice{40960}}, 0},
        {"a snapshot asked for before the late block was written does not judge it: silence followed",
         {Notice{40960}, Ask{40960}, Answer{40500}, Ask{45056}, Answer{40990}}, 1},
        {"the same, rendered again in time", {Notice{40960}, Ask{40960}, Answer{40500}, Ask{45056}, Answer{40900}}, 0},
        {"one dry spell told twice: dry, a block, dry again",
         {Notice{40960}, Ask{45056}, Answer{41456}, Notice{45056}, Ask{49152}, Answer{45500}}, 2},
        {"a take-back's writes still arriving: nothing readable within the span, the mix held past it played",
         {Ask{81920}, Answer{40000}, Notice{61440}, Ask{81920}, Answer{40500}}, 0},
        {"a failed snapshot judges nothing; the next one does",
         {Notice{40960}, Ask{45056}, Answer{std::nullopt}, Ask{49152}, Answer{41456}}, 1},
        {"a notice from before the queue was emptied is not judged after it",
         {Notice{40960}, Forget{}, Ask{45056}, Answer{41456}}, 0},
        {"a snapshot asked for before the queue was emptied judges nothing after it",
         {Ask{90000}, Forget{}, Notice{4096}, Answer{80000}, Ask{8192}, Answer{4000}}, 0},
        {"nor does one answered before it",
         {Ask{90000}, Answer{80000}, Forget{}, Notice{4096}, Ask{8192}, Answer{4000}}, 0},
        {"the server took the late block 20 ms after it was written and answered at once: what it played meanwhile "
         "is not held against it",
         {Ask{40960}, Answer{40000, 1.0, 1.0005}, Notice{40960}, Ask{45056}, Answer{40960 + 3840, 1.010, 1.030}}, 0},
        {"a server frozen while the questions waited took the late block just after answering the one before it: "
         "it had played well past where it found nothing",
         {Ask{40960}, Notice{40960}, Ask{45056}, Answer{40000, 1.0, 1.300}, Answer{40960 + 96000, 1.001, 1.3005}}, 1},
        {"the writer stands still while the server notices nine times",
         {Notice{4096}, Notice{8192}, Notice{12288}, Notice{16384}, Notice{20480}, Notice{24576}, Notice{28672},
          Notice{32768}, Notice{36864}}, 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        OutputDrySpells drySpells;
        int counted = 0;
        for (const Event &event : row.events) {
            if (const auto *ask = std::get_if<Ask>(&event)) {
                ASSERT_TRUE(drySpells.mayAsk());
                drySpells.ask(ask->writtenTo);
            } else if (const auto *answer = std::get_if<Answer>(&event)) {
                std::optional<OutputDrySpells::Snapshot> snapshot;
                if (answer->playing)
                    snapshot = OutputDrySpells::Snapshot{*answer->playing, answer->askedAt, answer->answeredAt, bytesPerSecond};
                counted += drySpells.answer(snapshot);
            } else if (const auto *notice = std::get_if<Notice>(&event)) {
                counted += drySpells.noteUnderflow(notice->at);
            } else {
                drySpells.forget();
            }
        }
        EXPECT_EQ(counted, row.drySpells);
    }
}

TEST(OutputDrySpells, SnapshotsAskedForAreFollowedUpToALimitAndAnswersFreeRoom)
{
    OutputDrySpells drySpells;
    int asked = 0;
    while (drySpells.mayAsk() && asked < 1000) {
        drySpells.ask(4096 * (asked + 1));
        ++asked;
    }
    ASSERT_LT(asked, 1000);
    // The answers pair with their questions in order, however many were in flight.
    EXPECT_EQ(drySpells.noteUnderflow(4096 * asked - 10), 0);
    for (int i = 1; i < asked; ++i)
        EXPECT_EQ(drySpells.answer(OutputDrySpells::Snapshot{4096 * i - 100, 0.0, 0.0, bytesPerSecond}), 0);
    EXPECT_TRUE(drySpells.mayAsk());
    EXPECT_EQ(drySpells.answer(OutputDrySpells::Snapshot{4096 * asked, 0.0, 0.0, bytesPerSecond}), 1)
        << "the last answer pairs with the last question";
}

} // namespace
