// SPDX-License-Identifier: GPL-3.0-or-later
// Space plays and pauses wherever the focus is on a page: after a click on any kind of button
// the page holds (a focused button would otherwise take Space as a click of its own), and
// nothing else changes; in a text field Space still types.
#include "PrivatePulseServer.h"
#include "ProjectFixture.h"
#include "ProjectFlowsFixture.h"

#include "multitrack/MixerPage.h"
#include "multitrack/TimelineRulerWidget.h"
#include "multitrack/TrackHeaderWidget.h"
#include "multitrack/TrackRowWidget.h"

#include <QDoubleSpinBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QTest>
#include <QUndoStack>

#include <functional>
#include <sstream>

namespace {

enum class Page { Single, Multi, Mixer };

constexpr int kRate = 44100;

// A window shown and active, so that key presses take the way a person's do, with a project
// on `page` that has something to play: a clip in the editor, or an armed track and a MIDI
// track.
class ShownProject
{
public:
    explicit ShownProject(Page page) : page(page)
    {
        window.resize(1400, 800);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        if (page == Page::Single) {
            window.openNewProject(QStringLiteral("single"), kRate, 16, false);
            EXPECT_TRUE(editorOf(window)->loadAudioSamples(seededSamples(10 * kRate, 5), kRate));
        } else {
            window.openNewProject(QStringLiteral("multi"), kRate, 16, false);
            multiOf(window)->addTrack(TrackType::Audio, seededSamples(10 * kRate, 5), kRate, QStringLiteral("a"), {});
            multiOf(window)->addMidiTrack(QStringLiteral("keys"), {{60, 0.0, 0.5, 100}}, 2.0);
            // Headers show once the event loop has laid out their column.
            EXPECT_TRUE(QTest::qWaitFor([this] { return multiOf(window)->trackRows.at(0)->header->isVisible(); }));
            // Armed, so that 录制 records rather than asking for an armed track.
            multiOf(window)->trackRows.at(0)->header->armButton()->click();
        }
        if (page == Page::Mixer) {
            // A filled insert slot shows its bypass button.
            multiOf(window)->document().tracks[0].insertPluginPaths = {QStringLiteral("/opt/plugins/Eq.vst3")};
            actionNamed(window, "调音台(&M)")->trigger();
        }
    }

    bool playing()
    {
        return page == Page::Single ? editorOf(window)->playing() : multiOf(window)->playing;
    }

    // Where playback starts from, away from the end a fast-forward leaves it at.
    void rewindToOneSecond()
    {
        if (page == Page::Single)
            editorOf(window)->setPlayheadAll(1.0);
        else
            multiOf(window)->syncPlayheadAll(1.0);
    }

    // Everything a stray click could change: every check box and toggle in the window, the
    // tracks' switches, tools and recording, both histories, the page and any window that opened.
    std::string state()
    {
        std::ostringstream out;
        for (QAbstractButton *button : window.findChildren<QAbstractButton *>())
            if (button->isCheckable())
                out << button->text().toStdString() << (button->isChecked() ? "+ " : "- ");
        const MultiTrackEditorPage *multi = multiOf(window);
        for (const TrackData &track : multi->document().tracks)
            out << "| " << track.muted << track.solo << track.armed;
        out << " | tool " << multi->toolMode << " snap " << multi->snapEnabled << " metronome " << multi->metronomeOn
            << " recording " << multi->recording << editorOf(window)->recording();
        out << " | history " << multi->document().undoStack->index() << '/' << multi->document().undoStack->count()
            << ' ' << editorOf(window)->document().undoStack()->index();
        out << " | page " << currentPage(window)->metaObject()->className();
        int windows = 0;
        for (QWidget *widget : QApplication::topLevelWidgets())
            windows += widget->isVisible() ? 1 : 0;
        out << " | windows " << windows;
        return out.str();
    }

    const Page page;
    MainWindow window;
};

// Counts the Space presses that reach `field` itself.
class SpacePresses : public QObject
{
public:
    explicit SpacePresses(QWidget *field) { field->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space)
            ++count;
        return false;
    }
};

