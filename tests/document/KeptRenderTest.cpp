// SPDX-License-Identifier: GPL-3.0-or-later
// The renders a Play keeps: which tracks render again after each kind of change, what plays
// after that is bit for bit what a fresh render plays, and kept renders go with their tracks.
#include "document/PlaybackRender.h"
#include "document/ProjectDocument.h"

#include "PumpedDocumentEngine.h"
#include "Requirement.h"
#include "SameBits.h"
#include "TrackFixtures.h"

#include "engine/MultiTrackAudioEngine.h"
#include "project/ProjectData.h"
#include "project/TrackRowHost.h"
#include "project/UndoCommands.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <utility>

namespace {

// The rate the document is built at and the rate of the fixture clips that are not given another.
constexpr int rate = 44100;
// Longer than every track below, with the render's second of tail.
constexpr double projectSeconds = 3.0;

// Crossfading clips with fades; a clip at another rate; MIDI notes; an envelope.
std::vector<TrackData> someTracks()
{
    // Track 0 holds two clips: the first runs from 0.0 s and the second starts at 0.8 s. The rows
    // below reach them as audioClips[0] and audioClips[1].
    AudioClip first = noiseClip(1.0, rate, 0.0, 1);
    first.fadeIn = 0.1;
    AudioClip second = noiseClip(1.0, rate, 0.8, 2);
    second.fadeOut = 0.2;
    second.fadeOutCurve = FadeCurve::SCurve;
    // Track 3 is this enveloped track. Its volume envelope rises from 0.2 at 0 s to 1.0 at 1 s,
    // and the envelope rows edit these two points.
    TrackData enveloped = audioTrack({noiseClip(1.5, rate, 0.0, 4)});
    enveloped.envelopeEnabled = true;
    enveloped.volumeEnvelope = {{0.0, 0.2f}, {1.0, 1.0f}};
    // The indices the change table uses: 0 is the two-clip audio track, 1 the clip at 48000 Hz, 2
    // the MIDI track with two notes, and 3 the enveloped track.
    return {audioTrack({first, second}), audioTrack({noiseClip(1.0, 48000, 0.5, 3)}),
            midiTrack({midiClip(0.0, 2.0, {{60, 0.1, 0.5, 100}, {64, 0.6, 0.5, 90}})}), enveloped};
}

// The page's rows, reduced to what the track commands need.
class NoRows : public TrackRowHost
{
public:
    // The track commands reach the document's own track list through trackList. Every row and
    // ruler callback does nothing, because no view exists.
    explicit NoRows(ProjectDocument &document) : document(document) {}
    std::vector<TrackData> &trackList() override { return document.tracks; }
    void createTrackRow(int) override {}
    void destroyTrackRow(int) override {}
    void rebindTrackRows(int) override {}
    void updateRuler() override {}

private:
    ProjectDocument &document;
};

void removeTrack(ProjectDocument &document, NoRows &rows, int index)
{
    // The removed track is copied before it is erased. The command holds that copy so an undo can
    // put the track back at index.
    TrackData removed = document.tracks[size_t(index)];
    document.tracks.erase(document.tracks.begin() + index);
    document.undoStack->push(new RemoveTrackCommand(&rows, index, std::move(removed), QStringLiteral("删除轨道")));
}

void moveClip(ProjectDocument &document, int track, double by)
{
    // Shifts the last clip of the track by `by` seconds. The full clip lists from before and after
    // go into a snapshot command, so undo and redo swap them.
    std::vector<AudioClip> before = document.tracks[size_t(track)].audioClips;
    std::vector<AudioClip> after = before;
    after.back().start += by;
    document.tracks[size_t(track)].audioClips = after;
    document.undoStack->push(new TrackClipsSnapshotCommand(&document.tracks, track, std::move(before), std::move(after),
                                                           QStringLiteral("移动")));
}

// A document that plays into a pumped device: Play renders as the page's Play does.
struct PlayedDocument
{
    // The engine lives in an optional so that pumpAgain can build a new one in place after the
    // rate changes.
    PlayedDocument() { engine.emplace(document, rate); }

