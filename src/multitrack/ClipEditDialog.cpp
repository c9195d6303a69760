// SPDX-License-Identifier: GPL-3.0-or-later
// The clip editor dialog: its layout and a size that fits both its page and the screen.
#include "ClipEditDialog.h"

#include "editor/AudioEditorPage.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {
const QSize preferredSize(1200, 700);
const QSize buttonSize(80, 32);
} // namespace

ClipEditDialog::ClipEditDialog(const QString &trackName, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(tr("编辑音频 - %1").arg(trackName));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    page = new AudioEditorPage(scroll);
    scroll->setWidget(page);
    layout->addWidget(scroll, 1);

    buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *ok = new QPushButton(tr("确定"), this);
    auto *cancel = new QPushButton(tr("取消"), this);
    // A minimum, not a fixed size: the application's style sheet asks for taller buttons,
    // and a fixed height below that left them cut off at the dialog's bottom edge.
    ok->setMinimumSize(buttonSize);
    cancel->setMinimumSize(buttonSize);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    // The sizes below are those of the style sheets in force.
    ensurePolished();
    fitPage();
    resize(preferredSize.expandedTo(minimumSizeHint()).boundedTo(room()));
    // The page's layout asks again whenever its contents change what it needs.
    page->installEventFilter(this);
}

bool ClipEditDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == page && event->type() == QEvent::LayoutRequest) {
        const QSize before = scroll->minimumSize();
        fitPage();
        if (scroll->minimumSize() != before)
            keepOnScreen();
    }
    return QDialog::eventFilter(watched, event);
}

void ClipEditDialog::fitPage()
{
    const QSize wanted = page->sizeHint().expandedTo(page->minimumSizeHint());
    page->setMinimumSize(wanted);
    const int below = buttons->sizeHint().height() + std::max(0, layout()->spacing());
    scroll->setMinimumSize(wanted.boundedTo(room() - QSize(0, below)));
}

QSize ClipEditDialog::room() const
{
    const QWidget *owner = parentWidget() ? parentWidget()->window() : this;
    // The dialog's own frame is known only once it is shown; its parent's is a fair guess.
    const QSize frame = owner->frameGeometry().size() - owner->size();
    return owner->screen()->availableGeometry().size() - frame;
}

void ClipEditDialog::keepOnScreen()
{
    if (!isVisible())
        return;
    // The window grows to its new minimum when its layout runs: run it now to know where it ends.
    layout()->activate();
    const QRect area = screen()->availableGeometry();
    const QRect frame = frameGeometry();
    const int left = std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() + 1 - frame.width()));
    const int top = std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() + 1 - frame.height()));
    if (left != frame.left() || top != frame.top())
        move(left, top);
}
