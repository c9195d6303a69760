// SPDX-License-Identifier: GPL-3.0-or-later
// WAV, MP3 and FLAC export of the single-track clip and the multitrack mixdown, read back
// by ffprobe and ffmpeg, with the dialog's suffix and replace question and the failures.
#include "MediaFlowsFixture.h"
#include "OracleTool.h"
#include "Requirement.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>

namespace {

// Exports audio through the menu from the single-track editor and the multitrack page, then reads
// each written file back with ffprobe and ffmpeg run as separate processes. Each test scripts the
// file dialog's answer with DialogScript, triggers a menu action, and checks the status bar and
// the message boxes the script recorded. Probe holds what ffprobe reports about the first stream
// and the container, while ffmpegDecode gives the raw float samples, so a float WAV can be
// compared bit for bit. Before every test, SetUp requires both tools and opens a single-track
// project with the editor page shown.
struct Probe
{
    QString codec;
    int sampleRate = 0;
    int channels = 0;
    int bits = 0;
    double duration = 0.0;
};

// Asks ffprobe for JSON on both streams and format, then reads only the first stream; if the tool
// fails, the failure is recorded without stopping the test, and the fields keep their zero or
// empty defaults.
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
    // ffprobe writes sample_rate, bits_per_raw_sample and duration as JSON strings, hence toString
    // before the number conversion; channels is a JSON number.
    probe.sampleRate = stream.value(QStringLiteral("sample_rate")).toString().toInt();
    probe.channels = stream.value(QStringLiteral("channels")).toInt();
    probe.bits = stream.value(QStringLiteral("bits_per_raw_sample")).toString().toInt();
    probe.duration = root.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString().toDouble();
    return probe;
}

// The file decoded by ffmpeg to interleaved 32-bit floats.
std::vector<float> ffmpegDecode(const QString &path)
{
    const ToolResult result = runTool(QStringLiteral("ffmpeg"),
                                      {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                       QStringLiteral("-f"), QStringLiteral("f32le"), QStringLiteral("-")});
    EXPECT_TRUE(result.ok()) << result.standardError.toStdString();
    // The division drops trailing bytes that do not make a whole float; 1.5 s of mono at 48000 Hz
    // is 288000 bytes, so 72000 floats.
    std::vector<float> values(size_t(result.standardOutput.size()) / sizeof(float));
    std::memcpy(values.data(), result.standardOutput.constData(), values.size() * sizeof(float));
    return values;
}

class ExportTest : public MediaFlowsTest
{
protected:
    void SetUp() override
    {
        MediaFlowsTest::SetUp();
        // Every test here reads its output back through both tools.
        ZENTRIQ_REQUIRE(toolAvailable(QStringLiteral("ffprobe")) && toolAvailable(QStringLiteral("ffmpeg")),
                        "ffmpeg is not installed");
        openProject("single");
        // With the editor current, the export actions write the single-track clip; the tests that
        // need the mixdown switch to the multitrack page themselves.
        stack->setCurrentWidget(editor);
    }

    static constexpr int rate = 48000;
    // 72000 / 48000 = 1.5 s, the duration the probes below expect.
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
        // Only the FLAC rows check bits_per_raw_sample.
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

    // Numbers the output files, out0 to out17 for 3 materials by 6 formats, so no export meets an
    // existing file and no replace question is asked.
    int n = 0;
    for (const auto &m : materials) {
        if (m.stereoMaterial)
            editor->loadStereoAudioSamples(stereo, rate);
        else
            editor->loadAudioSamples(mono, rate);
        editor->document().setMono(m.monoFlag);
        for (const auto &f : formats) {
            SCOPED_TRACE(testing::Message() << m.name << " " << f.suffix << " " << f.bitDepth);
            // The bit depth is set on the multitrack document even though the editor exports; the
            // codec expectations, such as pcm_s24le for 24, depend on the export reading it from
            // there.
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
            // MP3 is stored in whole frames with encoder padding, so its length gets 60 ms of
            // slack; the other formats must be exact.
            EXPECT_NEAR(probe.duration, 1.5, f.codec == QLatin1String("mp3") ? 0.06 : 1e-6);

            // Float WAV holds exactly the list the editor plays or shows in stereo.
            if (f.codec == QLatin1String("pcm_f32le")) {
                // A stereo file must hold the editor's interleaved stereo list; a mono one holds
                // the plain sample list.
                const QList<float> &expected = m.channels == 2 ? editor->document().stereoSamples() : editor->document().samples();
                EXPECT_EQ(ffmpegDecode(path), std::vector<float>(expected.begin(), expected.end()));
            }
        }
    }
}

