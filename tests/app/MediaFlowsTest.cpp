// SPDX-License-Identifier: GPL-3.0-or-later
// The media flows from their menu actions: audio import into the page that shows, MIDI
// import with its tempo question, WAV/MP3/FLAC export read back by ffprobe and ffmpeg,
// SoundFont and VST3 loading, each with its failure messages; hostile VST3 modules are refused
// with their reason while the window keeps running.
#include "AppTestSupport.h"
#include "MpegFrames.h"
#include "OracleTool.h"
#include "ProjectFixture.h"
#include "Requirement.h"
#include "TestFiles.h"
#include "VideoFixtures.h"

#include "app/MainWindow.h"
#include "app/PluginLoadCheck.h"
#include "editor/AudioEditorPage.h"
#include "editor/EffectDialog.h"
#include "multitrack/MixerPage.h"
#include "multitrack/MultiTrackEditorPage.h"
#include "multitrack/TrackHeaderWidget.h"
#include "multitrack/TrackRowWidget.h"
#include "plugins/AudioPluginBridge.h"
#include "plugins/VST3PluginInstance.h"
#include "project/ProjectFile.h"
#include "ui/LoadingOverlay.h"
#include "video/widgets/VideoPlayerDialog.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QUndoStack>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

// A SoundFont at a fixed system path; the SoundFont test stops through ZENTRIQ_REQUIRE unless the
// file exists, so no other test depends on it.
const QString kSoundFont = QStringLiteral("/usr/share/sounds/sf2/TimGM6mb.sf2");

// What ffprobe reports about a file's first stream, plus the container's duration; each field
// stays at zero or empty when ffprobe leaves it out.
struct Probe
{
    QString codec;
    int sampleRate = 0;
    int channels = 0;
    int bits = 0;
    double duration = 0.0;
};

// Runs ffprobe with JSON output and reads only the first entry of "streams". A failing run records
// a test failure but parsing still goes on, so the caller then sees the zero defaults instead of a
// crash.
Probe ffprobe(const QString &path)
{
    const ToolResult result = runTool(QStringLiteral("ffprobe"),
                                      {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_streams"),
                                       QStringLiteral("-show_format"), QStringLiteral("-of"), QStringLiteral("json"), path});
    EXPECT_TRUE(result.ok()) << result.standardError.toStdString();
    const QJsonObject root = QJsonDocument::fromJson(result.standardOutput).object();
    const QJsonObject stream = root.value(QStringLiteral("streams")).toArray().first().toObject();
    Probe probe;
    probe.codec = stream.value(QStringLiteral("codec_name")).toString();
    // ffprobe writes sample_rate and bits_per_raw_sample as JSON strings, so they go through
    // toString().toInt(); channels is a JSON number and is read directly.
    probe.sampleRate = stream.value(QStringLiteral("sample_rate")).toString().toInt();
    probe.channels = stream.value(QStringLiteral("channels")).toInt();
    probe.bits = stream.value(QStringLiteral("bits_per_raw_sample")).toString().toInt();
    // The duration comes from the "format" section, also as a string, so for example "1.500000"
    // becomes 1.5.
    probe.duration = root.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString().toDouble();
    return probe;
}

// The file decoded by ffmpeg to interleaved 32-bit floats.
std::vector<float> ffmpegDecode(const QString &path)
{
    // Asks ffmpeg for raw little-endian 32-bit floats on standard output ("-" as the output),
    // interleaved in the file's own channel order and rate.
    const ToolResult result = runTool(QStringLiteral("ffmpeg"),
                                      {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                       QStringLiteral("-f"), QStringLiteral("f32le"), QStringLiteral("-")});
    EXPECT_TRUE(result.ok()) << result.standardError.toStdString();
    // Integer division drops a trailing partial value, so 10 bytes of output give 2 floats and 2
    // bytes are ignored.
    std::vector<float> values(size_t(result.standardOutput.size()) / sizeof(float));
    std::memcpy(values.data(), result.standardOutput.constData(), values.size() * sizeof(float));
    return values;
}

// Interleaved stereo with different tones left and right, so a swapped or averaged export shows.
QList<float> stereoTones(int frames, int sampleRate)
{
    // Left channel is 440 Hz at amplitude 0.5 and right is 660 Hz at 0.25, so the list holds 2 ×
    // frames values. For example, 4410 frames at 48000 Hz give 8820 floats lasting 0.091875 s.
    QList<float> interleaved;
    interleaved.reserve(2 * frames);
    for (int i = 0; i < frames; ++i) {
        // Time is taken from the frame index, so both channels of one frame share the same
        // instant.
        const double t = double(i) / sampleRate;
        interleaved.append(float(0.5 * std::sin(2 * M_PI * 440 * t)));
        interleaved.append(float(0.25 * std::sin(2 * M_PI * 660 * t)));
    }
    return interleaved;
}

// A single 330 Hz sine at amplitude 0.5, one value per frame. For example, 2205 frames at 22050 Hz
// make exactly 0.1 s.
QList<float> monoTone(int frames, int sampleRate)
{
    QList<float> mono;
    mono.reserve(frames);
    for (int i = 0; i < frames; ++i)
        mono.append(float(0.5 * std::sin(2 * M_PI * 330 * double(i) / sampleRate)));
    return mono;
}

// SetUp points the per-user data location at a private folder and then builds a window. The raw
// pointers below refer to children of that window and stay valid only until the window is replaced
// or reset.
class MediaFlowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The SoundFont folder lives under the per-user data location: keep it private.
        savedDataHome = qgetenv("XDG_DATA_HOME");
        // This must happen before the MainWindow is constructed, so that the window already sees
        // the private folder while it is being built.
        qputenv("XDG_DATA_HOME", files.path(QStringLiteral("data")).toUtf8());
        newWindow();
    }

    // Replaces the window with a fresh one, for a case that needs one of its own.
    void newWindow()
    {
        // The new window is built before the old one is destroyed, so until the next lines
        // reassign them, the old stack, editor and multitrack pointers dangle.
        window = std::make_unique<MainWindow>();
        stack = qobject_cast<QStackedWidget *>(window->centralWidget());
        editor = window->findChild<AudioEditorPage *>();
        multitrack = window->findChild<MultiTrackEditorPage *>();
        // A failed ASSERT here returns only from newWindow, not from the test that called it;
        // gtest still marks the test as failed.
        ASSERT_TRUE(stack && editor && multitrack);
    }

    // The window goes before XDG_DATA_HOME is restored, so anything it does while being destroyed
    // still runs under the private data folder.
    void TearDown() override
    {
        window.reset();
        qputenv("XDG_DATA_HOME", savedDataHome);
    }

    // Opens a project of the given type ("single" or "multi" in these tests). If none is open
    // afterwards, the test fails.
    void openProject(const char *type)
    {
        window->openNewProject(QLatin1String(type), 44100, 16, false);
        ASSERT_TRUE(window->projectOpen);
    }

    // Finds the action by its exact text, including the & mnemonic. If several actions share a
    // text, the last one found wins. It must be enabled. trigger() runs the handler synchronously,
    // so the DialogScript alive at the call answers its dialogs.
    void runAction(const char *text)
    {
        QAction *found = nullptr;
        // A linear walk over every QAction under the window; the texts are compared as UTF-8,
        // since the menu labels are Chinese literals.
        for (QAction *action : window->findChildren<QAction *>())
            if (action->text() == QString::fromUtf8(text))
                found = action;
        ASSERT_NE(found, nullptr) << text;
        ASSERT_TRUE(found->isEnabled()) << text;
        found->trigger();
    }

    // Whether the busy overlay covers the pages (the window itself need not be on screen).
    bool overlayShows() const
    {
        // Takes the first LoadingOverlay under the window. isVisibleTo checks visibility relative
        // to the window, so it works even when the window was never shown.
        auto *overlay = window->findChild<LoadingOverlay *>();
        return overlay && overlay->isVisibleTo(window.get());
    }

    // Runs the action with `text` and checks that the busy overlay is gone afterwards.
    void trigger(const char *text)
    {
        // Every flow that finishes inside its handler must drop the overlay before returning; this
        // check fails the test if it does not.
        runAction(text);
        EXPECT_FALSE(overlayShows());
    }

    // The outcome of importVst3: every box the window showed, and whether the event loop ran while
    // the trial was still going.
    struct Vst3Import
    {
        std::vector<ShownBox> boxes;
        // A timer ran while the module was still being tried, behind the overlay.
        bool answeredWhileProbing = false;
    };

    // Imports the VST3 module at `path` through the Tools menu and waits until the window has
    // loaded it or said why not, answering the boxes on the way.
    Vst3Import importVst3(const QString &path)
    {
        // Looks up the window's plug-in trial runner. Its finished signal is the only sign that an
        // asynchronous trial is over.
        PluginLoadCheck *check = window->findChild<PluginLoadCheck *>();
        Vst3Import result;
        bool finished = false;
        // Connected after the window's own handler, so it runs once that has returned.
        const QMetaObject::Connection done =
            QObject::connect(check, &PluginLoadCheck::finished, [&finished] { finished = true; });
        DialogScript script;
        script.files = {path};
        runAction("导入VST3插件(&V)...");
        // A module that is refused before any trial starts (for example, one refused earlier)
        // leaves the check idle. Its box is then already recorded, and there is nothing to wait
        // for.
        if (check->isRunning()) {
            // A zero-delay timer fires on the first turn of the event loop inside qWaitFor. If it
            // sees the trial still running and the overlay showing, the window kept handling
            // events while the module was tried.
            QTimer::singleShot(0, window.get(), [&] { result.answeredWhileProbing = check->isRunning() && overlayShows(); });
            // qWaitFor processes events for up to 120000 ms (two minutes) until the finished flag
            // is set. Timing out records a failure but does not abort.
            EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, 120000));
        }
        QObject::disconnect(done);
        // After the trial ends, successful or not, the overlay must be gone again.
        EXPECT_FALSE(overlayShows());
        // Copied out before the DialogScript is destroyed on return.
        result.boxes = script.boxes;
        return result;
    }

    // The window's own status bar. The single-track editor's effect messages go to a separate
    // QStatusBar inside the editor, which some tests read instead.
    QString status() const { return window->statusBar()->currentMessage(); }

    // A fresh window whose new single-track project holds the file at `path`, imported
    // through the menu as a user would.
    void startSingleTrackWith(const QString &path)
    {
        // Each call discards the previous window, so the imported clip starts with no edits and no
        // undo history, and no earlier dialog or preview survives.
        newWindow();
        openProject("single");
        DialogScript script;
        script.files = {path};
        // Goes through trigger, so a busy overlay left behind by the import fails the case here.
        trigger("导入音频/视频(&I)...");
    }

    // Declared first, so it is constructed before the window and destroyed after it.
    TemporarySettingsStore store;
    // Declared before `window`, so even if TearDown never ran, the window would be destroyed
    // before these files are removed.
    TestFiles files;
    QByteArray savedDataHome;
    std::unique_ptr<MainWindow> window;
    // Non-owning. Tests that build a window by hand reassign only some of these pointers, and any
    // pointer not reassigned still refers to the old window.
    QStackedWidget *stack = nullptr;
    AudioEditorPage *editor = nullptr;
    MultiTrackEditorPage *multitrack = nullptr;
};

