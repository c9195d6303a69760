// SPDX-License-Identifier: GPL-3.0-or-later
// The scoped lock, the one-shot alarm and the waking callbacks of libpulse's threaded main loop.
#include "engine/platform/PulseMainLoop.h"

#include <pulse/mainloop-api.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <utility>

// Takes the loop's lock for the object's lifetime; copies are deleted, so each lock gets exactly
// one unlock in the destructor.
LoopLock::LoopLock(pa_threaded_mainloop *loop)
    : loop(loop)
{
    pa_threaded_mainloop_lock(loop);
}

LoopLock::~LoopLock()
{
    pa_threaded_mainloop_unlock(loop);
}

void LoopAlarm::set(pa_threaded_mainloop *owner, std::uint64_t microseconds) noexcept
{
    // Frees any earlier event and lowers `rang` first, so an old alarm cannot ring into the new
    // one.
    clear();
    loop = owner;
    // A lambda that captures nothing converts to the plain callback pointer libpulse takes; the
    // alarm itself travels as the user data.
    const auto ring = [](pa_mainloop_api *, pa_time_event *, const timeval *, void *self) {
        auto *alarm = static_cast<LoopAlarm *>(self);
        alarm->rang = true;
        pa_threaded_mainloop_signal(alarm->loop, 0);
    };
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(loop);
    timeval due{};
    // `due` is filled with the current time and moved on by `microseconds`: 20000 rings 20 ms from
    // now.
    event = api->time_new(api, pa_timeval_add(pa_gettimeofday(&due), microseconds), ring, this);
}

void LoopAlarm::clear() noexcept
{
    // The handle is nulled before it is freed, so a second clear() frees nothing.
    if (event)
        pa_threaded_mainloop_get_api(loop)->time_free(std::exchange(event, nullptr));
    rang = false;
}

namespace {
void wake(void *loop)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(loop), 0);
}
} // namespace

void wakeOnContext(pa_context *, void *loop) { wake(loop); }
void wakeOnStream(pa_stream *, void *loop) { wake(loop); }
void wakeOnRequest(pa_stream *, std::size_t, void *loop) { wake(loop); }
void wakeOnSuccess(pa_stream *, int, void *loop) { wake(loop); }
