// SPDX-License-Identifier: GPL-3.0-or-later
// The modal dialog in which one audio clip is edited on a single-track editor page.
#pragma once

#include <QDialog>

class AudioEditorPage;
class QHBoxLayout;
class QScrollArea;

// GUI thread only. The page over a row of "确定" and "取消". The dialog opens at 1200 x 700,
// or larger where the page needs more (its toolbar wants every action in view, never behind
// the overflow arrow), and is never larger than the screen of its parent: there the page
// scrolls, and the buttons stay in view below it. The page's needs are followed while it is
// open, as when the erase tool shows its strength controls in the toolbar.
class ClipEditDialog : public QDialog
{
    Q_OBJECT

public:
    ClipEditDialog(const QString &trackName, QWidget *parent);

    AudioEditorPage *editor() const { return page; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Gives the page the size it asks for and the scroll area as much of it as the screen has room for.
    void fitPage();
    // The most the window's inside can take on its parent's screen.
    QSize room() const;
    // After the page's needs grew: a window that grew past the screen's edge moves back onto it.
    void keepOnScreen();

    AudioEditorPage *page;
    QScrollArea *scroll;
    QHBoxLayout *buttons;
};