// runAction compares text exactly, so these literals must match the menu labels character for
// character, including the "(&I)" mnemonic.
constexpr const char *kImport = "导入音频/视频(&I)...";
constexpr const char *kImportMidi = "导入MIDI(&M)...";
constexpr const char *kUndo = "撤销(&U)";
constexpr const char *kRedo = "重做(&R)";

TEST_F(MediaFlowsTest, ImportLoadsTheEditorAndFailuresKeepItsAudio)
{
    // A single-track project shown on the editor page, so every import below goes to the
    // single-track editor.
    openProject("single");
    stack->setCurrentWidget(editor);
    // Stereo at 48000 Hz and mono at 22050 Hz, so a wrong rate or a lost channel shows up in the
    // sample comparisons.
    const QList<float> stereo = stereoTones(4410, 48000);
    const QList<float> mono = monoTone(2205, 22050);
    // A WAV that sox turns into FLAC for each case that has empty bytes.
    const QString flacSource = files.write(QStringLiteral("flac-source.wav"),
                                           makeWavBytes(std::span<const float>(stereo.constData(), stereo.size()), 2, 48000));
    // A recording cut short: its data chunk claims four times the bytes that are there.
    QByteArray cutShort = makeWavBytes(std::span<const float>(mono.constData(), mono.size()), 1, 22050, true);
    // Overwrites the 32-bit size field just after the "data" tag with 2205 × 4 × 4 = 35280 bytes,
    // four times what is there. The expected warning reads this as 0.40 s claimed against 0.10 s
    // read.
    qToLittleEndian(quint32(mono.size() * 4 * 4), cutShort.data() + cutShort.indexOf("data") + 4);
    // An MP3 with one frame damaged in its header and side information, an eighth of the way in.
    ASSERT_TRUE(runTool(QStringLiteral("sox"), {QStringLiteral("-R"), QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                                QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"),
                                                files.path(QStringLiteral("tone.wav")), QStringLiteral("synth"), QStringLiteral("2"),
                                                QStringLiteral("pinknoise"), QStringLiteral("sine"), QStringLiteral("440")}).ok());
    ASSERT_TRUE(runTool(QStringLiteral("lame"), {QStringLiteral("--silent"), files.path(QStringLiteral("tone.wav")),
                                                 files.path(QStringLiteral("tone.mp3"))}).ok());
    const QByteArray tone = files.read(QStringLiteral("tone.mp3"));
    // The frame index is a count divided by eight. With 80 frames, for example, frame 10 is
    // damaged. An empty result stops the test at the next line.
    const QByteArray damagedMp3 = withDamagedMpegFrame(tone, int(mpegFrameOffsets(tone).size() / 8));
    ASSERT_FALSE(damagedMp3.isEmpty());

    // One row per import. A zero sampleRate means the import must fail. A non-null warning means
    // it loads but with an 导入不完整 box whose text matches the pattern.
    const struct
    {
        const char *name;
        QByteArray bytes;    // empty: made from flac-source.wav by sox
        int sampleRate;      // 0: the import fails
        QList<float> expectedStereo;
        QList<float> expectedMono;
        const char *failure;  // exact failure text when known
        const char *warning = nullptr;  // pattern of what the import could not read
    } cases[] = {
        {"mono.wav", makeWavBytes(std::span<const float>(mono.constData(), mono.size()), 1, 22050, true), 22050, {},
         mono, nullptr},
        {"song.WAV", makeWavBytes(std::span<const float>(stereo.constData(), stereo.size()), 2, 48000, true), 48000,
         stereo, {}, nullptr},
        {"Take.Flac", {}, 48000, {}, {}, nullptr},
        {"cut.wav", QByteArray("RIFF\x10\0\0\0WAVE", 12), 0, {}, {}, nullptr},
        {"noise.mp3", QByteArray(4000, '\x5a'), 0, {}, {}, nullptr},
        {"noise.flac", QByteArray("fLaC") + QByteArray(200, '\x01'), 0, {}, {}, nullptr},
        {"notes.txt", QByteArray("text"), 0, {}, {}, "不支持的音频格式: txt"},
        {"cut-short.wav", cutShort, 22050, {}, mono, nullptr, "^WAV文件不完整: 只读到0\\.10秒音频，文件头声明0\\.40秒$"},
        {"damaged.mp3", damagedMp3, 44100, {}, {}, nullptr, "^MP3文件中有[1-9][0-9]*个损坏的帧，已跳过$"},
    };
    // Every case imports into the same editor, so a failing case is checked against whatever the
    // case before it loaded.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString path = files.path(QString::fromUtf8(c.name));
        // FLAC cases are made by sox from the stereo WAV. Every other case's bytes are written
        // under its own name.
        if (c.bytes.isEmpty())
            ASSERT_TRUE(runTool(QStringLiteral("sox"), {flacSource, QStringLiteral("-t"), QStringLiteral("flac"), path}).ok());
        else
            files.write(QString::fromUtf8(c.name), c.bytes);

        // Snapshot of the editor's samples, so a failed import can be shown to leave them
        // untouched.
        const QList<float> before = editor->document().samples();
        // Cleared first, so an empty status after a failure proves the import itself wrote nothing
        // there.
        window->statusBar()->clearMessage();
        DialogScript script;
        script.files = {path};
        trigger(kImport);
        // Exactly one file dialog was shown, with this caption, in every case.
        ASSERT_EQ(script.fileDialogCaptions, QStringList{QStringLiteral("导入音频/视频")});

        // Failure: exactly one 导入失败 box with text, not shown over the busy cover, the earlier
        // audio kept, and no status message.
        if (c.sampleRate == 0) {
            ASSERT_EQ(script.boxes.size(), 1u);
            EXPECT_EQ(script.boxes[0].title, QStringLiteral("导入失败"));
            EXPECT_FALSE(script.boxes[0].text.isEmpty());
            EXPECT_FALSE(script.boxes[0].busyCoverBehind);
            if (c.failure) {
                EXPECT_EQ(script.boxes[0].text, QString::fromUtf8(c.failure));
            }
            EXPECT_EQ(editor->document().samples(), before);
            EXPECT_TRUE(status().isEmpty());
            continue;
        }
        // A partial read still loads. Its single box must match the case's regular expression,
        // which is anchored at both ends.
        if (c.warning) {
            ASSERT_EQ(script.boxes.size(), 1u);
            EXPECT_EQ(script.boxes[0].title, QStringLiteral("导入不完整"));
            EXPECT_TRUE(QRegularExpression(QString::fromUtf8(c.warning)).match(script.boxes[0].text).hasMatch())
                << script.boxes[0].text.toStdString();
        } else {
            EXPECT_TRUE(script.boxes.empty());
        }
        // Every successful case, warnings included, names the file in the status bar.
        EXPECT_EQ(status(), QStringLiteral("已导入: %1").arg(QString::fromUtf8(c.name)));
        EXPECT_EQ(editor->document().sampleRate(), c.sampleRate);
        if (!c.expectedStereo.isEmpty()) {
            EXPECT_EQ(editor->document().stereoSamples(), c.expectedStereo);
        }
        if (!c.expectedMono.isEmpty()) {
            EXPECT_EQ(editor->document().samples(), c.expectedMono);
            EXPECT_TRUE(editor->document().stereoSamples().isEmpty());
        }
        // FLAC cannot be compared exactly; each value must lie within 2/32768 of the source, which
        // is two steps of 16-bit quantisation.
        if (c.bytes.isEmpty()) {  // 16-bit FLAC of the stereo tones
            ASSERT_EQ(editor->document().stereoSamples().size(), stereo.size());
            for (qsizetype i = 0; i < stereo.size(); ++i)
                ASSERT_NEAR(editor->document().stereoSamples()[i], stereo[i], 2.0 / 32768) << i;
        }
    }
}

