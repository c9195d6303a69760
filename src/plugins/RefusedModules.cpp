// SPDX-License-Identifier: GPL-3.0-or-later
// Failed modules keyed by their library file, with the file's size and time at the time.
#include "RefusedModules.h"

#include "platform/Vst3Module.h"

#include <sys/stat.h>

// Returns nothing when stat fails. The id is the device and inode, and the version is the size
// with the mtime in nanoseconds: tv_sec 10 with tv_nsec 5 gives 10'000'000'005.
std::optional<RefusedModules::Stamp> RefusedModules::stampOf(const std::string &library)
{
    struct stat status{};
    if (stat(library.c_str(), &status) != 0)
        return std::nullopt;
    return Stamp{{std::uint64_t(status.st_dev), std::uint64_t(status.st_ino)},
                 {std::int64_t(status.st_size),
                  std::int64_t(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec}};
}

// A library that exists is matched only by id plus an unchanged version. A rewritten file misses,
// although its old entry stays stored.
std::optional<PluginProbeResult> RefusedModules::find(const std::string &path) const
{
    const std::string library = Vst3Module::libraryPath(path);
    const std::optional<Stamp> stamp = stampOf(library);
    if (!stamp) {
        const auto found = refusedMissing.find(library);
        return found == refusedMissing.end() ? std::nullopt : std::optional(found->second);
    }
    const auto found = refusedFiles.find(stamp->id);
    if (found == refusedFiles.end() || found->second.version != stamp->version)
        return std::nullopt;
    return found->second.result;
}

// A later failure of the same file replaces the earlier entry, including its version.
void RefusedModules::remember(const std::string &path, const PluginProbeResult &result)
{
    if (!result.blamesModule())
        return;
    const std::string library = Vst3Module::libraryPath(path);
    if (const std::optional<Stamp> stamp = stampOf(library))
        refusedFiles[stamp->id] = {stamp->version, result};
    else
        refusedMissing[library] = result;
}
