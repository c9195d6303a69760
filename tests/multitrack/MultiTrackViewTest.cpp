// SPDX-License-Identifier: GPL-3.0-or-later
// The multitrack page's view: zoom about an anchor and its limits, the scroll bar, the time
// label, the tool buttons and the page's keys.
#include "multitrack/ClipLaneWidget.h"
#include "multitrack/MultiTrackEditorPage.h"
#include "multitrack/TimelineRulerWidget.h"
#include "multitrack/TrackRowWidget.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// The page is sized 188 pixels wider than this so that the lane viewport comes out at exactly this
// width, which SetUp asserts; the zoom and scroll figures below depend on the 1000 pixels.
constexpr int kViewportWidth = 1000;

// Each test gets a fresh page over an empty document, shown and active so that keys and focus
// reach its widgets.
class MultiTrackView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        page = std::make_unique<MultiTrackEditorPage>(document, nullptr);
        page->resize(188 + kViewportWidth, 700);
        page->show();
        // Key clicks and focus checks later need the window to be the active one; without this
        // wait they could go nowhere.
        ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
        ASSERT_EQ(page->laneScrollArea->viewport()->width(), kViewportWidth);
        page->updateRuler();
    }

    // The timeline time under viewport column x.
    double timeAt(int x) const { return page->viewStartSec + x / (100.0 * page->zoom); }

    // The event is built in viewport coordinates and sent straight to the lane viewport. A zero
    // pixel delta with a 120 angle delta stands for a mouse notch, and a small pixel delta with a
    // small angle delta stands for a touchpad.
    void sendWheel(QPoint pixelDelta, QPoint angleDelta, Qt::KeyboardModifiers modifiers, int x = 300)
    {
        QWheelEvent event(QPointF(x, 40), QPointF(x, 40), pixelDelta, angleDelta, Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(page->laneScrollArea->viewport(), &event);
    }

    ProjectDocument document;  // outlives the page

    // Members are destroyed in reverse order of declaration, so the page goes before the document
    // it refers to.
    std::unique_ptr<MultiTrackEditorPage> page;
};

// With timeAt = viewStart + x / (100 × zoom), the first case anchors 10 + 400/100 = 14.0 s. At
// zoom 1.15 the view start must become 14 − 400/115 ≈ 10.5217 s, and the scroll bar then reads
// int(10521.7) = 10521.
TEST_F(MultiTrackView, ZoomKeepsTheTimeUnderTheAnchor)
{
    const struct
    {
        double zoom;
        double viewStart;
        double factor;
        int anchor;
    } cases[] = {
        {1.0, 10.0, 1.15, 400},  {1.0, 10.0, 1 / 1.15, 400}, {3.7, 123.4, 2.5, 999},
        {40.0, 250.0, 0.3, 1},   {200.0, 37.7, 1.9, 512},    {0.5, 3.0, 0.5, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " x" << c.factor << " at " << c.anchor);
        page->zoom = c.zoom;
        page->viewStartSec = c.viewStart;
        const double anchored = timeAt(c.anchor);
        page->applyZoom(c.zoom * c.factor, c.anchor);
        EXPECT_DOUBLE_EQ(page->zoom, c.zoom * c.factor);
        EXPECT_NEAR(timeAt(c.anchor), anchored, 1e-9);
        // The scroll bar counts milliseconds of view start, truncated.
        EXPECT_EQ(page->hScrollBar->value(), int(1000 * page->viewStartSec));
    }
}

// Zoom 4 puts 2.5 s under column 800. At zoom 1, keeping it there would need a view start of 2.5 −
// 8 = −5.5 s, so the start is clamped to 0 and the anchor gives way.
TEST_F(MultiTrackView, ZoomingOutStopsTheViewStartAtZero)
{
    page->zoom = 4.0;
    page->viewStartSec = 0.5;
    page->applyZoom(1.0, 800);
    EXPECT_EQ(page->viewStartSec, 0.0);
    EXPECT_EQ(page->zoom, 1.0);
}

