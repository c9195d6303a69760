// SPDX-License-Identifier: GPL-3.0-or-later
// The track renders one playback plays: kept ones taken, the rest rendered on every core.
#include "document/PlaybackRender.h"

#include "audio/DecodedAudio.h"
#include "audio/ParallelRanges.h"
#include "document/ProjectDocument.h"
#include "document/TrackRendering.h"
#include "engine/TrackRenderPlan.h"

#include <algorithm>
#include <memory>
#include <thread>

namespace {

// Frames of an audio track one thread renders at a time: long tracks are cut in pieces, so
// one long track keeps every core busy, and a few long tracks among short ones finish together.
constexpr qint64 pieceFrames = qint64(1) << 20;

// One thread's share: a whole MIDI track (an instrument renders a track in one call), or
// frames [first, first + count) of an audio track, written to `target`.
struct Piece
{
    size_t track = 0;
    qint64 first = 0;
    qint64 count = 0;
    float *target = nullptr;
};

// A MIDI track with no instrument to sound through is silent, which no kept render holds:
// left to run(), its length would count as work at every Play and put each one behind the
// busy cover, though rendering it costs nothing.
bool silentWithoutInstrument(const TrackRenderInputs &inputs)
{
    return inputs.played.type == TrackType::Midi && inputs.instrument.kind == MidiInstrument::Kind::None;
}

} // namespace

PlaybackRender::PlaybackRender(ProjectDocument &document, int recordTrackIndex) : document(document)
{
    inputs.reserve(document.tracks.size());
    renders.resize(document.tracks.size());
    for (size_t i = 0; i < document.tracks.size(); ++i) {
        inputs.push_back(document.renderInputs(int(i), recordTrackIndex));
        if (const std::optional<QList<float>> kept = document.keptRender(inputs[i], i))
            renders[i] = *kept;
        else if (!silentWithoutInstrument(inputs[i]))
            toRender.push_back(i);
    }
}

qint64 PlaybackRender::workFrames() const
{
    qint64 frames = 0;
    for (size_t i : toRender) {
        const TrackData &track = inputs[i].played;
        frames += TrackRenderPlan(track, inputs[i].sampleRate).length();
        for (const MidiClip &clip : track.midiClips)
            frames += qint64(clip.notes.size()) * (inputs[i].sampleRate / 4);
    }
    return frames;
}

void PlaybackRender::run()
{
    // MIDI tracks go first: each is one piece, likely the longest, so the audio pieces fill
    // the cores around them.
    std::vector<Piece> pieces;
    auto piecesLeft = std::make_unique<std::atomic<int>[]>(inputs.size());
    for (size_t i : toRender) {
        if (inputs[i].played.type == TrackType::Midi) {
            pieces.push_back({i, 0, 0, nullptr});
            piecesLeft[i] = 1;
        }
    }
    int silent = 0;
    for (size_t i : toRender) {
        const TrackRenderPlan plan(inputs[i].played, inputs[i].sampleRate);
        if (inputs[i].played.type == TrackType::Midi)
            continue;
        if (plan.isEmpty()) {
            ++silent;
            continue;
        }
        // Written in full by the pieces, so never zeroed first.
        renders[i] = pageAlignedFloats(plan.length());
        for (qint64 first = 0; first < plan.length(); first += pieceFrames) {
            pieces.push_back({i, first, std::min(pieceFrames, plan.length() - first), renders[i].data() + first});
            ++piecesLeft[i];
        }
    }
    done.store(silent, std::memory_order_relaxed);

    // Every render is pure (a SoundFont render makes a synthesiser of its own under the
    // sampler's lock), and pieces of one track write apart, so any thread takes any piece.
    std::atomic<size_t> next{0};
    const int threads = int(std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()), pieces.size()));
    ParallelRanges::run(threads, threads, [&](qint64, qint64, bool) {
        for (size_t p = next++; p < pieces.size(); p = next++) {
            const Piece &piece = pieces[p];
            const TrackRenderInputs &track = inputs[piece.track];
            if (piece.target)
                renderAudioClips(track.played, track.sampleRate, piece.first, {piece.target, size_t(piece.count)});
            else
                renders[piece.track] = document.renderPlayedTrack(track.played);
            if (--piecesLeft[piece.track] == 0)
                done.fetch_add(1, std::memory_order_relaxed);
        }
        return true;
    });
}
