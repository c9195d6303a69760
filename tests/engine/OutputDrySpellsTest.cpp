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
    // Byte index of the queue where this write ends. Rows write blocks of 4096, so Write{45056}
    // follows a write that ended at 40960.
    std::int64_t endByte;
    // Wall-clock second the write left. An Answer asked within 0.2 ms after it counts in these
    // rows as a question sent along with that write.
    double sentAt;
};
// The server was playing `playing` at `answeredAt`, in answer to a question put at `askedAt`.
struct Answer
{
    // Byte the server was playing. Rows use playingAt for a server keeping to its real-time line,
    // and a literal such as 40000 or 41000 for one standing still or catching up after a freeze.
    std::int64_t playing;
    // Compared with Write::sentAt: 1.0081 after a write at 1.008 travelled with it, while 1.009
    // did not, and the two rows with answers at 1.028 expect 1 and 0 on that difference alone.
    double askedAt;
    // A late answeredAt on the real-time line shows the server past where it found nothing. A
    // small playing value at a late answeredAt shows it answering from within a catch-up.
    double answeredAt;
};
struct Notice
{
    // Byte index where the server found nothing to play, usually the end of the last write, as
    // Notice{40960} after Write{40960}.
    std::int64_t at;
};
struct Forget
{
};
using Event = std::variant<Write, Answer, Notice, Forget>;
// 48 kHz stereo float.
constexpr double bytesPerSecond = 48000.0 * 8.0;

// Where a server that plays on in real time plays at wall-clock second `t`: byte 40960, where the
// rows' server finds nothing, at 1.010.
std::int64_t playingAt(double t)
{
    // Maps a wall-clock second onto that line at 384000 bytes a second, truncated toward zero. For
    // example, t = 1.0125 gives about 40960 + 0.0025 × 384000 = 41920, past the empty spot, and t
    // = 1.0085 gives about 40384, still short of it.
    return std::int64_t(40960.0 + (t - 1.010) * bytesPerSecond);
}

