// SPDX-License-Identifier: GPL-3.0-or-later
// How long the GUI thread kept a posted call waiting: a thread of its own posts a no-op every
// 20 ms, the next one once the last has run, and keeps the longest wait.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class GuiStallProbe
{
public:
    GuiStallProbe() : thread([this] { probe(); }) {}
    ~GuiStallProbe()
    {
        stopping = true;
        thread.join();
    }
    GuiStallProbe(const GuiStallProbe &) = delete;
    GuiStallProbe &operator=(const GuiStallProbe &) = delete;

    // The longest wait since the last call, in ms, counting a post still waiting now.
    double takeLongestMs()
    {
        const std::lock_guard lock(state->mutex);
        const double pending = state->ran ? 0.0 : msSince(state->posted);
        return std::max(pending, std::exchange(state->longestMs, 0.0));
    }

private:
    using Clock = std::chrono::steady_clock;
    static double msSince(Clock::time_point then)
    {
        return std::chrono::duration<double, std::milli>(Clock::now() - then).count();
    }

    // Shared with the posted calls, which may run after the probe is gone.
    struct State
    {
        std::mutex mutex;
        std::condition_variable wake;
        Clock::time_point posted;
        bool ran = true;
        double longestMs = 0.0;
    };

    void probe()
    {
        while (!stopping) {
            {
                const std::lock_guard lock(state->mutex);
                state->posted = Clock::now();
                state->ran = false;
            }
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [state = state] {
                    const std::lock_guard lock(state->mutex);
                    state->longestMs = std::max(state->longestMs, msSince(state->posted));
                    state->ran = true;
                    state->wake.notify_all();
                },
                Qt::QueuedConnection);
            std::unique_lock lock(state->mutex);
            while (!state->ran && !stopping)
                state->wake.wait_for(lock, std::chrono::milliseconds(20));
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::shared_ptr<State> state = std::make_shared<State>();
    std::atomic<bool> stopping = false;
    std::thread thread;
};
