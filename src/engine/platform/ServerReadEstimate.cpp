// SPDX-License-Identifier: GPL-3.0-or-later
// The read position of a sound server's output queue.
#include "engine/platform/ServerReadEstimate.h"

#include <algorithm>
#include <cmath>

ServerReadEstimate::ServerReadEstimate(double windowSeconds)
    : windowSeconds(windowSeconds)
{
}

void ServerReadEstimate::reset()
{
    latestBytes.reset();
    latestReading = false;
    aheadOfClock.reset();
}

void ServerReadEstimate::note(double readBytes, double atSeconds, bool reading, double rate)
{
    bytesPerSecond = rate;
    latestBytes = readBytes;
    latestAt = atSeconds;
    latestReading = reading;
    if (!reading)
        return;
    // While the server reads in real time, this offset stays constant: 96000 bytes at 2.0 s at
    // 48000 B/s gives 0, while a catch-up snapshot reporting 91200 at 2.0 s gives -4800.
    const double ahead = readBytes - atSeconds * rate;
    // A larger offset always replaces the kept one; a smaller one does so only once the kept one
    // is older than the window.
    if (!aheadOfClock || ahead >= *aheadOfClock || atSeconds - aheadTakenAt > windowSeconds) {
        aheadOfClock = ahead;
        aheadTakenAt = atSeconds;
    }
}

std::optional<double> ServerReadEstimate::readBytesAt(double nowSeconds) const
{
    // Not reading, or no reading snapshot yet: the last report stands, not run on.
    if (!latestBytes || !latestReading || !aheadOfClock)
        return latestBytes;
    // The estimate never falls behind the latest report itself.
    return std::max(*latestBytes, *aheadOfClock + nowSeconds * bytesPerSecond);
}

std::optional<double> ServerReadEstimate::latestBehindAt(double nowSeconds) const
{
    const std::optional<double> read = readBytesAt(nowSeconds);
    if (!read)
        return std::nullopt;
    return *read - (*latestBytes + (latestReading ? (nowSeconds - latestAt) * bytesPerSecond : 0.0));
}
