// SPDX-License-Identifier: GPL-3.0-or-later
// Saving a project: the name the dialog completes, saves that fail, are cut short or killed,
// which keep the old project and say why, and saves over a file another writer changed since
// the window read or wrote it, which ask first.
#include "FailingDisk.h"
#include "ProjectFixture.h"
#include "ProjectFlowsFixture.h"
#include "Requirement.h"

#include "project/ProjectFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <functional>
#include <optional>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The names of the tracks the project file at `path` holds; "unreadable" when it does not load.
QStringList trackNamesIn(const QString &path)
{
    ProjectData project;
    if (ProjectFile::load(path, project) != ProjectFile::LoadResult::Loaded)
        return {QStringLiteral("unreadable")};
    QStringList names;
    for (const TrackData &track : project.tracks)
        names << track.name;
    return names;
}

void addNamedTrack(MainWindow &window, const QString &name)
{
    multiOf(window)->addTrack(TrackType::Audio, seededSamples(64, 9), 44100, name, {});
}

TEST_F(ProjectFlowsTest, SaveAsCompletesTheSuffixAndAsksBeforeReplacingAFile)
{
    const struct
    {
        const char *name;
        const char *typed;
        const char *written;
        bool exists;                          // the written name exists beforehand
        QMessageBox::StandardButton answer;   // to the replace question; NoButton: none expected
        bool replaced;
    } cases[] = {
        {"suffix in capitals kept", "a.ZQP", "a.ZQP", false, QMessageBox::NoButton, true},
        {"suffix added", "b", "b.zqp", false, QMessageBox::NoButton, true},
        {"other suffix kept, ours added", "c.v2", "c.v2.zqp", false, QMessageBox::NoButton, true},
        {"completed name exists: kept on No", "d", "d.zqp", true, QMessageBox::No, false},
        {"completed name exists: replaced on Yes", "e", "e.zqp", true, QMessageBox::Yes, true},
        {"added suffix names a file: kept on No", "f.v2", "f.v2.zqp", true, QMessageBox::No, false},
        {"added suffix names a file: replaced on Yes", "g.v2", "g.v2.zqp", true, QMessageBox::Yes, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString written = file(QString::fromUtf8(c.written));
        if (c.exists)
            writeFile(written, "old");
        MainWindow window;
        window.openNewProject(QStringLiteral("single"), 44100, 16, false);
        std::shared_ptr<bool> asked;
        if (c.answer != QMessageBox::NoButton) {
            asked = answerNextDialog<QMessageBox>([&c](QMessageBox *box) {
                box->button(c.answer)->click();
                // After No the file dialog's own question leaves the dialog open for
                // another name: the user cancels it.
                if (c.answer == QMessageBox::No && !QByteArray(c.typed).contains('.'))
                    QTimer::singleShot(0, [] { answerNextFileDialog(QString()); });
            });
        }
        ASSERT_TRUE(saveAs(window, file(QString::fromUtf8(c.typed))));
        if (asked) {
            EXPECT_TRUE(*asked);
        }
        ProjectData project;
        EXPECT_EQ(ProjectFile::load(written, project) == ProjectFile::LoadResult::Loaded, c.replaced);
        if (!c.replaced) {
            EXPECT_EQ(contents(written), "old");
        }
        EXPECT_EQ(window.projectPath, c.replaced ? written : QString());
    }
}

TEST_F(ProjectFlowsTest, ASaveIntoAFolderThatDoesNotExistSaysSo)
{
    MainWindow window;
    window.openNewProject(QStringLiteral("multi"), 44100, 16, false);
    const QString path = file(QStringLiteral("no/such/folder/p.zqp"));
    const MessageBoxAnswer box = answerNextMessageBox(QMessageBox::Ok);
    EXPECT_FALSE(window.saveProject(path));
    ASSERT_TRUE(*box.answered);
    EXPECT_EQ(*box.title, QStringLiteral("保存失败"));
    EXPECT_EQ(*box.text, QStringLiteral("无法写入文件: %1 (文件夹不存在)").arg(path));
    EXPECT_TRUE(window.projectPath.isEmpty());
}

// A place the system refuses to write to is named with the system's reason. Root ignores a
// folder's permissions, so root's cases are a read-only file system and sysfs, which refuses
// new files to everyone; the write-protected folder is for everyone else.
TEST_F(ProjectFlowsTest, ASaveOntoAReadOnlyPlaceSaysWhy)
{
    const bool root = geteuid() == 0;
    SmallDisk readOnly(64 * 1024, QString(), SmallDisk::Access::ReadOnly);
    const QString protectedFolder = file(QStringLiteral("protected"));
    ASSERT_TRUE(QDir().mkpath(protectedFolder));
    ASSERT_TRUE(QFile::setPermissions(protectedFolder, QFile::ReadOwner | QFile::ExeOwner));
    const struct
    {
        const char *name;
        bool applies;
        QString folder;
        QStringList reasons;  // sysfs says EROFS where it is mounted read-only
    } cases[] = {
        {"a read-only file system", readOnly.mounted(), readOnly.path(), {QStringLiteral("磁盘是只读的")}},
        {"sysfs", root && QFileInfo(QStringLiteral("/sys/kernel")).isDir(), QStringLiteral("/sys/kernel"),
         {QStringLiteral("没有写入权限"), QStringLiteral("磁盘是只读的")}},
        {"a write-protected folder", !root, protectedFolder, {QStringLiteral("没有写入权限")}},
    };
    int ran = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.applies)
            continue;
        ++ran;
        MainWindow window;
        window.openNewProject(QStringLiteral("multi"), 44100, 16, false);
        const QString path = QDir(c.folder).filePath(QStringLiteral("p.zqp"));
        const MessageBoxAnswer box = answerNextMessageBox(QMessageBox::Ok);
        EXPECT_FALSE(window.saveProject(path));
        ASSERT_TRUE(*box.answered);
        EXPECT_EQ(*box.title, QStringLiteral("保存失败"));
        const QString prefix = QStringLiteral("无法写入文件: %1 (").arg(path);
        ASSERT_TRUE(box.text->startsWith(prefix) && box.text->endsWith(QLatin1Char(')'))) << box.text->toStdString();
        EXPECT_TRUE(c.reasons.contains(box.text->mid(prefix.size()).chopped(1))) << box.text->toStdString();
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_TRUE(window.projectPath.isEmpty());
    }
    EXPECT_GE(ran, 1);
}