TEST_F(ProjectFlowsTest, SpacePlaysAndPausesAfterAClickOnAnyButtonOfThePage)
{
    // Played on a server of its own, which no test recording from the shared one hears.
    PrivatePulseServer pulse;
    ASSERT_TRUE(pulse.isValid()) << "no private PulseAudio server";
    using Find = std::function<QAbstractButton *(MainWindow &)>;
    const auto tool = [](const char *name) -> Find {
        return [name](MainWindow &w) { return w.findChild<QAbstractButton *>(QString::fromLatin1(name)); };
    };
    // The editor's transport buttons by their text, or their name where the text changes.
    const auto transport = [](const char *textOrName) -> Find {
        return [textOrName](MainWindow &w) -> QAbstractButton * {
            const QString wanted = QString::fromUtf8(textOrName);
            for (QPushButton *button : editorOf(w)->findChildren<QPushButton *>())
                if (button->text() == wanted || button->objectName() == wanted)
                    return button;
            return nullptr;
        };
    };
    const auto header = [](QPushButton *(TrackHeaderWidget::*button)()) -> Find {
        return [button](MainWindow &w) { return (multiOf(w)->trackRows.at(0)->header->*button)(); };
    };
    const auto strip = [](QPushButton *MixerPage::ChannelStrip::*button) -> Find {
        return [button](MainWindow &w) { return w.findChild<MixerPage *>()->trackStrips().at(0).*button; };
    };
    const struct
    {
        const char *name;
        Page page;
        Find button;
        int clicks;  // the record button records with one click: two leave it as it was
    } cases[] = {
        {"选择", Page::Single, tool("toolSelectBtn"), 1},
        {"移动", Page::Single, tool("toolMoveBtn"), 1},
        {"擦除", Page::Single, tool("toolEraseBtn"), 1},
        {"快退", Page::Single, transport("快退"), 1},
        {"播放", Page::Single, transport("TransportPlayButton"), 1},
        {"快进", Page::Single, transport("快进"), 1},
        {"停止", Page::Single, transport("停止"), 1},
        {"录制", Page::Single, transport("录制"), 2},
        {"track S", Page::Multi, header(&TrackHeaderWidget::soloButton), 1},
        {"track M", Page::Multi, header(&TrackHeaderWidget::muteButton), 1},
        {"track R", Page::Multi, header(&TrackHeaderWidget::armButton), 1},
        {"快退", Page::Multi, [](MainWindow &w) { return multiOf(w)->rewindButton; }, 1},
        {">", Page::Multi, [](MainWindow &w) { return multiOf(w)->playButton; }, 1},
        {"停止", Page::Multi, [](MainWindow &w) { return multiOf(w)->stopButton; }, 1},
        {"快进", Page::Multi, [](MainWindow &w) { return multiOf(w)->forwardButton; }, 1},
        {"录制", Page::Multi, [](MainWindow &w) { return multiOf(w)->recordButton; }, 2},
        {"节拍器", Page::Multi, [](MainWindow &w) { return multiOf(w)->metronomeButton; }, 1},
        {"剪刀", Page::Multi, [](MainWindow &w) { return multiOf(w)->scissorButton; }, 1},
        {"移动", Page::Multi, [](MainWindow &w) { return multiOf(w)->moveButton; }, 1},
        {"包络", Page::Multi, [](MainWindow &w) { return multiOf(w)->envelopeButton; }, 1},
        {"吸附", Page::Multi, [](MainWindow &w) { return multiOf(w)->snapButton; }, 1},
        {"mixer M", Page::Mixer, strip(&MixerPage::ChannelStrip::muteButton), 1},
        {"mixer S", Page::Mixer, strip(&MixerPage::ChannelStrip::soloButton), 1},
        {"mixer insert B",
         Page::Mixer, [](MainWindow &w) { return w.findChild<MixerPage *>()->trackStrips().at(0).insertSlots.at(0).bypassButton; },
         1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.page == Page::Single ? "single-track " : c.page == Page::Multi ? "multitrack " : "")
                                        << c.name);
        ShownProject shown(c.page);
        QAbstractButton *button = c.button(shown.window);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible());
        for (int i = 0; i < c.clicks; ++i)
            QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(button->hasFocus()) << "the click left the focus elsewhere; the row tests nothing";
        shown.rewindToOneSecond();
        const std::string before = shown.state();
        const bool wasPlaying = shown.playing();
        QTest::keyClick(button, Qt::Key_Space);
        EXPECT_NE(shown.playing(), wasPlaying) << "Space did not play or pause";
        EXPECT_EQ(shown.state(), before);
        QTest::keyClick(button, Qt::Key_Space);
        EXPECT_EQ(shown.playing(), wasPlaying) << "a second Space did not undo the first";
        EXPECT_EQ(shown.state(), before);
        EXPECT_TRUE(button->hasFocus());
    }
}

TEST_F(ProjectFlowsTest, SpaceInATextFieldTypesAndDoesNotPlay)
{
    const struct
    {
        const char *name;
        std::function<QWidget *(MultiTrackEditorPage &)> field;
    } cases[] = {
        {"track name", [](MultiTrackEditorPage &page) { return page.trackRows.at(0)->header->nameEdit(); }},
        {"BPM box",
         [](MultiTrackEditorPage &page) {
             page.rulerModeCombo->setCurrentIndex(1);  // the box shows with the beat ruler
             return page.bpmSpinBox;
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ShownProject shown(Page::Multi);
        QWidget *field = c.field(*multiOf(shown.window));
        ASSERT_TRUE(field->isVisible());
        QTest::mouseClick(field, Qt::LeftButton);
        QWidget *focused = QApplication::focusWidget();
        ASSERT_TRUE(focused == field || field->isAncestorOf(focused))
            << "the focus is on " << (focused ? focused->metaObject()->className() : "nothing");
        auto *edit = qobject_cast<QLineEdit *>(field);
        const QString text = edit ? edit->text() : QString();
        SpacePresses presses(focused);
        QTest::keyClick(focused, Qt::Key_Space);
        EXPECT_FALSE(shown.playing());
        EXPECT_EQ(presses.count, 1) << "Space did not reach the field";
        if (edit) {
            EXPECT_EQ(edit->text(), text + QLatin1Char(' '));
        }
    }

    SCOPED_TRACE("marker label");
    ShownProject shown(Page::Multi);
    MultiTrackEditorPage *page = multiOf(shown.window);
    page->addMarkerAtPlayhead();
    ASSERT_EQ(page->document().markers.size(), 1u);
    const auto typed = answerNextDialog<QInputDialog>([](QInputDialog *dialog) {
        auto *edit = dialog->findChild<QLineEdit *>();
        edit->clear();
        QTest::keyClicks(edit, QStringLiteral("Verse 2"));
        dialog->accept();
    });
    page->renameMarker(0);
    ASSERT_TRUE(*typed);
    EXPECT_EQ(page->document().markers.at(0).label, QStringLiteral("Verse 2"));
    EXPECT_FALSE(shown.playing());
}

} // namespace
