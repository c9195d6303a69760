// SPDX-License-Identifier: GPL-3.0-or-later
// What a stream thread asks of the system about itself.
#pragma once

// Audio threads go ahead of ordinary work where the system lets them (CAP_SYS_NICE or an
// RLIMIT_RTPRIO above zero), so a busy machine does not starve the device; elsewhere they
// stay as they are. The lowest real-time priority keeps them behind the server's own.
void preferRealtime() noexcept;

// The calling thread's own CPU time, in seconds: what its work costs it, however long a busy
// machine or a stop of the process stretches it.
double threadCpuSeconds() noexcept;
