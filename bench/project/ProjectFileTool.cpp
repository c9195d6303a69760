// SPDX-License-Identifier: GPL-3.0-or-later
// Command-line saves and loads of project files, for timing against the Python peer:
//   project_file_tool raw <minutes> <dir>   writes mono.f32, left.f32, right.f32 (44.1 kHz)
//   project_file_tool save <dir> <file.zqp> builds a one-clip stereo project from them and saves it
//   project_file_tool load <file.zqp>       loads it and prints the frame count
//   project_file_tool busy <file.zqp> [tracks] [clips] [clip seconds]
//                                           a busy multitrack project (default 64 tracks of 50
//                                           clips of 2 s): three audio tracks in four, each clip
//                                           its own seeded noise, every fourth track MIDI with
//                                           40 notes a clip; prints the raw audio's size
//   project_file_tool notes <file.zqp> <notes> [tracks] [seconds]
//                                           MIDI tracks only (default 10 over 200 s), the notes
//                                           dealt out evenly, 50 ms each, in clips of 10 s
// save and load print the time of the ProjectFile call alone on stderr, for project-flows.sh.
#include "RawProjectAudio.h"
#include "project/ProjectFile.h"

#include <QFile>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Generates benchmark data and project files, timing ProjectFile saves and loads. main picks a
// command from the first argument and the argument count. raw writes three raw float files. save
// reads them back into one clip of one track and saves that. load reads a project and prints the
// first clip's frame count. busy and notes build synthetic tracks in memory and save them. Only
// the ProjectFile call sits between the clock reads, so data generation is never part of a
// reported time.
constexpr int rate = 44100;

using Clock = std::chrono::steady_clock;

// Elapsed milliseconds since start, one decimal, on stderr so stdout stays free for the results.
void printTime(const char *what, Clock::time_point start)
{
    std::fprintf(stderr, "%s %.1f ms\n", what, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
}

// Samples go out as native-endian raw bytes, 4 per float; success needs both the open and a
// full-length write.
bool writeRaw(const QString &path, const QList<float> &list)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly)
           && file.write(reinterpret_cast<const char *>(list.constData()), list.size() * 4) == list.size() * 4;
}

int makeRaw(double minutes, const QString &dir)
{
    // Truncates to whole frames: 1.5 minutes gives 90 × 44100 = 3,969,000 frames.
    const qsizetype frames = qsizetype(minutes * 60 * rate);
    QList<float> mono(frames), left(frames), right(frames);
    quint32 noise = 1;
    for (qsizetype i = 0; i < frames; ++i) {
        // A linear congruential step that wraps modulo 2^32 through unsigned overflow; the fixed
        // seed makes every run write the same files.
        noise = noise * 1664525u + 1013904223u;
        // noise >> 8 is below 2^24, so the added noise stays under about 0.017; i % 1000000 keeps
        // the sine argument below 62,700 radians however long the take.
        const float v = 0.5f * float(std::sin(0.0627 * double(i % 1000000))) + float(noise >> 8) * 1e-9f;
        mono[i] = v;
        // Left and right are mono scaled by gain, so the three files differ only in level.
        left[i] = 0.9f * v;
        right[i] = 0.7f * v;
    }
    // Short-circuits at the first failed write; exit code 1 then.
    return writeRaw(dir + "/mono.f32", mono) && writeRaw(dir + "/left.f32", left) && writeRaw(dir + "/right.f32", right)
               ? 0
               : 1;
}

int save(const QString &dir, const QString &path)
{
    TrackData track;
    track.name = QStringLiteral("Take");
    track.color = QColor(0x4A, 0x90, 0xD9);
    // The clip is read before the clock starts, so file reading is not counted in the save time.
    track.audioClips = {readRawClip(dir)};
    const Clock::time_point start = Clock::now();
    const auto result = ProjectFile::save(path, QStringLiteral("Bench"), {track}, ProjectSettings(), 0.0, 1.0, {});
    printTime("save", start);
    return result == ProjectFile::SaveResult::Saved ? 0 : 1;
}

int load(const QString &path)
{
    ProjectData project;
    const Clock::time_point start = Clock::now();
    const auto result = ProjectFile::load(path, project);
    printTime("load", start);
    // Guards the indexing below: a failed load, no track or no audio clip on the first track all
    // exit with 1.
    if (result != ProjectFile::LoadResult::Loaded || project.tracks.empty()
        || project.tracks[0].audioClips.empty())
        return 1;
    std::printf("%lld frames\n", static_cast<long long>(project.tracks[0].audioClips[0].samples.size()));
    return 0;
}