TEST_F(MediaFlowsTest, ImportGoesToTheMultitrackPageOnlyWhileItShows)
{
    // Multitrack project. The page that is current decides where an import lands.
    openProject("multi");
    const QList<float> stereo = stereoTones(1000, 44100);
    const QString path = files.write(QStringLiteral("Drums.2.wav"),
                                     makeWavBytes(std::span<const float>(stereo.constData(), stereo.size()), 2, 44100, true));
    stack->setCurrentWidget(multitrack);
    {
        DialogScript script;
        script.files = {path};
        trigger(kImport);
    }
    // One import adds one track, named after the file up to its first dot: "Drums.2.wav" gives
    // "Drums".
    ASSERT_EQ(multitrack->document().tracks.size(), 1u);
    const TrackData &track = multitrack->document().tracks[0];
    EXPECT_EQ(track.name, QStringLiteral("Drums"));
    ASSERT_EQ(track.audioClips.size(), 1u);
    // The clip keeps the interleaved list as it is, and a mono list with one value per frame, 1000
    // for 1000 frames.
    EXPECT_EQ(track.audioClips[0].stereoSamples, stereo);
    EXPECT_EQ(track.audioClips[0].samples.size(), 1000);

    // While the mixer shows, the single-track editor receives the file.
    stack->setCurrentWidget(window->findChild<MixerPage *>());
    {
        DialogScript script;
        script.files = {path};
        trigger(kImport);
    }
    // The mixer page showing sends the import to the single-track editor, so the multitrack page
    // still has its one track.
    EXPECT_EQ(multitrack->document().tracks.size(), 1u);
    EXPECT_EQ(editor->document().stereoSamples(), stereo);
}

TEST_F(MediaFlowsTest, VideoImportPutsTheSoundIntoThePageAndOpensThePreview)
{
    // Video cases run against both pages of a multitrack project.
    openProject("multi");
    const QString mp4 = videoFixture(QStringLiteral("b.mp4"));
    const QString silentWebm = videoFixture(QStringLiteral("e.webm"));
    // Stops the test with this message unless ffmpeg made both fixtures; e.webm is the one without
    // sound.
    ZENTRIQ_REQUIRE(!mp4.isEmpty() && !silentWebm.isEmpty(), "ffmpeg could not make the video fixtures");
    // The count of interleaved floats ffmpeg decodes from the mp4, used as the expected length of
    // the imported stereo list.
    const qsizetype oracleFloats = ffmpegFloats(mp4).size();

    const struct
    {
        const char *name;
        QString source;        // empty: `bytes` are written under `name`
        QByteArray bytes;
        bool onMultitrack;
        const char *boxTitle;  // null: the import works
        const char *boxText;   // the box's text, or its start for FFmpeg's reasons
    } cases[] = {
        {"b.mp4", mp4, {}, false, nullptr, nullptr},
        {"b.mp4", mp4, {}, true, nullptr, nullptr},
        {"clip.WEBM", {}, QByteArray("not a video"), false, "视频导入失败", "无法打开文件: "},
        {"e.webm", silentWebm, {}, false, "导入失败", "该视频文件没有音频轨道"},
    };
    for (const auto &c : cases) {
        // The first two cases share a name, so the trace adds the page to tell them apart.
        SCOPED_TRACE(testing::Message() << c.name << (c.onMultitrack ? " on the multitrack page" : ""));
        // Fixture cases use the generated file. clip.WEBM is written from bytes that are no video
        // at all.
        const QString path = c.source.isEmpty() ? files.write(QString::fromUtf8(c.name), c.bytes) : c.source;
        stack->setCurrentWidget(c.onMultitrack ? static_cast<QWidget *>(multitrack) : editor);
        editor->loadAudioSamples({0.5f, 0.25f}, 8000);
        const size_t tracksBefore = multitrack->document().tracks.size();
        window->statusBar()->clearMessage();
        DialogScript script;
        script.files = {path};
        trigger(kImport);

        // Looked up after the import, so a case that fails must leave no preview, even one left
        // over from the successful case before it.
        auto *preview = window->findChild<VideoPlayerDialog *>();
        if (c.boxTitle) {
            ASSERT_EQ(script.boxes.size(), 1u);
            EXPECT_EQ(script.boxes[0].title, QString::fromUtf8(c.boxTitle));
            // Only the start of the text is fixed, since FFmpeg's own reason follows it.
            EXPECT_TRUE(script.boxes[0].text.startsWith(QString::fromUtf8(c.boxText))) << script.boxes[0].text.toStdString();
            EXPECT_FALSE(script.boxes[0].busyCoverBehind);
            EXPECT_EQ(editor->document().samples(), (QList<float>{0.5f, 0.25f}));
            EXPECT_EQ(multitrack->document().tracks.size(), tracksBefore);
            EXPECT_EQ(preview, nullptr);  // the earlier preview went with the import that replaced it
            continue;
        }
        EXPECT_TRUE(script.boxes.empty());
        EXPECT_EQ(status(), QStringLiteral("已导入视频音频: b.mp4"));
        ASSERT_NE(preview, nullptr);
        EXPECT_TRUE(preview->isVisible());
        // The preview opens at 320 × 240.
        EXPECT_EQ(preview->size(), QSize(320, 240));
        if (c.onMultitrack) {
            ASSERT_EQ(multitrack->document().tracks.size(), tracksBefore + 1);
            const TrackData &track = multitrack->document().tracks.back();
            EXPECT_EQ(track.name, QStringLiteral("b"));
            ASSERT_EQ(track.audioClips.size(), 1u);
            // The new track's clip holds the full decoded length at the video's 48000 Hz.
            EXPECT_EQ(track.audioClips[0].stereoSamples.size(), oracleFloats);
            EXPECT_EQ(track.audioClips[0].sampleRate, 48000);
            // The new track's VID button brings the closed preview back.
            ASSERT_EQ(multitrack->trackRows.size(), multitrack->document().tracks.size());
            QPushButton *video = multitrack->trackRows.back()->header->videoButton();
            EXPECT_FALSE(video->isHidden());
            // Hiding the preview and clicking the track's video button must show the same dialog
            // again, not a new one.
            preview->hide();
            video->click();
            EXPECT_TRUE(preview->isVisible());
        } else {
            EXPECT_EQ(editor->document().stereoSamples().size(), oracleFloats);
            // The mono list has one value per frame, half the interleaved count.
            EXPECT_EQ(editor->document().samples().size(), oracleFloats / 2);
            EXPECT_EQ(editor->document().sampleRate(), 48000);
        }
    }
}

TEST_F(MediaFlowsTest, NextVideoImportEndsThePreviousPreviewFirst)
{
    openProject("single");
    stack->setCurrentWidget(editor);
    const QString mp4 = videoFixture(QStringLiteral("b.mp4"));
    ZENTRIQ_REQUIRE(!mp4.isEmpty(), "ffmpeg could not make b.mp4");
    // Each call imports the same video and returns a guarded pointer to the preview it opened.
    // QPointer becomes null when that dialog is destroyed.
    const auto import = [&] {
        DialogScript script;
        script.files = {mp4};
        trigger(kImport);
        return QPointer<VideoPlayerDialog>(window->findChild<VideoPlayerDialog *>());
    };

    QPointer<VideoPlayerDialog> first = import();
    ASSERT_FALSE(first.isNull());
    // Playing and seeking make the first preview busy when the next import replaces it.
    first->syncPlay();
    first->syncPosition(0.5);
    // Gone at once, not at the next event-loop turn, since its thread reads the old demuxer.
    QPointer<VideoPlayerDialog> second = import();
    // Checked at once with no events processed, so the old preview must be destroyed inside the
    // second import's handler.
    EXPECT_TRUE(first.isNull());
    ASSERT_FALSE(second.isNull());

    // Closed by hand, then another import.
    second->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(second.isNull());
    QPointer<VideoPlayerDialog> third = import();
    ASSERT_FALSE(third.isNull());
    // The window goes while the preview plays: preview first, then the demuxer.
    third->syncPlay();
    third->syncPosition(1.0);
    // Destroying the window while the third preview plays must take the preview with it.
    window.reset();
    EXPECT_TRUE(third.isNull());
}

