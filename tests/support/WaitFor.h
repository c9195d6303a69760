// SPDX-License-Identifier: GPL-3.0-or-later
// Polls a condition that another thread makes true, without a wall-clock expectation of when.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

// Whether `done` held within `limit`, by the same evaluation that ended the wait: a condition
// that can fall back (a queue a take-back shortens) is not asked twice.
inline bool waitFor(const std::function<bool()> &done, std::chrono::seconds limit = std::chrono::seconds(60))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
