// SPDX-License-Identifier: GPL-3.0-or-later
// Audio import from the menu: into the single-track editor, with its failure and warning
// boxes, and into the multitrack page only while it shows.
#include "MediaFlowsFixture.h"
#include "MpegFrames.h"
#include "OracleTool.h"

#include "multitrack/MixerPage.h"

#include <QRegularExpression>
#include <QtEndian>

namespace {

TEST_F(MediaFlowsTest, ImportLoadsTheEditorAndFailuresKeepItsAudio)
{
    openProject("single");
    stack->setCurrentWidget(editor);
    // These lists are the expected decoded audio for the WAV cases below.
    const QList<float> stereo = stereoTones(4410, 48000);
    const QList<float> mono = monoTone(2205, 22050);
    // Source for the FLAC case, converted per case by sox.
    const QString flacSource = files.write(QStringLiteral("flac-source.wav"),
                                           makeWavBytes(std::span<const float>(stereo.constData(), stereo.size()), 2, 48000));
    // A recording cut short: its data chunk claims four times the bytes that are there.
    QByteArray cutShort = makeWavBytes(std::span<const float>(mono.constData(), mono.size()), 1, 22050, true);
    // The 32-bit little-endian length after "data" becomes mono.size() · 4 bytes · 4; 2205 samples
    // at 22050 Hz are 0.10 s, and the length now declares 0.40 s, as the warning pattern expects.
    qToLittleEndian(quint32(mono.size() * 4 * 4), cutShort.data() + cutShort.indexOf("data") + 4);
    // An MP3 with one frame damaged in its header and side information, an eighth of the way in.
    ASSERT_TRUE(runTool(QStringLiteral("sox"), {QStringLiteral("-R"), QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                                QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"),
                                                files.path(QStringLiteral("tone.wav")), QStringLiteral("synth"), QStringLiteral("2"),
                                                QStringLiteral("pinknoise"), QStringLiteral("sine"), QStringLiteral("440")}).ok());
    // Encodes the two-second 44.1 kHz stereo file that sox just made.
    ASSERT_TRUE(runTool(QStringLiteral("lame"), {QStringLiteral("--silent"), files.path(QStringLiteral("tone.wav")),
                                                 files.path(QStringLiteral("tone.mp3"))}).ok());
    const QByteArray tone = files.read(QStringLiteral("tone.mp3"));
    // The frame damaged is the one at index frame count / 8.
    const QByteArray damagedMp3 = withDamagedMpegFrame(tone, int(mpegFrameOffsets(tone).size() / 8));
    ASSERT_FALSE(damagedMp3.isEmpty());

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
    // Each case writes or converts its file, then imports it through the menu and the scripted
    // file dialog.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString path = files.path(QString::fromUtf8(c.name));
        // Only the case with empty bytes, Take.Flac, is converted from the stereo WAV.
        if (c.bytes.isEmpty())
            ASSERT_TRUE(runTool(QStringLiteral("sox"), {flacSource, QStringLiteral("-t"), QStringLiteral("flac"), path}).ok());
        else
            files.write(QString::fromUtf8(c.name), c.bytes);

        // Kept to show that a failed import leaves the editor's audio as it was.
        const QList<float> before = editor->document().samples();
        window->statusBar()->clearMessage();
        DialogScript script;
        script.files = {path};
        trigger(kImport);
        // Exactly one file dialog showed, with this caption.
        ASSERT_EQ(script.fileDialogCaptions, QStringList{QStringLiteral("导入音频/视频")});

        // A failure shows one box with no busy overlay behind it, changes no audio and leaves the
        // status bar empty.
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
        // Warning cases still load, but show one box whose text must match the pattern.
        if (c.warning) {
            ASSERT_EQ(script.boxes.size(), 1u);
            EXPECT_EQ(script.boxes[0].title, QStringLiteral("导入不完整"));
            EXPECT_TRUE(QRegularExpression(QString::fromUtf8(c.warning)).match(script.boxes[0].text).hasMatch())
                << script.boxes[0].text.toStdString();
        } else {
            EXPECT_TRUE(script.boxes.empty());
        }
        EXPECT_EQ(status(), QStringLiteral("已导入: %1").arg(QString::fromUtf8(c.name)));
        EXPECT_EQ(editor->document().sampleRate(), c.sampleRate);
        if (!c.expectedStereo.isEmpty()) {
            EXPECT_EQ(editor->document().stereoSamples(), c.expectedStereo);
        }
        if (!c.expectedMono.isEmpty()) {
            EXPECT_EQ(editor->document().samples(), c.expectedMono);
            EXPECT_TRUE(editor->document().stereoSamples().isEmpty());
        }
        // 16-bit FLAC: each sample may be off by up to two quantisation steps, 2 / 32768.
        if (c.bytes.isEmpty()) {  // 16-bit FLAC of the stereo tones
            ASSERT_EQ(editor->document().stereoSamples().size(), stereo.size());
            for (qsizetype i = 0; i < stereo.size(); ++i)
                ASSERT_NEAR(editor->document().stereoSamples()[i], stereo[i], 2.0 / 32768) << i;
        }
    }
}

TEST_F(MediaFlowsTest, ImportGoesToTheMultitrackPageOnlyWhileItShows)
{
    openProject("multi");
    const QList<float> stereo = stereoTones(1000, 44100);
    // The test expects the track name to drop everything from the first dot, ".2.wav".
    const QString path = files.write(QStringLiteral("Drums.2.wav"),
                                     makeWavBytes(std::span<const float>(stereo.constData(), stereo.size()), 2, 44100, true));
    stack->setCurrentWidget(multitrack);
    {
        DialogScript script;
        script.files = {path};
        trigger(kImport);
    }
    ASSERT_EQ(multitrack->document().tracks.size(), 1u);
    const TrackData &track = multitrack->document().tracks[0];
    EXPECT_EQ(track.name, QStringLiteral("Drums"));
    ASSERT_EQ(track.audioClips.size(), 1u);
    EXPECT_EQ(track.audioClips[0].stereoSamples, stereo);
    // The clip's mono list should hold 1000 samples, the frame count passed to stereoTones.
    EXPECT_EQ(track.audioClips[0].samples.size(), 1000);

    // While the mixer shows, the single-track editor receives the file.
    stack->setCurrentWidget(window->findChild<MixerPage *>());
    {
        DialogScript script;
        script.files = {path};
        trigger(kImport);
    }
    // No track was added while the mixer showed.
    EXPECT_EQ(multitrack->document().tracks.size(), 1u);
    EXPECT_EQ(editor->document().stereoSamples(), stereo);
}

} // namespace