// What the single-track editor held at one moment: deep copies of its lists and its history.
struct EditorState
{
    // index is the undo stack's current position, and steps lists the text of every command from 0
    // to count − 1. An undo that only moved the position therefore still compares unequal.
    explicit EditorState(const AudioEditorPage &page)
        : mono(page.document().samples().cbegin(), page.document().samples().cend()),
          stereo(page.document().stereoSamples().cbegin(), page.document().stereoSamples().cend()),
          index(page.document().undoStack()->index())
    {
        for (int i = 0; i < page.document().undoStack()->count(); ++i)
            steps << page.document().undoStack()->text(i);
    }
    // All four parts must match: the two lists by sameBits, and the history both by its texts and
    // by its position.
    bool operator==(const EditorState &other) const
    {
        return sameBits(mono, other.mono) && sameBits(stereo, other.stereo) && steps == other.steps
               && index == other.index;
    }
    QList<float> mono;
    QList<float> stereo;
    QStringList steps;
    int index;
};

// An import over a clip with unsaved edits asks first, as closing the project does; a clip
// as it was loaded or saved is replaced without a question.
TEST_F(MediaFlowsTest, ImportOverUnsavedEditsAsksFirstAndKeepsTheClipUnlessTold)
{
    // The second file differs in both channels and rate, so a replacement is plain: mono 22050 Hz
    // in place of stereo 44100 Hz.
    const QList<float> first = stereoTones(4410, 44100);
    const QList<float> second = monoTone(2205, 22050);
    const QString firstPath = files.write(QStringLiteral("first.wav"),
                                          makeWavBytes(std::span<const float>(first.constData(), first.size()), 2, 44100, true));
    const QString secondPath = files.write(QStringLiteral("second.wav"),
                                           makeWavBytes(std::span<const float>(second.constData(), second.size()), 1, 22050, true));
    const QString video = videoFixture(QStringLiteral("b.mp4"));
    ZENTRIQ_REQUIRE(!video.isEmpty(), "ffmpeg could not make b.mp4");
    // The exact text expected in every question box below.
    const QString question = QStringLiteral("导入的文件将替换当前音频，未保存的编辑和撤销历史将会丢失。是否先保存项目？");

    enum class Before { Loaded, Edited, EditedAndSaved };
    const struct
    {
        const char *name;
        Before before;
        bool video;
        QMessageBox::StandardButton answer;  // NoButton: no question expected
        bool saveChosen;                     // the save dialog gets a name, else it is cancelled
        bool replaced;
    } cases[] = {
        {"edited, save", Before::Edited, false, QMessageBox::Save, true, true},
        {"edited, save cancelled", Before::Edited, false, QMessageBox::Save, false, false},
        {"edited, discard", Before::Edited, false, QMessageBox::Discard, false, true},
        {"edited, cancel", Before::Edited, false, QMessageBox::Cancel, false, false},
        {"edited, cancel a video", Before::Edited, true, QMessageBox::Cancel, false, false},
        {"as loaded", Before::Loaded, false, QMessageBox::NoButton, false, true},
        {"edited and saved", Before::EditedAndSaved, false, QMessageBox::NoButton, false, true},
    };
    // A fresh window and a freshly imported first.wav for each case, so no case sees another's
    // edits or saves.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startSingleTrackWith(firstPath);
        if (c.before != Before::Loaded) {
            editor->document().deleteFrames(100, 300, QStringLiteral("删除选区"));
            runAction("增益(&G)");
            auto *gain = editor->findChild<EffectDialog *>();
            ASSERT_NE(gain, nullptr);
            // The gain dialog's first spin box is set to −6 dB before accept() applies it, and the
            // editor's own status bar confirms the effect.
            gain->findChild<QDoubleSpinBox *>()->setValue(-6.0);
            gain->accept();
            ASSERT_EQ(editor->findChild<QStatusBar *>()->currentMessage(), QStringLiteral("已应用增益: -6.0 dB"));
        }
        // The case's index comes from pointer arithmetic, so the third case saves to "2.zqp" and
        // no two cases share a project file.
        const QString savedPath = files.path(QStringLiteral("%1.zqp").arg(&c - cases));
        if (c.before == Before::EditedAndSaved) {
            // Saving right after the edits marks them as saved, so this case expects no question.
            ASSERT_TRUE(window->saveProject(savedPath));
        }
        const EditorState edited(*editor);
        ASSERT_EQ(edited.steps.size(), c.before == Before::Loaded ? 0 : 2);

        DialogScript script;
        script.boxAnswer = c.answer;
        script.files = {c.video ? video : secondPath};
        // Answering Save opens the save dialog, which takes the second scripted file. An empty
        // string cancels it.
        if (c.answer == QMessageBox::Save)
            script.files.push_back(c.saveChosen ? savedPath : QString());
        trigger(kImport);

        if (c.answer == QMessageBox::NoButton) {
            EXPECT_TRUE(script.boxes.empty());
        } else {
            ASSERT_EQ(script.boxes.size(), 1u);
            EXPECT_EQ(script.boxes[0].title, QStringLiteral("导入音频/视频"));
            EXPECT_EQ(script.boxes[0].text, question);
        }
        // The question was answered with Save. The project file must load exactly when a name was
        // given, and then hold one track with the edited clip.
        if (c.answer == QMessageBox::Save) {
            EXPECT_EQ(script.fileDialogCaptions.value(1), QStringLiteral("保存项目"));
            ProjectData project;
            ASSERT_EQ(ProjectFile::load(savedPath, project) == ProjectFile::LoadResult::Loaded, c.saveChosen);
            if (c.saveChosen) {
                ASSERT_EQ(project.tracks.size(), 1u);
                ASSERT_EQ(project.tracks[0].audioClips.size(), 1u);
                EXPECT_TRUE(sameBits(project.tracks[0].audioClips[0].samples, edited.mono));
                EXPECT_TRUE(sameBits(project.tracks[0].audioClips[0].stereoSamples, edited.stereo));
            }
        }
        // No case leaves a preview behind. The only video case here is cancelled before anything
        // opens.
        EXPECT_EQ(window->findChild<VideoPlayerDialog *>(), nullptr);
        // Cancelling the question or the save keeps the clip, its undo steps and its undo position
        // exactly as before.
        if (!c.replaced) {
            EXPECT_TRUE(EditorState(*editor) == edited) << "the clip or its history changed";
            continue;
        }
        EXPECT_TRUE(sameBits(editor->document().samples(), second));
        EXPECT_TRUE(editor->document().stereoSamples().isEmpty());
        // A replaced clip starts with an empty history.
        EXPECT_EQ(editor->document().undoStack()->count(), 0);
        // Nothing of the clip that went: the effect applied to it is not named any more.
        EXPECT_EQ(editor->findChild<QStatusBar *>()->currentMessage(), QStringLiteral("已载入音频"));
    }
}