TEST_F(MultiTrackView, ZoomIsClampedAt512AndAtTheWholeProject)
{
    page->zoom = 500.0;
    page->viewStartSec = 20.0;
    page->applyZoom(500.0 * 1.15, 300);
    EXPECT_EQ(page->zoom, 512.0);
    const double viewStart = page->viewStartSec;
    page->applyZoom(512.0 * 1.15, 300);
    EXPECT_EQ(page->zoom, 512.0);
    EXPECT_EQ(page->viewStartSec, viewStart) << "a zoom that changes nothing does not move the view";

    // A 300 s project (the shortest there is) fits 1000 pixels at zoom 1000 / 30000.
    page->applyZoom(1e-6, 0);
    // The empty project counts as 300 s, so the fit is 1000 / (100 × 300) ≈ 0.0333. A tiny zoom
    // request is raised to it, and the scroll bar has nowhere to go.
    EXPECT_DOUBLE_EQ(page->zoom, kViewportWidth / (100.0 * 300.0));
    EXPECT_EQ(page->hScrollBar->maximum(), 0) << "the whole project is visible";

    // A project of 500 s: the lower bound follows its length.
    page->addTrack(TrackType::Audio, {}, 44100, QString(), {});
    // The clip is placed so that the project ends at 500 s, which moves the fit to 1000 / (100 ×
    // 500) = 0.02.
    page->document().tracks[0].audioClips.push_back(AudioClip{QList<float>(100, 0.0f), {}, 100, 499.0});
    page->applyZoom(1e-6, 0);
    EXPECT_DOUBLE_EQ(page->zoom, kViewportWidth / (100.0 * 500.0));
    // Beyond 100000 s the fit would fall below 0.01, which stays the floor.
    page->document().tracks[0].audioClips[0].start = 200000.0;
    page->applyZoom(1e-6, 0);
    EXPECT_DOUBLE_EQ(page->zoom, 0.01);
}

// At zoom 1 the view shows 10 s: a page step of 10000 ms and a single step of 1 s. The maximum,
// 290000, is the 300 s project less one visible span.
TEST_F(MultiTrackView, TheScrollBarCoversTheProjectInVisibleSpans)
{
    page->zoom = 1.0;
    page->updateRuler();
    EXPECT_EQ(page->hScrollBar->pageStep(), 10000);
    EXPECT_EQ(page->hScrollBar->singleStep(), 1000);
    EXPECT_EQ(page->hScrollBar->minimum(), 0);
    EXPECT_EQ(page->hScrollBar->maximum(), 290000);

    page->addTrack(TrackType::Audio, {}, 44100, QString(), {});
    page->hScrollBar->setValue(12345);
    // 12345 ms on the bar becomes a view start of 12.345 s.
    EXPECT_DOUBLE_EQ(page->viewStartSec, 12.345);
    ClipLaneWidget *lane = page->trackRows[0]->lane();
    // 13.345 s is one second past the view start, which is 100 pixels at zoom 1.
    EXPECT_EQ(lane->secondsToX(13.345), 100) << "the lane follows the scroll bar";
}

