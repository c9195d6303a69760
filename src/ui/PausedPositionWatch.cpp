// SPDX-License-Identifier: GPL-3.0-or-later
// Looking for the device's late answer to a pause.
#include "ui/PausedPositionWatch.h"

namespace {
constexpr int lookIntervalMs = 50;
// A server that has not answered in half a minute has failed; the estimate stands.
constexpr int mostLooks = 30000 / lookIntervalMs;
} // namespace

PausedPositionWatch::PausedPositionWatch()
{
    timer.setInterval(lookIntervalMs);
    QObject::connect(&timer, &QTimer::timeout, [this] { look(); });
}

void PausedPositionWatch::start(Page watched)
{
    page = std::move(watched);
    shown = page.playhead();
    paused = true;
    looksLeft = mostLooks;
    // The answer may have come after the page read the position and before this start.
    if (page.settled())
        look();
    else
        timer.start();
}

void PausedPositionWatch::stop()
{
    timer.stop();
    paused = false;
}

double PausedPositionWatch::resumePosition(double playhead) const
{
    return paused && playhead == shown ? page.pausedPosition() : playhead;
}

void PausedPositionWatch::look()
{
    if (!page.settled() && --looksLeft > 0)
        return;
    timer.stop();
    if (page.playhead() != shown)
        return;
    page.show(page.pausedPosition());
    shown = page.playhead();
}
