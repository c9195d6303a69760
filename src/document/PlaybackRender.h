// SPDX-License-Identifier: GPL-3.0-or-later
// The track renders one playback plays: the document's kept renders of tracks that did not
// change, and new renders of the rest, made from copies of the records so that the work can
// run on other threads while the window goes on; the document then adopts them.
#pragma once

#include "document/TrackRenderInputs.h"

#include <QList>

#include <atomic>
#include <vector>

class ProjectDocument;

class PlaybackRender
{
public:
    // GUI thread. Copies what every track renders from (audio samples are shared, not
    // copied), the track `recordTrackIndex` (-1 for none) without its last clip, the one a
    // recording fills, and takes the document's kept renders that were made of the same. A MIDI
    // track with no instrument has nothing to render: its render stays empty, silence.
    PlaybackRender(ProjectDocument &document, int recordTrackIndex);

    // Any one thread, once. Renders the tracks it could not take, spread over the cores.
    // Uses the document's instruments and rate, which stay as they are until it returns;
    // reads no track record.
    void run();

    int trackCount() const { return int(inputs.size()); }
    // The tracks run() renders, and how many of them it finished (any thread, while it works).
    int tracksToRender() const { return int(toRender.size()); }
    int tracksDone() const { return done.load(std::memory_order_relaxed); }
    // About how many frames run() computes: each new render's length, plus a quarter of a
    // second for every note. Decides whether a start is worth the busy overlay.
    qint64 workFrames() const;

    // Per track index: what its render is made of.
    std::vector<TrackRenderInputs> inputs;
    // Per track index, after run(): the mono render at the document's rate from timeline 0,
    // empty for a track with nothing to play.
    std::vector<QList<float>> renders;

private:
    ProjectDocument &document;
    std::vector<size_t> toRender;  // track indexes, in order
    std::atomic<int> done{0};
};
