// SPDX-License-Identifier: GPL-3.0-or-later
// Volume envelope lookup of a track.
#include "project/TrackData.h"

#include <algorithm>

float TrackData::envelopeValueAt(double t) const
{
    return EnvelopeReader(*this).at(t);
}

float EnvelopeReader::at(double t)
{
    const auto &points = track.volumeEnvelope;
    if (points.empty())
        return track.volume;
    if (t <= points.front().time)
        return points.front().value;
    if (t >= points.back().time)
        return points.back().value;
    // The points are sorted: while every point before `next` lies before t, the first point
    // at or after t is found by stepping on, as the search would find it.
    if (next > 0 && next < points.size() && points[next - 1].time < t) {
        while (points[next].time < t)
            ++next;
    } else {
        next = size_t(std::lower_bound(points.begin(), points.end(), t,
                                       [](const EnvelopePoint &p, double time) { return p.time < time; })
                      - points.begin());
    }
    // Only a NaN time gets here without a previous point.
    if (next == 0)
        return points.front().value;
    const EnvelopePoint &prev = points[next - 1];
    const EnvelopePoint &after = points[next];
    const float f = float((t - prev.time) / (after.time - prev.time));
    return f * (after.value - prev.value) + prev.value;
}
