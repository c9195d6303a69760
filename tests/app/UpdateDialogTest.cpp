// SPDX-License-Identifier: GPL-3.0-or-later
// The update dialog's installer download from a local web server: where the file lands
// and under which name, every failure back to the retry state with nothing left behind,
// cancel told apart from a time-out, an untrusted certificate refused, and the open button.
#include "AppTestSupport.h"
#include "FailingDisk.h"
#include "Requirement.h"
#include "UpdateTestServer.h"

#include "app/UpdateChecker.h"
#include "app/UpdateDialog.h"

#include <QDesktopServices>
#include <QDirIterator>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <random>

namespace {

// 1.5 MiB of seeded noise, so progress arrives in several steps.
QByteArray installerBytes()
{
    // Every byte comes from a generator with a fixed seed, so the content is the same on every run
    // and a saved file can be compared byte for byte with what the server holds. The size of 1536
    // KiB is why a finished bar reads 1.5 MB. Each byte keeps the low eight bits of one 32-bit
    // draw.
    QByteArray bytes(1536 * 1024, Qt::Uninitialized);
    std::mt19937 random(27);
    for (char &byte : bytes)
        byte = static_cast<char>(random());
    return bytes;
}

// Builds the manifest entry that a dialog is constructed from. A fileSize of 0 means the manifest
// declares no size, which several cases use on purpose. The notes look like HTML so that tests can
// check they are shown as plain text.
UpdateInfo updateTo(const QString &downloadUrl, qint64 fileSize = 0)
{
    UpdateInfo info;
    info.version = QStringLiteral("0.2.0");
    info.downloadUrl = downloadUrl;
    info.releaseNotes = QStringLiteral("<b>不是富文本</b>");
    info.fileSize = fileSize;
    return info;
}

// The dialog's buttons in their order of creation, and its bar.
struct Parts
{
    // Relies on findChildren returning the buttons in creation order: index 0 is download, 1 is
    // open, 2 is later. value() yields null instead of failing when fewer buttons exist.
    explicit Parts(UpdateDialog &dialog)
    {
        const auto buttons = dialog.findChildren<QPushButton *>();
        download = buttons.value(0);
        open = buttons.value(1);
        later = buttons.value(2);
        bar = dialog.findChild<QProgressBar *>();
    }
    QPushButton *download;
    QPushButton *open;
    QPushButton *later;
    QProgressBar *bar;
};

// Every file under `root`, relative to it.
QStringList filesUnder(const QString &root)
{
    QStringList files;
    // Hidden and System entries are included so that a leftover dot-file or partial file still
    // shows up. Subdirectories walks into the downloads folder below the root.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    // Sorting lets the result be compared with expected lists that were built in any order.
    files.sort();
    return files;
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    // A missing file reads as a fixed marker rather than as empty bytes. An absent file therefore
    // never equals an expected content that happens to be empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// Clicks the download button and waits for the box that ends the download.
bool downloadUntilBox(UpdateDialog &dialog, DialogScript &script, size_t boxesBefore = 0)
{
    // Waits on the number of boxes the script has recorded, because a box is what ends every
    // download. boxesBefore lets a second download in the same dialog wait for its own box.
    // qWaitFor keeps the event loop running, which the transfer needs, and returns false after 20
    // s.
    Parts(dialog).download->click();
    return QTest::qWaitFor([&] { return script.boxes.size() > boxesBefore; }, 20000);
}

// The state expected after any failed download: the dialog stays open, and the download button is
// shown, enabled and relabelled for a retry. The bar is hidden, the later button has its reminder
// label back, and the open button stays hidden.
void expectRetryState(UpdateDialog &dialog)
{
    const Parts parts(dialog);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(parts.download->isVisibleTo(&dialog));
    EXPECT_TRUE(parts.download->isEnabled());
    EXPECT_EQ(parts.download->text(), QStringLiteral("重试下载"));
    EXPECT_FALSE(parts.bar->isVisibleTo(&dialog));
    EXPECT_EQ(parts.later->text(), QStringLiteral("稍后提醒"));
    EXPECT_FALSE(parts.open->isVisibleTo(&dialog));
}

class UpdateDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skips the test when the local server cannot start. installer.bin is written before every
        // test, so any URL with ?file=installer.bin serves these bytes whatever its path.
        ZENTRIQ_REQUIRE(server.started(), "python3 cannot run the local web server");
        server.write(QStringLiteral("installer.bin"), installer);
    }

