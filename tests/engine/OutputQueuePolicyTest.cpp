// SPDX-License-Identifier: GPL-3.0-or-later
// The output queue's size over timelines of a machine that stalls and calms down, against a
// queue whose fill falls by each stall: a stall longer than what is queued is heard as a gap.
#include "engine/platform/OutputQueuePolicy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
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
    // Each stall is this many times as long as the one before.
    double stallGrowth = 1.0;
};

// How the output tells of a stall that ran it dry. The device reports running dry while the
// stall still goes on (the stream thread held) or once it has ended (the server held); the
// played time, which runs on through a stall, is counted before the stall is noted or after.
struct Reporting
{
    bool busy;
    bool underrunDuringStall;
    bool stallNotedFirst;

    std::string name() const
    {
        return std::string(busy ? "busy" : "quiet") + (underrunDuringStall ? ", dry during the stall" : ", dry after it")
               + (stallNotedFirst ? ", stall noted before its time" : ", stall noted after its time");
    }
};

std::vector<Reporting> everyReporting()
{
    std::vector<Reporting> all;
    for (const bool busy : {false, true})
        for (const bool during : {true, false})
            for (const bool stallFirst : {true, false})
                all.push_back({busy, during, stallFirst});
    return all;
}

// An output fed a block at a time: on a busy machine every seventh block comes two and a half
// blocks late. The device holds one block of the queue, so a stall runs the output dry when it
// outlasts the rest; the refill after it runs dry once more a block later. Played time is the
// clock's while the output runs. After a shrink the server asks for nothing until the queue
// has played down to its new size.
class SimulatedOutput
{
public:
    explicit SimulatedOutput(const Reporting &reporting) : reporting(reporting) { policy.setBlock(block, startQueue); }

    void run(const Phase &phase)
    {
        double stallSeconds = phase.stallSeconds;
        for (int i = 0; i < phase.times; ++i) {
            if (phase.newStreams) {
                policy.setBlock(block, startQueue);
                playingDown = 0.0;
                freshStream = true;
            }
            play(phase.calmSeconds);
            if (stallSeconds > 0.0)
                stall(stallSeconds);
            stallSeconds *= phase.stallGrowth;
        }
    }

    double queue() const { return policy.queueSeconds(); }
    // Indices of the stalls that ran the output dry, and what calm play ran it dry.
    std::vector<int> stallsHeard;
    int stalls = 0;
    int calmUnderruns = 0;

private:
    void play(double seconds)
    {
        for (double played = 0.0; played < seconds;) {
            const double late = reporting.busy && ++blocks % 7 == 0 ? 2.5 * block : block;
            if (wait(late))
                ++calmUnderruns;
            played += late;
        }
    }

    void stall(double seconds)
    {
        if (wait(seconds))
            stallsHeard.push_back(stalls);
        ++stalls;
    }

    // The output waits `seconds` for its next block, after what a shrink left to play down.
    // True when it ran dry.
    bool wait(double seconds)
    {
        const double queued = policy.queueSeconds();
        const double waited = std::exchange(playingDown, 0.0) + seconds;
        const bool dry = seconds > queued - block + 1e-9;
        // A new stream's first block comes after no stall of this stream's.
        if (std::exchange(freshStream, false)) {
            advance(waited);
            return dry;
        }
        if (reporting.stallNotedFirst) {
            if (dry && reporting.underrunDuringStall)
                policy.noteUnderrun();
            noteStall(waited);
            advance(waited);
        } else {
            if (dry && reporting.underrunDuringStall) {
                const double dryAfter = waited - seconds + queued - block;
                advance(dryAfter);
                policy.noteUnderrun();
                advance(waited - dryAfter);
            } else {
                advance(waited);
            }
            noteStall(waited);
        }
        if (dry) {
            // The refill's blocks follow at once, and its first block plays out before the
            // server has the rest.
            noteStall(0.0);
            if (!reporting.underrunDuringStall)
                policy.noteUnderrun();
            advance(block);
            policy.noteUnderrun();
        }
        return dry;
    }

    void advance(double seconds) { followingShrinks([&] { policy.notePlayed(seconds); }); }
    void noteStall(double seconds) { followingShrinks([&] { policy.noteStall(seconds); }); }

    template<typename Event>
    void followingShrinks(const Event &event)
    {
        const double before = policy.queueSeconds();
        event();
        playingDown += std::max(0.0, before - policy.queueSeconds());
    }

    OutputQueuePolicy policy{OutputQueuePolicy::defaultVerifySeconds};
    const Reporting reporting;
    long blocks = 0;
    bool freshStream = true;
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
    int stallsHeardAtMost = std::numeric_limits<int>::max();
};

