// SPDX-License-Identifier: GPL-3.0-or-later
// Projects saved and opened again: a single-track project reopens bit-exact in the
// multitrack editor, a multitrack project with every field it saved.
#include "ProjectFixture.h"
#include "ProjectFlowsFixture.h"

#include <QFileInfo>
#include <QUndoStack>

namespace {

TEST_F(ProjectFlowsTest, SingleTrackProjectsReopenBitExactInTheMultitrackEditor)
{
    // The stereo list interleaves each left sample with a right sample of minus half its value,
    // giving 6002 values for 3001 frames.
    const QList<float> left = seededSamples(3001, 1);
    QList<float> stereo;
    for (qsizetype i = 0; i < left.size(); ++i)
        stereo << left[i] << -left[i] * 0.5f;
    // Each case's reopensMono is true unless stereo audio was loaded without the mono flag; the
    // empty case loads nothing and still expects mono.
    const struct
    {
        const char *name;
        QList<float> mono;    // loaded as mono when no stereo
        QList<float> stereo;
        bool monoFlag;
        bool reopensMono;
    } cases[] = {
        {"mono", left, {}, false, true},
        {"stereo", {}, stereo, false, false},
        {"stereo with the mono flag", {}, stereo, true, true},
        {"empty", {}, {}, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The pointer difference is the case index, so each case writes its own file, single-0.zqp
        // through single-3.zqp.
        const QString path = file(QStringLiteral("single-%1.zqp").arg(&c - cases));
        MainWindow author;
        author.openNewProject(QStringLiteral("single"), 48000, 24, false);
        AudioEditorPage *editor = editorOf(author);
        // Stereo samples take precedence over mono ones, and the empty case loads no audio at all.
        if (!c.stereo.isEmpty())
            editor->loadStereoAudioSamples(c.stereo, 48000);
        else if (!c.mono.isEmpty())
            editor->loadAudioSamples(c.mono, 48000);
        editor->document().setMono(c.monoFlag);
        // The ".zqp" suffix is cut off before saving, so the projectPath check that follows only
        // passes if save-as adds the suffix back.
        ASSERT_TRUE(saveAs(author, path.chopped(4)));
        EXPECT_EQ(author.projectPath, path);
        EXPECT_EQ(author.projectType, QStringLiteral("single"));
        EXPECT_EQ(currentPage(author), editor) << "saving keeps the project in its editor";

        MainWindow reader;
        openInto(reader, path);
        MultiTrackEditorPage *multi = multiOf(reader);
        EXPECT_EQ(currentPage(reader), multi);
        EXPECT_EQ(reader.projectType, QStringLiteral("multi"));
        EXPECT_EQ(reader.projectPath, path);
        ASSERT_EQ(multi->document().tracks.size(), 1u);
        // The single track is named after the file's base name, for example "single-0" in the
        // first case.
        EXPECT_EQ(multi->document().tracks[0].name, QFileInfo(path).baseName());
        EXPECT_EQ(multi->document().sampleRate, 48000);
        EXPECT_EQ(multi->document().bitDepth, 24);
        EXPECT_EQ(multi->document().mono, c.reopensMono);
        EXPECT_EQ(multi->document().undoStack->count(), 0) << "after a load there is nothing to undo";
        // The check uses what the editor document holds, not the case's input lists, and an editor
        // with no samples must reopen with a track that has no clips.
        if (editor->document().samples().isEmpty()) {
            EXPECT_TRUE(multi->document().tracks[0].audioClips.empty());
            continue;
        }
        ASSERT_EQ(multi->document().tracks[0].audioClips.size(), 1u);
        const AudioClip &clip = multi->document().tracks[0].audioClips[0];
        // Both the mono and the stereo buffers are compared with sameBits, because the test name
        // promises bit-exact reopening.
        EXPECT_TRUE(sameBits(clip.samples, editor->document().samples()));
        EXPECT_TRUE(sameBits(clip.stereoSamples, editor->document().stereoSamples()));
        EXPECT_EQ(clip.sampleRate, 48000);
    }
}

TEST_F(ProjectFlowsTest, MultitrackProjectsReopenWithEverySavedField)
{
    MainWindow author;
    author.openNewProject(QStringLiteral("multi"), 44100, 32, true);
    MultiTrackEditorPage *page = multiOf(author);
    // The bpm and the MIDI file tempo get different values, so a save that swapped them or dropped
    // one would fail the checks at the end.
    page->document().bpm = 97.5;
    page->document().midiFileTempo = 132.0;  // the MIDI keeps sounding as it did before the save

    // The first clip sets every field away from its default, while the second sets only its
    // samples, start and fade-out curve, so default values must also survive the round trip.
    AudioClip first;
    first.samples = seededSamples(2000, 2);
    first.stereoSamples = seededSamples(4000, 3);
    first.sampleRate = 22050;
    first.start = 5.0;
    first.audioStart = 0.01;
    first.audioEnd = 0.02;
    first.fadeIn = 0.005;
    first.fadeOut = 0.0125;
    first.fadeInCurve = FadeCurve::SCurve;
    first.fadeOutCurve = FadeCurve::Logarithmic;
    AudioClip second;
    second.samples = seededSamples(500, 4);
    second.start = 12.25;
    second.fadeOutCurve = FadeCurve::Exponential;
    page->addTrack(TrackType::Audio, first.samples, first.sampleRate, QStringLiteral("Vocals"), first.stereoSamples);
    TrackData &audio = page->document().tracks.back();
    // Both clips replace whatever clips addTrack created, so the track holds exactly these two.
    audio.audioClips = {first, second};
    audio.volume = 1.25f;
    audio.pan = -0.375f;
    audio.muted = true;
    audio.envelopeEnabled = true;
    audio.volumeEnvelope = {{0.0, 0.8f}, {2.5, 0.25f}, {7.0, 1.5f}};

    page->addMidiTrack(QStringLiteral("Keys"), {{60, 0.0, 0.5, 100}, {67, 0.25, 1.0, 64}}, 3.0);
    TrackData &midi = page->document().tracks.back();
    midi.midiClips.push_back({0, {{36, 0.5, 0.125, 127}}, 8.0, 2.0});
    midi.instrumentIndex = 5;
    midi.midiChannel = 9;
    midi.solo = true;
    // An audio track with no samples must also reopen as saved.
    page->addTrack(TrackType::Audio, {}, 44100, QStringLiteral("Empty"), {});
    // One marker name is not ASCII, which checks that marker text keeps its characters through the
    // file.
    page->setMarkers({{1.5, QStringLiteral("Intro"), QColor(255, 165, 0)}, {30.0, QStringLiteral("副歌"), Qt::cyan}});
    // The tracks and markers are copied before saving, so the comparison after loading is against
    // what was actually saved.
    const std::vector<TrackData> tracks = page->document().tracks;
    const std::vector<TimelineMarker> markers = page->document().markers;
    const QString path = file(QStringLiteral("multi.zqp"));
    ASSERT_TRUE(author.saveProject(path));

    MainWindow reader;
    ASSERT_TRUE(reader.loadProject(path));
    MultiTrackEditorPage *loaded = multiOf(reader);
    ASSERT_EQ(loaded->document().tracks.size(), tracks.size());
    for (size_t i = 0; i < tracks.size(); ++i) {
        SCOPED_TRACE(i);
        // Whole tracks are compared with ==, and the sample buffers are then compared again bit by
        // bit.
        EXPECT_EQ(loaded->document().tracks[i], tracks[i]);
        for (size_t k = 0; k < tracks[i].audioClips.size(); ++k) {
            EXPECT_TRUE(sameBits(loaded->document().tracks[i].audioClips[k].samples, tracks[i].audioClips[k].samples));
            EXPECT_TRUE(sameBits(loaded->document().tracks[i].audioClips[k].stereoSamples, tracks[i].audioClips[k].stereoSamples));
        }
    }
    EXPECT_EQ(loaded->document().markers, markers);
    EXPECT_EQ(loaded->document().bpm, 97.5);
    EXPECT_EQ(loaded->document().midiFileTempo, 132.0);
    EXPECT_EQ(loaded->document().bitDepth, 32);
    EXPECT_TRUE(loaded->document().mono);
    // Loading a project leaves nothing on the undo stack.
    EXPECT_EQ(loaded->document().undoStack->count(), 0);
}

} // namespace
