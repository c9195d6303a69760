// SPDX-License-Identifier: GPL-3.0-or-later
// Work waited for off the GUI thread: it runs on another thread while the event loop turns,
// its results are there once the wait returns, and a quit of the application meanwhile does
// not end the wait before the work.
#include "ui/OffGuiThread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

namespace {

struct Case
{
    const char *name;
    bool quitMeanwhile;  // the application's loops are told to end while the work waits
};

TEST(OffGuiThread, WorkRunsAwayWhileEventsTurnAndIsDoneWhenTheWaitEnds)
{
    for (const Case &c : {Case{"plain", false}, Case{"application quits meanwhile", true}}) {
        SCOPED_TRACE(c.name);
        // Once the work runs, it waits until the GUI thread's timer has fired three times, so it
        // cannot end before the event loop turned, however fast the machine is.
        QSemaphore started;
        QSemaphore turned;
        int turns = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            if (turns == 0 && !started.tryAcquire())
                return;
            if (++turns == 3) {
                if (c.quitMeanwhile)
                    QCoreApplication::exit(0);
                turned.release();
            }
        });
        ticker.start(0);

        const Qt::HANDLE gui = QThread::currentThreadId();
        Qt::HANDLE worker = gui;
        std::vector<int> written;
        bool returned = false;
        // Waited for from the application's own loop, as the program's flows are.
        QTimer::singleShot(0, [&] {
            runOffGuiThread([&] {
                worker = QThread::currentThreadId();
                started.release();
                turned.acquire();
                written.assign(100000, 7);
            });
            returned = true;
            QCoreApplication::quit();
        });
        QCoreApplication::exec();
        ASSERT_TRUE(returned);
        EXPECT_GE(turns, 3);
        EXPECT_NE(worker, gui);
        ASSERT_EQ(written.size(), 100000u);
        EXPECT_EQ(written.back(), 7);
    }
}

} // namespace
