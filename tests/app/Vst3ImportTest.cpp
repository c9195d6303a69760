// SPDX-License-Identifier: GPL-3.0-or-later
// VST3 import from the Tools menu: hostile modules are refused with their reason while the
// window keeps running, a bundle or its library loads, and the MIDI tracks offer it.
#include "MediaFlowsFixture.h"

#include "multitrack/TrackHeaderWidget.h"
#include "multitrack/TrackRowWidget.h"
#include "plugins/AudioPluginBridge.h"
#include "plugins/VST3PluginInstance.h"

#include <QComboBox>

#include <filesystem>

namespace {

TEST_F(MediaFlowsTest, HostileVst3ModulesAreRefusedWithTheirReasonWhileTheWindowRuns)
{
    openProject("multi");
    const QString notAModule = files.write(QStringLiteral("Reverb.vst3"), QByteArray("no module"));
    // A bundle whose library is a symbolic link to itself, beside a link back up the tree.
    const std::filesystem::path loop = std::filesystem::path(files.path(QStringLiteral("Loop.vst3")).toStdString());
    std::filesystem::create_directories(loop / "Contents" / "x86_64-linux");
    std::filesystem::create_symlink("Loop.so", loop / "Contents" / "x86_64-linux" / "Loop.so");
    std::filesystem::create_directory_symlink("../..", loop / "Contents" / "x86_64-linux" / "up");

    PluginLoadCheck *check = window->findChild<PluginLoadCheck *>();
    ASSERT_NE(check, nullptr);
    // Short, since the hanging module is waited for that long.
    check->timeLimit = std::chrono::seconds(3);
    const struct
    {
        const char *what;
        QString path;
        QString reason;
    } cases[] = {
        {"factory crashes", QStringLiteral(HOSTILE_CRASHING_FACTORY),
         QStringLiteral("插件在试运行时崩溃（信号 11 SIGSEGV，访问了无效的内存）")},
        {"factory returns garbage", QStringLiteral(HOSTILE_GARBAGE_FACTORY),
         QStringLiteral("插件在试运行时崩溃（信号 11 SIGSEGV，访问了无效的内存）")},
        {"factory returns null", QStringLiteral(HOSTILE_NULL_FACTORY), QStringLiteral("模块没有提供插件工厂")},
        {"factory ends the process", QStringLiteral(HOSTILE_EXITING_FACTORY),
         QStringLiteral("插件在试运行时意外退出，没有报告任何结果（退出码 0）")},
        {"factory never returns", QStringLiteral(HOSTILE_HANGING_FACTORY),
         QStringLiteral("插件在 3 秒内没有响应，已被终止")},
        {"not a library", notAModule, QStringLiteral("文件不是可加载的动态库")},
        {"symbolic-link loop", QString::fromStdString(loop.string()), QStringLiteral("文件不是可加载的动态库")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Vst3Import import = importVst3(c.path);
        const std::vector<ShownBox> &boxes = import.boxes;
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, QStringLiteral("加载失败"));
        EXPECT_EQ(boxes[0].text, QStringLiteral("无法加载插件: %1\n%2").arg(c.path, c.reason));
        // Only the hanging module is sure to be still running when the timer fires.
        if (QString::fromUtf8(c.what) == QStringLiteral("factory never returns")) {
            EXPECT_TRUE(import.answeredWhileProbing);
        }
        EXPECT_TRUE(multitrack->bridge()->loadedPluginIds().empty());
    }

    // A refused module is refused at once the next time, with the same reason.
    const std::vector<ShownBox> again = importVst3(QStringLiteral(HOSTILE_HANGING_FACTORY)).boxes;
    ASSERT_EQ(again.size(), 1u);
    EXPECT_TRUE(again[0].text.startsWith(QStringLiteral("无法加载插件: %1\n插件在 3 秒内没有响应，已被终止\n")
                                             .arg(QStringLiteral(HOSTILE_HANGING_FACTORY))))
        << again[0].text.toStdString();

    // The program is still whole: a real plug-in loads.
    EXPECT_TRUE(importVst3(QStringLiteral("/usr/lib/vst3/ZamEQ2.vst3")).boxes.empty());
    EXPECT_EQ(multitrack->bridge()->loadedPluginIds().size(), 1u);
}

TEST_F(MediaFlowsTest, Vst3ImportTakesABundleFolderOrItsLibrary)
{
    openProject("multi");
    auto *bridge = window->findChild<MultiTrackEditorPage *>()->bridge();
    const QString bundle = QStringLiteral("/usr/lib/vst3/ZamEQ2.vst3");
    for (const QString &path : {bundle, bundle + QStringLiteral("/Contents/x86_64-linux/ZamEQ2.so")}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_TRUE(importVst3(path).boxes.empty());
        const std::vector<int> ids = bridge->loadedPluginIds();
        ASSERT_FALSE(ids.empty());
        EXPECT_EQ(bridge->pluginName(ids.back()), "ZamEQ2");
        EXPECT_EQ(bridge->getPluginInfo(ids.back()).path, path.toStdString());
        EXPECT_TRUE(bridge->getPluginInstance(ids.back())->isActive());
    }
}

TEST_F(MediaFlowsTest, Vst3ImportOffersThePluginInTheMidiTracksAlreadyThere)
{
    openProject("multi");
    multitrack->addMidiTrack(QString(), {}, 1.0);
    multitrack->document().tracks[0].instrumentIndex = 0;
    QComboBox *list = multitrack->trackRows[0]->header->instrumentCombo();
    const QStringList before = [&] {
        QStringList items;
        for (int i = 0; i < list->count(); ++i)
            items.append(list->itemText(i));
        return items;
    }();
    EXPECT_TRUE(importVst3(QStringLiteral("/usr/lib/vst3/ZamEQ2.vst3")).boxes.empty());
    EXPECT_EQ(status(), QStringLiteral("已加载VST3插件: ZamEQ2.vst3"));
    QStringList after;
    for (int i = 0; i < list->count(); ++i)
        after.append(list->itemText(i));
    EXPECT_EQ(after, QStringList({QStringLiteral("[VST3] ZamEQ2"), QString()}) + before);
    // The track keeps its instrument until the user picks the plug-in.
    EXPECT_EQ(list->currentIndex(), 2);
    EXPECT_EQ(multitrack->document().tracks[0].pluginId, -1);
    EXPECT_EQ(multitrack->document().tracks[0].instrumentIndex, 0);
    list->setCurrentIndex(0);
    EXPECT_EQ(multitrack->document().tracks[0].pluginId, multitrack->bridge()->loadedPluginIds().front());
}

} // namespace