// While the editor records, or an effect dialog holds its clip, it refuses an import over
// unsaved edits at once and says why: no file dialog, no save question, no save.
TEST_F(MediaFlowsTest, AnImportTheEditorRefusesAsksNothingAndSavesNothing)
{
    // One clip, saved once per case, so any later save would change the file's bytes.
    const QList<float> tone = monoTone(4410, 44100);
    const QString wav = files.write(QStringLiteral("tone.wav"),
                                    makeWavBytes(std::span<const float>(tone.constData(), tone.size()), 1, 44100, true));
    enum class Holder { Recording, EffectDialog };
    const struct
    {
        const char *name;
        Holder holder;
        const char *reason;
    } cases[] = {
        {"recording", Holder::Recording, "错误：录音中，无法载入音频"},
        {"an effect dialog open", Holder::EffectDialog, "错误：效果对话框打开中，请先应用或取消"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startSingleTrackWith(wav);
        // A file per case, named by its index.
        const QString savedName = QStringLiteral("held-%1.zqp").arg(&c - cases);
        ASSERT_TRUE(window->saveProject(files.path(savedName)));
        const QByteArray saved = files.read(savedName);
        // An unsaved edit, so that without the holder the import would open the save question.
        editor->document().deleteFrames(100, 300, QStringLiteral("删除选区"));
        QPointer<EffectDialog> dialog;
        if (c.holder == Holder::Recording) {
            editor->onRecordClicked();
            ASSERT_TRUE(editor->recording()) << "no input to record from";
        } else {
            // The gain dialog is left open, not accepted, so it keeps holding the clip.
            runAction("增益(&G)");
            dialog = editor->findChild<EffectDialog *>();
            ASSERT_FALSE(dialog.isNull());
        }

        // What a user would answer if asked: the file, then 保存.
        DialogScript script;
        // Answers that would save if a question were shown, so the checks below prove none was
        // shown and nothing was written.
        script.boxAnswer = QMessageBox::Save;
        script.files = {wav};
        trigger(kImport);
        EXPECT_TRUE(script.fileDialogCaptions.isEmpty());
        EXPECT_TRUE(script.boxes.empty());
        // The refusal reason appears in the editor's status bar, not the window's.
        EXPECT_EQ(editor->findChild<QStatusBar *>()->currentMessage(), QString::fromUtf8(c.reason));
        // Byte-for-byte comparison with the copy read right after saving.
        EXPECT_TRUE(files.read(savedName) == saved) << "the project was saved";

        // Releases the holder before the next case replaces the window.
        if (c.holder == Holder::Recording)
            editor->onRecordClicked();
        else
            dialog->reject();
    }
}

class MidiImportTest : public MediaFlowsTest
{
protected:
    // Runs a mido `script` that saves a file at sys.argv[1] = files.path(fileName), with
    // `arguments` after it; empty when mido is not installed.
    QString writeWithMido(const QString &fileName, const char *script, QStringList arguments)
    {
        // The path of a Python interpreter that has mido, or empty when there is none; the tests
        // stop on the empty path returned below.
        const QString python = pythonWith(QStringLiteral("mido"));
        if (python.isEmpty())
            return {};
        const QString path = files.path(fileName);
        // Prepended in reverse, giving python -c script path args…. With -c, Python sets
        // sys.argv[0] to "-c", so the path becomes sys.argv[1].
        arguments.prepend(path);
        arguments.prepend(QString::fromUtf8(script));
        arguments.prepend(QStringLiteral("-c"));
        const ToolResult result = runTool(python, arguments);
        // A failing script records a test failure but still returns the path.
        EXPECT_TRUE(result.ok()) << result.standardError.toStdString();
        return path;
    }

    // A format-1 file written by mido: a conductor track with the tempo, one track whose
    // only note ends at 0.1 s and one whose last note ends at `longEndBeats` beats.
    QString writeMidi(const QString &name, double bpm, double longEndBeats = 4.0)
    {
        // At 480 ticks a beat, Short's note_off comes after 96 ticks (0.2 beats), which is 0.1 s
        // at 120 BPM. Long's comes after longEndBeats × 480 ticks. The tempo goes in with three
        // decimals, so 120.05 becomes "120.050".
        return writeWithMido(name,
                             "import sys, mido\n"
                             "f = mido.MidiFile(type=1, ticks_per_beat=480)\n"
                             "c = mido.MidiTrack(); f.tracks.append(c)\n"
                             "c.append(mido.MetaMessage('set_tempo', tempo=mido.bpm2tempo(float(sys.argv[2]))))\n"
                             "for name, end in (('Short', 0.2), ('Long', float(sys.argv[3]))):\n"
                             "    t = mido.MidiTrack(); f.tracks.append(t)\n"
                             "    t.append(mido.MetaMessage('track_name', name=name))\n"
                             "    t.append(mido.Message('note_on', note=60, velocity=90, time=0))\n"
                             "    t.append(mido.Message('note_off', note=60, velocity=0, time=int(end * 480)))\n"
                             "f.save(sys.argv[1])\n",
                             {QString::number(bpm, 'f', 3), QString::number(longEndBeats)});
    }

    // A format-0 file `name`.mid written by mido, its track named `name`: eight quarter notes at
    // `bpm`, each sounding half a beat.
    QString writeBeats(const QString &name, double bpm)
    {
        // Every note_off comes 240 ticks after its note_on, and each later note_on 240 ticks after
        // the note_off before it. Onsets therefore lie 480 ticks apart, one beat each.
        return writeWithMido(name + QStringLiteral(".mid"),
                             "import sys, mido\n"
                             "f = mido.MidiFile(type=0, ticks_per_beat=480)\n"
                             "t = mido.MidiTrack(); f.tracks.append(t)\n"
                             "t.append(mido.MetaMessage('track_name', name=sys.argv[3]))\n"
                             "t.append(mido.MetaMessage('set_tempo', tempo=mido.bpm2tempo(float(sys.argv[2]))))\n"
                             "for beat in range(8):\n"
                             "    t.append(mido.Message('note_on', note=60, velocity=100, time=0 if beat == 0 else 240))\n"
                             "    t.append(mido.Message('note_off', note=60, velocity=0, time=240))\n"
                             "f.save(sys.argv[1])\n",
                             {QString::number(bpm, 'f', 3), name});
    }

    // The piano the program carries in its resources, which this test binary leaves out.
    void loadPiano() const
    {
        // The path is taken from the test source directory at compile time.
        ASSERT_TRUE(multitrack->document().pianoSampler.loadSampleLibrary(
            QStringLiteral(QT_TESTCASE_SOURCEDIR "/../../resources/piano")));
    }

    // Seconds between the notes heard in the page's mixdown; each note starts after silence.
    std::vector<double> mixdownNoteSpacings() const
    {
        // Onsets are found on the left channel only. A frame counts as an onset when it is
        // non-zero after at least rate/50 exactly-zero frames, for example 882 frames (20 ms) at
        // 44100 Hz.
        QList<float> mix;
        int rate = 0;
        EXPECT_TRUE(multitrack->renderMixdown(mix, rate));
        std::vector<qsizetype> onsets;
        const qsizetype quietFrames = rate / 50;
        // Starting at the threshold makes a note at frame 0 count as an onset.
        qsizetype silent = quietFrames;
        for (qsizetype frame = 0; frame < mix.size() / 2; ++frame) {
            if (mix[2 * frame] == 0.0f) {
                ++silent;
                continue;
            }
            if (silent >= quietFrames)
                onsets.push_back(frame);
            silent = 0;
        }
        std::vector<double> spacings;
        // Gaps between consecutive onsets, in seconds. N onsets give N − 1 gaps.
        for (size_t i = 1; i < onsets.size(); ++i)
            spacings.push_back(double(onsets[i] - onsets[i - 1]) / rate);
        return spacings;
    }

    // All eight notes of a writeBeats file, one beat of `bpm` apart, the first at 0.
    void expectBeatsHeardAt(double bpm) const
    {
        const std::vector<double> spacings = mixdownNoteSpacings();
        // Eight notes give seven gaps.
        EXPECT_EQ(spacings.size(), 7u);
        for (size_t i = 0; i < spacings.size(); ++i) {
            // Each gap must equal one beat within a frame at 44100 Hz: 0.5 s at 120 BPM, 1.0 s at
            // 60 BPM. Only the first gap out of range is reported.
            if (std::abs(spacings[i] - 60.0 / bpm) > 1.0 / 44100) {
                ADD_FAILURE() << "note " << i + 2 << " comes " << spacings[i] << " s after the one before, not "
                              << 60.0 / bpm << " s";
                break;
            }
        }
        ASSERT_FALSE(multitrack->document().tracks.empty());
        // The first note of the last track, as it plays at the current tempo, must still start at
        // zero.
        const TrackData played = multitrack->document().tempoScaledTrack(multitrack->document().tracks.back());
        EXPECT_NEAR(played.midiClips.at(0).notes.at(0).start, 0.0, 1e-9);
    }
};

TEST_F(MidiImportTest, AsksAboutTheTempoOnlyBeyondATenthOfABeat)
{
    const struct
    {
        // A file at 121 BPM differs from the project's 120 by a whole beat a minute and is asked
        // about; 120.05 differs by 0.05 and is not.
        double fileBpm;
        QMessageBox::StandardButton answer;
        bool asks;
        double projectBpmAfter;
    } cases[] = {
        {121.0, QMessageBox::Yes, true, 121.0},
        {121.0, QMessageBox::No, true, 120.0},
        {120.05, QMessageBox::Yes, false, 120.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.fileBpm << " answer " << c.answer);
        const QString path = writeMidi(QStringLiteral("song.mid"), c.fileBpm);
        ZENTRIQ_REQUIRE(!path.isEmpty(), "python3-mido is not installed");
        window = std::make_unique<MainWindow>();
        stack = qobject_cast<QStackedWidget *>(window->centralWidget());
        multitrack = window->findChild<MultiTrackEditorPage *>();
        openProject("multi");
        stack->setCurrentWidget(multitrack);

        DialogScript script;
        script.files = {path};
        // The answer applies only when a question is actually shown.
        script.boxAnswer = c.answer;
        trigger(kImportMidi);

        if (c.asks) {
            ASSERT_EQ(script.boxes.size(), 1u);
            EXPECT_EQ(script.boxes[0].title, QStringLiteral("导入MIDI"));
            // Both asking cases come from 121 BPM, so the text is the same; tempos are shown with
            // one decimal.
            EXPECT_EQ(script.boxes[0].text, QStringLiteral("MIDI文件的 tempo 为 121.0 BPM，当前项目 tempo 为 120.0 BPM。\n"
                                                           "是否将项目 tempo 设为 121.0 BPM？"));
        } else {
            EXPECT_TRUE(script.boxes.empty());
        }
        const ProjectDocument &document = multitrack->document();
        // Checks the project tempo, the tempo box, the unchanged reference tempo and the track
        // count all at once.
        const auto expectProject = [&](double bpm, size_t trackCount) {
            EXPECT_NEAR(document.bpm, bpm, 1e-3);
            EXPECT_NEAR(multitrack->bpmSpinBox->value(), bpm, 1e-3);  // the box shows the tempo in force
            EXPECT_EQ(document.midiFileTempo, 120.0) << "an import never moves the reference tempo";
            EXPECT_EQ(document.tracks.size(), trackCount);
        };
        expectProject(c.projectBpmAfter, 2);
        ASSERT_EQ(document.tracks.size(), 2u);
        EXPECT_EQ(document.tracks[0].name, QStringLiteral("Short"));
        EXPECT_EQ(document.tracks[1].name, QStringLiteral("Long"));
        // A clip is as long as its last note, at least half a second; it sounds 4 beats of the
        // tempo in force.
        EXPECT_DOUBLE_EQ(document.tracks[0].midiClips.at(0).duration, 0.5);
        // Long's four beats last 4 × 60 / bpm at the tempo in force: 2.0 s at 120 BPM, about 1.983
        // s at 121.
        EXPECT_NEAR(document.tempoScaledTrack(document.tracks[1]).midiClips.at(0).duration, 4 * 60.0 / document.bpm,
                    1e-9);
        EXPECT_EQ(status(), QStringLiteral("已导入MIDI: song.mid (2条轨道)"));

        // One undo step takes the whole import back, the tempo it set included.
        EXPECT_EQ(document.undoStack->count(), 1);
        // Undo removes both tracks and restores 120 BPM; redo brings back the tempo the case ended
        // with.
        trigger(kUndo);
        expectProject(120.0, 0);
        trigger(kRedo);
        expectProject(c.projectBpmAfter, 2);
    }
}

// A track that undo or an opened file brings back sounds as it did, whatever was imported
// since: a project at 120 BPM gets a.mid at 120, loses its track, gets b.mid at 60.
TEST_F(MidiImportTest, UndoRedoAndReopeningKeepEveryMidiTrackOnItsBeat)
{
    // Both files hold eight notes one beat apart, a.mid at 120 BPM and b.mid at 60.
    const QString a = writeBeats(QStringLiteral("a"), 120.0);
    ZENTRIQ_REQUIRE(!a.isEmpty(), "python3-mido is not installed");
    const QString b = writeBeats(QStringLiteral("b"), 60.0);
    const struct
    {
        QMessageBox::StandardButton answer;
        double bpmWithB;  // the project tempo once b.mid is in
    } cases[] = {{QMessageBox::No, 120.0}, {QMessageBox::Yes, 60.0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer == QMessageBox::Yes ? "tempo adopted" : "tempo kept");
        window = std::make_unique<MainWindow>();
        stack = qobject_cast<QStackedWidget *>(window->centralWidget());
        multitrack = window->findChild<MultiTrackEditorPage *>();
        openProject("multi");
        // The piano is loaded in each new window, so the MIDI tracks make sound in the mixdown
        // that expectBeatsHeardAt measures.
        loadPiano();
        window->resize(1200, 700);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        const auto expectOnly = [&](const char *name, double bpm) {
            const ProjectDocument &document = multitrack->document();
            ASSERT_EQ(document.tracks.size(), 1u);
            EXPECT_EQ(document.tracks[0].name, QString::fromUtf8(name));
            EXPECT_NEAR(document.bpm, bpm, 1e-9);
            EXPECT_NEAR(multitrack->bpmSpinBox->value(), bpm, 1e-9);
            expectBeatsHeardAt(bpm);
        };

        {
            DialogScript script;
            script.files = {a};
            trigger(kImportMidi);
            EXPECT_TRUE(script.boxes.empty()) << "a.mid has the project's tempo";
        }
        expectOnly("a", 120.0);
        // The page's delete-track key on the track's row; the row goes once its handler returned.
        QTest::keyClick(multitrack->trackRows.at(0), Qt::Key_Delete, Qt::ShiftModifier);
        QApplication::processEvents();
        ASSERT_TRUE(multitrack->document().tracks.empty());
        {
            DialogScript script;
            script.files = {b};
            script.boxAnswer = c.answer;
            trigger(kImportMidi);
            // b.mid's 60 BPM differs from the project's 120, so one tempo question appears
            // whatever the answer.
            EXPECT_EQ(script.boxes.size(), 1u);
        }
        expectOnly("b", c.bpmWithB);
        EXPECT_EQ(multitrack->document().undoStack->count(), 3) << "an import, a deletion, an import";

        // Two undos take back the b.mid import and the deletion. a.mid must then still play at 0.5
        // s a beat, even in the case where the project had adopted 60 BPM.
        trigger(kUndo);
        trigger(kUndo);
        expectOnly("a", 120.0);
        // Redo in turn brings back the deletion and then b.mid, with the tempo chosen for it.
        trigger(kRedo);
        trigger(kRedo);
        expectOnly("b", c.bpmWithB);
        trigger(kUndo);
        trigger(kUndo);
        expectOnly("a", 120.0);

        // Saved while a.mid is the only track, then opened in a fresh window that has its own
        // piano.
        const QString saved = files.path(QStringLiteral("beats.zqp"));
        ASSERT_TRUE(window->saveProject(saved));
        window = std::make_unique<MainWindow>();
        multitrack = window->findChild<MultiTrackEditorPage *>();
        loadPiano();
        // The reopened project must hold a at 120 BPM, with the same beat spacing.
        ASSERT_TRUE(window->loadProject(saved));
        expectOnly("a", 120.0);
    }
}

TEST_F(MidiImportTest, ImportedTracksAreScrolledIntoView)
{
    const QString midi = writeMidi(QStringLiteral("song.mid"), 120.0);
    ZENTRIQ_REQUIRE(!midi.isEmpty(), "python3-mido is not installed");
    const QList<float> stereo = stereoTones(1000, 44100);
    const QString audio = files.write(QStringLiteral("Drums.wav"),
                                      makeWavBytes(std::span<const float>(stereo.constData(), stereo.size()), 2, 44100));
    openProject("multi");
    stack->setCurrentWidget(multitrack);
    window->resize(1200, 700);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // More rows than the page shows: a new track lands below the visible ones.
    const auto lastRowHidden = [&] {
        QCoreApplication::processEvents();
        return multitrack->trackRows.back()->lane()->visibleRegion().isEmpty();
    };
    // Adds empty audio tracks until the last one is hidden, stopping at 100 tracks.
    do {
        multitrack->addTrack(TrackType::Audio, {}, 44100, QStringLiteral("轨道"), {});
    } while (!lastRowHidden() && multitrack->document().tracks.size() < 100);
    ASSERT_TRUE(lastRowHidden());

    const struct
    {
        const char *action;
        QString path;
        // An audio import adds one track; the MIDI file adds two, Short and Long.
        int added;
    } cases[] = {{kImport, audio, 1}, {kImportMidi, midi, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.action);
        // Index of the first track the import adds, since tracks are appended at the end.
        const int first = int(multitrack->document().tracks.size());
        {
            DialogScript script;
            script.files = {c.path};
            trigger(c.action);
        }
        ASSERT_EQ(int(multitrack->document().tracks.size()), first + c.added);
        QCoreApplication::processEvents();
        for (int index = first; index < first + c.added; ++index) {
            SCOPED_TRACE(index);
            TrackRowWidget *row = multitrack->trackRows[size_t(index)];
            // Every new row's lane and header must be fully on screen: the bounding box of each
            // visible region equals the widget's whole rectangle.
            EXPECT_EQ(row->lane()->visibleRegion().boundingRect(), row->lane()->rect());
            EXPECT_EQ(row->header->visibleRegion().boundingRect(), row->header->rect());
        }
    }
}

TEST_F(MidiImportTest, RefusesDamagedFilesAndTheSingleTrackEditor)
{
    const QString good = writeMidi(QStringLiteral("ok.mid"), 120.0);
    ZENTRIQ_REQUIRE(!good.isEmpty(), "python3-mido is not installed");
    // Eight bytes: the MIDI header tag and its length, with none of the header after it.
    const QString damaged = files.write(QStringLiteral("bad%1.mid"), QByteArray("MThd\0\0\0\6", 8));
    openProject("single");
    // A single-track project on the editor page, for both cases.
    stack->setCurrentWidget(editor);

    const struct
    {
        QString path;
        const char *title;
        QString text;
    } cases[] = {
        {damaged, "导入失败", QStringLiteral("无法解析MIDI文件: bad%1.mid")},
        {good, "导入MIDI", QStringLiteral("请先创建多轨项目再导入MIDI文件")},
    };
    // The damaged file fails to parse, and the good file is refused by the single-track project.
    // Neither adds a track.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        DialogScript script;
        script.files = {c.path};
        trigger(kImportMidi);
        ASSERT_EQ(script.boxes.size(), 1u);
        EXPECT_EQ(script.boxes[0].title, QString::fromUtf8(c.title));
        EXPECT_EQ(script.boxes[0].text, c.text);
        EXPECT_TRUE(multitrack->document().tracks.empty());
    }
}