TEST(OutputQueuePolicy, KeepsWhatStallsNeedAndComesBackDownOnceTheyEnd)
{
    const double need400ms = 1.5 * 0.4 + block;
    const Timeline timelines[] = {
        {"idle for ten minutes", {{600.0}}, -1, startQueue},
        // The first stall grows the queue by what it used, once however its underruns come,
        // so the next plays whole.
        {"a fresh output, two stalls of 0.25 s", {{5.0, 0.25, 2}}, 0, 0.42},
        {"a fresh output, two stalls of 0.4 s", {{5.0, 0.4, 2}}, 0, 0.65},
        {"a fresh output, two stalls of 1 s", {{5.0, 1.0, 2}}, 0, 1.6},
        {"the server held 0.4 s every 11.5 s for 2 min", {{11.5, 0.4, 11}}, 0, 2.0},
        {"the server held 0.4 s every 30 s", {{30.0, 0.4, 5}}, 0, 2.0},
        {"the server held 0.4 s every 30 s, stopped or paused between", {{30.0, 0.4, 8, true}}, 0, 2.0},
        {"the stream thread held 60 ms once a second for 150 s", {{1.0, 0.06, 150}}, 0, 2.0},
        // Stalls are remembered for ten minutes of play.
        {"the server held 0.4 s every 50 s", {{50.0, 0.4, 12}}, 0, 2.0},
        {"the server held 0.4 s every 90 s", {{90.0, 0.4, 7}}, 0, 2.0},
        {"the server held 0.4 s every 100 s", {{100.0, 0.4, 7}}, 0, 2.0},
        {"the server held 0.4 s every 120 s", {{120.0, 0.4, 7}}, 0, 2.0},
        {"the server held 0.4 s every 200 s", {{200.0, 0.4, 7}}, 0, 2.0},
        // Stalls further apart than the queue remembers: each shrink that runs dry, however
        // long after, makes it remember twice as long.
        {"the server held 0.4 s every 600 s", {{600.0, 0.4, 7}}, 1, 2.0},
        {"the server held 0.4 s every 25 minutes", {{1500.0, 0.4, 7}}, 2, 2.0},
        // A heard stall grows the queue to hold one half as long again, which five more rises
        // of 8 % stay under and the sixth does not.
        {"stalls rising by 8 % every 20 s", {{20.0, 0.1, 30, false, 1.08}}, 29, 2.0, 5},
        // Ten minutes after the last stall, and within another 75 s, the queue takes its first
        // step down, then one every 75 s, each to no less than a quarter: from the cap to the
        // start in three, and a second step no sooner than 675 s after the last stall.
        {"14 minutes of calm after a storm", joined(storm, {{840.0}}), 6, 0.1},
        {"a 0.4 s stall 670 s after a storm, one step down at most", joined(storm, {{670.0, 0.4}}), 6, 2.0},
        // A stall the queue absorbed still counts as a need.
        {"0.4 s stalls 5 and 13 minutes into the calm after a storm",
         joined(storm, {{300.0, 0.4}, {500.0, 0.4}}), 6, need400ms},
        {"13 minutes of calm after stalls every 11.5 s", {{11.5, 0.4, 11}, {780.0}}, 0, 0.1},
        // Calm adds up over plays of 8 s with a stop or pause between them.
        {"14 minutes played in pieces after a storm", joined(storm, {{8.0, 0.0, 105, true}}), 6, 0.1},
        // A shrink that held for forty minutes proves the longer memory was not needed.
        {"a storm an hour after stalls every 700 s, then 14 minutes of calm",
         joined(joined({{700.0, 0.4, 3}, {4000.0}}, storm), {{840.0}}), 9, 0.1},
    };
    for (const Timeline &timeline : timelines) {
        int fewestHeard = std::numeric_limits<int>::max();
        int mostHeard = 0;
        int stalls = 0;
        double smallestQueue = 1e9;
        double largestQueue = 0.0;
        for (const Reporting &reporting : everyReporting()) {
            SCOPED_TRACE(std::string(timeline.name) + ", " + reporting.name());
            SimulatedOutput output(reporting);
            for (const Phase &phase : timeline.phases)
                output.run(phase);
            for (const int stall : output.stallsHeard)
                EXPECT_LE(stall, timeline.lastStallHeard) << "a stall after the queue had grown was heard";
            if (timeline.lastStallHeard >= 0) {
                EXPECT_FALSE(output.stallsHeard.empty()) << "the first stall should have outlasted the queue";
            }
            EXPECT_LE(int(output.stallsHeard.size()), timeline.stallsHeardAtMost);
            EXPECT_EQ(output.calmUnderruns, 0) << "calm play ran dry";
            EXPECT_LE(output.queue(), timeline.queueAtEnd + 1e-9);
            EXPECT_GE(output.queue(), startQueue - 1e-9);
            fewestHeard = std::min(fewestHeard, int(output.stallsHeard.size()));
            mostHeard = std::max(mostHeard, int(output.stallsHeard.size()));
            stalls = output.stalls;
            smallestQueue = std::min(smallestQueue, output.queue());
            largestQueue = std::max(largestQueue, output.queue());
        }
        std::printf("[ measure  ] %s: %d-%d of %d stalls heard, queue %.3f-%.3f s\n", timeline.name, fewestHeard,
                    mostHeard, stalls, smallestQueue, largestQueue);
    }
}

TEST(OutputQueuePolicy, GrowsByWhatTheStallUsedAndKeepsItWhileStallsGoOn)
{
    // One stall of 0.4 s against a fresh queue: one growth covers the next.
    SimulatedOutput output({false, false, false});
    output.run({5.0, 0.4});
    EXPECT_GE(output.queue(), 0.4 + block);
    EXPECT_LE(output.queue(), 0.7);
    // Absorbed stalls are still needs: the queue stays while they recur.
    output.run({20.0, 0.4, 10});
    EXPECT_GE(output.queue(), 0.4 + block);
    // Never past the cap of 2 s, whatever the stall.
    output.run({5.0, 5.0});
    EXPECT_DOUBLE_EQ(output.queue(), 2.0);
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
