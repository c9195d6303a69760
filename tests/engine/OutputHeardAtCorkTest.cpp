// SPDX-License-Identifier: GPL-3.0-or-later
// Frames heard by a cork, from the server's late or timely answer.
#include "engine/platform/OutputHeardAtCork.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace {

// Stereo float: 8 bytes a frame.
constexpr std::int64_t frameBytes = 8;
// Turns frames into byte indexes, the unit of every read and write index here: bytes(1750) is
// 14000.
constexpr std::int64_t bytes(std::int64_t frames) { return frames * frameBytes; }

// Traced from the rows. With a write index, heard is frames written minus what lay between the
// read and write index: 1000 − (2000 − 1750) = 750. With only a drop's answer, heard is the frames
// at the drop plus what was read since: 400 + (1300 − 1000) = 700. Either result is capped at what
// was written.
TEST(OutputHeardAtCork, MeasuresTheAnswerAgainstTheWriteIndexOrWhereTheLastDropLeftTheQueue)
{
    using Steps = std::function<void(OutputHeardAtCork &)>;
    // Dropped with 400 frames written, the server then reading at frame 1000; corked with 1000
    // written and the write index unknown.
    const Steps droppedAt1000ThenCorked = [](OutputHeardAtCork &o) {
        // 400 frames written when the queue was dropped, and the drop's question was put (true).
        o.noteDrop(400, true);
        // The drop's answer: the queue resumes at frame 1000's byte index, which later read
        // indexes are measured from.
        o.noteDropAnswered(bytes(1000));
        o.noteCork(1000, std::nullopt);
    };
    struct
    {
        const char *name;
        Steps before;
        std::int64_t readIndex;
        // The answer's own write index. The second row shows the cork's wins when both exist (750,
        // not 850).
        std::optional<std::int64_t> writeIndex;
        // nullopt where nothing fixes where the queue stood: no write index and no answered drop.
        std::optional<std::int64_t> heard;
    } const rows[] = {
        {"the write index known at the cork", [](auto &o) { o.noteCork(1000, bytes(2000)); }, bytes(1750), std::nullopt, 750},
        {"it wins over the answer's own, which a later flush left behind",
         [](auto &o) { o.noteCork(1000, bytes(2000)); }, bytes(1750), bytes(1900), 750},
        {"the answer's write index when the cork knew none", [](auto &o) { o.noteCork(1000, std::nullopt); },
         bytes(1750), bytes(2000), 750},
        {"read past all that was written", [](auto &o) { o.noteCork(1000, bytes(2000)); }, bytes(2100), std::nullopt, 1000},
        {"no write index and no drop", [](auto &o) { o.noteCork(1000, std::nullopt); }, bytes(1750), std::nullopt,
         std::nullopt},
        {"no write index since a drop: read past where the drop left the queue", droppedAt1000ThenCorked, bytes(1300),
         std::nullopt, 700},
        {"the drop that follows the question changes nothing",
         [&](auto &o) {
             droppedAt1000ThenCorked(o);
             // A drop noted after the cork leaves the result at 700.
             o.noteDrop(1000, true);
         },
         bytes(1300), std::nullopt, 700},
        {"nothing read since the drop", droppedAt1000ThenCorked, bytes(1000), std::nullopt, 400},
        {"no more heard than was written", droppedAt1000ThenCorked, bytes(2500), std::nullopt, 1000},
        {"a run counts from the stop's drop",
         [](auto &o) {
             o.noteDrop(5000, true);
             o.noteDropAnswered(bytes(1000));
             // After restartCount the drop stands for frame 0, so reading to 1200 against its 1000
             // gives 200 of the 300 frames.
             o.restartCount();
             o.noteCork(300, std::nullopt);
         },
         bytes(1200), std::nullopt, 200},
        {"the drop's question could not be put",
         [](auto &o) {
             o.noteDrop(100, true);
             o.noteDropAnswered(bytes(500));
             // This drop's question could not be put, so the first drop's answer no longer says
             // where the queue stands and heard is unknown.
             o.noteDrop(400, false);
             o.noteCork(1000, std::nullopt);
         },
         bytes(1300), std::nullopt, std::nullopt},
        {"the drop's question failed; an earlier drop's index says nothing",
         [](auto &o) {
             o.noteDrop(100, true);
             o.noteDropAnswered(bytes(500));
             o.noteDrop(400, true);
             // A failed answer also leaves heard unknown. It does not fall back to the first
             // drop's index.
             o.noteDropAnswered(std::nullopt);
             o.noteCork(1000, std::nullopt);
         },
         bytes(1300), std::nullopt, std::nullopt},
        {"a new stream forgets the old one's drops",
         [](auto &o) {
             o.noteDrop(400, true);
             o.noteDropAnswered(bytes(1000));
             // reset forgets the old stream's drop, leaving nothing to measure from.
             o.reset();
             o.noteCork(1000, std::nullopt);
         },
         bytes(1300), std::nullopt, std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Fresh object per row, so only that row's steps shape the answer.
        OutputHeardAtCork heardAtCork;
        row.before(heardAtCork);
        EXPECT_EQ(heardAtCork.heard(row.readIndex, row.writeIndex, frameBytes), row.heard);
    }
}

// Per the rows, dropUnanswered holds from a drop whose question was put until that question's
// answer, or its failure, has come, with answers matched to drops in order.
TEST(OutputHeardAtCork, TheWriteIndexIsUnknownFromADropUntilItsQuestionIsAnswered)
{
    using Steps = std::function<void(OutputHeardAtCork &)>;
    struct
    {
        const char *name;
        Steps steps;
        bool unknown;
    } const rows[] = {
        {"a new stream", [](auto &) {}, false},
        {"a drop asked about", [](auto &o) { o.noteDrop(400, true); }, true},
        {"its answer came", [](auto &o) { o.noteDrop(400, true); o.noteDropAnswered(bytes(1000)); }, false},
        {"its question failed", [](auto &o) { o.noteDrop(400, true); o.noteDropAnswered(std::nullopt); }, false},
        // Answers come in order: the first drop's answer says nothing of the second.
        {"two drops, one answer",
         [](auto &o) {
             o.noteDrop(400, true);
             o.noteDrop(800, true);
             // This answer is the first drop's, so the second drop's is still awaited.
             o.noteDropAnswered(bytes(1000));
         },
         true},
        {"a drop that could not be asked about is not waited for", [](auto &o) { o.noteDrop(400, false); }, false},
        {"a new stream does not wait for the old one's answer",
         [](auto &o) {
             o.noteDrop(400, true);
             // reset stops the wait for the old stream's answer.
             o.reset();
         },
         false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        OutputHeardAtCork heardAtCork;
        row.steps(heardAtCork);
        EXPECT_EQ(heardAtCork.dropUnanswered(), row.unknown);
    }
}


// A server waking from a freeze reads on past writes still on their way and drops them when they
// come: a notice that it found nothing before the end of what the cork handed over, and before
// where it read once the cork held, tells of audio never heard.
TEST(OutputHeardAtCork, ANoticeLostAudioWhereTheServerFoundNothingBeforeTheEndOfWhatTheCorkHandedOver)
{
    using Notice = OutputHeardAtCork::Notice;
    struct
    {
        const char *name;
        std::optional<std::int64_t> writeIndexAtCork;
        // The cork's answer, before the notice or after it.
        std::int64_t readIndexOnceCorked;
        // Whether noteCorkAnswered runs before noteUnderflow. noteUnderflow's second argument
        // tells it the answer is still due.
        bool answerFirst;
        std::int64_t foundNothingAt;
        // Waiting leaves the verdict to noteCorkAnswered, while LostAudio and OfOtherAudio decide
        // at once. For example, found at 1500 before an end of 2000 and a read of 2600 is
        // LostAudio with the answer first, and Waiting then true with it after.
        Notice notice;
        bool lost;
    } const rows[] = {
        {"ran dry before the end, answer first", bytes(2000), bytes(2600), true, bytes(1500), Notice::LostAudio, true},
        {"ran dry before the end, answer after", bytes(2000), bytes(2600), false, bytes(1500), Notice::Waiting, true},
        {"ran dry at the end: all was heard", bytes(2000), bytes(2600), true, bytes(2000), Notice::OfOtherAudio, false},
        {"at the end, answer after", bytes(2000), bytes(2600), false, bytes(2000), Notice::OfOtherAudio, false},
        // Past where it read once corked lies what was written after the cork's drop.
        {"past the read index: written after the cork", bytes(2000), bytes(1800), true, bytes(1900), Notice::OfOtherAudio,
         false},
        {"past the read index, answer after", bytes(2000), bytes(1800), false, bytes(1900), Notice::Waiting, false},
        {"at the read index: nothing was read after it", bytes(2000), bytes(1800), false, bytes(1800), Notice::Waiting,
         false},
        {"no write index at the cork", std::nullopt, bytes(2600), true, bytes(1500), Notice::OfOtherAudio, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        OutputHeardAtCork heardAtCork;
        // Every row corks after 1000 frames, with the row's write index or none.
        heardAtCork.noteCork(1000, row.writeIndexAtCork);
        bool lost = false;
        if (row.answerFirst)
            lost = heardAtCork.noteCorkAnswered(row.readIndexOnceCorked);
        // Told the answer is still due only when it has not come yet.
        const Notice notice = heardAtCork.noteUnderflow(row.foundNothingAt, !row.answerFirst);
        EXPECT_EQ(notice, row.notice);
        if (!row.answerFirst)
            lost = heardAtCork.noteCorkAnswered(row.readIndexOnceCorked);
        // The loss counts whichever way it was reported: as a LostAudio notice or as true from the
        // later answer.
        EXPECT_EQ(lost || notice == Notice::LostAudio, row.lost);
    }
    // A cork whose answer will not come (its question failed or was dropped) judges nothing.
    OutputHeardAtCork unanswered;
    unanswered.noteCork(1000, bytes(2000));
    // Told no answer is due, so even a notice before the end is OfOtherAudio.
    EXPECT_EQ(unanswered.noteUnderflow(bytes(1500), false), Notice::OfOtherAudio);
}

// The first cork's notice at 1500 lies before both the new write index 5000 and the new read index
// 4000, so it would count as lost if kept. The false result shows the new cork dropped it.
TEST(OutputHeardAtCork, ANewCorkForgetsTheNoticesWaitingForTheLastOnesAnswer)
{
    OutputHeardAtCork heardAtCork;
    heardAtCork.noteCork(1000, bytes(2000));
    // Waiting, since the cork's answer is still due.
    EXPECT_EQ(heardAtCork.noteUnderflow(bytes(1500), true), OutputHeardAtCork::Notice::Waiting);
    heardAtCork.noteCork(3000, bytes(5000));
    EXPECT_FALSE(heardAtCork.noteCorkAnswered(bytes(4000)));
}

} // namespace