// Each row feeds one event sequence and expects a number of notices judged to be real dry spells.
TEST(OutputDrySpells, ANoticeCountsOnlyWhereTheServerHadPlayedPastItOnceAWritePastItArrived)
{
    struct
    {
        // Shown by SCOPED_TRACE when a row fails.
        const char *name;
        // Fed to one object in this order. Write, Answer, Notice and Forget each map to one call.
        std::vector<Event> events;
        // Expected total for the row. The nine-notice row expects 1, so repeated notices while no
        // write comes count as one spell.
        int drySpells;
    } const rows[] = {
        // Blocks of 4096 bytes. A question put within 0.2 ms of a write went to the server with it.
        {"a block late for the server's render but in time for its place: rendered again",
         {Write{40960, 0.99}, Answer{playingAt(0.9902), 0.9901, 0.9902}, Notice{40960}, Write{45056, 1.008},
          Answer{playingAt(1.0085), 1.0081, 1.0085}}, 0},
        {"a server that stood still took the block before it played on, though its line says it played past there "
         "by then: rendered again",
         {Write{40960, 0.99}, Answer{playingAt(0.9902), 0.9901, 0.9902}, Notice{40960}, Write{45056, 1.012},
          Answer{40000, 1.0121, 1.0125}}, 0},
        {"the late block came once its place had played: silence",
         {Write{40960, 0.99}, Answer{playingAt(0.9902), 0.9901, 0.9902}, Notice{40960}, Write{45056, 1.012},
          Answer{playingAt(1.0125), 1.0121, 1.0125}}, 1},
        {"the answer after the late block came before the notice",
         {Write{40960, 0.99}, Answer{playingAt(0.9902), 0.9901, 0.9902}, Write{45056, 1.012},
          Answer{playingAt(1.0125), 1.0121, 1.0125}, Notice{40960}}, 1},
        {"the same, rendered again in time",
         {Write{40960, 0.99}, Answer{playingAt(0.9902), 0.9901, 0.9902}, Write{45056, 1.008},
          Answer{playingAt(1.0085), 1.0081, 1.0085}, Notice{40960}}, 0},
        {"an answer to a question put before the late block shows the server past where it found nothing: the "
         "block came later still",
         {Write{40960, 0.99}, Notice{40960}, Write{45056, 1.012}, Answer{playingAt(1.0120), 1.0119, 1.0120}}, 1},
        {"one dry spell told twice: dry, a block, dry again",
         {Notice{40960}, Write{45056, 1.012}, Answer{playingAt(1.0125), 1.0121, 1.0125}, Notice{45056},
          Write{49152, 1.030}, Answer{playingAt(1.0305), 1.0301, 1.0305}}, 2},
        {"a take-back's writes still arriving: nothing readable within its span, where the mix written long before "
         "is played",
         {Write{81920, 0.95}, Answer{playingAt(0.9502), 0.9501, 0.9502}, Write{70000, 1.0}, Notice{61440},
          Answer{playingAt(1.0005), 1.0001, 1.0005}}, 0},
        {"a notice from before the queue was emptied is not judged after it",
         {Notice{40960}, Forget{}, Write{45056, 1.012}, Answer{playingAt(1.0125), 1.0121, 1.0125}}, 0},
        {"nor are the writes and answers from before it",
         {Write{90000, 1.0}, Answer{playingAt(1.0001), 1.0, 1.0001}, Forget{}, Notice{4096}, Write{8192, 1.02},
          Answer{4000, 1.0201, 1.0202}}, 0},
        {"the server took the late block 20 ms after it was written, with the question put alongside: it had played "
         "past where it found nothing by then",
         {Write{40960, 0.99}, Answer{playingAt(0.9902), 0.9901, 0.9902}, Notice{40960}, Write{45056, 1.008},
          Answer{playingAt(1.028), 1.0081, 1.028}}, 1},
        {"the same with no question alongside: what it played in the 20 ms that the write may have waited is not "
         "held against it",
         {Write{40960, 0.99}, Answer{playingAt(0.9902), 0.9901, 0.9902}, Notice{40960}, Write{45056, 1.008},
          Answer{playingAt(1.028), 1.009, 1.028}}, 0},
        {"a block written while the server was frozen, once its place was due: the server answers only from within "
         "its catch-up, but the line from before the freeze holds",
         {Write{40960, 0.99}, Answer{playingAt(0.9902), 0.9901, 0.9902}, Write{45056, 1.1}, Answer{41000, 1.1001, 1.532},
          Notice{40960}}, 1},
        {"a block written in time, but the server froze with the question before it in hand and took the block only "
         "once it woke",
         {Write{40960, 0.99}, Answer{playingAt(0.9902), 0.9901, 0.9902}, Write{45056, 1.005}, Answer{40000, 1.0001, 1.300},
          Notice{40960}, Answer{41000, 1.0051, 1.3005}}, 1},
        {"a block handed over in time just before this process stood still reached the server only after: the "
         "question put after it was answered once the server had played past",
         {Write{40960, 0.99}, Answer{playingAt(0.9902), 0.9901, 0.9902}, Write{45056, 1.005}, Notice{40960},
          Answer{playingAt(1.205), 1.0051, 1.205}}, 1},
        {"a block sent in time just before the server froze reached it only once it woke, answering from within its "
         "catch-up",
         {Write{40960, 0.99}, Answer{playingAt(0.9902), 0.9901, 0.9902}, Write{45056, 1.005}, Answer{41000, 1.0051, 1.300},
          Notice{40960}, Answer{playingAt(1.31), 1.3091, 1.31}}, 1},
        {"the server stalled as it played: its answers from within the catch-up lag behind its line, and one on the "
         "line again shows it",
         {Notice{40960}, Write{45056, 1.1}, Answer{40000, 1.101, 1.1012}, Answer{playingAt(1.15), 1.1499, 1.15}}, 1},
        {"answers from well after the late block arrived that do not show it settle it",
         {Write{40960, 0.99}, Answer{playingAt(0.9902), 0.9901, 0.9902}, Notice{40960}, Write{45056, 1.008},
          Answer{playingAt(1.0085), 1.0081, 1.0085}, Answer{playingAt(1.25), 1.2499, 1.25}, Answer{999999, 1.2501, 1.2502}}, 0},
        {"the writer stands still while the server notices nine times",
         {Notice{4096}, Notice{8192}, Notice{12288}, Notice{16384}, Notice{20480}, Notice{24576}, Notice{28672},
          Notice{32768}, Notice{36864}}, 1},
    };
    // Each row gets a fresh OutputDrySpells, so no write, answer or notice carries into the next
    // row.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        OutputDrySpells drySpells;
        // Both answer and noteUnderflow return a count. With the notice before the late answer the
        // count comes from answer, and with the notice last it can only come from noteUnderflow.
        int counted = 0;
        // Order matters: the same write and answer must settle a notice whether it came before
        // them or after them.
        for (const Event &event : row.events) {
            // std::get_if picks the alternative. Whatever is not Write, Answer or Notice is
            // Forget, whose rows show that earlier notices, writes and answers no longer count.
            // Answers are passed with bytesPerSecond alongside their byte and times.
            if (const auto *write = std::get_if<Write>(&event))
                drySpells.noteWrite(write->endByte, write->sentAt);
            else if (const auto *answer = std::get_if<Answer>(&event))
                counted += drySpells.answer({answer->playing, answer->askedAt, answer->answeredAt, bytesPerSecond});
            else if (const auto *notice = std::get_if<Notice>(&event))
                counted += drySpells.noteUnderflow(notice->at);
            else
                drySpells.forget();
        }
        // Sum over the whole row, not per event, so either call may settle a notice.
        EXPECT_EQ(counted, row.drySpells);
    }
}

} // namespace
