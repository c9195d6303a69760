// SPDX-License-Identifier: GPL-3.0-or-later
// Bitwise equality of sample lists, so that -0.0 against 0.0 or a changed NaN payload still fails.
#pragma once

#include <QList>

#include <cstring>

inline bool sameBits(const QList<float> &a, const QList<float> &b)
{
    return a.size() == b.size()
           && (a.isEmpty() || std::memcmp(a.constData(), b.constData(), size_t(a.size()) * sizeof(float)) == 0);
}
