// SPDX-License-Identifier: GPL-3.0-or-later
// Brings a paused playhead to the frame the audio device really played last, when the device's
// answer to the pause comes late (a sound server that froze while it was asked).
#pragma once

#include <QTimer>

#include <functional>

// GUI thread only. The page shows the engine's estimate at once; this looks until the engine's
// position is final, then lets the page move the playhead there, unless the user moved it.
class PausedPositionWatch
{
public:
    PausedPositionWatch();

    // `settled` tells whether the paused position is final; `playhead` reads the page's
    // playhead, `pausedPosition` the engine's paused position and `show` moves the playhead
    // to it. All four are called on this thread until the watch ends.
    struct Page
    {
        std::function<bool()> settled;
        std::function<double()> playhead;
        std::function<double()> pausedPosition;
        std::function<void(double)> show;
    };
    // After a pause, with the playhead already at the engine's position.
    void start(Page page);
    // Play, Stop or a seek: the pause is over.
    void stop();
    // The position Play goes on from: the engine's paused position where `playhead` still
    // stands where the pause put it (the device's late answer may have moved it since), else
    // `playhead`.
    double resumePosition(double playhead) const;

private:
    void look();

    Page page;
    double shown = 0.0;
    bool paused = false;
    int looksLeft = 0;
    QTimer timer;
};
