// SPDX-License-Identifier: GPL-3.0-or-later
// What both editor pages' status lines say after an undo or redo press.
#pragma once

#include <QString>

namespace HistoryStatus {

// "已撤销: 删除选区" or "已重做: 删除选区".
QString stepTaken(bool redo, const QString &label);
// "没有可撤销的操作" or "没有可重做的操作"; an undo also says when older steps were dropped
// from the history, since that is why nothing is left.
QString nothingLeft(bool redo, bool olderStepsDropped = false);

} // namespace HistoryStatus