class ExportTest : public MediaFlowsTest
{
protected:
    void SetUp() override
    {
        // The base SetUp comes first, so a window exists before the tool check and the project.
        MediaFlowsTest::SetUp();
        ZENTRIQ_REQUIRE(toolAvailable(QStringLiteral("ffprobe")) && toolAvailable(QStringLiteral("ffmpeg")),
                        "ffmpeg is not installed");
        openProject("single");
        stack->setCurrentWidget(editor);
    }

    static constexpr int rate = 48000;
    // 72000 frames at 48000 Hz make the 1.5 s every export's duration is checked against.
    static constexpr int frames = 72000;  // 1.5 s
};

TEST_F(ExportTest, WritesEachFormatWithTheChannelsOfTheMaterial)
{
    const QList<float> stereo = stereoTones(frames, rate);
    const QList<float> mono = monoTone(frames, rate);
    const struct
    {
        const char *action;
        const char *suffix;
        int bitDepth;
        QString codec;
        // A zero means ffprobe's bits_per_raw_sample is not compared for that format.
        int bits;  // 0: not checked
    } formats[] = {
        {"导出为WAV(&W)...", "wav", 16, QStringLiteral("pcm_s16le"), 0},
        {"导出为WAV(&W)...", "wav", 24, QStringLiteral("pcm_s24le"), 0},
        {"导出为WAV(&W)...", "wav", 32, QStringLiteral("pcm_f32le"), 0},
        {"导出为MP3(&M)...", "mp3", 24, QStringLiteral("mp3"), 0},
        {"导出为FLAC(&F)...", "flac", 16, QStringLiteral("flac"), 16},
        {"导出为FLAC(&F)...", "flac", 24, QStringLiteral("flac"), 24},
    };
    const struct
    {
        const char *name;
        bool stereoMaterial;
        bool monoFlag;
        int channels;
    } materials[] = {{"stereo", true, false, 2}, {"mono-material", false, false, 1}, {"mono-flag", true, true, 1}};

    // A counter across all 18 exports (three materials by six formats), so each gets its own file,
    // out0 to out17.
    int n = 0;
    for (const auto &m : materials) {
        if (m.stereoMaterial)
            editor->loadStereoAudioSamples(stereo, rate);
        else
            editor->loadAudioSamples(mono, rate);
        // Set for every material, so mono-flag's true does not carry over into a later material.
        editor->document().setMono(m.monoFlag);
        for (const auto &f : formats) {
            SCOPED_TRACE(testing::Message() << m.name << " " << f.suffix << " " << f.bitDepth);
            // The editor's export takes its bit depth from this field of the multitrack document,
            // as the codec checks show: 16 gives pcm_s16le and 32 gives pcm_f32le.
            multitrack->document().bitDepth = f.bitDepth;
            const QString path = files.path(QStringLiteral("out%1.%2").arg(n++).arg(QLatin1String(f.suffix)));
            DialogScript script;
            script.files = {path};
            trigger(f.action);
            EXPECT_TRUE(script.boxes.empty());
            EXPECT_EQ(status(), QStringLiteral("已导出: %1").arg(QFileInfo(path).fileName()));

            const Probe probe = ffprobe(path);
            EXPECT_EQ(probe.codec, f.codec);
            EXPECT_EQ(probe.sampleRate, rate);
            EXPECT_EQ(probe.channels, m.channels);
            if (f.bits) {
                EXPECT_EQ(probe.bits, f.bits);
            }
            // MP3 may be off by up to 0.06 s; the lossless formats must be 1.5 s to within 1e-6.
            EXPECT_NEAR(probe.duration, 1.5, f.codec == QLatin1String("mp3") ? 0.06 : 1e-6);

            // Float WAV holds exactly the list the editor plays or shows in stereo.
            if (f.codec == QLatin1String("pcm_f32le")) {
                // With two channels the interleaved list is expected; with one, the editor's mono
                // list, including for the stereo material exported with the mono flag.
                const QList<float> &expected = m.channels == 2 ? editor->document().stereoSamples() : editor->document().samples();
                EXPECT_EQ(ffmpegDecode(path), std::vector<float>(expected.begin(), expected.end()));
            }
        }
    }
}

