// SPDX-License-Identifier: GPL-3.0-or-later
// Space with no modifier as a page's Play/Pause, wherever the focus is on the page.
#pragma once

class QShortcut;
class QWidget;

// A key press goes to the focused widget before the page's key handler, and a focused button
// takes Space as a click: a solo just turned on would turn off again. A shortcut comes first,
// except where the focused widget claims the key through ShortcutOverride, as line edits and
// spin boxes do for the text they take, so Space still types there. Acts while the focus is on
// `page` or a widget inside it (not in a window of its own); connect `activated` to the
// page's Play/Pause.
QShortcut *addSpaceShortcut(QWidget *page);
