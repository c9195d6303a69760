// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers around libpulse's threaded main loop: its lock held for a scope, a one-shot alarm on
// it, and callbacks that wake its waiters.
#pragma once

#include <cstddef>
#include <cstdint>

struct pa_context;
struct pa_stream;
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

// Callbacks for libpulse's context and stream events that wake the waiters of `loop`, a
// pa_threaded_mainloop.
void wakeOnContext(pa_context *, void *loop);
void wakeOnStream(pa_stream *, void *loop);
void wakeOnRequest(pa_stream *, std::size_t, void *loop);
void wakeOnSuccess(pa_stream *, int, void *loop);
