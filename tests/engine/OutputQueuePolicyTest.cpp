// SPDX-License-Identifier: GPL-3.0-or-later
// The output queue's size over timelines of a machine that stalls and calms down, against a
// queue whose fill falls by each stall: a stall longer than what is queued is heard as a gap.
#include "engine/platform/OutputQueuePolicy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr double block = 512.0 / 48000.0;
constexpr double startQueue = 4 * block;

// A stretch of a timeline: `times` stalls of `stallSeconds`, each after `calmSeconds` of play.
// A stall of 0 is calm play alone.
struct Phase
{
    double calmSeconds;
    double stallSeconds = 0.0;
    int times = 1;
    // Each stretch of play is a stream of its own: stopped or paused before, started after.
    bool newStreams = false;
};

// An output fed a block at a time: on a busy machine every seventh block comes two and a half
// blocks late. The device holds one block of the queue, so a stall runs the output dry when it
// outlasts the rest. When the device reports running dry while the stall still goes on (the
// stream thread held) or once it has ended (the server held), the policy hears of it in that
// order. After a shrink the server asks for nothing until the queue has played down to its
// new size.
class SimulatedOutput
{
public:
    SimulatedOutput(bool busy, bool underrunDuringStall)
        : busy(busy), underrunDuringStall(underrunDuringStall)
    {
        policy.setBlock(block, startQueue);
    }

    void run(const Phase &phase)
    {
        for (int i = 0; i < phase.times; ++i) {
            if (phase.newStreams) {
                policy.setBlock(block, startQueue);
                playingDown = 0.0;
            }
            play(phase.calmSeconds);
            if (phase.stallSeconds > 0.0)
                stall(phase.stallSeconds);
        }
    }

    double queue() const { return policy.queueSeconds(); }
    // Indices of the stalls that ran the output dry, and what calm play ran it dry.
    std::vector<int> stallsHeard;
    int calmUnderruns = 0;

private:
    void play(double seconds)
    {
        bool first = true;
        for (double t = 0.0; t < seconds; t += block) {
            // A new stream's first block comes after no stall of this stream's.
            const double late = busy && ++blocks % 7 == 0 ? 2.5 * block : block;
            if (!first && feed(late))
                ++calmUnderruns;
            first = false;
            notePlayed();
        }
    }

    void stall(double seconds)
    {
        if (feed(seconds))
            stallsHeard.push_back(stalls);
        ++stalls;
        notePlayed();
    }

    void notePlayed()
    {
        const double before = policy.queueSeconds();
        policy.notePlayed(block);
        playingDown += std::max(0.0, before - policy.queueSeconds());
    }

    // True when the output ran dry while it waited `seconds` for the block.
    bool feed(double seconds)
    {
        const double queued = policy.queueSeconds();
        const bool dry = seconds > queued - block + 1e-9;
        if (dry && underrunDuringStall)
            policy.noteUnderrun();
        policy.noteStall(playingDown + seconds);
        playingDown = 0.0;
        if (dry && !underrunDuringStall)
            policy.noteUnderrun();
        return dry;
    }

    OutputQueuePolicy policy{40.0};
    const bool busy;
    const bool underrunDuringStall;
    long blocks = 0;
    int stalls = 0;
    // What a shrink left over the new size, which the server plays before it asks for more.
    double playingDown = 0.0;
};

// Six stalls of 0.4 s and one of 2.5 s, a couple of seconds apart.
const std::vector<Phase> storm = {{2.0, 0.4, 6}, {2.0, 2.5}};