    // Declared before server, so it is initialised first.
    const QByteArray installer = installerBytes();
    UpdateTestServer server;
};

TEST_F(UpdateDialogTest, DownloadsLandInTheDownloadFolderUnderASafeFreeName)
{
    const qint64 size = installer.size();
    // The query picks the file the server sends, whatever the path says. The path is what the
    // dialog has to turn into a file name, so each case below varies only the path.
    const QString body = QStringLiteral("?file=installer.bin");
    const struct
    {
        const char *name;
        QString url;       // a path on the server, or a whole address
        qint64 fileSize;   // of the manifest
        QString existing;  // a file already in the download folder
        QString saved;     // the file expected, empty when the download fails
        bool blockFolder = false;
    } cases[] = {
        {"with a size", "/files/App-1.2.exe" + body, size, {}, "App-1.2.exe"},
        {"without a size", "/files/App-1.2.exe" + body + "&length=0", 0, {}, "App-1.2.exe"},
        {"a wrong size", "/files/App-1.2.exe" + body, size + 1, {}, {}},
        {"404", "/files/App-1.2.exe?file=missing.bin", 0, {}, {}},
        {"address ending in /", "/files/" + body, 0, {}, "ZentriqStudio-Setup.exe"},
        {"..", "/files/.." + body, 0, {}, "ZentriqStudio-Setup.exe"},
        {"%2E%2E", "/files/%2E%2E" + body, 0, {}, "ZentriqStudio-Setup.exe"},
        {"a/b", "/files/a%2Fb" + body, 0, {}, "ZentriqStudio-Setup.exe"},
        {"a\\b", "/files/a\\b" + body, 0, {}, "ZentriqStudio-Setup.exe"},
        {"a%5Cb", "/files/a%5Cb" + body, 0, {}, "ZentriqStudio-Setup.exe"},
        {"control character", "/files/App%0A.exe" + body, 0, {}, "ZentriqStudio-Setup.exe"},
        {"hidden name", "/files/.bashrc" + body, 0, {}, "ZentriqStudio-Setup.exe"},
        {"long name", "/files/" + QString(300, QLatin1Char('a')) + body, 0, {}, "ZentriqStudio-Setup.exe"},
        {"an existing file of that name", "/files/App-1.2.exe" + body, size, "App-1.2.exe", "App-1.2 (1).exe"},
        {"plain HTTP to another host", "http://localhost:%1/App-1.2.exe" + body, 0, {}, {}},
        {"a download folder that cannot be made", "/files/App-1.2.exe" + body, 0, {}, {}, true},
    };
    // Each case gets its own UpdateSurroundings, so the root starts empty and filesUnder sees only
    // what this case made.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const UpdateSurroundings surroundings(server.url("/update.json"));
        const QString existing = QStringLiteral("an unrelated file");
        // A file already holding the wanted name must make the download take "App-1.2 (1).exe"
        // instead. Its content is checked afterwards to be unchanged.
        if (!c.existing.isEmpty()) {
            QDir().mkpath(surroundings.downloads());
            QFile file(QDir(surroundings.downloads()).filePath(c.existing));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(existing.toUtf8());
        }
        // A plain file at the downloads path keeps the folder from being created, so the download
        // has to fail. That file then counts among the expected files.
        if (c.blockFolder) {
            QFile file(surroundings.downloads());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        // Paths starting with '/' become addresses on the test server, and whole addresses pass
        // through. %1 becomes the server's port, so the plain-HTTP case points at this same server
        // under the name localhost and any fetch would show up in its request log.
        QString url = c.url.startsWith(QLatin1Char('/')) ? server.url(c.url) : c.url;
        if (url.contains(QStringLiteral("%1")))
            url = url.arg(QUrl(server.url("/")).port());
        // Snapshot of the request log, so the end of the loop can tell whether the address that
        // must be refused was fetched anyway.
        const int requestsBefore = server.requests().size();

        DialogScript script;
        UpdateDialog dialog(updateTo(url, c.fileSize));
        dialog.show();
        const Parts parts(dialog);
        QStringList barTexts;
        // Records the bar text at every value change, so the way progress was reported can be
        // checked after the download.
        QObject::connect(parts.bar, &QProgressBar::valueChanged, [&] { barTexts << parts.bar->text(); });
        ASSERT_TRUE(downloadUntilBox(dialog, script));
        // A short wait after the first box gives a second box or a late file time to appear before
        // they are counted.
        QTest::qWait(100);
        ASSERT_EQ(script.boxes.size(), 1u);

        QStringList expectedFiles;
        if (!c.existing.isEmpty())
            expectedFiles << "downloads/" + c.existing;
        if (c.blockFolder)
            expectedFiles << "downloads";
        // An empty saved name marks a case that must fail. It must end in the failure box and the
        // retry state, with no file apart from the ones set up beforehand.
        if (c.saved.isEmpty()) {
            EXPECT_EQ(script.boxes[0].title, QStringLiteral("下载失败"));
            EXPECT_TRUE(script.boxes[0].text.startsWith(QStringLiteral("下载失败: "))) << script.boxes[0].text.toStdString();
            expectRetryState(dialog);
        } else {
            const QString path = QDir(surroundings.downloads()).filePath(c.saved);
            expectedFiles << "downloads/" + c.saved;
            EXPECT_EQ(script.boxes[0].title, QStringLiteral("下载完成"));
            EXPECT_EQ(script.boxes[0].text, QStringLiteral("安装包已保存到:\n") + path);
            EXPECT_TRUE(contentOf(path) == installer);
            EXPECT_FALSE(parts.download->isVisibleTo(&dialog));
            EXPECT_TRUE(parts.open->isVisibleTo(&dialog));
            EXPECT_EQ(parts.later->text(), QStringLiteral("关闭"));
            EXPECT_EQ(parts.bar->text(), QStringLiteral("下载完成"));
            EXPECT_EQ(parts.bar->value(), 100);
            // A known size moves the bar in MB and percent; an unknown one leaves it alone
            // until the end, when the size is known.
            const QStringList sized = barTexts.filter(QStringLiteral(" MB"));
            // The last text with " MB" must be the full one: 1536 KiB is 1.5 MiB, shown as 1.5 MB,
            // and the bar ends at 100%.
            EXPECT_EQ(sized.value(sized.size() - 1), QStringLiteral("1.5 MB / 1.5 MB (100%)"));
            // For the case that declares no size, every MB text recorded must carry (100%). So no
            // intermediate size or percent text appeared before the end.
            if (c.url.contains(QStringLiteral("length=0"))) {
                EXPECT_EQ(sized.filter(QStringLiteral("(100%)")).size(), sized.size()) << sized.join(" | ").toStdString();
            }
        }
        expectedFiles.sort();
        // Compares the whole tree under the root, so a leftover .part file or a file under an
        // unexpected name fails the case.
        EXPECT_EQ(filesUnder(surroundings.root()), expectedFiles);
        if (!c.existing.isEmpty()) {
            EXPECT_EQ(contentOf(QDir(surroundings.downloads()).filePath(c.existing)), existing.toUtf8());
        }
        // For the refused plain-HTTP address, the request count must not have moved.
        if (c.url.startsWith(QStringLiteral("http:"))) {
            EXPECT_EQ(server.requests().size(), requestsBefore) << "an address that is not allowed was fetched";
        }
    }
}