// Whatever another window or program did to the file since this window last read or wrote it
// is told by the file itself, not by its name or time alone; reading it is no change.
TEST_F(ProjectFlowsTest, ASaveOverAProjectFileChangedOnDiskSinceThisWindowHadItAsksFirst)
{
    const auto rewriteInPlaceKeepingTheTimes = [](const QString &path) {
        struct stat before;
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
        QByteArray bytes = contents(path);
        bytes[bytes.size() - 1] = bytes.back() == '}' ? ' ' : '}';
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.write(bytes);
        file.close();
        const timespec times[] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    };
    const auto replaceWithACopy = [](const QString &path) {
        const QString copy = path + QStringLiteral(".copy");
        ASSERT_TRUE(QFile::copy(path, copy));
        ASSERT_EQ(::rename(QFile::encodeName(copy).constData(), QFile::encodeName(path).constData()), 0);
    };
    const auto saveFromAnotherWindow = [](const QString &path) {
        MainWindow other;
        other.openNewProject(QStringLiteral("multi"), 44100, 16, false);
        addNamedTrack(other, QStringLiteral("other"));
        ASSERT_TRUE(other.saveProject(path));
    };
    const struct
    {
        const char *name;
        bool loaded;  // else this window wrote the file last
        std::function<void(const QString &)> meanwhile;
        bool asked;
        bool gone;
    } cases[] = {
        {"saved here, nothing since", false, [](const QString &) {}, false, false},
        {"opened here, only read since", true, [](const QString &path) { contents(path); }, false, false},
        {"another window saved over it", true, saveFromAnotherWindow, true, false},
        {"rewritten in place, same size and times", false, rewriteInPlaceKeepingTheTimes, true, false},
        {"replaced by a copy of the same bytes", false, replaceWithACopy, true, false},
        {"deleted", true, [](const QString &path) { QFile::remove(path); }, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = file(QStringLiteral("changed-%1.zqp").arg(&c - cases));
        MainWindow window;
        window.openNewProject(QStringLiteral("multi"), 44100, 16, false);
        addNamedTrack(window, QStringLiteral("mine"));
        ASSERT_TRUE(window.saveProject(path));
        if (c.loaded) {
            ASSERT_TRUE(window.loadProject(path));
        }
        c.meanwhile(path);
        const bool existed = QFileInfo::exists(path);
        const QByteArray onDisk = contents(path);

        addNamedTrack(window, QStringLiteral("edit"));
        const MessageBoxAnswer question = answerNextMessageBox(QMessageBox::Cancel);
        actionNamed(window, "保存项目(&S)")->trigger();
        dropPendingDialogAnswers();
        EXPECT_EQ(*question.answered, c.asked);
        EXPECT_EQ(window.projectPath, path);
        if (!c.asked) {
            EXPECT_EQ(trackNamesIn(path), (QStringList{QStringLiteral("mine"), QStringLiteral("edit")}));
            continue;
        }
        EXPECT_EQ(*question.title, QStringLiteral("保存项目"));
        const QString name = QFileInfo(path).fileName();
        EXPECT_EQ(*question.text,
                  c.gone ? QStringLiteral("%1 在本窗口上次打开或保存之后已被删除或移走。\n"
                                          "仍然保存会在原位置重新写入它。").arg(name)
                         : QStringLiteral("%1 在本窗口上次打开或保存之后已被其他窗口或程序修改。\n"
                                          "仍然保存会覆盖那些修改。").arg(name));
        EXPECT_EQ(QFileInfo::exists(path), existed) << "Cancel writes nothing";
        EXPECT_EQ(contents(path), onDisk);
    }
}

// Two windows on one file, as a save-as over it makes them: the older window's save asks, and
// the file ends as the answer says. The window that wrote last saves without a question.
TEST_F(ProjectFlowsTest, EachAnswerToTheChangedFileQuestionLeavesTheFileItNames)
{
    const struct
    {
        const char *name;
        QMessageBox::StandardButton answer;
        const char *savedAs;  // typed into the save-as dialog; empty cancels it
        QStringList inFile;   // the tracks the shared file holds afterwards
        bool firstAsksAgain;
        bool secondAsks;
    } cases[] = {
        {"cancel", QMessageBox::Cancel, "", {"newer"}, true, false},
        {"overwrite", QMessageBox::Yes, "", {"older", "edit"}, false, true},
        {"save as another file", QMessageBox::Save, "elsewhere.zqp", {"newer"}, false, false},
        {"save as, dialog cancelled", QMessageBox::Save, "", {"newer"}, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString shared = file(QStringLiteral("shared-%1.zqp").arg(&c - cases));
        const QString elsewhere = c.savedAs[0] ? file(QString::fromUtf8(c.savedAs)) : QString();
        MainWindow first;
        first.show();
        first.openNewProject(QStringLiteral("multi"), 44100, 16, false);
        addNamedTrack(first, QStringLiteral("older"));
        ASSERT_TRUE(saveAs(first, shared));

        // Ctrl+N over an editor opens the second window; saved as the same name, with the
        // file dialog's own replace question answered Yes.
        const auto created = answerNewProjectDialog(QStringLiteral("44100"), QStringLiteral("16-bit"), false);
        actionNamed(first, "新建多轨项目(&M)")->trigger();
        ASSERT_TRUE(*created);
        std::unique_ptr<MainWindow> second(otherMainWindow(first));
        ASSERT_TRUE(second);
        addNamedTrack(*second, QStringLiteral("newer"));
        const MessageBoxAnswer replace = answerNextMessageBox(QMessageBox::Yes);
        ASSERT_TRUE(saveAs(*second, shared));
        ASSERT_TRUE(*replace.answered);
        ASSERT_EQ(trackNamesIn(shared), QStringList{QStringLiteral("newer")});

        addNamedTrack(first, QStringLiteral("edit"));
        const MessageBoxAnswer question = answerNextMessageBox(c.answer);
        std::shared_ptr<bool> saveAsAsked;
        if (c.answer == QMessageBox::Save)
            saveAsAsked = answerNextFileDialog(elsewhere);
        actionNamed(first, "保存项目(&S)")->trigger();
        dropPendingDialogAnswers();
        ASSERT_TRUE(*question.answered);
        if (saveAsAsked) {
            EXPECT_TRUE(*saveAsAsked);
        }
        EXPECT_EQ(trackNamesIn(shared), c.inFile);
        EXPECT_EQ(first.projectPath, elsewhere.isEmpty() ? shared : elsewhere);
        if (!elsewhere.isEmpty()) {
            EXPECT_EQ(trackNamesIn(elsewhere), (QStringList{QStringLiteral("older"), QStringLiteral("edit")}));
        }

        // The stamp each window keeps: the question comes back only while the file is still
        // not what that window last read or wrote.
        for (const auto &[window, asks] : {std::pair{&first, c.firstAsksAgain}, std::pair{second.get(), c.secondAsks}}) {
            SCOPED_TRACE(window == &first ? "first again" : "second");
            const MessageBoxAnswer again = answerNextMessageBox(QMessageBox::Cancel);
            addNamedTrack(*window, QStringLiteral("more"));
            EXPECT_EQ(window->saveProject(), !asks);
            dropPendingDialogAnswers();
            EXPECT_EQ(*again.answered, asks);
        }
    }
}

struct ChildResult
{
    int exitCode = -1;
    QStringList lines;
};

ChildResult runSaveChild(const QStringList &arguments)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(PROJECT_SAVE_CHILD), arguments);
    child.waitForFinished(300000);
    return {child.exitCode(), QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'))};
}

QList<float> loadedSamples(const QString &path)
{
    ProjectData project;
    if (ProjectFile::load(path, project) != ProjectFile::LoadResult::Loaded || project.tracks.size() != 1
        || project.tracks[0].audioClips.size() != 1)
        return {};
    return project.tracks[0].audioClips[0].samples;
}

// A save cut short part-way leaves no temporary file and says why; it keeps the old project
// and says so when there was one, and leaves nothing where there was none.
TEST_F(ProjectFlowsTest, ASaveCutShortKeepsTheOldProjectAndSaysWhy)
{
    const struct
    {
        const char *name;
        bool fullDisk;  // else the file size limit
        bool targetExisted;
        const char *reason;
    } cases[] = {
        {"over a project, the file size limit", false, true, "文件超过了系统允许的大小"},
        {"to a new file, the file size limit", false, false, "文件超过了系统允许的大小"},
        {"over a project, a full disk", true, true, "磁盘空间不足"},
        {"to a new file, a full disk", true, false, "磁盘空间不足"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<SmallDisk> disk;
        if (c.fullDisk) {
            disk.emplace(512 * 1024);
            ZENTRIQ_REQUIRE(disk->mounted(), "mounting a small tmpfs needs root");
        }
        const QString folder = disk ? disk->path() : file(QString::number(&c - cases));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = QDir(folder).filePath(QStringLiteral("limited.zqp"));
        QByteArray old;
        if (c.targetExisted) {
            ASSERT_EQ(runSaveChild({path, QStringLiteral("20000"), QStringLiteral("1")}).exitCode, 0);
            old = contents(path);
            ASSERT_GT(old.size(), 100000);
        }

        // About a megabyte of Base64: past the limit and past the disk's room.
        QStringList arguments{path, QStringLiteral("200000"), QStringLiteral("2")};
        if (!c.fullDisk)
            arguments << QStringLiteral("65536");
        const ChildResult result = runSaveChild(arguments);
        EXPECT_EQ(result.exitCode, 1);
        const qsizetype at = result.lines.indexOf(QStringLiteral("saving"));
        ASSERT_GE(at, 0);
        ASSERT_GE(result.lines.size(), at + 4);
        EXPECT_EQ(result.lines[at + 1], QStringLiteral("failed"));
        EXPECT_EQ(result.lines[at + 2], QStringLiteral("保存失败"));
        const QString expected = c.targetExisted ? QStringLiteral("写入文件失败，原文件没有改动: %1 (%2)")
                                                 : QStringLiteral("写入文件失败: %1 (%2)");
        EXPECT_EQ(result.lines[at + 3], expected.arg(path, QString::fromUtf8(c.reason)));
        const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        if (c.targetExisted) {
            EXPECT_EQ(contents(path), old);
            EXPECT_EQ(left, QStringList{QStringLiteral("limited.zqp")}) << "no temporary file is left";
        } else {
            EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
        }
    }
}

TEST_F(ProjectFlowsTest, AKilledSaveLeavesEitherTheOldOrTheNewProject)
{
    // About 100 MB of project file.
    const qsizetype frames = 18'800'000;
    const QString path = file(QStringLiteral("big.zqp"));
    const auto digest = [](const QList<float> &samples) {
        return QCryptographicHash::hash(QByteArrayView(reinterpret_cast<const char *>(samples.constData()),
                                                       samples.size() * qsizetype(sizeof(float))),
                                        QCryptographicHash::Sha1);
    };

    QElapsedTimer clock;
    clock.start();
    const ChildResult first = runSaveChild({path, QString::number(frames), QStringLiteral("1")});
    ASSERT_EQ(first.exitCode, 0) << first.lines.join(QLatin1Char('\n')).toStdString();
    const qint64 fullRunMs = clock.elapsed();
    ASSERT_GT(QFileInfo(path).size(), 100'000'000);
    QByteArray current = digest(seededSamples(frames, 1));

    std::mt19937 random(20261210);
    int keptOld = 0;
    for (unsigned seed = 2; seed < 8; ++seed) {
        SCOPED_TRACE(seed);
        const QByteArray next = digest(seededSamples(frames, seed));
        QProcess child;
        child.start(QStringLiteral(PROJECT_SAVE_CHILD), {path, QString::number(frames), QString::number(seed)});
        ASSERT_TRUE(child.waitForReadyRead(120000));  // "saving"
        QTest::qWait(std::uniform_int_distribution<int>(0, int(fullRunMs))(random));
        child.kill();
        child.waitForFinished();

        const QByteArray found = digest(loadedSamples(path));
        EXPECT_TRUE(found == current || found == next) << "the project no longer opens as either version";
        keptOld += found == current;
        current = found;
    }
    RecordProperty("killed before the new file was in place", keptOld);
}

} // namespace
