// SPDX-License-Identifier: GPL-3.0-or-later
// Plug-ins on MIDI tracks, with Debian's zam-plugins: the instrument list offers the loaded
// ones before the SoundFont presets, a choice switches the track between plug-in and preset,
// and the VST3 button opens one editor window per plug-in on the page.
#include "Requirement.h"

#include "engine/SF2Sampler.h"
#include "multitrack/MultiTrackEditorPage.h"
#include "multitrack/TrackHeaderWidget.h"
#include "multitrack/TrackRowWidget.h"
#include "plugins/AudioPluginBridge.h"
#include "plugins/VST3PluginInstance.h"
#include "plugins/widgets/VST3EditorWindow.h"

#include <QComboBox>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// SetUp checks that this file exists through ZENTRIQ_REQUIRE before loading any preset from it.
const QString kSoundFont = QStringLiteral("/usr/share/sounds/sf2/TimGM6mb.sf2");

// For example, zamBundle("ZamGate") gives /usr/lib/vst3/ZamGate.vst3.
std::string zamBundle(const char *name)
{
    return std::string("/usr/lib/vst3/") + name + ".vst3";
}

// Collects the item texts in order, so a whole combo can be compared with a QStringList in one
// expectation.
QStringList itemsOf(const QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items.append(combo->itemText(i));
    return items;
}

// A bridge holding ZamEQ2 under id 0 and ZamGate under id 3 (ids 1 and 2 unloaded again),
// and the SoundFont that supplies the presets.
class PluginRowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZENTRIQ_REQUIRE(QFileInfo::exists(kSoundFont), "timgm6mb-soundfont is not installed");
        ASSERT_TRUE(sf2.loadSoundFont(kSoundFont));
        presets = sf2.getPresetNames();
        ASSERT_GT(presets.size(), 5);
        // The bridge is initialised at 44100 Hz with 512-frame blocks before any plug-in loads.
        bridge.initialize(44100, 512);
        for (const char *name : {"ZamEQ2", "ZamComp", "ZamTube", "ZamGate"})
            ASSERT_GE(bridge.loadPlugin(zamBundle(name)), 0) << name;
        // Unloading ids 1 and 2 leaves a gap between 0 and 3, so the list must map its entries to
        // real ids rather than counting from zero.
        ASSERT_TRUE(bridge.unloadPlugin(1));
        ASSERT_TRUE(bridge.unloadPlugin(2));
        track.type = TrackType::Midi;
        // The preset the row chooses is later read back from channel 2 of the sampler.
        track.midiChannel = 2;
    }

    // A null sampler or bridge stands for a missing SoundFont or plug-in host. The unique_ptr owns
    // the row, which has no parent.
    std::unique_ptr<TrackRowWidget> boundRow(bool withSoundFont = true, bool withBridge = true)
    {
        auto row = std::make_unique<TrackRowWidget>(nullptr);
        row->setTrackData(&track, 0, withSoundFont ? &sf2 : nullptr, nullptr, withBridge ? &bridge : nullptr);
        return row;
    }

    SF2Sampler sf2;
    QList<QString> presets;
    AudioPluginBridge bridge;
    TrackData track;
};

