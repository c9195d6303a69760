// SPDX-License-Identifier: GPL-3.0-or-later
// How a file stood on disk at one moment, to tell later whether anyone wrote, replaced or
// removed it since.
#pragma once

#include <QString>

#include <optional>

// A plain value, taken on any thread. Two stamps are equal only while the path still names
// the same file (device and inode: a save through a temporary file replaces it) with the
// same size, modification time and status-change time, to the nanosecond. No program can
// set the status-change time, so a copy that puts back an old modification time still shows.
struct FileStamp
{
    // None when nothing can be found at `path`.
    static std::optional<FileStamp> of(const QString &path);

    bool operator==(const FileStamp &) const = default;

    quint64 device = 0;
    quint64 inode = 0;
    qint64 sizeBytes = 0;
    qint64 modifiedNs = 0;
    qint64 statusChangedNs = 0;
};