int busy(const QString &path, int trackCount, int clipCount, double clipSeconds)
{
    // Frames per clip: 2 s gives 88,200.
    const qsizetype frames = qsizetype(clipSeconds * rate);
    quint32 noise = 7;
    // max keeps a negative count from turning into a huge size_t; the loop then runs zero times
    // and an empty project is saved.
    std::vector<TrackData> tracks(size_t(std::max(0, trackCount)));
    qsizetype rawBytes = 0;
    for (int t = 0; t < trackCount; ++t) {
        TrackData &track = tracks[size_t(t)];
        track.name = QStringLiteral("Track %1").arg(t + 1);
        track.color = QColor(0x3a, 0x86, 0xff);
        // Every fourth track is MIDI: 64 tracks give 16 MIDI and 48 audio.
        track.type = t % 4 == 3 ? TrackType::Midi : TrackType::Audio;
        for (int c = 0; c < clipCount; ++c) {
            // A 1 s gap between clips: with 2 s clips, starts fall at 0, 3, 6 s.
            const double start = c * (clipSeconds + 1.0);
            if (track.type == TrackType::Midi) {
                MidiClip clip;
                clip.id = c;
                clip.start = start;
                clip.duration = clipSeconds;
                for (int n = 0; n < 40; ++n)
                    clip.notes.push_back({48 + (n * 7) % 24, n * clipSeconds / 40, clipSeconds / 50, 100});
                track.midiClips.push_back(std::move(clip));
                continue;
            }
            AudioClip clip;
            clip.start = start;
            clip.samples.resize(frames);
            for (float &v : clip.samples) {
                noise = noise * 1664525u + 1013904223u;
                // The top 24 bits map to [0, 1), then to [-0.8, 0.8); noise carries on across
                // clips, so no two clips match.
                v = (float(noise >> 8) / float(1 << 24) - 0.5f) * 1.6f;
            }
            // Only audio samples count. The defaults give 48 × 50 × 88,200 × 4 bytes ≈ 807.5 MiB.
            rawBytes += frames * qsizetype(sizeof(float));
            track.audioClips.push_back(std::move(clip));
        }
    }
    if (ProjectFile::save(path, QStringLiteral("Busy"), tracks, ProjectSettings(), 0.0, 1.0, {})
        != ProjectFile::SaveResult::Saved)
        return 1;
    std::printf("raw audio %.1f MiB\n", double(rawBytes) / 1048576.0);
    return 0;
}

int notes(const QString &path, qsizetype noteCount, int trackCount, double seconds)
{
    constexpr double clipSeconds = 10.0;
    constexpr double noteSeconds = 0.05;
    trackCount = std::max(1, trackCount);
    // Ceiling division: 1001 notes over 10 tracks gives 101 per track, and the made cap leaves the
    // last track 92.
    const qsizetype perTrack = (noteCount + trackCount - 1) / trackCount;
    // The floor of 1 avoids dividing by zero when noteCount is 0; 200 s over 100 notes spaces them
    // 2 s apart.
    const double spacing = seconds / double(std::max<qsizetype>(1, perTrack));
    std::vector<TrackData> tracks(static_cast<size_t>(trackCount));
    qsizetype made = 0;
    for (int t = 0; t < trackCount; ++t) {
        TrackData &track = tracks[size_t(t)];
        track.name = QStringLiteral("MIDI %1").arg(t + 1);
        track.type = TrackType::Midi;
        for (qsizetype n = 0; n < perTrack && made < noteCount; ++n, ++made) {
            const double at = double(n) * spacing;
            const int clipIndex = int(at / clipSeconds);
            // Appends clips, empty ones included, until clipIndex exists; each id equals its
            // index, and its start is id × 10 s. Since at only grows with n, back() is the note's
            // clip.
            while (int(track.midiClips.size()) <= clipIndex) {
                MidiClip clip;
                clip.id = int(track.midiClips.size());
                clip.start = clip.id * clipSeconds;
                clip.duration = clipSeconds;
                track.midiClips.push_back(std::move(clip));
            }
            MidiClip &clip = track.midiClips.back();
            // Time is relative to the clip; pitch stays in 36..83, shifted per track, and the last
            // value cycles 60..119.
            clip.notes.push_back({36 + int((n * 7 + t) % 48), at - clip.start, noteSeconds, 60 + int(n % 60)});
        }
    }
    if (ProjectFile::save(path, QStringLiteral("Notes"), tracks, ProjectSettings(), 0.0, 1.0, {})
        != ProjectFile::SaveResult::Saved)
        return 1;
    std::printf("%lld notes on %d MIDI tracks\n", static_cast<long long>(made), trackCount);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const QString command = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (command == "raw" && argc == 4)
        return makeRaw(std::atof(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (command == "save" && argc == 4)
        return save(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (command == "load" && argc == 3)
        return load(QString::fromLocal8Bit(argv[2]));
    if (command == "busy" && argc >= 3 && argc <= 6)
        return busy(QString::fromLocal8Bit(argv[2]), argc > 3 ? std::atoi(argv[3]) : 64, argc > 4 ? std::atoi(argv[4]) : 50,
                    argc > 5 ? std::atof(argv[5]) : 2.0);
    if (command == "notes" && argc >= 4 && argc <= 6)
        return notes(QString::fromLocal8Bit(argv[2]), std::atoll(argv[3]), argc > 4 ? std::atoi(argv[4]) : 10,
                     argc > 5 ? std::atof(argv[5]) : 200.0);
    // Exit code 2 marks a usage error, apart from the 1 that commands return on failure.
    std::fprintf(stderr, "usage: project_file_tool raw <minutes> <dir> | save <dir> <file> | load <file>"
                         " | busy <file> [tracks] [clips] [clip seconds] | notes <file> <notes> [tracks] [seconds]\n");
    return 2;
}