TEST_F(PluginRowTest, InstrumentListOffersTheLoadedPluginsBeforeThePresets)
{
    // The two loaded plug-ins come first, followed by an empty separator entry, so with the bridge
    // present the presets start at combo index 3.
    const QStringList plugins = {QStringLiteral("[VST3] ZamEQ2"), QStringLiteral("[VST3] ZamGate"), QString()};
    // Worked cases: preset 1 shows at 3 + 1 = 4; id 3 shows at 1; an id that is no longer loaded
    // falls back to item 0 but keeps the VST3 button; without a SoundFont, index 4 lands on the
    // single placeholder at 3; without a host, preset 1 shows at 1.
    const struct
    {
        const char *what;
        bool soundFont;
        bool bridge;
        int pluginId;
        int instrumentIndex;
        int current;
        bool vst3Button;
    } cases[] = {
        {"a preset", true, true, -1, 1, 4, false},
        {"a preset past the SoundFont's end", true, true, -1, 100000, -1, false},  // -1: the last item
        {"the second plug-in", true, true, 3, 5, 1, true},
        {"a plug-in no longer loaded", true, true, 7, 0, 0, true},
        {"no SoundFont", false, true, -1, 4, 3, false},
        {"no plug-in host", true, false, -1, 1, 1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        track.pluginId = c.pluginId;
        track.instrumentIndex = c.instrumentIndex;
        const auto row = boundRow(c.soundFont, c.bridge);
        const QComboBox *list = row->header->instrumentCombo();
        QStringList expected = c.bridge ? plugins : QStringList();
        expected += c.soundFont ? QStringList(presets) : QStringList{QStringLiteral("(未加载音色库)")};
        EXPECT_EQ(itemsOf(list), expected);
        // A current value of -1 in the table stands for the list's last item.
        EXPECT_EQ(list->currentIndex(), c.current < 0 ? list->count() - 1 : c.current);
        EXPECT_EQ(!row->header->vst3Button()->isHidden(), c.vst3Button);
        EXPECT_EQ(track.pluginId, c.pluginId) << "building the list chooses nothing";
        EXPECT_EQ(track.instrumentIndex, c.instrumentIndex);
    }
    // The channel plays the preset the list shows.
    track.pluginId = -1;
    track.instrumentIndex = 1;
    const auto row = boundRow();
    // Binding the row also sets channel 2 of the sampler to the preset the list shows.
    EXPECT_EQ(sf2.currentPresetIndex(2), 1);
}

TEST_F(PluginRowTest, ChoosingAPluginActivatesItAndAPresetReleasesTheEditorButton)
{
    track.instrumentIndex = 1;
    const auto row = boundRow();
    QComboBox *list = row->header->instrumentCombo();
    QPushButton *vst3 = row->header->vst3Button();
    // Each toggle records the row index it reports, together with the track's pluginId at that
    // moment, to show whether the track was updated before the signal.
    QSignalSpy changed(row.get(), &TrackRowWidget::trackChanged);
    std::vector<std::pair<int, bool>> toggles;
    std::vector<int> pluginIdAtToggle;
    QObject::connect(row.get(), &TrackRowWidget::vst3EditorToggled, [&](int index, bool open) {
        toggles.emplace_back(index, open);
        pluginIdAtToggle.push_back(track.pluginId);
    });

    // Combo index 5 minus the three plug-in entries gives preset 2.
    list->setCurrentIndex(5);
    EXPECT_EQ(track.pluginId, -1);
    EXPECT_EQ(track.instrumentIndex, 2);
    EXPECT_EQ(sf2.currentPresetIndex(2), 2);

    ASSERT_FALSE(bridge.getPluginInstance(3)->isActive());
    // Choosing a plug-in activates only that instance and resets instrumentIndex to 0.
    list->setCurrentIndex(1);
    EXPECT_EQ(track.pluginId, 3);
    EXPECT_EQ(track.instrumentIndex, 0);
    EXPECT_FALSE(vst3->isHidden());
    EXPECT_TRUE(bridge.getPluginInstance(3)->isActive());
    EXPECT_FALSE(bridge.getPluginInstance(0)->isActive());

    vst3->toggle();
    // Renumbering the row makes the later release report index 4 instead of 0.
    row->updateIndex(4);
    // The separator takes the first preset; the button is released with the plug-in gone.
    list->setCurrentIndex(2);
    EXPECT_EQ(track.pluginId, -1);
    EXPECT_EQ(track.instrumentIndex, 0);
    EXPECT_TRUE(vst3->isHidden());
    EXPECT_FALSE(vst3->isChecked());
    const std::vector<std::pair<int, bool>> expectedToggles = {{0, true}, {4, false}};
    EXPECT_EQ(toggles, expectedToggles);
    // At the release, pluginId is already -1, so the track switches before the button lets go.
    EXPECT_EQ(pluginIdAtToggle, (std::vector<int>{3, -1}));
    // The three choices (5, 1 and 2) each emit one trackChanged.
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(PluginRowTest, AudioRowsOfferNoInstrument)
{
    track.type = TrackType::Audio;
    const auto row = boundRow();
    // An audio row hides the instrument list and leaves it empty.
    EXPECT_TRUE(row->header->instrumentCombo()->isHidden());
    EXPECT_EQ(row->header->instrumentCombo()->count(), 0);
    EXPECT_TRUE(row->header->vst3Button()->isHidden());
}

// A page with two MIDI tracks that both play ZamEQ2.
class EditorWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        page = std::make_unique<MultiTrackEditorPage>(document, nullptr);
        // The plug-in is loaded before the tracks are added, so every new row lists it.
        pluginId = page->bridge()->loadPlugin(zamBundle("ZamEQ2"));
        ASSERT_GE(pluginId, 0);
        page->addMidiTrack(QString(), {}, 1.0);
        page->addMidiTrack(QString(), {}, 1.0);
        for (TrackRowWidget *row : page->trackRows) {
            ASSERT_EQ(row->header->instrumentCombo()->itemText(0), QStringLiteral("[VST3] ZamEQ2"));
            // The list starts on the first preset or the piano; the plug-in is a choice away.
            row->header->instrumentCombo()->setCurrentIndex(0);
        }
        ASSERT_EQ(page->document().tracks[0].pluginId, pluginId);
        ASSERT_EQ(page->document().tracks[1].pluginId, pluginId);
    }

    // trackRows is indexed by size_t, so the int is cast first.
    QPushButton *vst3Button(int track) const { return page->trackRows[size_t(track)]->header->vst3Button(); }

    // Looks up the open window by plug-in id and returns null when there is none.
    VST3EditorWindow *openWindow() const
    {
        const auto found = page->editorWindows.find(pluginId);
        return found == page->editorWindows.end() ? nullptr : found->second;
    }

    ProjectDocument document;  // outlives the page

    std::unique_ptr<MultiTrackEditorPage> page;
    int pluginId = -1;
};

