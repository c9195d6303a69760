// SPDX-License-Identifier: GPL-3.0-or-later
// The clip editor dialog as the program opens it (Fusion, the application's style sheet and
// fonts) on the screens of screens.json: the window fits the screen, its buttons are whole, and
// every toolbar action is in view, or one scroll away where the screen is too small for the
// page, but never behind the toolbar's overflow arrow.
#include "app/DarkStyleSheet.h"
#include "multitrack/MultiTrackEditorPage.h"

#include "WaitFor.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyleFactory>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

QString text(const QRect &r)
{
    return QStringLiteral("%1x%2%3%4%5%6")
        .arg(r.width())
        .arg(r.height())
        .arg(r.x() < 0 ? "" : "+")
        .arg(r.x())
        .arg(r.y() < 0 ? "" : "+")
        .arg(r.y());
}

// Whether the whole of `widget` can be seen; with `scroll`, after the scroll areas around it
// have scrolled it into view.
bool inView(QWidget *widget, bool scroll)
{
    for (QWidget *outer = widget->parentWidget(); scroll && outer; outer = outer->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(outer))
            area->ensureWidgetVisible(widget, 0, 0);
    }
    return widget->isVisible() && widget->visibleRegion() == QRegion(widget->rect());
}

// What the user cannot reach in `dialog` on `screen`; empty when everything is in reach.
QStringList outOfReach(QDialog &dialog, const QScreen &screen, bool scroll)
{
    QStringList faults;
    if (!screen.availableGeometry().contains(dialog.frameGeometry()))
        faults << QStringLiteral("window %1 beyond the screen %2").arg(text(dialog.frameGeometry()),
                                                                      text(screen.availableGeometry()));
    for (QPushButton *button : dialog.findChildren<QPushButton *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!inView(button, false))
            faults << button->text() + QStringLiteral(" cut off");
    }
    auto *toolbar = dialog.findChild<QToolBar *>();
    if (!toolbar)
        return faults << QStringLiteral("no toolbar");
    if (QWidget *overflow = toolbar->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"));
        overflow && overflow->isVisible())
        faults << QStringLiteral("overflow arrow shown");
    for (QAction *action : toolbar->actions()) {
        QWidget *widget = toolbar->widgetForAction(action);
        if (action->isVisible() && widget && !inView(widget, scroll)) {
            const auto *button = qobject_cast<QPushButton *>(widget);
            faults << (button ? button->text() : QString::fromLatin1(widget->metaObject()->className()))
                          + QStringLiteral(" out of view");
        }
    }
    return faults;
}

class ClipEditDialogOnScreens : public ::testing::Test
{
protected:
    // The program's look, as main() sets it up.
    static void SetUpTestSuite()
    {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        qApp->setStyleSheet(darkStyleSheet());
    }
};

TEST_F(ClipEditDialogOnScreens, FitsTheScreenWithItsButtonsAndEveryToolbarActionInReach)
{
    const struct
    {
        const char *screen;
        // Whether the page fits without scrolling, before and after the erase tool adds its
        // strength controls to the toolbar.
        bool fits;
        bool fitsWhileErasing;
    } cases[] = {
        {"desktop", true, true},
        {"laptop", true, false},
        {"netbook", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.screen);
        QScreen *screen = nullptr;
        for (QScreen *candidate : QGuiApplication::screens()) {
            if (candidate->name() == QLatin1String(c.screen))
                screen = candidate;
        }
        ASSERT_NE(screen, nullptr) << "the offscreen platform runs without screens.json";
        ProjectDocument document;
        MultiTrackEditorPage page(document, nullptr);
        page.setScreen(screen);
        page.setGeometry(screen->availableGeometry());
        page.show();
        page.addTrack(TrackType::Audio, QList<float>(44100, 0.5f), 44100, QStringLiteral("t"), {});
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            QStringList faults;
            const auto reachable = [&](bool scroll) {
                return waitFor([&] {
                    QCoreApplication::processEvents();
                    faults = outOfReach(*dialog, *screen, scroll);
                    return faults.isEmpty();
                });
            };
            EXPECT_TRUE(reachable(!c.fits)) << faults.join(QStringLiteral(", ")).toStdString();
            auto *erase = dialog->findChild<QPushButton *>(QStringLiteral("toolEraseBtn"));
            ASSERT_NE(erase, nullptr);
            erase->click();
            EXPECT_TRUE(reachable(!c.fitsWhileErasing))
                << "erasing: " << faults.join(QStringLiteral(", ")).toStdString();
            dialog->reject();
        });
        page.editAudioClip(0, 0);
    }
}

} // namespace