std::vector<Phase> joined(std::vector<Phase> first, const std::vector<Phase> &then)
{
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

struct Timeline
{
    const char *name;
    std::vector<Phase> phases;
    // No stall after this one (counted from 0) runs the output dry; -1: none does.
    int lastStallHeard;
    // What the queue may hold at the end; a fader is heard after about as long.
    double queueAtEnd;
};

TEST(OutputQueuePolicy, KeepsWhatStallsNeedAndComesBackDownOnceTheyEnd)
{
    const Timeline timelines[] = {
        {"idle for ten minutes", {{600.0}}, -1, startQueue},
        // The first stall grows the queue by what it used, so the next plays whole.
        {"the server held 0.4 s every 11.5 s for 2 min", {{11.5, 0.4, 11}}, 0, 2.0},
        {"the server held 0.4 s every 30 s", {{30.0, 0.4, 5}}, 0, 2.0},
        {"the stream thread held 60 ms once a second for 150 s", {{1.0, 0.06, 150}}, 0, 2.0},
        // Stalls further apart than the queue remembers: one shrink runs dry, then it waits longer.
        {"the server held 0.4 s every 50 s", {{50.0, 0.4, 12}}, 1, 2.0},
        {"a minute of calm after a storm", joined(storm, {{60.0}}), 6, 0.1},
        {"five minutes of calm after stalls every 11.5 s", {{11.5, 0.4, 11}, {300.0}}, 0, 0.1},
        // Calm adds up over plays of 8 s with a stop or pause between them.
        {"90 s played in pieces after a storm", joined(storm, {{8.0, 0.0, 12, true}}), 6, 0.1},
    };
    for (const Timeline &timeline : timelines) {
        for (const bool busy : {false, true}) {
            for (const bool underrunDuringStall : {true, false}) {
                SCOPED_TRACE(std::string(timeline.name) + (busy ? ", busy" : ", quiet")
                             + (underrunDuringStall ? ", dry during the stall" : ", dry after the stall"));
                SimulatedOutput output(busy, underrunDuringStall);
                for (const Phase &phase : timeline.phases)
                    output.run(phase);
                for (const int stall : output.stallsHeard)
                    EXPECT_LE(stall, timeline.lastStallHeard) << "a stall after the queue had grown was heard";
                if (timeline.lastStallHeard >= 0) {
                    EXPECT_FALSE(output.stallsHeard.empty()) << "the first stall should have outlasted the queue";
                }
                EXPECT_EQ(output.calmUnderruns, 0) << "calm play ran dry";
                EXPECT_LE(output.queue(), timeline.queueAtEnd + 1e-9);
                EXPECT_GE(output.queue(), startQueue - 1e-9);
            }
        }
    }
}

TEST(OutputQueuePolicy, GrowsByWhatTheStallUsedAndKeepsItWhileStallsGoOn)
{
    // One stall of 0.4 s against a fresh queue: one growth covers the next.
    SimulatedOutput output(false, false);
    output.run({5.0, 0.4});
    EXPECT_GE(output.queue(), 0.4 + block);
    EXPECT_LE(output.queue(), 0.7);
    // Absorbed stalls are still needs: the queue stays while they recur.
    output.run({20.0, 0.4, 10});
    EXPECT_GE(output.queue(), 0.4 + block);
    // Never past the cap, whatever the stall.
    output.run({5.0, 5.0});
    EXPECT_DOUBLE_EQ(output.queue(), OutputQueuePolicy::longestQueueSeconds);
}

TEST(OutputQueuePolicy, AnUnderrunNoStallExplainsStillGrowsTheQueue)
{
    OutputQueuePolicy policy(40.0);
    policy.setBlock(block, startQueue);
    policy.notePlayed(10.0);
    policy.noteUnderrun();
    const double grown = policy.queueSeconds();
    EXPECT_GT(grown, startQueue);
    // The rest of the same burst does not grow it again.
    policy.noteUnderrun();
    EXPECT_DOUBLE_EQ(policy.queueSeconds(), grown);
    // A new stream of another block size keeps what was learnt.
    policy.setBlock(2 * block, 8 * block);
    EXPECT_DOUBLE_EQ(policy.queueSeconds(), std::max(grown, 8 * block));
}

} // namespace