TEST_F(ExportTest, MultitrackExportWritesTheMixdown)
{
    stack->setCurrentWidget(multitrack);
    // Track a lasts 1.5 s at 48000 Hz. Track b holds 30000 frames at 22050 Hz (about 1.36 s) and
    // is panned by 0.5, so the mixdown lasts 1.5 s and has unequal channels.
    multitrack->addTrack(TrackType::Audio, monoTone(frames, rate), rate, QStringLiteral("a"), {});
    multitrack->addTrack(TrackType::Audio, monoTone(30000, 22050), 22050, QStringLiteral("b"), {});
    multitrack->document().tracks[1].pan = 0.5f;
    multitrack->setSampleRate(rate);
    QList<float> mix;
    int mixRate = 0;
    // The interleaved stereo mixdown, rendered once as the expected result for the exports.
    ASSERT_TRUE(multitrack->renderMixdown(mix, mixRate));
    // The mono expectation is the average of left and right for each frame.
    QList<float> folded(mix.size() / 2);
    for (qsizetype i = 0; i < folded.size(); ++i)
        folded[i] = (mix[2 * i] + mix[2 * i + 1]) * 0.5f;

    const struct
    {
        const char *action;
        const char *suffix;
        int bitDepth;
        bool mono;
        QString codec;
        int channels;
    } cases[] = {
        {"导出为WAV(&W)...", "wav", 32, false, QStringLiteral("pcm_f32le"), 2},
        {"导出为WAV(&W)...", "wav", 32, true, QStringLiteral("pcm_f32le"), 1},
        {"导出为FLAC(&F)...", "flac", 24, false, QStringLiteral("flac"), 2},
        {"导出为MP3(&M)...", "mp3", 32, false, QStringLiteral("mp3"), 2},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.suffix << (c.mono ? " mono" : ""));
        multitrack->document().bitDepth = c.bitDepth;
        // The mono flag lives on the document, and only the second WAV case sets it.
        multitrack->document().mono = c.mono;
        const QString path = files.path(QStringLiteral("mix%1.%2").arg(n++).arg(QLatin1String(c.suffix)));
        DialogScript script;
        script.files = {path};
        trigger(c.action);
        EXPECT_TRUE(script.boxes.empty());
        EXPECT_EQ(status(), QStringLiteral("已导出: %1").arg(QFileInfo(path).fileName()));
        const Probe probe = ffprobe(path);
        EXPECT_EQ(probe.codec, c.codec);
        EXPECT_EQ(probe.sampleRate, rate);
        EXPECT_EQ(probe.channels, c.channels);
        EXPECT_NEAR(probe.duration, 1.5, c.codec == QLatin1String("mp3") ? 0.06 : 1e-6);
        if (c.codec == QLatin1String("pcm_f32le")) {
            // Float WAV must hold the rendered mixdown, or its fold, exactly.
            const QList<float> &expected = c.mono ? folded : mix;
            EXPECT_EQ(ffmpegDecode(path), std::vector<float>(expected.begin(), expected.end()));
        }
    }
}

TEST_F(ExportTest, DialogAddsTheSuffixAndAsksBeforeReplacing)
{
    // 0.1 s of mono audio, enough for the exports to have something to write.
    editor->loadAudioSamples(monoTone(4800, rate), rate);

    // A name without a suffix gets the format's.
    {
        DialogScript script;
        // A name given without a suffix is written with the format's suffix, take.flac.
        script.files = {files.path(QStringLiteral("take"))};
        trigger("导出为FLAC(&F)...");
        EXPECT_EQ(ffprobe(files.path(QStringLiteral("take.flac"))).codec, QStringLiteral("flac"));
    }

    const QByteArray old("an earlier file");
    const QString existing = files.write(QStringLiteral("old.wav"), old);
    // Answer No first, then Yes, to the same overwrite question.
    for (QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        SCOPED_TRACE(answer);
        window->statusBar()->clearMessage();
        DialogScript script;
        script.boxAnswer = answer;
        // "old" without a suffix becomes old.wav, which exists, so the dialog asks before
        // replacing it.
        script.files = {files.path(QStringLiteral("old"))};
        trigger("导出为WAV(&W)...");
        ASSERT_EQ(script.boxes.size(), 1u);  // the dialog's overwrite question
        EXPECT_TRUE(script.boxes[0].text.contains(QStringLiteral("old.wav")));
        if (answer == QMessageBox::No) {
            // No leaves the earlier bytes and writes no status.
            EXPECT_EQ(files.read(QStringLiteral("old.wav")), old);
            EXPECT_TRUE(status().isEmpty());
        } else {
            // Yes replaces the file with 16-bit WAV, the project's bit depth.
            EXPECT_EQ(ffprobe(existing).codec, QStringLiteral("pcm_s16le"));
        }
    }
}

