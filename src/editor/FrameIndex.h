// SPDX-License-Identifier: GPL-3.0-or-later
// Frame indices of times in the editor's clip, for its selections, playback and recordings.
#pragma once

#include <QtGlobal>

#include <cmath>

// Sample index of a time, limited to the list.
inline int frameAt(double seconds, int sampleRate, qsizetype size)
{
    const double frame = std::floor(double(sampleRate) * seconds);
    if (!(frame > 0.0))
        return 0;
    return frame >= double(size) ? int(size) : int(frame);
}

// The boundary between frames nearest a time, limited to the list: a time made from a boundary
// (where the last take ended) gives that boundary back, which rounding down misses for about
// one frame in sixteen.
inline int boundaryAt(double seconds, int sampleRate, qsizetype size)
{
    return frameAt(seconds + 0.5 / sampleRate, sampleRate, size);
}