// However long the server's notes, the dialog shows their beginning and keeps its buttons on
// the screen.
TEST(UpdateDialogNotes, LongNotesAreCutAndTheDialogStaysOnTheScreen)
{
    // A character outside the Basic Multilingual Plane, which takes two UTF-16 units.
    const QString emoji = QStringLiteral("\U0001F3B5");
    // 20000 lines make the notes far longer than the 3000-unit cut.
    const QString manyLines = QStringLiteral("修复了一个问题\n").repeated(20000);
    // The many-lines case expects the first 3000 UTF-16 units and then U+2026. In the surrogate
    // case the emoji fills units 3000 and 3001, so a cut at 3000 would split it. The whole
    // character is dropped instead, leaving 2999 x's and the ellipsis.
    const struct
    {
        const char *name;
        QString notes;
        QString shown;
    } cases[] = {
        {"short notes", QStringLiteral("更快的混音导出\n修复了若干问题"), QStringLiteral("更快的混音导出\n修复了若干问题")},
        {"many lines", manyLines, manyLines.left(3000) + QChar(0x2026)},
        {"a cut through a surrogate pair", QString(2999, QLatin1Char('x')) + emoji + QStringLiteral("tail"),
         QString(2999, QLatin1Char('x')) + QChar(0x2026)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        UpdateInfo info = updateTo(QStringLiteral("https://127.0.0.1/App.exe"));
        info.releaseNotes = c.notes;
        UpdateDialog dialog(info);
        dialog.show();
        const auto labels = dialog.findChildren<QLabel *>();
        // The dialog has exactly three labels, and the notes are the third in creation order.
        ASSERT_EQ(labels.size(), 3);
        EXPECT_EQ(labels[2]->text(), c.shown);
        EXPECT_EQ(labels[2]->textFormat(), Qt::PlainText);
        // However long the notes, the height stays at 600 pixels or less and the download button
        // stays visible.
        EXPECT_LE(dialog.height(), 600);
        EXPECT_TRUE(Parts(dialog).download->isVisibleTo(&dialog));
    }
}

// Stands in for the desktop: records what it is asked to open.
class DesktopStandIn : public QObject
{
    Q_OBJECT

public:
    // URLs in the order the handler was asked to open them.
    QList<QUrl> opened;

public slots:
    // Must stay a slot named open: QDesktopServices calls it by the name given to setUrlHandler.
    // The moc include at the end of the file makes that call possible.
    void open(const QUrl &url) { opened << url; }
};

TEST_F(UpdateDialogTest, RetryAfterAFailureThenOpenShowsTheFolder)
{
    const UpdateSurroundings surroundings(server.url("/update.json"));
    DialogScript script;
    // late.bin does not exist yet, so the first download fails. The file is written between the
    // two clicks, so the retry in the same dialog succeeds.
    UpdateDialog dialog(updateTo(server.url("/App.exe?file=late.bin")));
    dialog.show();
    const Parts parts(dialog);
    // The state before any download: first-download label, reminder label, and open button and bar
    // both hidden.
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("发现新版本"));
    EXPECT_EQ(parts.download->text(), QStringLiteral("立即下载"));
    EXPECT_EQ(parts.later->text(), QStringLiteral("稍后提醒"));
    EXPECT_FALSE(parts.open->isVisibleTo(&dialog));
    EXPECT_FALSE(parts.bar->isVisibleTo(&dialog));
    // The notes show as they came, never as markup.
    const auto labels = dialog.findChildren<QLabel *>();
    ASSERT_EQ(labels.size(), 3);
    EXPECT_EQ(labels[2]->text(), QStringLiteral("<b>不是富文本</b>"));
    EXPECT_EQ(labels[2]->textFormat(), Qt::PlainText);

    ASSERT_TRUE(downloadUntilBox(dialog, script));
    expectRetryState(dialog);

    server.write(QStringLiteral("late.bin"), installer);
    // boxesBefore is 1, so the wait ends only on the box from the second download.
    ASSERT_TRUE(downloadUntilBox(dialog, script, 1));
    EXPECT_EQ(script.boxes.back().title, QStringLiteral("下载完成"));
    // The saved name App.exe comes from the last part of the URL path, without the query.
    EXPECT_TRUE(contentOf(QDir(surroundings.downloads()).filePath(QStringLiteral("App.exe"))) == installer);

    // The desktop is asked for the folder; the downloaded program itself is never opened.
    DesktopStandIn desktop;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &desktop, "open");
    parts.open->click();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    EXPECT_EQ(desktop.opened, QList<QUrl>{QUrl::fromLocalFile(surroundings.downloads())});
}

