// SPDX-License-Identifier: GPL-3.0-or-later
// The playback render of the multitrack page's Play, no widget involved: a project of one
// audio track per file (one clip, the whole file) and one MIDI track of as long through the
// built-in piano, rendered as Play renders it, first fresh, then again after a Pause with
// nothing changed, after a change of volume, mute, solo and pan, and after an edit of one
// track's clip. For playback-render-vs-sox.py, which times `sox -m` on the same files.
// Usage: playback_render_tool <rounds> <file>...
// Prints the first render's time, then each scenario's median over <rounds> and how many
// tracks it rendered again.
#include "audio/AudioProcessor.h"
#include "document/ProjectDocument.h"

#include "../MidiWalk.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {
void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

// CPU time of every thread of the process, user and system, in ms.
double processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval &t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

struct Timed
{
    double ms = 0.0;
    double cpuMs = 0.0;
    int tracksRendered = 0;
};

// What the page's Play does before the engine starts, timed, with the tracks whose render
// is another one than before (the old ones are held meanwhile, so no new render can take the
// address of an old one).
Timed play(ProjectDocument &document)
{
    std::vector<QList<float>> before;
    for (size_t i = 0; i < document.tracks.size(); ++i)
        before.push_back(document.playbackRenderOf(int(i)));
    const double cpuBefore = processCpuMs();
    QElapsedTimer clock;
    clock.start();
    document.renderCachesAndSlots(-1);
    Timed timed{double(clock.nsecsElapsed()) / 1e6, processCpuMs() - cpuBefore, 0};
    for (size_t i = 0; i < document.tracks.size(); ++i) {
        const QList<float> &now = document.playbackRenderOf(int(i));
        timed.tracksRendered += now.isEmpty() || now.isSharedWith(before[i]) ? 0 : 1;
    }
    return timed;
}

void report(const char *what, std::vector<Timed> runs)
{
    std::sort(runs.begin(), runs.end(), [](const Timed &a, const Timed &b) { return a.ms < b.ms; });
    std::printf("%s: median %.2f ms (min %.2f, max %.2f), tracks rendered %d\n", what, runs[runs.size() / 2].ms,
                runs.front().ms, runs.back().ms, runs[runs.size() / 2].tracksRendered);
}
} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <rounds> <file>...\n", argv[0]);
        return 2;
    }
    qInstallMessageHandler(quiet);
    QCoreApplication app(argc, argv);
    const int rounds = std::max(1, std::atoi(argv[1]));

    ProjectDocument document;
    double seconds = 0.0;
    for (int f = 2; f < argc; ++f) {
        AudioProcessor file;
        if (!file.loadAudioFile(QString::fromLocal8Bit(argv[f]))) {
            std::fprintf(stderr, "cannot read %s\n", argv[f]);
            return 1;
        }
        document.setSampleRate(file.sampleRate);
        AudioClip clip;
        clip.samples = file.samples;
        clip.sampleRate = file.sampleRate;
        seconds = std::max(seconds, clip.length());
        TrackData track;
        track.audioClips = {clip};
        document.tracks.push_back(std::move(track));
    }
    document.tracks.push_back(midiWalkTrack(seconds));
    if (!document.pianoSampler.hasSamples())
        std::fprintf(stderr, "the piano has no samples: the MIDI track renders silence\n");

    const Timed first = play(document);
    std::printf("first play: %.2f ms, tracks rendered %d, CPU %.2f ms\n", first.ms, first.tracksRendered, first.cpuMs);

    std::vector<Timed> again, mixed, edited;
    for (int r = 0; r < rounds; ++r) {
        again.push_back(play(document));
        TrackData &mixTrack = document.tracks[size_t(1 % document.tracks.size())];
        mixTrack.volume = r % 2 ? 0.8f : 0.5f;
        mixTrack.muted = r % 2 == 0;
        mixTrack.solo = r % 2 == 0;
        mixTrack.pan = r % 2 ? 0.0f : -0.5f;
        mixed.push_back(play(document));
        document.tracks[0].audioClips[0].fadeIn = r % 2 ? 0.0 : 1.5;
        edited.push_back(play(document));
    }
    report("play after pause", again);
    report("after volume, mute, solo and pan", mixed);
    report("after one clip edit", edited);
    return 0;
}
