// SPDX-License-Identifier: GPL-3.0-or-later
// The track renders one playback plays, made from copies of the records so that the work can
// run on another thread while the window goes on; the document then adopts them.
#pragma once

#include "project/TrackData.h"

#include <QList>

#include <atomic>
#include <vector>

class ProjectDocument;

class PlaybackRender
{
public:
    // GUI thread. Copies what plays: every track as it sounds (MIDI tempo-scaled; audio
    // samples are shared, not copied), the track `recordTrackIndex` (-1 for none) without its
    // last clip, the one a recording fills.
    PlaybackRender(ProjectDocument &document, int recordTrackIndex);

    // Any one thread, once. Uses the document's instruments and rate, which stay as they are
    // until it returns; reads no track record.
    void run();

    int trackCount() const { return int(played.size()); }
    // Any thread, while run() works.
    int tracksDone() const { return done.load(std::memory_order_relaxed); }
    // About how many frames run() computes: each render's length, plus a quarter of a second
    // for every note. Decides whether a start is worth the busy overlay.
    qint64 workFrames() const;

    // Per track index, after run(): the mono render at the document's rate from timeline 0,
    // empty for a track with nothing to play.
    std::vector<QList<float>> renders;

private:
    ProjectDocument &document;
    std::vector<TrackData> played;
    std::atomic<int> done{0};
};