TEST_F(UpdateDialogTest, CancelClosesWithoutABoxAndLeavesNoFile)
{
    const UpdateSurroundings surroundings(server.url("/update.json"));
    DialogScript script;
    // slow=1 keeps the transfer running long enough to cancel it part-way.
    UpdateDialog dialog(updateTo(server.url("/App.exe?file=installer.bin&slow=1"), installer.size()));
    dialog.show();
    const Parts parts(dialog);
    parts.download->click();
    // While downloading, the download button is disabled and relabelled, and the later button
    // turns into cancel.
    EXPECT_EQ(parts.download->text(), QStringLiteral("下载中..."));
    EXPECT_FALSE(parts.download->isEnabled());
    EXPECT_EQ(parts.later->text(), QStringLiteral("取消"));
    // A " MB" text on the bar means bytes have arrived, so a partial file should exist at this
    // point.
    ASSERT_TRUE(QTest::qWaitFor([&] { return parts.bar->text().contains(QStringLiteral(" MB")); }, 10000));
    EXPECT_FALSE(filesUnder(surroundings.root()).isEmpty()) << "nothing was being written";

    // During a download the later button cancels. The dialog must close at once without a box, and
    // the partial file must be gone after a short wait.
    parts.later->click();
    EXPECT_FALSE(dialog.isVisible());
    QTest::qWait(300);
    EXPECT_TRUE(script.boxes.empty());
    EXPECT_EQ(filesUnder(surroundings.root()), QStringList());
}

