// SPDX-License-Identifier: GPL-3.0-or-later
// The track renders one playback plays, from copies of the records.
#include "document/PlaybackRender.h"

#include "audio/ParallelRanges.h"
#include "document/ProjectDocument.h"
#include "document/TrackRendering.h"
#include "engine/TrackRenderPlan.h"

#include <algorithm>
#include <thread>

PlaybackRender::PlaybackRender(ProjectDocument &document, int recordTrackIndex) : document(document)
{
    played.reserve(document.tracks.size());
    for (const TrackData &track : document.tracks)
        played.push_back(track.type == TrackType::Midi ? document.tempoScaledTrack(track) : track);
    if (recordTrackIndex >= 0 && recordTrackIndex < trackCount()) {
        TrackData &recorded = played[size_t(recordTrackIndex)];
        if (recorded.type == TrackType::Midi && !recorded.midiClips.empty())
            recorded.midiClips.pop_back();
        else if (recorded.type == TrackType::Audio && !recorded.audioClips.empty())
            recorded.audioClips.pop_back();
    }
}

qint64 PlaybackRender::workFrames() const
{
    const int rate = document.sampleRate;
    qint64 frames = 0;
    for (const TrackData &track : played) {
        frames += TrackRenderPlan(track, rate).length();
        for (const MidiClip &clip : track.midiClips)
            frames += qint64(clip.notes.size()) * (rate / 4);
    }
    return frames;
}

void PlaybackRender::run()
{
    renders.assign(played.size(), {});
    // Every render is pure (a SoundFont render makes a synthesiser of its own under the
    // sampler's lock), so tracks render side by side, each thread taking the next track.
    std::atomic<size_t> next{0};
    const int threads = int(std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()), played.size()));
    ParallelRanges::run(threads, threads, [&](qint64, qint64, bool) {
        for (size_t i = next++; i < played.size(); i = next++) {
            renders[i] = document.renderPlayedTrack(played[i]);
            done.fetch_add(1, std::memory_order_relaxed);
        }
        return true;
    });
}
