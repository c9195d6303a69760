// SPDX-License-Identifier: GPL-3.0-or-later
// Records the PulseAudio null sink's monitor, which hears whatever the tests play.
#pragma once

#include "ChildProcess.h"

#include <QElapsedTimer>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Records the monitor as mono 32-bit floats at `rate` (the sink's rate, so nothing is resampled).
class MonitorCapture
{
public:
    // `serverArguments` point parec at a private server; empty: the test command's server.
    // The null sink renders about as far ahead as its monitor's latency, and a cork or a new
    // stream makes it take back what it had not yet played: a monitor that has already handed
    // that over hears up to `latencyMs` that no real device would, or misses as much.
    bool start(int rate, const QStringList &serverArguments = {}, int latencyMs = 20)
    {
        if (!process.start(QStringLiteral("parec"),
                           serverArguments
                               + QStringList{QStringLiteral("--device=nullsink.monitor"), QStringLiteral("--format=float32le"),
                                             QStringLiteral("--rate=%1").arg(rate), QStringLiteral("--channels=1"),
                                             QStringLiteral("--latency-msec=%1").arg(latencyMs)},
                           ChildProcess::OutputPipe))
            return false;
        // The first bytes show the stream is connected; on a loaded machine that can take
        // seconds, and a fixed wait would let the start of what is played go unheard.
        bytes = process.takeOutput(10000);
        if (bytes.isEmpty())
            return false;
        // parec drops what it cannot write at once, so its output is read all along, not
        // only while the test waits for it.
        reader = std::thread([this] {
            while (!stopping.load()) {
                const QByteArray more = process.takeOutput(50);
                const std::lock_guard lock(mutex);
                bytes += more;
            }
        });
        return true;
    }
    ~MonitorCapture() { stopReading(); }
    // Waits until `heard` holds for what was recorded so far, or `timeoutMs` pass.
    bool waitFor(const std::function<bool(const std::vector<float> &)> &heard, int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (!heard(recorded())) {
            if (clock.elapsed() > timeoutMs)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    std::vector<float> stop()
    {
        stopReading();
        process.signal(SIGTERM);
        process.finish({}, 5000);
        bytes += process.takeOutput();
        return recorded();
    }

private:
    void stopReading()
    {
        stopping.store(true);
        if (reader.joinable())
            reader.join();
    }
    std::vector<float> recorded()
    {
        const std::lock_guard lock(mutex);
        std::vector<float> values(std::size_t(bytes.size()) / sizeof(float));
        std::memcpy(values.data(), bytes.constData(), values.size() * sizeof(float));
        return values;
    }

    ChildProcess process;
    std::thread reader;
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    QByteArray bytes;
};