TEST_F(ExportTest, FailuresAndEmptyAudioAreReported)
{
    // Nothing loaded: no file is asked for.
    {
        DialogScript script;
        // Nothing is loaded, so no file dialog opens and only the 导出 box appears.
        trigger("导出为WAV(&W)...");
        EXPECT_TRUE(script.fileDialogCaptions.isEmpty());
        ASSERT_EQ(script.boxes.size(), 1u);
        EXPECT_EQ(script.boxes[0].title, QStringLiteral("导出"));
        EXPECT_EQ(script.boxes[0].text, QStringLiteral("没有可导出的音频数据"));
    }
    // An empty multitrack project has nothing to mix down.
    stack->setCurrentWidget(multitrack);
    {
        DialogScript script;
        // The multitrack page with no tracks gives the same text.
        trigger("导出为MP3(&M)...");
        ASSERT_EQ(script.boxes.size(), 1u);
        EXPECT_EQ(script.boxes[0].text, QStringLiteral("没有可导出的音频数据"));
    }
    // A rate FLAC cannot carry: the writer's reason in the failure box, no status, and the
    // file it was to replace stays whole.
    stack->setCurrentWidget(editor);
    // A clip at 1000000 Hz, a rate the FLAC writer refuses.
    editor->loadAudioSamples(monoTone(4800, rate), 1000000);
    window->statusBar()->clearMessage();
    const QByteArray old("an earlier file");
    files.write(QStringLiteral("keep.flac"), old);
    {
        DialogScript script;
        // The first box is the overwrite question for keep.flac, answered Yes; the second is the
        // writer's failure.
        script.boxAnswer = QMessageBox::Yes;  // replace keep.flac
        script.files = {files.path(QStringLiteral("keep.flac"))};
        trigger("导出为FLAC(&F)...");
        ASSERT_EQ(script.boxes.size(), 2u);
        EXPECT_EQ(script.boxes[1].title, QStringLiteral("导出失败"));
        EXPECT_EQ(script.boxes[1].text, QStringLiteral("无法保存音频: 参数无效 (采样率 1000000, 声道 1, 位深 16)"));
        EXPECT_FALSE(script.boxes[1].busyCoverBehind);
        EXPECT_TRUE(status().isEmpty());
        // The refused export leaves the file it was to replace whole.
        EXPECT_EQ(files.read(QStringLiteral("keep.flac")), old);
    }
}

TEST_F(MediaFlowsTest, SoundFontLoadsAndADamagedOneKeepsTheInstrument)
{
    ZENTRIQ_REQUIRE(QFileInfo::exists(kSoundFont), "timgm6mb-soundfont is not installed");
    constexpr const char *action = "加载音色库(&L)...";
    {
        DialogScript script;
        script.files = {kSoundFont};
        // No project has been opened in this test, yet the action is already enabled.
        trigger(action);  // enabled before any project
        EXPECT_TRUE(script.boxes.empty());
    }
    EXPECT_EQ(status(), QStringLiteral("已加载音色库: TimGM6mb.sf2"));
    ASSERT_TRUE(multitrack->document().sf2Sampler.isLoaded());
    // The preset names, kept to show that a failed load leaves the loaded instrument as it was.
    const QList<QString> presets = multitrack->document().sf2Sampler.getPresetNames();

    QFile source(kSoundFont);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    // The file's first 50000 bytes, a cut-off copy.
    const QString damaged = files.write(QStringLiteral("Damaged.sf2"), source.read(50000));
    {
        DialogScript script;
        script.files = {damaged};
        trigger(action);
        ASSERT_EQ(script.boxes.size(), 1u);
        EXPECT_EQ(script.boxes[0].title, QStringLiteral("加载失败"));
        EXPECT_EQ(script.boxes[0].text, QStringLiteral("无法加载音色库文件:\n") + damaged);
    }
    // The damaged file's failure leaves the earlier SoundFont loaded with the same presets.
    EXPECT_TRUE(multitrack->document().sf2Sampler.isLoaded());
    EXPECT_EQ(multitrack->document().sf2Sampler.getPresetNames(), presets);

    // The next start loads the copy kept in the SoundFont folder.
    window = std::make_unique<MainWindow>();
    // The new window finds the copy in the SoundFont folder under the private data location set in
    // SetUp.
    EXPECT_TRUE(window->findChild<MultiTrackEditorPage *>()->document().sf2Sampler.isLoaded());
}

TEST_F(MediaFlowsTest, HostileVst3ModulesAreRefusedWithTheirReasonWhileTheWindowRuns)
{
    openProject("multi");
    // A file with a plug-in suffix whose bytes are plain text.
    const QString notAModule = files.write(QStringLiteral("Reverb.vst3"), QByteArray("no module"));
    // A bundle whose library is a symbolic link to itself, beside a link back up the tree.
    const std::filesystem::path loop = std::filesystem::path(files.path(QStringLiteral("Loop.vst3")).toStdString());
    // Loop.so is a relative symbolic link to itself, and "up" points two levels up, back to the
    // bundle folder, so walking the tree would loop.
    std::filesystem::create_directories(loop / "Contents" / "x86_64-linux");
    std::filesystem::create_symlink("Loop.so", loop / "Contents" / "x86_64-linux" / "Loop.so");
    std::filesystem::create_directory_symlink("../..", loop / "Contents" / "x86_64-linux" / "up");

    // The same trial runner importVst3 waits on; its time limit is shortened below.
    PluginLoadCheck *check = window->findChild<PluginLoadCheck *>();
    ASSERT_NE(check, nullptr);
    // Short, since the hanging module is waited for that long.
    check->timeLimit = std::chrono::seconds(3);
    // Each hostile module's expected reason. The HOSTILE_* paths come from compile definitions.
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
        // Each import must end, with the window's event loop still running, in a single 加载失败 box
        // that names the path and the reason.
        const Vst3Import import = importVst3(c.path);
        const std::vector<ShownBox> &boxes = import.boxes;
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, QStringLiteral("加载失败"));
        EXPECT_EQ(boxes[0].text, QStringLiteral("无法加载插件: %1\n%2").arg(c.path, c.reason));
        // Only the hanging module is sure to be still running when the timer fires.
        if (QString::fromUtf8(c.what) == QStringLiteral("factory never returns")) {
            EXPECT_TRUE(import.answeredWhileProbing);
        }
        // No refused module leaves a plug-in loaded.
        EXPECT_TRUE(multitrack->bridge()->loadedPluginIds().empty());
    }

    // A refused module is refused at once the next time, with the same reason.
    const std::vector<ShownBox> again = importVst3(QStringLiteral(HOSTILE_HANGING_FACTORY)).boxes;
    // The repeat import still shows one box. Its text begins with the earlier reason and a
    // newline, and more may follow.
    ASSERT_EQ(again.size(), 1u);
    EXPECT_TRUE(again[0].text.startsWith(QStringLiteral("无法加载插件: %1\n插件在 3 秒内没有响应，已被终止\n")
                                             .arg(QStringLiteral(HOSTILE_HANGING_FACTORY))))
        << again[0].text.toStdString();

    // The program is still whole: a real plug-in loads.
    EXPECT_TRUE(importVst3(QStringLiteral("/usr/lib/vst3/ZamEQ2.vst3")).boxes.empty());
    // After all the refusals, the installed bundle loads as the one plug-in.
    EXPECT_EQ(multitrack->bridge()->loadedPluginIds().size(), 1u);
}

TEST_F(MediaFlowsTest, Vst3ImportTakesABundleFolderOrItsLibrary)
{
    openProject("multi");
    auto *bridge = window->findChild<MultiTrackEditorPage *>()->bridge();
    const QString bundle = QStringLiteral("/usr/lib/vst3/ZamEQ2.vst3");
    // The same bundle is imported twice, by its folder and then by the library inside it. The
    // loaded plug-in records each path as given.
    for (const QString &path : {bundle, bundle + QStringLiteral("/Contents/x86_64-linux/ZamEQ2.so")}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_TRUE(importVst3(path).boxes.empty());
        const std::vector<int> ids = bridge->loadedPluginIds();
        ASSERT_FALSE(ids.empty());
        EXPECT_EQ(bridge->pluginName(ids.back()), "ZamEQ2");
        EXPECT_EQ(bridge->getPluginInfo(ids.back()).path, path.toStdString());
        // Each load leaves an active instance.
        EXPECT_TRUE(bridge->getPluginInstance(ids.back())->isActive());
    }
}

TEST_F(MediaFlowsTest, Vst3ImportOffersThePluginInTheMidiTracksAlreadyThere)
{
    openProject("multi");
    // A MIDI track already on the page before the import, with instrument 0 chosen.
    multitrack->addMidiTrack(QString(), {}, 1.0);
    multitrack->document().tracks[0].instrumentIndex = 0;
    QComboBox *list = multitrack->trackRows[0]->header->instrumentCombo();
    // The track's instrument list before the import, captured as text.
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
    // The import puts two entries in front of the old ones: the new plug-in's name and an entry
    // with empty text.
    EXPECT_EQ(after, QStringList({QStringLiteral("[VST3] ZamEQ2"), QString()}) + before);
    // The track keeps its instrument until the user picks the plug-in.
    EXPECT_EQ(list->currentIndex(), 2);
    // No plug-in is assigned yet: pluginId stays −1, and the earlier current item has moved down
    // two places, from 0 to 2.
    EXPECT_EQ(multitrack->document().tracks[0].pluginId, -1);
    EXPECT_EQ(multitrack->document().tracks[0].instrumentIndex, 0);
    list->setCurrentIndex(0);
    // Picking the plug-in's entry assigns the first loaded plug-in's id to the track.
    EXPECT_EQ(multitrack->document().tracks[0].pluginId, multitrack->bridge()->loadedPluginIds().front());
}

} // namespace
