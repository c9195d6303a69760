// SPDX-License-Identifier: GPL-3.0-or-later
// Loading a SoundFont from the Tools menu: a good one is kept for the next start, a damaged
// one keeps the instrument that was loaded.
#include "MediaFlowsFixture.h"
#include "Requirement.h"

#include <QFile>
#include <QFileInfo>

namespace {

const QString kSoundFont = QStringLiteral("/usr/share/sounds/sf2/TimGM6mb.sf2");

TEST_F(MediaFlowsTest, SoundFontLoadsAndADamagedOneKeepsTheInstrument)
{
    ZENTRIQ_REQUIRE(QFileInfo::exists(kSoundFont), "timgm6mb-soundfont is not installed");
    constexpr const char *action = "加载音色库(&L)...";
    {
        DialogScript script;
        script.files = {kSoundFont};
        trigger(action);  // enabled before any project
        EXPECT_TRUE(script.boxes.empty());
    }
    EXPECT_EQ(status(), QStringLiteral("已加载音色库: TimGM6mb.sf2"));
    ASSERT_TRUE(multitrack->document().sf2Sampler.isLoaded());
    const QList<QString> presets = multitrack->document().sf2Sampler.getPresetNames();

    QFile source(kSoundFont);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QString damaged = files.write(QStringLiteral("Damaged.sf2"), source.read(50000));
    {
        DialogScript script;
        script.files = {damaged};
        trigger(action);
        ASSERT_EQ(script.boxes.size(), 1u);
        EXPECT_EQ(script.boxes[0].title, QStringLiteral("加载失败"));
        EXPECT_EQ(script.boxes[0].text, QStringLiteral("无法加载音色库文件:\n") + damaged);
    }
    EXPECT_TRUE(multitrack->document().sf2Sampler.isLoaded());
    EXPECT_EQ(multitrack->document().sf2Sampler.getPresetNames(), presets);

    // The next start loads the copy kept in the SoundFont folder.
    window = std::make_unique<MainWindow>();
    EXPECT_TRUE(window->findChild<MultiTrackEditorPage *>()->document().sf2Sampler.isLoaded());
}

} // namespace
