// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/HistoryStatus.h"

namespace HistoryStatus {

// Picks the whole template before arg(), so the label fills %1 in either the undo or the redo
// string.
QString stepTaken(bool redo, const QString &label)
{
    return (redo ? QStringLiteral("已重做: %1") : QStringLiteral("已撤销: %1")).arg(label);
}

QString nothingLeft(bool redo, bool olderStepsDropped)
{
    // A redo never mentions dropped steps, whatever olderStepsDropped says.
    if (redo)
        return QStringLiteral("没有可重做的操作");
    if (olderStepsDropped)
        return QStringLiteral("没有可撤销的操作（较早的步骤因撤销历史超出内存上限已无法撤销）");
    return QStringLiteral("没有可撤销的操作");
}

} // namespace HistoryStatus
