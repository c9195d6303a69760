// SPDX-License-Identifier: GPL-3.0-or-later
#include "SpaceShortcut.h"

#include <QShortcut>
#include <QWidget>

QShortcut *addSpaceShortcut(QWidget *page)
{
    auto *shortcut = new QShortcut(QKeySequence(Qt::Key_Space), page);
    // The default window context would also fire with focus outside page in the same window.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    return shortcut;
}
