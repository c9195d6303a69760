// SPDX-License-Identifier: GPL-3.0-or-later
// Scheduling and CPU time of the calling thread.
#include "engine/platform/StreamThread.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

void preferRealtime() noexcept
{
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_RR);
    pthread_setschedparam(pthread_self(), SCHED_RR, &param);
}

double threadCpuSeconds() noexcept
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}