// A write that fails part-way, or a final name another program took during the download:
// the failure and its reason reach the user, and only what was there before is left.
TEST_F(UpdateDialogTest, AFailedWriteOrFinalRenameShowsItsReasonAndLeavesNoPartialFile)
{
    const struct
    {
        const char *name;
        // A value above zero is applied through FileSizeLimit only after the dialog exists, and is
        // dropped as soon as the box appears.
        rlim_t fileSizeLimit;  // 0: none
        bool fullDisk;
        bool nameTakenMeanwhile;
        QString reason;  // what the box says after "下载失败: "
    } cases[] = {
        {"the file size limit", 256 * 1024, false, false, QStringLiteral("写入文件失败: 文件超过了系统允许的大小")},
        {"a final name taken meanwhile", 0, false, true, QStringLiteral("无法保存文件 %1: 文件已存在")},
        {"a full disk", 0, true, false, QStringLiteral("写入文件失败: 磁盘空间不足")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const UpdateSurroundings surroundings(server.url("/update.json"));
        std::optional<SmallDisk> disk;
        if (c.fullDisk) {
            // The folder must exist before SmallDisk is mounted over it. The test is skipped when
            // the mount fails.
            QDir().mkpath(surroundings.downloads());
            disk.emplace(256 * 1024, surroundings.downloads());
            ZENTRIQ_REQUIRE(disk->mounted(), "mounting a small tmpfs needs root");
        }
        // The name the download would end up with, taken from the URL path.
        const QString finalPath = QDir(surroundings.downloads()).filePath(QStringLiteral("App.exe"));
        DialogScript script;
        UpdateDialog dialog(updateTo(server.url("/App.exe?file=installer.bin"), installer.size()));
        dialog.show();
        std::optional<FileSizeLimit> limit;
        if (c.fileSizeLimit > 0)
            limit.emplace(c.fileSizeLimit);
        // The part file is open once the click returns; the final name is taken only at the end.
        Parts(dialog).download->click();
        // Right after the click there is exactly one file, the partial one: .part appended to the
        // final name.
        ASSERT_EQ(filesUnder(surroundings.root()), QStringList{QStringLiteral("downloads/App.exe.part")});
        // Taking the final name while the transfer runs makes the rename at the end find it
        // already taken.
        if (c.nameTakenMeanwhile) {
            QFile taken(finalPath);
            ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
            taken.write("another program's file");
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !script.boxes.empty(); }, 20000));
        limit.reset();
        QTest::qWait(100);

        ASSERT_EQ(script.boxes.size(), 1u);
        EXPECT_EQ(script.boxes[0].title, QStringLiteral("下载失败"));
        // The taken-name reason carries the final path in place of %1.
        const QString reason = c.reason.contains(QStringLiteral("%1")) ? c.reason.arg(finalPath) : c.reason;
        EXPECT_EQ(script.boxes[0].text, QStringLiteral("下载失败: ") + reason);
        expectRetryState(dialog);
        // When the name was taken, only the other program's file remains, with its content
        // untouched. Otherwise nothing is left at all.
        if (c.nameTakenMeanwhile) {
            EXPECT_EQ(filesUnder(surroundings.root()), QStringList{QStringLiteral("downloads/App.exe")});
            EXPECT_EQ(contentOf(finalPath), QByteArray("another program's file"));
        } else {
            EXPECT_EQ(filesUnder(surroundings.root()), QStringList());
        }
    }
}