TEST_F(ExportTest, MultitrackExportWritesTheMixdown)
{
    stack->setCurrentWidget(multitrack);
    multitrack->addTrack(TrackType::Audio, monoTone(frames, rate), rate, QStringLiteral("a"), {});
    // Track b is 30000 frames at 22050 Hz, about 1.36 s, so the 1.5 s of track a sets the mix's
    // length.
    multitrack->addTrack(TrackType::Audio, monoTone(30000, 22050), 22050, QStringLiteral("b"), {});
    multitrack->document().tracks[1].pan = 0.5f;
    // The project rate makes the mixdown, and every exported file, 48000 Hz whatever rate a track
    // was added at.
    multitrack->setSampleRate(rate);
    QList<float> mix;
    int mixRate = 0;
    ASSERT_TRUE(multitrack->renderMixdown(mix, mixRate));
    // The mono export is expected to average each frame's two channels: left 0.4 and right 0.2
    // give 0.3.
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
        multitrack->document().mono = c.mono;
        const QString path = files.path(QStringLiteral("mix%1.%2").arg(n++).arg(QLatin1String(c.suffix)));
        DialogScript script;
        script.files = {path};
        trigger(c.action);
        EXPECT_TRUE(script.boxes.empty());
        EXPECT_EQ(status(), QStringLiteral("已导出: %1").arg(QFileInfo(path).fileName()));
        const Probe probe = ffprobe(path);
        EXPECT_EQ(probe.codec, c.codec);
        // Expected at the project's rate even though track b was added at 22050 Hz.
        EXPECT_EQ(probe.sampleRate, rate);
        EXPECT_EQ(probe.channels, c.channels);
        EXPECT_NEAR(probe.duration, 1.5, c.codec == QLatin1String("mp3") ? 0.06 : 1e-6);
        if (c.codec == QLatin1String("pcm_f32le")) {
            const QList<float> &expected = c.mono ? folded : mix;
            EXPECT_EQ(ffmpegDecode(path), std::vector<float>(expected.begin(), expected.end()));
        }
    }
}

TEST_F(ExportTest, DialogAddsTheSuffixAndAsksBeforeReplacing)
{
    editor->loadAudioSamples(monoTone(4800, rate), rate);

    // A name without a suffix gets the format's.
    {
        DialogScript script;
        script.files = {files.path(QStringLiteral("take"))};
        trigger("导出为FLAC(&F)...");
        // The bare name "take" must come back as take.flac.
        EXPECT_EQ(ffprobe(files.path(QStringLiteral("take.flac"))).codec, QStringLiteral("flac"));
    }

    const QByteArray old("an earlier file");
    const QString existing = files.write(QStringLiteral("old.wav"), old);
    // No comes first, so old.wav still holds the earlier bytes when Yes is tried; the question
    // appears both times because the file exists.
    for (QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        SCOPED_TRACE(answer);
        // Cleared so that, after No, an empty status shows that this round wrote nothing.
        window->statusBar()->clearMessage();
        DialogScript script;
        script.boxAnswer = answer;
        script.files = {files.path(QStringLiteral("old"))};
        trigger("导出为WAV(&W)...");
        ASSERT_EQ(script.boxes.size(), 1u);  // the dialog's overwrite question
        EXPECT_TRUE(script.boxes[0].text.contains(QStringLiteral("old.wav")));
        if (answer == QMessageBox::No) {
            EXPECT_EQ(files.read(QStringLiteral("old.wav")), old);
            EXPECT_TRUE(status().isEmpty());
        } else {
            // With Yes the earlier bytes are replaced by a WAV at the default 16 bits.
            EXPECT_EQ(ffprobe(existing).codec, QStringLiteral("pcm_s16le"));
        }
    }
}

TEST_F(ExportTest, FailuresAndEmptyAudioAreReported)
{
    // Nothing loaded: no file is asked for.
    {
        DialogScript script;
        trigger("导出为WAV(&W)...");
        // With no audio loaded, the check comes before any file dialog is shown.
        EXPECT_TRUE(script.fileDialogCaptions.isEmpty());
        ASSERT_EQ(script.boxes.size(), 1u);
        EXPECT_EQ(script.boxes[0].title, QStringLiteral("导出"));
        EXPECT_EQ(script.boxes[0].text, QStringLiteral("没有可导出的音频数据"));
    }
    // An empty multitrack project has nothing to mix down.
    stack->setCurrentWidget(multitrack);
    {
        DialogScript script;
        trigger("导出为MP3(&M)...");
        ASSERT_EQ(script.boxes.size(), 1u);
        EXPECT_EQ(script.boxes[0].text, QStringLiteral("没有可导出的音频数据"));
    }
    // A rate FLAC cannot carry: the writer's reason in the failure box, no status, and the
    // file it was to replace stays whole.
    stack->setCurrentWidget(editor);
    // The samples are loaded at 1000000 Hz, which the FLAC writer refuses.
    editor->loadAudioSamples(monoTone(4800, rate), 1000000);
    window->statusBar()->clearMessage();
    const QByteArray old("an earlier file");
    files.write(QStringLiteral("keep.flac"), old);
    {
        DialogScript script;
        script.boxAnswer = QMessageBox::Yes;  // replace keep.flac
        script.files = {files.path(QStringLiteral("keep.flac"))};
        trigger("导出为FLAC(&F)...");
        // The first box is the replace question, answered Yes; the second is the writer's failure.
        ASSERT_EQ(script.boxes.size(), 2u);
        EXPECT_EQ(script.boxes[1].title, QStringLiteral("导出失败"));
        EXPECT_EQ(script.boxes[1].text, QStringLiteral("无法保存音频: 参数无效 (采样率 1000000, 声道 1, 位深 16)"));
        // The failure box is expected without the busy cover behind it.
        EXPECT_FALSE(script.boxes[1].busyCoverBehind);
        EXPECT_TRUE(status().isEmpty());
        // Although the replacement was agreed to, the failed write must leave the earlier file as
        // it was.
        EXPECT_EQ(files.read(QStringLiteral("keep.flac")), old);
    }
}

} // namespace