// Each zooming event scales by 1.15 or its inverse. A 120 angle delta counts as a mouse notch even
// when a pixel delta comes with it, so only Ctrl or a touchpad-sized delta zooms.
TEST_F(MultiTrackView, WheelZoomsWithCtrlOrFromATouchpadOnly)
{
    const struct
    {
        const char *name;
        QPoint pixel;
        QPoint angle;
        Qt::KeyboardModifiers modifiers;
        double factor;  // 1: no zoom
    } cases[] = {
        {"plain mouse wheel scrolls", {}, {0, 120}, Qt::NoModifier, 1.0},
        {"ctrl + wheel up zooms in", {}, {0, 120}, Qt::ControlModifier, 1.15},
        {"ctrl + wheel down zooms out", {}, {0, -120}, Qt::ControlModifier, 1 / 1.15},
        {"touchpad scroll zooms", {0, 6}, {0, 12}, Qt::NoModifier, 1.15},
        {"touchpad scroll down zooms out", {0, -6}, {0, -12}, Qt::NoModifier, 1 / 1.15},
        {"pixel delta with a mouse notch scrolls", {0, 6}, {0, 120}, Qt::NoModifier, 1.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The zoom and view are reset for each case so that every factor is measured from 2.0.
        page->zoom = 2.0;
        page->viewStartSec = 0.0;
        sendWheel(c.pixel, c.angle, c.modifiers);
        EXPECT_DOUBLE_EQ(page->zoom, 2.0 * c.factor);
    }
}

// Bars mode counts four beats to a bar. At 120 BPM, 2.25 s is 4.5 beats: bar 2, beat 1, with the
// half beat shown as 50. At 97 BPM, 10 s is about 16.17 beats: bar 5, beat 1, shown as 16. At 60
// BPM, 0.05 s gives 05.
TEST_F(MultiTrackView, TimeLabelShowsClockOrBars)
{
    const struct
    {
        int mode;
        double bpm;
        double seconds;
        const char *text;
    } cases[] = {
        {0, 120, 3661.5, "01:01:01.500"},
        {0, 120, 0.0, "00:00:00.000"},
        {0, 120, 59.999, "00:00:59.999"},
        {1, 120, 2.25, "第 2.1 小节  50拍"},
        {1, 97, 10.0, "第 5.1 小节  16拍"},
        {1, 60, 0.05, "第 1.1 小节  05拍"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        page->rulerModeCombo->setCurrentIndex(c.mode);
        page->bpmSpinBox->setValue(c.bpm);
        page->updateTimeLabel(c.seconds);
        EXPECT_EQ(page->timeLabel->text(), QString::fromUtf8(c.text));
    }
    // The last case leaves bars mode on, which is where the tempo box is visible.
    EXPECT_FALSE(page->bpmSpinBox->isHidden()) << "the tempo box shows in bars mode";
    page->rulerModeCombo->setCurrentIndex(0);
    EXPECT_TRUE(page->bpmSpinBox->isHidden());
}

// At 2 s, 120 BPM makes 4 beats (bar 2.1) and 60 BPM makes 2 beats (bar 1.3). This is why the undo
// and redo cases read differently.
TEST_F(MultiTrackView, ATempoTypedIntoTheBoxIsOneUndoStepThatTheBoxAndTheBarsFollow)
{
    page->rulerModeCombo->setCurrentIndex(1);
    ASSERT_DOUBLE_EQ(page->document().bpm, 120.0);
    const int steps = page->document().undoStack->count();
    page->bpmSpinBox->setFocus();
    page->bpmSpinBox->selectAll();
    QTest::keyClicks(page->bpmSpinBox, QStringLiteral("60"));
    QTest::keyClick(page->bpmSpinBox, Qt::Key_Return);
    EXPECT_EQ(page->document().undoStack->count(), steps + 1) << "one step for the tempo, none for each digit";

    const struct
    {
        bool redo;
        double bpm;
        const char *barsAtTwoSeconds;
    } cases[] = {{false, 120.0, "第 2.1 小节  00拍"}, {true, 60.0, "第 1.3 小节  00拍"}};
    EXPECT_DOUBLE_EQ(page->document().bpm, 60.0);
    for (const auto &s : cases) {
        SCOPED_TRACE(s.redo ? "redo" : "undo");
        page->stepHistory(s.redo);
        EXPECT_DOUBLE_EQ(page->document().bpm, s.bpm);
        EXPECT_DOUBLE_EQ(page->bpmSpinBox->value(), s.bpm);
        page->updateTimeLabel(2.0);
        EXPECT_EQ(page->timeLabel->text(), QString::fromUtf8(s.barsAtTwoSeconds));
    }
}

// Steps made in the tempo box one after another are one undo step, whichever keys or wheel
// made them, and a run that ends where it began leaves none. Anything else entering the
// history between two steps ends the run. Ctrl+Z and Ctrl+Shift+Z, sent where the window
// sends them (to the box, which keeps the focus), take the tempo back and forth everywhere
// it shows.
TEST_F(MultiTrackView, TempoBoxStepsInARowAreOneUndoStepThatTheKeysTakeBackFromTheBox)
{
    // The first four values index the keys array in the switch, so their order must stay Up, Down,
    // PageUp, PageDown.
    enum class Act { Up, Down, PageUp, PageDown, Wheel, Type, Undo, Redo, TempoFromElsewhere, MidiImport };
    struct Step
    {
        Act act;
        int times = 1;
        double bpm = 0.0;  // typed, or set by the other change
    };
    // Each tempo list implies the step sizes: a key step and a wheel notch are 1 BPM and a page
    // step is 10 BPM. So 120 + 10 + 10 − 1 = 139, and 120 − 10 − 3 = 107. A run that ends where it
    // began pushes nothing, which is why its list holds only 120.
    const struct
    {
        const char *name;
        std::vector<Step> steps;
        std::vector<double> tempos;  // after the steps, then after each undo back to the start
    } cases[] = {
        {"up held from 120 to 180", {{Act::Up, 60}}, {180, 120}},
        {"page up twice, then down", {{Act::PageUp, 2}, {Act::Down}}, {139, 120}},
        {"page down, then down", {{Act::PageDown}, {Act::Down, 3}}, {107, 120}},
        {"three wheel notches", {{Act::Wheel, 3}}, {123, 120}},
        {"typed, then up", {{Act::Type, 1, 90}, {Act::Up}}, {91, 120}},
        {"up, then down back", {{Act::Up}, {Act::Down}}, {120}},
        {"page up, then page down back", {{Act::PageUp}, {Act::PageDown}}, {120}},
        {"wheel, then typed back", {{Act::Wheel}, {Act::Type, 1, 120}}, {120}},
        {"up, down back, up again", {{Act::Up}, {Act::Down}, {Act::Up}}, {121, 120}},
        {"a tempo set elsewhere between", {{Act::Up, 2}, {Act::TempoFromElsewhere, 1, 100}, {Act::Up}},
         {101, 100, 122, 120}},
        {"a MIDI import between", {{Act::Up, 2}, {Act::MidiImport, 1, 100}, {Act::Up}}, {101, 100, 122, 120}},
        {"an undo and a redo between", {{Act::Up, 2}, {Act::Undo}, {Act::Redo}, {Act::Up}}, {123, 122, 120}},
        {"a run back where it began, after an undo and a redo",
         {{Act::Up, 2}, {Act::Undo}, {Act::Redo}, {Act::Up}, {Act::Down}, {Act::Up}},
         {123, 122, 120}},
    };

    page->rulerModeCombo->setCurrentIndex(1);
    QDoubleSpinBox *box = page->bpmSpinBox;
    QUndoStack *stack = document.undoStack;
    // Undo and redo go to whichever widget has the focus, as they would from the window, and the
    // box must still be that widget.
    const auto historyKey = [&](bool redo) {
        ASSERT_EQ(QApplication::focusWidget(), box) << "the box keeps the focus";
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z,
                        redo ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier);
    };
    // The tempo must agree in the document, the box and the ruler.
    const auto expectTempo = [&](double bpm) {
        EXPECT_DOUBLE_EQ(document.bpm, bpm);
        EXPECT_DOUBLE_EQ(box->value(), bpm);
        EXPECT_DOUBLE_EQ(page->ruler->bpm, bpm);
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The history is cleared after the tempo is reset, so each case starts at 120 BPM with an
        // empty stack, whatever setTempo itself pushed.
        page->setTempo(120.0);
        stack->clear();
        box->setFocus();
        for (const Step &step : c.steps) {
            for (int i = 0; i < step.times; ++i) {
                switch (step.act) {
                case Act::Up:
                case Act::Down:
                case Act::PageUp:
                case Act::PageDown: {
                    const Qt::Key keys[] = {Qt::Key_Up, Qt::Key_Down, Qt::Key_PageUp, Qt::Key_PageDown};
                    // The act's enum value picks the key; only the four key acts reach here.
                    QTest::keyClick(box, keys[int(step.act)]);
                    break;
                }
                case Act::Wheel: {
                    const QPointF at(10, 10);
                    // The wheel event has no pixel delta and a single 120 notch upward.
                    QWheelEvent wheel(at, box->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                                      Qt::NoModifier, Qt::NoScrollPhase, false);
                    QApplication::sendEvent(box, &wheel);
                    break;
                }
                // Selecting everything first makes the typed digits replace the tempo, and Return
                // commits it.
                case Act::Type:
                    box->selectAll();
                    QTest::keyClicks(box, QString::number(step.bpm));
                    QTest::keyClick(box, Qt::Key_Return);
                    break;
                case Act::Undo:
                case Act::Redo:
                    historyKey(step.act == Act::Redo);
                    break;
                case Act::TempoFromElsewhere:
                    page->changeTempo(step.bpm);
                    break;
                case Act::MidiImport:  // as the window imports a file whose tempo is adopted
                    // The macro makes the tempo change and the new track one history entry. That
                    // entry ends the tempo box's run, so the next Up starts a new step.
                    stack->beginMacro(QStringLiteral("导入MIDI"));
                    page->changeTempo(step.bpm);
                    page->addMidiTrack(QStringLiteral("m"), {MidiNote{60, 0.0, 0.5, 100}}, 0.5);
                    stack->endMacro();
                    break;
                }
            }
        }
        // Each tempo after the first is one undo step back, so the stack holds one entry fewer
        // than the list.
        EXPECT_EQ(stack->count(), int(c.tempos.size()) - 1);
        expectTempo(c.tempos.front());
        for (size_t i = 1; i < c.tempos.size(); ++i) {
            historyKey(false);
            expectTempo(c.tempos[i]);
        }
        // Index 0 shows that every step was taken back and none was left.
        EXPECT_EQ(stack->index(), 0);
        for (size_t i = c.tempos.size() - 1; i > 0; --i) {
            historyKey(true);
            expectTempo(c.tempos[i - 1]);
        }
    }
}

// The active tool's button carries the highlight colour in its style sheet, and clicking the
// active tool again leaves no tool selected.
TEST_F(MultiTrackView, ToolButtonsSetEveryLaneAndToggleBackToNone)
{
    page->addTrack(TrackType::Audio, {}, 44100, QString(), {});
    page->addMidiTrack(QString(), {}, 1.0);
    page->scissorButton->click();
    EXPECT_EQ(page->toolMode, MultiTrackEditorPage::Scissor);
    EXPECT_TRUE(page->scissorButton->styleSheet().contains(QStringLiteral("#2a82da")));
    page->moveButton->click();
    EXPECT_EQ(page->toolMode, MultiTrackEditorPage::Move);
    EXPECT_FALSE(page->scissorButton->styleSheet().contains(QStringLiteral("#2a82da")));
    page->moveButton->click();
    EXPECT_EQ(page->toolMode, MultiTrackEditorPage::None);

    // A new row takes the current tool, snap and tempo.
    page->scissorButton->click();
    page->addTrack(TrackType::Audio, {}, 44100, QString(), {});
    // The scissor tool must carry over to the new row. Column 500 reads as 5.0 s, which is 100
    // pixels per second from a view start of 0.
    QTest::mouseClick(page->trackRows[2]->lane(), Qt::LeftButton, {}, QPoint(500, 60));
    EXPECT_DOUBLE_EQ(page->trackRows[2]->lane()->playheadPosition(), 5.0)
        << "a scissor click beside every clip moves the playhead";

    // The envelope button switches envelopes on for every track, and its second click only hides
    // the view.
    page->envelopeButton->click();
    for (const TrackData &track : page->document().tracks)
        EXPECT_TRUE(track.envelopeEnabled);
    page->envelopeButton->click();
    for (const TrackData &track : page->document().tracks)
        EXPECT_TRUE(track.envelopeEnabled) << "turning the view off keeps the envelopes on";
}

TEST_F(MultiTrackView, KeysToggleSnapRemoveTheSelectedTrackAndUndo)
{
    page->addTrack(TrackType::Audio, {}, 44100, QStringLiteral("a"), {});
    page->addTrack(TrackType::Audio, {}, 44100, QStringLiteral("b"), {});
    page->setFocus();

    // Plain J toggles snap. With Shift it is ignored, so the third press turns snap off again.
    QTest::keyClick(page.get(), Qt::Key_J);
    EXPECT_TRUE(page->snapEnabled);
    EXPECT_TRUE(page->snapButton->isChecked());
    EXPECT_TRUE(page->snapButton->styleSheet().contains(QStringLiteral("#2a82da")));
    QTest::keyClick(page.get(), Qt::Key_J, Qt::ShiftModifier);
    EXPECT_TRUE(page->snapEnabled) << "J with a modifier is not the snap key";
    QTest::keyClick(page.get(), Qt::Key_J);
    EXPECT_FALSE(page->snapEnabled);

    // With no track selected, Shift+Delete removes nothing.
    QTest::keyClick(page.get(), Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(page->document().tracks.size(), 2u) << "no track is selected";
    page->trackRows[0]->lane()->setFocus();
    QTest::mouseClick(page->trackRows[0]->lane(), Qt::LeftButton, {}, QPoint(10, 60));
    EXPECT_EQ(page->selectedTrack, 0);
    // The focus goes back to the page so that its key handler, not the lane's, sees the Delete
    // keys.
    page->setFocus();
    QTest::keyClick(page.get(), Qt::Key_Delete);
    EXPECT_EQ(page->document().tracks.size(), 2u) << "Delete alone keeps the track";
    // Shift+Backspace removes the selected track just as Shift+Delete does, and it clears the
    // selection.
    QTest::keyClick(page.get(), Qt::Key_Backspace, Qt::ShiftModifier);
    ASSERT_EQ(page->document().tracks.size(), 1u);
    EXPECT_EQ(page->document().tracks[0].name, QStringLiteral("b"));
    EXPECT_EQ(page->selectedTrack, -1);

    // The platform's own undo and redo sequences are used, taking only their first key
    // combination.
    const QKeyCombination undo = QKeySequence(QKeySequence::Undo)[0];
    const QKeyCombination redo = QKeySequence(QKeySequence::Redo)[0];
    QTest::keyClick(page.get(), undo.key(), undo.keyboardModifiers());
    ASSERT_EQ(page->document().tracks.size(), 2u);
    EXPECT_EQ(page->document().tracks[0].name, QStringLiteral("a"));
    // After undo, the row must point at the restored track's slot in the document's list, not at
    // an older address.
    EXPECT_EQ(page->trackRows[0]->track, &page->document().tracks[0]);
    QTest::keyClick(page.get(), redo.key(), redo.keyboardModifiers());
    ASSERT_EQ(page->document().tracks.size(), 1u);
    EXPECT_EQ(page->trackRows[0]->track, &page->document().tracks[0]);
}

// Shift+Delete on the focused row is handled only after the key event returns. The row survives
// its own handler until the event loop runs the removal.
TEST_F(MultiTrackView, ShiftDeleteOnTheSelectedRowRemovesItsTrackAfterItsHandler)
{
    page->addTrack(TrackType::Audio, {}, 44100, QStringLiteral("a"), {});
    page->addTrack(TrackType::Audio, {}, 44100, QStringLiteral("b"), {});
    page->addTrack(TrackType::Audio, {}, 44100, QStringLiteral("c"), {});
    QTest::mouseClick(page->trackRows[1]->lane(), Qt::LeftButton, {}, QPoint(10, 60));
    TrackRowWidget *row = page->trackRows[1];
    ASSERT_TRUE(row->hasFocus()) << "the selected row takes the keyboard focus";
    QTest::keyClick(row, Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(page->document().tracks.size(), 3u) << "the row is not removed inside its own handler";
    QApplication::processEvents();
    ASSERT_EQ(page->document().tracks.size(), 2u);
    EXPECT_EQ(page->document().tracks[1].name, QStringLiteral("c"));
    // The remaining rows are renumbered, so the former third row now has index 1.
    EXPECT_EQ(page->trackRows[1]->trackIndex, 1);
}

} // namespace