TEST_F(EditorWindowTest, OneWindowPerPluginTitledWithItsName)
{
    vst3Button(0)->toggle();
    QPointer<VST3EditorWindow> window = openWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->title(), QStringLiteral("ZamEQ2"));
    EXPECT_EQ(window->pluginId, pluginId);
    EXPECT_TRUE(window->isVisible());

    // A press on the second track finds the entry for the same plug-in id and opens no new window.
    vst3Button(1)->toggle();
    EXPECT_EQ(page->editorWindows.size(), 1u);
    EXPECT_EQ(openWindow(), window.data()) << "the second track's button shows the same window";

    // Released, the button closes the window; it goes once control is back in the loop.
    vst3Button(1)->toggle();
    // Releasing track 1's button closes the window that track 0 opened, since the window belongs
    // to the plug-in, not to the track.
    EXPECT_TRUE(page->editorWindows.empty());
    EXPECT_FALSE(window && window->isVisible());
    // The window is deleted later, so QPointer clears only after the event loop runs.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }));

    // Released while no window is open, it does nothing.
    vst3Button(0)->toggle();
    EXPECT_TRUE(page->editorWindows.empty());
}

TEST_F(EditorWindowTest, AWindowTheUserClosesIsForgottenAndDeleted)
{
    vst3Button(0)->toggle();
    QPointer<VST3EditorWindow> first = openWindow();
    ASSERT_TRUE(first);
    first->close();
    // Closing the window from outside removes its map entry straight away.
    EXPECT_TRUE(page->editorWindows.empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }));

    // The button still reads on; the other track's press makes a new window.
    vst3Button(1)->toggle();
    QPointer<VST3EditorWindow> second = openWindow();
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->isVisible());
}

TEST_F(EditorWindowTest, SwitchingToAPresetLeavesTheWindowOpen)
{
    vst3Button(0)->toggle();
    QPointer<VST3EditorWindow> window = openWindow();
    ASSERT_TRUE(window);
    QComboBox *list = page->trackRows[0]->header->instrumentCombo();
    // The last item is a preset.
    list->setCurrentIndex(list->count() - 1);
    EXPECT_EQ(page->document().tracks[0].pluginId, -1);
    EXPECT_FALSE(vst3Button(0)->isChecked());
    // The switch unchecks the button without closing the window.
    EXPECT_EQ(openWindow(), window.data());
    EXPECT_TRUE(window->isVisible());
}

TEST_F(EditorWindowTest, UnloadingThePluginUnderAnOpenWindowIsSafe)
{
    vst3Button(0)->toggle();
    QPointer<VST3EditorWindow> window = openWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(page->bridge()->unloadPlugin(pluginId));
    // The wait lets queued events run while the window stays on screen.
    QTest::qWait(50);
    EXPECT_TRUE(window->isVisible());

    vst3Button(0)->toggle();
    // Releasing the button still closes the window after its plug-in is gone.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }));
    // The bridge no longer knows the id: no window opens.
    vst3Button(0)->toggle();
    EXPECT_TRUE(page->editorWindows.empty());
}

TEST_F(EditorWindowTest, WindowsStillOpenGoWithThePage)
{
    vst3Button(0)->toggle();
    QPointer<VST3EditorWindow> window = openWindow();
    ASSERT_TRUE(window);
    const std::weak_ptr<VST3PluginInstance> instance = page->bridge()->getPluginInstance(pluginId);
    // Destroying the page deletes any window still open at once, without a trip through the event
    // loop.
    page.reset();
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(instance.expired()) << "nothing keeps the plug-in loaded";
}

} // namespace
