// SPDX-License-Identifier: GPL-3.0-or-later
// Which underflow notices of a sound server count as running dry, over sequences of writes,
// timing answers and notices as a PulseAudio server sends them.
#include "engine/platform/OutputDrySpells.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <variant>
#include <vector>

namespace {

// Byte indexes of the server's queue, wall-clock seconds.
struct Write
{
    std::int64_t endByte;
    double sentAt;
};
// The server was playing `playing` at `answeredAt`, in answer to a question put at `askedAt`.
struct Answer
{
    std::int64_t playing;
    double askedAt;
    double answeredAt;
};
struct Notice
{
    std::int64_t at;
};
struct Forget
{
};
using Event = std::variant<Write, Answer, Notice, Forget>;
// 48 kHz stereo float.
constexpr double bytesPerSecond = 48000.0 * 8.0;

TEST(OutputDrySpells, ANoticeCountsOnlyWhereTheServerHadPlayedPastItOnceAWritePastItArrived)
{
    struct
    {
        const char *name;
        std::vector<Event> events;
        int drySpells;
    } const rows[] = {
        // Blocks of 4096 bytes; the server found nothing at 40960.
        {"the late block came before the server played where it had found nothing: rendered again",
         {Write{40960, 1.0}, Answer{40000, 1.0001, 1.0002}, Notice{40960}, Write{45056, 1.010}, Answer{40700, 1.0101, 1.0102}}, 0},
        {"the late block came after: silence was played",
         {Write{40960, 1.0}, Answer{40000, 1.0001, 1.0002}, Notice{40960}, Write{45056, 1.010}, Answer{41456, 1.0101, 1.0102}}, 1},
        {"the answer after the late block came before the notice",
         {Write{40960, 1.0}, Answer{40000, 1.0001, 1.0002}, Write{45056, 1.010}, Answer{41456, 1.0101, 1.0102}, Notice{40960}}, 1},
        {"the same, rendered again in time",
         {Write{40960, 1.0}, Answer{40000, 1.0001, 1.0002}, Write{45056, 1.010}, Answer{40700, 1.0101, 1.0102}, Notice{40960}}, 0},
        {"an answer to a question put before the late block does not judge it; the one after does: rendered again",
         {Notice{40960}, Write{45056, 1.010}, Answer{40500, 1.009, 1.0101}, Answer{41000, 1.0105, 1.0106}}, 0},
        {"the same, silence", {Notice{40960}, Write{45056, 1.010}, Answer{40500, 1.009, 1.0101}, Answer{41200, 1.0105, 1.0106}}, 1},
        {"no answer yet to a question put after the late block: the notice waits, and nothing is counted",
         {Write{40960, 1.0}, Notice{40960}, Write{45056, 1.010}, Answer{41456, 1.009, 1.0101}}, 0},
        {"one dry spell told twice: dry, a block, dry again",
         {Notice{40960}, Write{45056, 1.010}, Answer{41456, 1.0101, 1.0102}, Notice{45056}, Write{49152, 1.020},
          Answer{45500, 1.0201, 1.0202}}, 2},
        {"a take-back's writes still arriving: nothing readable within its span, where the mix written long before "
         "is played",
         {Write{81920, 1.0}, Answer{40000, 1.0001, 1.0002}, Write{70000, 1.005}, Notice{61440}, Answer{40500, 1.0051, 1.0052}}, 0},
        {"a notice from before the queue was emptied is not judged after it",
         {Notice{40960}, Forget{}, Write{45056, 1.010}, Answer{41456, 1.0101, 1.0102}}, 0},
        {"nor are the writes from before it: the first write past the notice came after",
         {Write{90000, 1.0}, Forget{}, Notice{4096}, Answer{80000, 1.0001, 1.0002}, Write{8192, 1.01}, Answer{4000, 1.0101, 1.0102}}, 0},
        {"the server took the late block up to 20 ms after it was written: what it played meanwhile is not held "
         "against it",
         {Write{40960, 1.0}, Answer{40000, 0.9995, 1.0005}, Notice{40960}, Write{45056, 1.010}, Answer{44800, 1.0101, 1.030}}, 0},
        {"a server frozen while the questions waited took the late block just after answering the one before it: it "
         "had played well past where it found nothing",
         {Write{40960, 1.0}, Answer{30000, 0.9, 0.9001}, Write{45056, 1.001}, Answer{40000, 1.0001, 1.300}, Notice{40960},
          Answer{136960, 1.0011, 1.3005}}, 1},
        {"the writer stands still while the server notices nine times",
         {Notice{4096}, Notice{8192}, Notice{12288}, Notice{16384}, Notice{20480}, Notice{24576}, Notice{28672},
          Notice{32768}, Notice{36864}}, 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        OutputDrySpells drySpells;
        int counted = 0;
        for (const Event &event : row.events) {
            if (const auto *write = std::get_if<Write>(&event))
                drySpells.noteWrite(write->endByte, write->sentAt);
            else if (const auto *answer = std::get_if<Answer>(&event))
                counted += drySpells.answer({answer->playing, answer->askedAt, answer->answeredAt, bytesPerSecond});
            else if (const auto *notice = std::get_if<Notice>(&event))
                counted += drySpells.noteUnderflow(notice->at);
            else
                drySpells.forget();
        }
        EXPECT_EQ(counted, row.drySpells);
    }
}

} // namespace
