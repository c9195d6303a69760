// SPDX-License-Identifier: GPL-3.0-or-later
// The machine's physical memory, which bounds what the program reserves or keeps of audio.
#pragma once

#include <cstdint>

#include <unistd.h>

// Bytes of physical memory; 0 when the system does not say.
inline std::uint64_t physicalMemoryBytes()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageBytes = sysconf(_SC_PAGESIZE);
    return pages > 0 && pageBytes > 0 ? std::uint64_t(pages) * std::uint64_t(pageBytes) : 0;
}
