// SPDX-License-Identifier: GPL-3.0-or-later
// A new project from the window's dialog: in this window from the start page, in a second
// window of its own over an editor.
#include "ProjectFlowsFixture.h"

#include <QPointer>

namespace {

TEST_F(ProjectFlowsTest, NewProjectDialogStartsTheProjectHereFromTheStartPage)
{
    MainWindow window;
    const auto answered = answerNewProjectDialog(QStringLiteral("96000"), QStringLiteral("24-bit"), true);
    actionNamed(window, "新建多轨项目(&M)")->trigger();
    ASSERT_TRUE(*answered);
    EXPECT_TRUE(window.projectOpen);
    EXPECT_EQ(window.projectType, QStringLiteral("multi"));
    EXPECT_EQ(currentPage(window), multiOf(window));
    EXPECT_EQ(multiOf(window)->document().sampleRate, 96000);
    EXPECT_EQ(multiOf(window)->document().bitDepth, 24);
    EXPECT_TRUE(multiOf(window)->document().mono);
    EXPECT_TRUE(actionNamed(window, "保存项目(&S)")->isEnabled());
    EXPECT_EQ(otherMainWindow(window), nullptr);
}

TEST_F(ProjectFlowsTest, NewProjectOverAnEditorOpensASecondWindowThatGoesAwayWhenClosed)
{
    MainWindow window;
    window.openNewProject(QStringLiteral("single"), 44100, 16, false);
    window.resize(1000, 700);
    const auto answered = answerNewProjectDialog(QStringLiteral("48000"), QStringLiteral("32-bit float"), false);
    actionNamed(window, "新建单轨项目(&S)")->trigger();
    ASSERT_TRUE(*answered);

    QPointer<MainWindow> second = otherMainWindow(window);
    ASSERT_FALSE(second.isNull());
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(second->size(), window.size());
    EXPECT_EQ(editorOf(*second)->document().sampleRate(), 48000);
    EXPECT_EQ(multiOf(*second)->document().bitDepth, 32);
    EXPECT_EQ(currentPage(*second), editorOf(*second));
    EXPECT_EQ(editorOf(window)->document().sampleRate(), 44100) << "the first window keeps its project";

    // Unmodified: closes without a question, and takes its pages, engines and MIDI port along.
    EXPECT_TRUE(second->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(second.isNull());
}

} // namespace
