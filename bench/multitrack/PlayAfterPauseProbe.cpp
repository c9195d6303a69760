// SPDX-License-Identifier: GPL-3.0-or-later
// Times Play after Pause on the multitrack page, from the press to the first sound at the
// null sink's monitor, with nothing changed while paused and after each mix change a person
// makes there: a volume in a track header, a pan written to the record with its slot
// refreshed, a mute click and a solo click.
// The project: 8 mono 10-minute 44.1 kHz tracks, each its own tone over a little noise, and a
// MIDI track as long through the built-in piano, or, with --silent-midi, through no instrument
// at all. Run it with the null sink as the default output and its monitor as PULSE_SOURCE
// (bench/multitrack/play-after-pause.sh does both).
// Usage: play_after_pause_probe [--silent-midi] [rounds]
// Prints, per row, the median and the range over the rounds of the time the Play call took,
// of the time to the first sound by the server's timing of the monitor capture, and of the
// time until the capture handed that sound over.
#include "engine/MultiTrackAudioEngine.h"
#include "multitrack/MultiTrackEditorPage.h"
#include "multitrack/TrackHeaderWidget.h"
#include "multitrack/TrackRowWidget.h"

#include "../MidiWalk.h"
#include "MonitorRecorder.h"

#include <QApplication>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QUndoStack>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kAudioTracks = 8;
constexpr double kTrackSeconds = 600.0;
constexpr int kMonitorRate = MonitorRecorder::rate;
// A monitor frame louder than this is sound: far above silence, far below the mix of the tracks.
constexpr float kSoundThreshold = 1.0e-3f;