// A server that sends more than it should, never stops, drips forever, redirects elsewhere
// or fails: the download stops with the reason in our words, and leaves no file.
TEST_F(UpdateDialogTest, AHostileOrBrokenServerEndsTheDownloadWithItsReason)
{
    const qint64 size = installer.size();
    // Reaches this same server as localhost. So if the redirect were followed, a second request
    // would appear in its log.
    const QString otherHost = QStringLiteral("http://localhost:%1/App.exe?file=installer.bin").arg(QUrl(server.url("/")).port());
    const QString tooMuch = QStringLiteral("服务器发送的数据超过了上限 (%1 字节)");
    // With a declared size the body is capped at that size. Without one, maxBytes caps it, and a
    // declared size above maxBytes is still cut at maxBytes: 10 GiB declared and 4 MiB allowed
    // ends at 4 MiB. Five redirects succeed and a sixth fails. The drip case ends on a total
    // timeout of 1 s. closedPort() gives an address that refuses connections.
    const struct
    {
        const char *name;
        QString url;       // a path on the server, or a whole address
        qint64 fileSize;   // of the manifest
        qint64 maxBytes;   // the limit without a declared size
        int totalTimeoutMs;
        QString reason;    // after "下载失败: "; empty when the download succeeds
    } cases[] = {
        {"a length announced past the declared size", "/App.exe?file=installer.bin", size - 1, 1 << 30, 60000,
         tooMuch.arg(size - 1)},
        {"sending on past the declared size", "/App.exe?file=installer.bin&endless=1", size, 1 << 30, 60000,
         tooMuch.arg(size)},
        {"sending on with no size declared", "/App.exe?file=installer.bin&endless=1", 0, 4 << 20, 60000,
         tooMuch.arg(4 << 20)},
        {"sending on with a size declared past the limit", "/App.exe?file=installer.bin&endless=1", qint64(10) << 30,
         4 << 20, 60000, tooMuch.arg(4 << 20)},
        {"a drip that never ends", "/App.exe?file=installer.bin&drip=1", size, 1 << 30, 1000,
         QStringLiteral("请求用时过长")},
        {"a redirect to another host", "/App.exe?redirect=" + QUrl::toPercentEncoding(otherHost), size, 1 << 30, 60000,
         QStringLiteral("服务器重定向到了不允许的地址")},
        {"a redirect on the same host",
         "/App.exe?redirect=" + QUrl::toPercentEncoding(server.url("/App.exe?file=installer.bin")), size, 1 << 30,
         60000, {}},
        {"five redirects on the same host", "/App.exe?file=installer.bin&hops=5", size, 1 << 30, 60000, {}},
        {"a sixth redirect", "/App.exe?file=installer.bin&hops=6&form=absolute", size, 1 << 30, 60000,
         QStringLiteral("服务器重定向次数过多 (超过 5 次)")},
        {"a redirect with no address", "/App.exe?redirect=%20", size, 1 << 30, 60000,
         QStringLiteral("服务器的重定向没有有效的地址")},
        {"a missing file", "/App.exe?file=missing.bin", 0, 1 << 30, 60000,
         QStringLiteral("服务器上没有这个文件 (HTTP 404)")},
        {"a refused connection", QStringLiteral("http://127.0.0.1:%1/App.exe").arg(closedPort()), 0, 1 << 30, 60000,
         QStringLiteral("服务器拒绝连接")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const UpdateSurroundings surroundings(server.url("/update.json"));
        const int requestsBefore = server.requests().size();
        DialogScript script;
        UpdateDialog dialog(updateTo(c.url.startsWith(QLatin1Char('/')) ? server.url(c.url) : c.url, c.fileSize));
        // The limits are read, changed and set back before the dialog is shown and the download
        // clicked.
        RequestLimits limits = dialog.requestLimits();
        limits.maxBytes = c.maxBytes;
        limits.totalTimeoutMs = c.totalTimeoutMs;
        dialog.setRequestLimits(limits);
        dialog.show();
        ASSERT_TRUE(downloadUntilBox(dialog, script));
        QTest::qWait(100);
        ASSERT_EQ(script.boxes.size(), 1u);
        // An empty reason marks a case that must succeed. continue skips the failure checks.
        if (c.reason.isEmpty()) {
            EXPECT_EQ(script.boxes[0].title, QStringLiteral("下载完成"));
            EXPECT_TRUE(contentOf(QDir(surroundings.downloads()).filePath(QStringLiteral("App.exe"))) == installer);
            continue;
        }
        EXPECT_EQ(script.boxes[0].text, QStringLiteral("下载失败: ") + c.reason);
        expectRetryState(dialog);
        EXPECT_EQ(filesUnder(surroundings.root()), QStringList());
        // Only the redirect to another host names localhost. The single new request must be the
        // redirecting one.
        if (c.url.contains(QStringLiteral("localhost"))) {
            EXPECT_EQ(server.requests().size(), requestsBefore + 1) << "the redirect to another host was followed";
        }
    }
}

// This process's resident memory now ("VmRSS") or at its peak ("VmHWM"), in KiB.
qint64 memoryKib(const QString &field)
{
    // Reads lines such as "VmRSS:    12345 kB". After "Field:" it trims the rest and parses the
    // first token, giving 12345. It returns -1 when the file cannot be read or the field is
    // missing.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field.toLatin1() + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// The peak starts again from what is resident now.
bool resetPeakMemory()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    // On Linux, writing "5" to clear_refs resets the peak resident size (VmHWM) to the current
    // one. Returns true only if the file opens and its one byte is written.
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

// The most the kernel lets a TCP connection hold in flight: the largest send buffer of the
// server's socket and the largest receive buffer of ours.
qint64 kernelBytesInFlight()
{
    // Each file holds three numbers, minimum, default and maximum, and value(2) is the maximum. A
    // file that cannot be read adds nothing.
    qint64 bytes = 0;
    for (const QString name : {"tcp_wmem", "tcp_rmem"}) {
        QFile limits(QStringLiteral("/proc/sys/net/ipv4/") + name);
        if (limits.open(QIODevice::ReadOnly))
            bytes += limits.readAll().simplified().split(' ').value(2).toLongLong();
    }
    return bytes;
}

// A server that sends on past a limit, or without end, is cut off at once: before the program
// closes the connection it gets no more than the limit and what the sockets hold in flight
// sent, and the program's memory stays near where it was.
TEST_F(UpdateDialogTest, ALimitClosesTheConnectionAndKeepsMemoryBounded)
{
    ASSERT_TRUE(resetPeakMemory()) << "the kernel cannot restart the peak memory count";
    const qint64 size = installer.size();
    const qint64 manifestLimit = 1 << 20;  // the update check's
    const QString tooMuch = QStringLiteral("服务器发送的数据超过了上限 (%1 字节)");
    // Qt's own buffers on top of the kernel's.
    const qint64 slack = kernelBytesInFlight() + (1 << 20);
    // The manifest case uses the update check's own 1 MiB limit. The dialog cases set maxBytes to
    // limit. In the announced case the server states a length of 10 GiB (10 << 30), yet the
    // declared size still caps the body.
    const struct
    {
        const char *name;
        bool manifest;   // fetched by the update check, else downloaded by the dialog
        QString path;    // on the server
        qint64 fileSize; // of the manifest
        qint64 limit;    // the most the body may hold
        QString box;
    } cases[] = {
        {"an endless manifest", true, "/endless.json?file=installer.bin&endless=1", 0, manifestLimit,
         "网络错误: " + tooMuch.arg(manifestLimit)},
        {"an endless download", false, "/Endless.exe?file=installer.bin&endless=1", 0, 4 << 20,
         "下载失败: " + tooMuch.arg(4 << 20)},
        {"a download longer than declared", false, "/Longer.exe?file=installer.bin&endless=1", size, size,
         "下载失败: " + tooMuch.arg(size)},
        {"a length announced past the declared size", false,
         "/Announced.exe?file=installer.bin&endless=1&announce=10737418240", size, size,
         "下载失败: " + tooMuch.arg(size)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const UpdateSurroundings surroundings(server.url("/update.json"));
        // Restarts the peak for every case, so growth is that case's peak minus what was resident
        // just before it.
        ASSERT_TRUE(resetPeakMemory());
        const qint64 residentBefore = memoryKib(QStringLiteral("VmRSS"));
        QString box;
        if (c.manifest) {
            UpdateChecker checker;
            checker.setUpdateUrl(server.url(c.path));
            QSignalSpy failed(&checker, &UpdateChecker::checkFailed);
            checker.checkForUpdates(false);
            ASSERT_TRUE(failed.wait(20000));
            // The first argument of the first checkFailed emission is the message checked below.
            box = failed.first().first().toString();
        } else {
            DialogScript script;
            UpdateDialog dialog(updateTo(server.url(c.path), c.fileSize));
            RequestLimits limits = dialog.requestLimits();
            limits.maxBytes = c.limit;
            dialog.setRequestLimits(limits);
            dialog.show();
            ASSERT_TRUE(downloadUntilBox(dialog, script));
            box = script.boxes[0].text;
        }
        EXPECT_EQ(box, c.box);

        // The server's account of the answer: how many body bytes went, and who ended it.
        QStringList ended;
        // The server writes a line per answer once its connection ends, so this waits until the
        // line for this exact path appears. The tabs around the path keep one path from matching
        // inside another.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                ended = server.answersEnded().filter(QStringLiteral("\t") + c.path + QStringLiteral("\t"));
                return !ended.isEmpty();
            },
            60000));
        ASSERT_EQ(ended.size(), 1);
        const QStringList fields = ended[0].split(QLatin1Char('\t'));
        // Field 2 is how many body bytes were sent, and field 3 says which side ended the answer.
        // The program must have closed the connection, and sent at most limit + slack.
        EXPECT_EQ(fields.value(3), QStringLiteral("client closed"));
        EXPECT_LE(fields.value(2).toLongLong(), c.limit + slack);
        const qint64 growthKib = memoryKib(QStringLiteral("VmHWM")) - residentBefore;
        // Peak memory may grow by less than 64 MiB, whatever the server sent.
        EXPECT_LT(growthKib, 64 * 1024);
        std::cout << c.name << ": the server sent " << fields.value(2).toStdString() << " bytes, the limit was "
                  << c.limit << "; peak memory grew by " << growthKib << " KiB\n";
    }
}