    // The Play the page runs: renderCachesAndSlots renders what it needs, with recordTrackIndex
    // naming the track being recorded into or −1 for none.
    void play(int recordTrackIndex = -1) { document.renderCachesAndSlots(recordTrackIndex); }
    // The first seconds of what the engine plays now.
    std::vector<float> heard() { return engine->playFromStart(size_t(projectSeconds * document.sampleRate)); }
    // The renders of every track, shared.
    std::vector<QList<float>> renders() const
    {
        // Returns one list per track, as the document holds it. Comparing sharing against these
        // lists tells which renders were kept.
        std::vector<QList<float>> all;
        for (size_t i = 0; i < document.tracks.size(); ++i)
            all.push_back(document.playbackRenderOf(int(i)));
        return all;
    }
    // After a change of rate the document has a new engine, which plays to no device.
    void pumpAgain() { engine.emplace(document, document.sampleRate); }

    ProjectDocument document;
    NoRows rows{document};  // outlives every command on the document's stack
    std::optional<PumpedDocumentEngine> engine;
};

// The same project played for the first time in a document of its own.
void expectPlaysAsFresh(PlayedDocument &kept, int recordTrackIndex)
{
    // Rebuilds the same project in a new document. The rate goes first and is followed by
    // pumpAgain, so the fresh engine plays at the kept document's rate.
    PlayedDocument fresh;
    ProjectDocument &project = fresh.document;
    project.setSampleRate(kept.document.sampleRate);
    fresh.pumpAgain();
    project.bpm = kept.document.bpm;
    project.midiFileTempo = kept.document.midiFileTempo;
    project.tracks = kept.document.tracks;
    // The SoundFont and each channel's preset are copied only when the kept document loaded one,
    // so both documents render the MIDI track with the same instrument.
    if (kept.document.sf2Sampler.isLoaded()) {
        ASSERT_TRUE(project.sf2Sampler.loadSoundFont(kSoundFont));
        for (int channel = 0; channel < SF2Sampler::channelCount; ++channel)
            project.sf2Sampler.selectPreset(channel, kept.document.sf2Sampler.currentPresetIndex(channel));
    }
    fresh.play(recordTrackIndex);
    // Each track's fresh render must match the kept render bit for bit before the played output is
    // compared.
    for (size_t i = 0; i < project.tracks.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(sameBits(kept.document.playbackRenderOf(int(i)), project.playbackRenderOf(int(i))));
    }
    const std::vector<float> heardFresh = fresh.heard();
    const std::vector<float> heardKept = kept.heard();
    // The empty check keeps a silent or failed render from passing the byte comparison below as
    // two empty buffers.
    ASSERT_FALSE(heardFresh.empty());
    EXPECT_TRUE(heardKept.size() == heardFresh.size()
                && std::memcmp(heardKept.data(), heardFresh.data(), heardKept.size() * sizeof(float)) == 0)
        << "what plays after kept renders differs from what plays after fresh ones";
}

// The tracks whose render is none of the renders there were before.
std::set<int> renderedAgain(const std::vector<QList<float>> &before, const std::vector<QList<float>> &after)
{
    // A track counts only when its render is non-empty and shares storage with none of the earlier
    // renders, at any index. Swapped or copied tracks that reuse an old render therefore add
    // nothing.
    std::set<int> rendered;
    for (size_t i = 0; i < after.size(); ++i) {
        const bool old = std::any_of(before.begin(), before.end(),
                                     [&](const QList<float> &earlier) { return after[i].isSharedWith(earlier); });
        if (!after[i].isEmpty() && !old)
            rendered.insert(int(i));
    }
    return rendered;
}

// One row of the parameterised test: the setup, the change, and the exact set of track indices
// expected to render again.
struct Change
{
    const char *name;
    std::function<void(PlayedDocument &)> prepare;  // before the first Play
    std::function<void(PlayedDocument &)> change;   // between the two Plays
    std::set<int> renderedAgain;
    // With a track index set, Play treats that track as being recorded into. The recording rows
    // expect it not to render again until a Play passes −1.
    int recordBefore = -1;  // the track a recording fills at each Play
    int recordAfter = -1;
};

// Each row's expected set is compared exactly. An empty set means no track may render again, so
// the change has to reach playback without a new render.
const Change changes[] = {
    {"Nothing", {}, [](PlayedDocument &) {}, {}},
    {"VolumePanMuteSoloNameAndColour",
     {},
     [](PlayedDocument &p) {
         // Mix settings change on every track, and mute and solo on some. The expected set is
         // empty, so none of these may cause a render.
         for (TrackData &track : p.document.tracks) {
             track.volume = 0.3f;
             track.pan = -0.6f;
             track.name = QStringLiteral("改名");
             track.color = Qt::red;
         }
         p.document.tracks[0].muted = true;
         p.document.tracks[2].solo = true;
         p.document.tracks[3].solo = true;
     },
     {}},
    {"AClipMovedThroughTheUndoStack", {}, [](PlayedDocument &p) { moveClip(p.document, 0, 0.05); }, {0}},
    {"AFade", {}, [](PlayedDocument &p) { p.document.tracks[0].audioClips[0].fadeIn = 0.3; }, {0}},
    {"AFadeOut", {}, [](PlayedDocument &p) { p.document.tracks[0].audioClips[1].fadeOut = 0.4; }, {0}},
    {"AFadeInsCurve",
     {},
     [](PlayedDocument &p) { p.document.tracks[0].audioClips[0].fadeInCurve = FadeCurve::Exponential; },
     {0}},
    {"AFadeOutsCurve",
     {},
     [](PlayedDocument &p) { p.document.tracks[0].audioClips[1].fadeOutCurve = FadeCurve::Logarithmic; },
     {0}},
    // Trims that change which source frames play, not only where the clip ends.
    {"AClipsHeadTrim", {}, [](PlayedDocument &p) { p.document.tracks[0].audioClips[0].audioStart = 0.25; }, {0}},
    {"AClipsTailTrim", {}, [](PlayedDocument &p) { p.document.tracks[0].audioClips[1].audioEnd = 0.3; }, {0}},
    {"AClipsSamples", {}, [](PlayedDocument &p) { p.document.tracks[1].audioClips[0].samples = noise(48000, 9); }, {1}},
    {"AClipsOwnRate", {}, [](PlayedDocument &p) { p.document.tracks[1].audioClips[0].sampleRate = 32000; }, {1}},
    {"AnEnvelopePointThroughTheUndoStack",
     {},
     [](PlayedDocument &p) {
         // The before and after envelopes go through the undo stack, the same path a drag on the
         // envelope takes.
         std::vector<EnvelopePoint> before = p.document.tracks[3].volumeEnvelope;
         p.document.tracks[3].volumeEnvelope.push_back({1.2, 0.5f});
         p.document.undoStack->push(new EnvelopeSnapshotCommand(&p.document.tracks, 3, std::move(before),
                                                                p.document.tracks[3].volumeEnvelope, true, true,
                                                                QStringLiteral("包络")));
     },
     {3}},
    {"AnEnvelopePointsTime", {}, [](PlayedDocument &p) { p.document.tracks[3].volumeEnvelope[1].time = 0.6; }, {3}},
    {"AnEnvelopePointsValue", {}, [](PlayedDocument &p) { p.document.tracks[3].volumeEnvelope[0].value = 0.7f; }, {3}},
    {"TheEnvelopeSwitchedOff", {}, [](PlayedDocument &p) { p.document.tracks[3].envelopeEnabled = false; }, {3}},
    {"ANote", {}, [](PlayedDocument &p) { p.document.tracks[2].midiClips[0].notes.push_back({67, 1.2, 0.3, 80}); }, {2}},
    {"ANotesPitch", {}, [](PlayedDocument &p) { p.document.tracks[2].midiClips[0].notes[0].pitch = 62; }, {2}},
    {"ANotesStart", {}, [](PlayedDocument &p) { p.document.tracks[2].midiClips[0].notes[1].start = 0.7; }, {2}},
    {"ANotesLength", {}, [](PlayedDocument &p) { p.document.tracks[2].midiClips[0].notes[0].duration = 0.25; }, {2}},
    {"ANotesVelocity", {}, [](PlayedDocument &p) { p.document.tracks[2].midiClips[0].notes[0].velocity = 50; }, {2}},
    {"AMidiClipMoved", {}, [](PlayedDocument &p) { p.document.tracks[2].midiClips[0].start = 0.3; }, {2}},
    // Cuts the second note short: no note sounds past its clip.
    {"AMidiClipShortened", {}, [](PlayedDocument &p) { p.document.tracks[2].midiClips[0].duration = 0.8; }, {2}},
    {"TheTempo", {}, [](PlayedDocument &p) { p.document.bpm = 100.0; }, {2}},
    {"TheMidiReferenceTempo", {}, [](PlayedDocument &p) { p.document.midiFileTempo = 90.0; }, {2}},
    {"TheProjectRate",
     {},
     [](PlayedDocument &p) {
         // A rate change renders all four tracks again. The document then has a new engine, so the
         // pumped one is rebuilt.
         p.document.setSampleRate(48000);
         p.pumpAgain();
     },
     {0, 1, 2, 3}},
    {"ThePianoLoadedAgain",
     {},
     [](PlayedDocument &p) { ASSERT_TRUE(p.document.pianoSampler.loadSampleLibraryFromResources(QStringLiteral(":/piano"))); },
     {2}},
    {"ASoundFont", {}, [](PlayedDocument &p) { ASSERT_TRUE(p.document.sf2Sampler.loadSoundFont(kSoundFont)); }, {2}},
    {"TheSameSoundFontLoadedAgain",
     [](PlayedDocument &p) { ASSERT_TRUE(p.document.sf2Sampler.loadSoundFont(kSoundFont)); },
     [](PlayedDocument &p) { ASSERT_TRUE(p.document.sf2Sampler.loadSoundFont(kSoundFont)); },
     {2}},
    {"AnotherInstrumentOnTheTracksChannel",
     [](PlayedDocument &p) { ASSERT_TRUE(p.document.sf2Sampler.loadSoundFont(kSoundFont)); },
     [](PlayedDocument &p) { p.document.sf2Sampler.selectPreset(0, 40); },
     {2}},
    {"AnotherInstrumentOnAnotherChannel",
     [](PlayedDocument &p) { ASSERT_TRUE(p.document.sf2Sampler.loadSoundFont(kSoundFont)); },
     [](PlayedDocument &p) { p.document.sf2Sampler.selectPreset(5, 40); },
     {}},
    {"ATrackRemovedThroughTheUndoStack",
     {},
     [](PlayedDocument &p) {
         // Removing track 1 shifts tracks 2 and 3 down a slot, yet their renders stay kept, so
         // nothing renders again.
         removeTrack(p.document, p.rows, 1);
     },
     {}},
    {"TheRemovalUndone",
     [](PlayedDocument &p) {
         // The removal happens before the first Play, so the track restored by the undo has no
         // kept render and renders alone.
         removeTrack(p.document, p.rows, 1);
     },
     [](PlayedDocument &p) { p.document.undoStack->undo(); },
     {1}},
    {"TracksReordered", {}, [](PlayedDocument &p) { std::swap(p.document.tracks[0], p.document.tracks[3]); }, {}},
    {"ATrackCopied", {}, [](PlayedDocument &p) { p.document.tracks.push_back(p.document.tracks[0]); }, {}},
    {"AClipMoveUndone",
     [](PlayedDocument &p) { moveClip(p.document, 0, 0.05); },
     [](PlayedDocument &p) { p.document.undoStack->undo(); },
     {0}},
    // The undo already let go of the render, as of any change.
    {"AClipMoveUndoneAndRedone",
     [](PlayedDocument &p) { moveClip(p.document, 0, 0.05); },
     [](PlayedDocument &p) {
         p.document.undoStack->undo();
         p.document.undoStack->redo();
     },
     {0}},
    {"ARecordingStarts",
     {},
     [](PlayedDocument &p) { p.document.tracks[1].audioClips.push_back(clipOf({}, rate, 2.0)); },
     {},
     -1,
     1},
    {"ARecordingGoesOn",
     [](PlayedDocument &p) { p.document.tracks[1].audioClips.push_back(clipOf({}, rate, 2.0)); },
     [](PlayedDocument &p) { p.document.tracks[1].audioClips.back().samples = noise(rate / 2, 5); },
     {},
     1,
     1},
    {"ARecordingEnds",
     [](PlayedDocument &p) { p.document.tracks[1].audioClips.push_back(clipOf({}, rate, 2.0)); },
     [](PlayedDocument &p) { p.document.tracks[1].audioClips.back().samples = noise(rate / 2, 5); },
     {1},
     1,
     -1},
};

// Names each parameterised case by its row name in test output.
void PrintTo(const Change &change, std::ostream *out)
{
    *out << change.name;
}

class KeptRenderChange : public ::testing::TestWithParam<Change>
{
};

TEST_P(KeptRenderChange, RendersAgainOnlyWhatChangedAndPlaysAsAFreshRender)
{
    // Every row needs the SoundFont file at kSoundFont to be present.
    ZENTRIQ_REQUIRE(QFileInfo::exists(kSoundFont), "timgm6mb-soundfont is not installed");
    const Change &row = GetParam();
    PlayedDocument kept;
    // The MIDI track needs an instrument. Without piano samples it stays silent and is never
    // rendered, as AMidiTrackWithoutAnInstrumentIsNeverRendered shows.
    ASSERT_TRUE(kept.document.pianoSampler.hasSamples());
    kept.document.tracks = someTracks();
    if (row.prepare)
        row.prepare(kept);
    kept.play(row.recordBefore);
    // The renders after the first Play are the baseline that renderedAgain compares the second
    // Play against.
    const std::vector<QList<float>> before = kept.renders();

    row.change(kept);
    kept.play(row.recordAfter);
    EXPECT_EQ(renderedAgain(before, kept.renders()), row.renderedAgain);
    expectPlaysAsFresh(kept, row.recordAfter);
}

INSTANTIATE_TEST_SUITE_P(Changes, KeptRenderChange, ::testing::ValuesIn(changes),
                         [](const auto &info) { return std::string(info.param.name); });

// Many Plays over edits, undo and redo, each checked against a fresh render.
TEST(KeptRender, PlaysAsAFreshRenderAcrossEditsUndoAndRedo)
{
    // Each step edits the project and then plays, and the result must sound as a fresh document
    // would.
    PlayedDocument kept;
    kept.document.tracks = someTracks();
    // Three steps are pushed: the move by 0.1, the removal, and the move by −0.3. The undos walk
    // back all three, the redo brings back the first move, and the loop redoes the rest. The tempo
    // change never touches the stack.
    const std::vector<std::pair<const char *, std::function<void()>>> steps = {
        {"first Play", [] {}},
        {"a clip moved", [&] { moveClip(kept.document, 0, 0.1); }},
        {"a track removed", [&] { removeTrack(kept.document, kept.rows, 2); }},
        {"the clip move moved again", [&] { moveClip(kept.document, 0, -0.3); }},
        {"undone", [&] { kept.document.undoStack->undo(); }},
        {"undone twice more", [&] {
             kept.document.undoStack->undo();
             kept.document.undoStack->undo();
         }},
        {"redone", [&] { kept.document.undoStack->redo(); }},
        {"the tempo", [&] { kept.document.bpm = 140.0; }},
        {"redone to the end", [&] {
             while (kept.document.undoStack->canRedo())
                 kept.document.undoStack->redo();
         }},
        {"the first track last", [&] { std::rotate(kept.document.tracks.begin(), kept.document.tracks.begin() + 1,
                                                   kept.document.tracks.end()); }},
    };
    for (const auto &[name, step] : steps) {
        SCOPED_TRACE(name);
        step();
        kept.play();
        expectPlaysAsFresh(kept, -1);
    }
}

// A MIDI track with no instrument is silent: neither the first Play nor a later one has work
// for it, so however long it is, no Play waits behind the busy cover of a long render.
TEST(KeptRender, AMidiTrackWithoutAnInstrumentIsNeverRendered)
{
    PlayedDocument kept;
    const QTemporaryDir noRecordings;
    // Loading from an empty temporary directory fails, so the piano has no samples. With no
    // SoundFont loaded either, the MIDI track has no instrument.
    ASSERT_FALSE(kept.document.pianoSampler.loadSampleLibrary(noRecordings.path()));
    kept.document.tracks = someTracks();
    // Index 2 is the MIDI track of someTracks.
    const int midi = 2;
    ASSERT_EQ(kept.document.tracks[midi].type, TrackType::Midi);
    // The audio tracks render at the first Play only.
    for (const int audioRenders : {3, 0}) {
        SCOPED_TRACE(audioRenders);
        {
            // Built in its own scope so it is gone before kept.play() runs. It only reports how
            // many tracks would render and how many frames of work that takes.
            const PlaybackRender render(kept.document, -1);
            EXPECT_EQ(render.tracksToRender(), audioRenders);
            if (audioRenders == 0) {
                EXPECT_EQ(render.workFrames(), 0);
            }
        }
        kept.play();
        // The MIDI track stays without a render after each Play, so nothing waits on it.
        EXPECT_TRUE(kept.document.playbackRenderOf(midi).isEmpty());
    }
}

// A held copy of a render is detached once the document no longer holds it.
TEST(KeptRender, GoesWithItsTrackAndAllGoWithTheProject)
{
    PlayedDocument kept;
    kept.document.tracks = someTracks();
    kept.play();
    // Held copies share storage with the document's renders, so isDetached shows whether the
    // document still holds each one.
    std::vector<QList<float>> held = kept.renders();
    for (const QList<float> &render : held)
        ASSERT_FALSE(render.isEmpty() || render.isDetached());

    // Removing track 1 drops only its render. The other three stay shared.
    removeTrack(kept.document, kept.rows, 1);
    EXPECT_TRUE(held[1].isDetached()) << "the removed track's render is still kept";
    EXPECT_FALSE(held[0].isDetached() || held[2].isDetached() || held[3].isDetached());
    // The undo restores the track but not its render.
    kept.document.undoStack->undo();
    EXPECT_TRUE(held[1].isDetached());

    // An edit lets go of the old render at once, not at the next Play.
    moveClip(kept.document, 0, 0.1);
    // Moving a clip on track 0 frees that track's render at once, while track 3's render is
    // untouched.
    EXPECT_TRUE(held[0].isDetached());
    EXPECT_FALSE(held[3].isDetached());

    // While the engine plays it reads them all: an edit frees none.
    kept.play();
    held = kept.renders();
    // While the engine plays, an edit to track 3 keeps its render shared. It is freed only after
    // playback stops and the next Play runs.
    ASSERT_TRUE(kept.document.engine->startPlayback(0.0));
    moveClip(kept.document, 3, 0.1);
    EXPECT_FALSE(held[3].isDetached());
    kept.document.engine->stopPlayback();
    kept.play();
    EXPECT_TRUE(held[3].isDetached());

    held = kept.renders();
    // Replacing the project with an empty ProjectData frees every render.
    kept.document.replace(ProjectData{});
    for (size_t i = 0; i < held.size(); ++i)
        EXPECT_TRUE(held[i].isDetached()) << "track " << i << " after the project was replaced";

    kept.document.tracks = someTracks();
    kept.play();
    held = kept.renders();
    // A rate change frees every render, since each track renders again at the new rate.
    kept.document.setSampleRate(48000);
    for (size_t i = 0; i < held.size(); ++i)
        EXPECT_TRUE(held[i].isDetached()) << "track " << i << " after the rate changed";
}

} // namespace
