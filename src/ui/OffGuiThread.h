// SPDX-License-Identifier: GPL-3.0-or-later
// Long work run on a pool thread while the GUI thread's event loop keeps turning.
#pragma once

#include <functional>

class QThreadPool;

// The pool the work runs on. Not Qt's global pool: Qt paints with that one, and a window
// painting while long work holds its threads would wait for them.
QThreadPool &offGuiThreadPool();

// GUI thread. Runs `work` on offGuiThreadPool() and returns once it has returned;
// meanwhile events run (painting, timers, queued calls), so the window keeps answering. Whatever
// `work` writes the caller reads only after this returns, and nothing that events may run
// during the wait may touch it. Callers keep user input away for the time (LoadingOverlay) and
// must stay alive: a nested event loop may run, not the caller's own.
void runOffGuiThread(const std::function<void()> &work);
