// SPDX-License-Identifier: GPL-3.0-or-later
// The paused playhead follows the device's late answer wherever that answer lands in time,
// and never overrides a playhead the user moved.
#include "ui/PausedPositionWatch.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

// The page and the engine as the watch sees them: the page shows the engine's estimate of
// 1.0 s at the pause, and the device later says it played up to 1.2 s.
struct PausedPage
{
    bool settled = false;
    double playhead = 1.0;
    double engine = 1.0;

    PausedPositionWatch::Page view()
    {
        return {[this] { return settled; }, [this] { return playhead; }, [this] { return engine; },
                [this](double seconds) { playhead = seconds; }};
    }
    void answer()
    {
        engine = 1.2;
        settled = true;
    }
};

TEST(PausedPositionWatch, ThePlayheadAndPlayFollowTheLateAnswerUnlessTheUserMovedIt)
{
    enum Moment { BeforeTheWatchStarts, WhileItWatches };
    const struct
    {
        const char *name;
        Moment answered;
        bool userMoved;
        double playhead;
        double resumeFrom;
    } rows[] = {
        {"answer between the page's read and the start", BeforeTheWatchStarts, false, 1.2, 1.2},
        {"answer while watching", WhileItWatches, false, 1.2, 1.2},
        {"user moved the playhead, then the answer came", WhileItWatches, true, 3.0, 3.0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        PausedPage page;
        PausedPositionWatch watch;
        if (row.answered == BeforeTheWatchStarts)
            page.answer();
        watch.start(page.view());
        if (row.userMoved)
            page.playhead = 3.0;
        if (row.answered == WhileItWatches)
            page.answer();
        EXPECT_TRUE(QTest::qWaitFor([&] { return page.playhead == row.playhead; }, 5000)) << page.playhead;
        EXPECT_EQ(watch.resumePosition(page.playhead), row.resumeFrom);
    }
}

} // namespace
