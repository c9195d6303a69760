// SPDX-License-Identifier: GPL-3.0-or-later
// The modules whose probe failed, remembered until their library file changes, so that a
// module that hangs is not waited for again and one that crashes is refused at once.
#pragma once

#include "PluginProbe.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

// Not thread-safe; one owner thread.
class RefusedModules
{
public:
    // The failed probe remembered for the module at `path` (a bundle folder or its library,
    // either names the same module), if its library file has not changed since.
    std::optional<PluginProbeResult> find(const std::string &path) const;
    // Keeps `result` when it blames the module; anything else is not remembered.
    void remember(const std::string &path, const PluginProbeResult &result);

private:
    // A library file is known by its device and inode, whatever names lead to it; its size
    // and time tell a rewritten or touched file from the one that failed.
    using FileId = std::pair<std::uint64_t, std::uint64_t>;
    struct Version
    {
        std::int64_t size = 0;
        std::int64_t modifiedNs = 0;
        bool operator==(const Version &) const = default;
    };
    struct Stamp
    {
        FileId id;
        Version version;
    };
    struct Entry
    {
        Version version;
        PluginProbeResult result;
    };

    static std::optional<Stamp> stampOf(const std::string &library);

    std::map<FileId, Entry> refusedFiles;
    // A module whose library is missing has no file to key by; its own name stands for it
    // while it stays missing.
    std::map<std::string, PluginProbeResult> refusedMissing;
};