void quiet(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type >= QtWarningMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Keeps the GUI going for `seconds`: the page's timers run as they would for a person.
void idle(double seconds)
{
    const double until = now() + seconds;
    while (now() < until) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The first frame from `from` on that the monitor heard sound, once recorded, and when the
// capture handed it over (an upper bound of when it sounded); waits up to `timeout` seconds.
struct Sound
{
    std::int64_t frame;
    double arrived;
};
std::optional<Sound> firstSound(const MonitorRecorder &monitor, std::int64_t from, double timeout)
{
    const double until = now() + timeout;
    std::size_t looked = std::size_t(std::max<std::int64_t>(from, 0));
    while (now() < until) {
        const std::size_t end = monitor.recorded();
        const double arrived = now();
        for (; looked < end; ++looked) {
            if (std::fabs(monitor.at(looked)) > kSoundThreshold)
                return Sound{std::int64_t(looked), arrived};
        }
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::nullopt;
}

// True when the monitor's frames [from, to) were all silent.
bool silent(const MonitorRecorder &monitor, std::int64_t from, std::int64_t to)
{
    for (std::int64_t f = std::max<std::int64_t>(from, 0); f < to && std::size_t(f) < monitor.recorded(); ++f) {
        if (std::fabs(monitor.at(std::size_t(f))) > kSoundThreshold)
            return false;
    }
    return true;
}

void fillProject(MultiTrackEditorPage &page)
{
    page.setSampleRate(kRate);
    const qsizetype frames = qsizetype(kTrackSeconds * kRate);
    std::mt19937 noise(7);
    std::uniform_real_distribution<float> hiss(-0.01f, 0.01f);
    for (int t = 0; t < kAudioTracks; ++t) {
        QList<float> samples(frames);
        const double step = 2.0 * std::numbers::pi * (100.0 + 37.0 * t) / kRate;
        for (qsizetype i = 0; i < frames; ++i)
            samples[i] = float(0.1 * std::sin(step * double(i))) + hiss(noise);
        page.addTrack(TrackType::Audio, samples, kRate, QString(), {});
    }
    std::vector<TrackData> midi{midiWalkTrack(kTrackSeconds)};
    page.appendLoadedTracks(std::move(midi));
    page.document().undoStack->clear();
}

struct Row
{
    const char *name;
    std::function<void(MultiTrackEditorPage &, int round)> change;
};

struct Timings
{
    std::vector<double> callMs;
    std::vector<double> soundMs;
    std::vector<double> arrivedMs;
};

void report(const Row &row, const Timings &times)
{
    const auto line = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        char text[64];
        std::snprintf(text, sizeof text, "%6.1f ms (%5.1f .. %5.1f)", v[v.size() / 2], v.front(), v.back());
        return std::string(text);
    };
    std::printf("%-34s call %s  first sound %s  captured %s\n", row.name, line(times.callMs).c_str(),
                line(times.soundMs).c_str(), line(times.arrivedMs).c_str());
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quiet);
    QApplication app(argc, argv);
    const bool silentMidi = argc > 1 && std::strcmp(argv[1], "--silent-midi") == 0;
    const int roundsArgument = silentMidi ? 2 : 1;
    const int rounds = std::max(1, argc > roundsArgument ? std::atoi(argv[roundsArgument]) : 5);

    ProjectDocument document;
    const QTemporaryDir noRecordings;
    if (silentMidi)
        document.pianoSampler.loadSampleLibrary(noRecordings.path());
    MultiTrackEditorPage page(document, nullptr);
    page.resize(1400, 800);
    page.show();
    fillProject(page);

    // Small blocks: the capture hands the first sound over soon after it sounded.
    MonitorRecorder monitor(30.0 + 10.0 * rounds, 256);
    if (!monitor.start()) {
        std::fprintf(stderr, "the monitor does not record\n");
        return 1;
    }
    // The first Play renders every track; the rows then time what follows a Pause.
    page.playButton->click();
    if (!page.playing) {
        std::fprintf(stderr, "playback did not start\n");
        return 1;
    }
    idle(1.0);

    // Track 1's header is the mixer a person uses; track 2's solo leaves track 1's mute heard.
    TrackHeaderWidget *header = page.trackRows[1]->header;
    TrackHeaderWidget *soloHeader = page.trackRows[2]->header;
    std::vector<Row> rows{
        {"nothing changed", [](MultiTrackEditorPage &, int) {}},
        {"volume in a track header",
         [header](MultiTrackEditorPage &, int round) { header->volumeSlider()->setValue(round % 2 ? 80 : 50); }},
        {"pan of the record, slot refreshed",
         [](MultiTrackEditorPage &p, int round) {
             p.document().tracks[1].pan = round % 2 ? 0.0f : -0.5f;
             p.document().updateEngineTrackSlot(1);
         }},
        {"mute click", [header](MultiTrackEditorPage &, int) { header->muteButton()->click(); }},
        {"solo click", [soloHeader](MultiTrackEditorPage &, int) { soloHeader->soloButton()->click(); }},
    };
    std::vector<Timings> timings(rows.size());
    for (int round = 0; round < rounds; ++round) {
        for (size_t r = 0; r < rows.size(); ++r) {
            const Row &row = rows[r];
            page.playButton->click();  // pause
            idle(0.4);
            row.change(page, round);
            idle(0.4);
            const double pressed = now();
            page.playButton->click();
            const double returned = now();
            const std::optional<std::int64_t> from = monitor.frameAt(pressed);
            const std::optional<Sound> sound = from ? firstSound(monitor, *from, 5.0) : std::nullopt;
            if (!page.playing || !sound) {
                std::fprintf(stderr, "%s: no sound after Play\n", row.name);
                return 1;
            }
            if (!silent(monitor, *from - kMonitorRate / 10, *from))
                std::fprintf(stderr, "%s: the monitor was not silent before Play\n", row.name);
            timings[r].callMs.push_back((returned - pressed) * 1e3);
            timings[r].soundMs.push_back((*monitor.timeOf(sound->frame) - pressed) * 1e3);
            timings[r].arrivedMs.push_back((sound->arrived - pressed) * 1e3);
            idle(0.5);
        }
    }
    for (size_t r = 0; r < rows.size(); ++r)
        report(rows[r], timings[r]);
    page.playButton->click();
    return 0;
}
