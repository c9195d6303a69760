// SPDX-License-Identifier: GPL-3.0-or-later
// Long work run on a pool thread while the GUI thread's event loop keeps turning.
#include "ui/OffGuiThread.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

QThreadPool &offGuiThreadPool()
{
    static QThreadPool pool;
    return pool;
}

void runOffGuiThread(const std::function<void()> &work)
{
    QFutureWatcher<void> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run(&offGuiThreadPool(), work));
    if (!watcher.isFinished())
        loop.exec();
    // The application quitting ends every event loop, this one too, possibly before the work
    // is done (or has started: it then runs here); the caller still gets it whole.
    watcher.waitForFinished();
}
