// SPDX-License-Identifier: GPL-3.0-or-later
// Two helpers around libpulse's threaded main loop: its lock held for a scope, and a one-shot
// alarm on it.
#pragma once

#include <cstdint>

struct pa_threaded_mainloop;
struct pa_time_event;

// Holds the main loop's lock for a scope.
class LoopLock
{
public:
    explicit LoopLock(pa_threaded_mainloop *loop);
    ~LoopLock();
    LoopLock(const LoopLock &) = delete;
    LoopLock &operator=(const LoopLock &) = delete;

private:
    pa_threaded_mainloop *loop;
};

// A one-shot time event on the loop: once its time has passed, `rang` is set and the loop's
// waiters are woken. Lock held for every call.
struct LoopAlarm
{
    // Replaces any alarm set before.
    void set(pa_threaded_mainloop *owner, std::uint64_t microseconds) noexcept;
    void clear() noexcept;

    bool rang = false;
    pa_threaded_mainloop *loop = nullptr;
    pa_time_event *event = nullptr;
};