TEST_F(UpdateDialogTest, AServerThatStopsSendingTimesOut)
{
    const UpdateSurroundings surroundings(server.url("/update.json"));
    DialogScript script;
    UpdateDialog dialog(updateTo(server.url("/App.exe?hang=1")));
    RequestLimits limits = dialog.requestLimits();
    // The server sends nothing, so only the 300 ms idle limit can end the request. Its message
    // differs from the one the total timeout gives in the drip case.
    limits.idleTimeoutMs = 300;
    dialog.setRequestLimits(limits);
    dialog.show();
    ASSERT_TRUE(downloadUntilBox(dialog, script));
    EXPECT_EQ(script.boxes[0].text, QStringLiteral("下载失败: 请求超时"));
    expectRetryState(dialog);
    EXPECT_EQ(filesUnder(surroundings.root()), QStringList());
}

TEST(UpdateDialogTls, AnUntrustedCertificateIsRefused)
{
    ZENTRIQ_REQUIRE(toolAvailable(QStringLiteral("openssl")), "openssl is not installed");
    // A certificate made by openssl here, which the system does not trust.
    const TestCertificate certificate;
    ASSERT_TRUE(certificate.made()) << "openssl made no certificate";
    UpdateTestServer server(certificate.tls());
    ZENTRIQ_REQUIRE(server.started(), "python3 cannot run the local web server");
    server.write(QStringLiteral("installer.bin"), installerBytes());
    const UpdateSurroundings surroundings(server.url("/update.json"));

    DialogScript script;
    UpdateDialog dialog(updateTo(server.url("/App.exe?file=installer.bin")));
    dialog.show();
    ASSERT_TRUE(downloadUntilBox(dialog, script));
    EXPECT_EQ(script.boxes[0].title, QStringLiteral("下载失败"));
    EXPECT_EQ(script.boxes[0].text, QStringLiteral("下载失败: 无法建立安全连接 (服务器证书不受信任或无效)"));
    expectRetryState(dialog);
    EXPECT_EQ(filesUnder(surroundings.root()), QStringList());
    // The TLS handshake must fail before any HTTP request reaches the server, so its request log
    // stays empty.
    EXPECT_TRUE(server.requests().isEmpty()) << "a request went through the untrusted connection";
}

} // namespace

#include "UpdateDialogTest.moc"
