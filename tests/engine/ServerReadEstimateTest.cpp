// SPDX-License-Identifier: GPL-3.0-or-later
// Where the server reads the output's queue after a freeze.
#include "engine/platform/ServerReadEstimate.h"

#include <gtest/gtest.h>

#include <optional>
#include <tuple>
#include <vector>

namespace {

// One byte a second keeps the arithmetic plain: bytes read are seconds played.
TEST(ServerReadEstimate, ASnapshotFromACatchUpDoesNotPullTheReadPositionBack)
{
    struct Snapshot
    {
        double readBytes, at;
        bool reading;
    };
    struct
    {
        const char *name;
        std::vector<Snapshot> snapshots;
        double now;
        std::optional<double> read;
    } const rows[] = {
        {"nothing known yet", {}, 10.0, std::nullopt},
        {"one reading snapshot runs on with the clock", {{100.0, 10.0, true}}, 12.5, 102.5},
        {"a stopped server stays where it said", {{100.0, 10.0, true}, {101.0, 11.0, false}}, 15.0, 101.0},
        // Frozen from 10 s to 10.7 s: its first answer comes from within the catch-up, 0.5 s
        // behind the clock; it will be where the answer before the freeze runs on to.
        {"an answer from within a catch-up", {{100.0, 10.0, true}, {100.2, 10.7, true}}, 10.8, 100.8},
        {"later answers count once the catch-up ends", {{100.0, 10.0, true}, {101.2, 11.0, true}}, 11.5, 101.7},
        {"a lead older than the window gives way", {{100.0, 10.0, true}, {100.5, 15.0, true}}, 15.5, 101.0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ServerReadEstimate estimate(4.0);
        for (const Snapshot &snapshot : row.snapshots)
            estimate.note(snapshot.readBytes, snapshot.at, snapshot.reading, 1.0);
        const std::optional<double> read = estimate.readBytesAt(row.now);
        ASSERT_EQ(read.has_value(), row.read.has_value());
        if (read) {
            EXPECT_NEAR(*read, *row.read, 1e-9);
        }
    }
}

TEST(ServerReadEstimate, TellsHowFarTheLatestAnswerLiesBehindWhileTheServerCatchesUp)
{
    struct
    {
        const char *name;
        std::vector<std::tuple<double, double, bool>> snapshots;
        double now;
        std::optional<double> behind;
    } const rows[] = {
        {"nothing known yet", {}, 10.0, std::nullopt},
        {"reading in real time", {{100.0, 10.0, true}, {101.0, 11.0, true}}, 11.5, 0.0},
        {"an answer from within a catch-up", {{100.0, 10.0, true}, {100.2, 10.7, true}}, 10.8, 0.5},
        {"a stopped server is where it said", {{100.0, 10.0, true}, {101.0, 11.0, false}}, 15.0, 0.0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ServerReadEstimate estimate(4.0);
        for (const auto &[readBytes, at, reading] : row.snapshots)
            estimate.note(readBytes, at, reading, 1.0);
        const std::optional<double> behind = estimate.latestBehindAt(row.now);
        ASSERT_EQ(behind.has_value(), row.behind.has_value());
        if (behind) {
            EXPECT_NEAR(*behind, *row.behind, 1e-9);
        }
    }
}

} // namespace
