// SPDX-License-Identifier: GPL-3.0-or-later
// Where a sound server reads an output's queue now, from its timing snapshots.
#pragma once

#include <cstdint>
#include <optional>

// Not thread-safe: the output's owner serialises the calls; none allocates.
//
// A server that reads in real time is extrapolated from its snapshots. The furthest that any
// recent snapshot reaches counts: a server that froze answers late and then catches up at
// once, reading the whole stretch it missed, so an answer from within that catch-up lies behind
// where the server will be by the time a write reaches it, while one from before the freeze
// does not.
class ServerReadEstimate
{
public:
    // A snapshot older than `windowSeconds` no longer counts once a later one has come.
    explicit ServerReadEstimate(double windowSeconds = 4.0);

    void reset();
    // The server had read `readBytes` at wall-clock `atSeconds`; `reading` when it reads on in
    // real time from there, at `bytesPerSecond`.
    void note(double readBytes, double atSeconds, bool reading, double bytesPerSecond);
    // Bytes read by wall-clock `nowSeconds`; empty before the first snapshot.
    std::optional<double> readBytesAt(double nowSeconds) const;
    // How far the latest snapshot, run on to `nowSeconds`, lies behind that: a server still
    // catching up after a freeze. Empty before the first snapshot.
    std::optional<double> latestBehindAt(double nowSeconds) const;

private:
    const double windowSeconds;
    double bytesPerSecond = 0.0;
    std::optional<double> latestBytes;
    double latestAt = 0.0;
    bool latestReading = false;
    // Of the reading snapshots: the largest of bytes read less the clock's bytes, and when the
    // snapshot that gave it was taken.
    std::optional<double> aheadOfClock;
    double aheadTakenAt = 0.0;
};

