// SPDX-License-Identifier: GPL-3.0-or-later
// What a fader drag costs while the multitrack engine plays through PulseAudio with a long
// output queue: every change has the output take back what it queued and mix it again.
// Usage: engine_drag_cost <tracks> <project-rate> <server-pid> [seed]
// Plays <tracks> mono tracks of seeded noise at <project-rate> on the default sink (PULSE_SINK
// picks another), freezes the server (SIGSTOP) until the output's queue has grown to about 2 s,
// then reads this process's CPU time (all threads) and the server's over 5 s of calm and over a
// drag of 400 volume changes 10-16 ms apart. Prints one line of key=value fields.
#include "engine/MultiTrackAudioEngine.h"
#include "engine/StreamClock.h"
#include "engine/platform/PulseAudioBackend.h"

#include <QtGlobal>

#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double trackSeconds = 120.0;
// A stall of 1.35 s grows the queue to it, half again and a block: just under the 2 s cap.
constexpr auto freezeLength = 1350ms;
constexpr double grownQueueSeconds = 1.9;
constexpr auto calmLength = 5s;
constexpr int dragChanges = 400;
constexpr int shortestSpacingMs = 10;
constexpr int longestSpacingMs = 16;

void warningsOnly(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

bool waitFor(const std::function<bool()> &done, std::chrono::seconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (!done() && Clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    return done();
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// User and system time of every thread of this process.
double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// User and system time of process `pid` from /proc; empty when it cannot be read.
std::optional<double> otherCpuSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return std::nullopt;
    // The command name may hold blanks; the fields after it are plain. utime and stime are the
    // 14th and 15th fields, the 12th and 13th after the name.
    std::istringstream fields(line.substr(line.rfind(')') + 1));
    std::string field;
    for (int i = 0; i < 11; ++i)
        fields >> field;
    double user = 0.0, system = 0.0;
    if (!(fields >> user >> system))
        return std::nullopt;
    return (user + system) / double(sysconf(_SC_CLK_TCK));
}

// CPU per second of both processes over one stretch.
struct Load
{
    double own = 0.0;
    std::optional<double> server;
    double seconds = 0.0;
};

class LoadMeter
{
public:
    explicit LoadMeter(pid_t server) : server(server) {}

    template<typename Work>
    Load measure(Work work) const
    {
        const double ownBefore = processCpuSeconds();
        const std::optional<double> serverBefore = otherCpuSeconds(server);
        const auto start = Clock::now();
        work();
        Load load;
        load.seconds = secondsSince(start);
        load.own = (processCpuSeconds() - ownBefore) / load.seconds;
        const std::optional<double> serverAfter = otherCpuSeconds(server);
        if (serverBefore && serverAfter)
            load.server = (*serverAfter - *serverBefore) / load.seconds;
        return load;
    }

private:
    const pid_t server;
};

std::vector<std::vector<float>> noiseTracks(int tracks, int rate, unsigned seed)
{
    std::minstd_rand random(seed);
    std::uniform_real_distribution<float> sample(-0.1f, 0.1f);
    std::vector<std::vector<float>> buffers(std::size_t(tracks), std::vector<float>(std::size_t(trackSeconds * rate)));
    for (auto &buffer : buffers)
        for (float &x : buffer)
            x = sample(random);
    return buffers;
}

std::string perSecond(const std::optional<double> &value)
{
    if (!value)
        return "n/a";
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", *value);
    return text;
}
} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <tracks> <project-rate> <server-pid> [seed]\n", argv[0]);
        return 2;
    }
    qInstallMessageHandler(warningsOnly);
    const int tracks = std::atoi(argv[1]);
    const int rate = std::atoi(argv[2]);
    const pid_t server = pid_t(std::atoi(argv[3]));
    const unsigned seed = argc > 4 ? unsigned(std::strtoul(argv[4], nullptr, 10)) : 1u;
    if (tracks < 1 || rate < 8000 || server <= 0) {
        std::fprintf(stderr, "bad arguments\n");
        return 2;
    }

    const std::vector<std::vector<float>> buffers = noiseTracks(tracks, rate, seed);
    std::vector<MultiTrackAudioEngine::TrackSlot> trackSlots;
    for (int t = 0; t < tracks; ++t) {
        MultiTrackAudioEngine::TrackSlot slot;
        slot.samples = buffers[std::size_t(t)].data();
        slot.sampleCount = int(buffers[std::size_t(t)].size());
        slot.pan = tracks > 1 ? -0.8f + 1.6f * float(t) / float(tracks - 1) : 0.0f;
        trackSlots.push_back(slot);
    }

    MultiTrackAudioEngine engine(std::make_unique<PulseAudioBackend>());
    engine.initialize(rate, 512);
    engine.setTracks(trackSlots);
    if (!engine.startPlayback(0.0)) {
        std::fprintf(stderr, "playback did not start\n");
        return 1;
    }
    if (!waitFor([&] { return engine.getPlaybackPosition() > 0.5; }, 20s)) {
        std::fprintf(stderr, "nothing was heard\n");
        return 1;
    }

    // Each freeze is a stall the output runs dry in; the queue grows to what it used.
    for (int attempt = 0; engine.outputQueueSeconds() < grownQueueSeconds; ++attempt) {
        const unsigned long underruns = engine.outputUnderruns();
        if (attempt == 5 || kill(server, SIGSTOP) != 0) {
            std::fprintf(stderr, "the queue did not grow (%.3f s)\n", engine.outputQueueSeconds());
            return 1;
        }
        std::this_thread::sleep_for(freezeLength);
        kill(server, SIGCONT);
        waitFor([&] { return engine.outputUnderruns() > underruns; }, 10s);
        waitFor([&] { return engine.outputQueueSeconds() >= grownQueueSeconds; }, 2s);
    }
    // Full: what was mixed and not yet heard is the whole queue.
    const int deviceRate = engine.outputClock().rate();
    const auto queued = [&] { return engine.outputClock().frames() / double(deviceRate) - engine.getPlaybackPosition(); };
    if (!waitFor([&] { return queued() >= engine.outputQueueSeconds() - 0.03; }, 20s)) {
        std::fprintf(stderr, "the queue did not fill: %.3f s of %.3f s\n", queued(), engine.outputQueueSeconds());
        return 1;
    }
    const double queue = engine.outputQueueSeconds();
    const unsigned long underrunsBefore = engine.outputUnderruns();

    const LoadMeter meter(server);
    const Load calm = meter.measure([] { std::this_thread::sleep_for(calmLength); });

    std::mt19937 random(seed);
    std::uniform_int_distribution<int> spacingMs(shortestSpacingMs, longestSpacingMs);
    MultiTrackAudioEngine::TrackSlot dragged = trackSlots.front();
    const Load drag = meter.measure([&] {
        auto next = Clock::now();
        for (int change = 0; change < dragChanges; ++change) {
            // Down and back up, as a hand sweeps a fader.
            dragged.volume = float(0.5 + 0.3 * std::cos(2.0 * std::numbers::pi * change / 200.0));
            engine.updateTrackSlot(0, dragged);
            next += std::chrono::milliseconds(spacingMs(random));
            std::this_thread::sleep_until(next);
        }
    });
    const unsigned long underrunsMeasured = engine.outputUnderruns() - underrunsBefore;
    const double queueAfter = engine.outputQueueSeconds();
    engine.shutdown();

    std::optional<double> serverAbove;
    if (calm.server && drag.server)
        serverAbove = *drag.server - *calm.server;
    std::printf("tracks=%d project=%d server=%d queue=%.3f queue_after=%.3f calm=%.3f drag=%.3f above=%.3f "
                "changes_per_s=%.1f server_calm=%s server_drag=%s server_above=%s underruns=%lu\n",
                tracks, rate, deviceRate, queue, queueAfter, calm.own, drag.own, drag.own - calm.own,
                dragChanges / drag.seconds, perSecond(calm.server).c_str(), perSecond(drag.server).c_str(),
                perSecond(serverAbove).c_str(), underrunsMeasured);
    return 0;
}
