// SPDX-License-Identifier: GPL-3.0-or-later
// Records the PulseAudio null sink's monitor, which hears whatever the tests play.
#pragma once

#include "ChildProcess.h"

#include <QElapsedTimer>
#include <QStringList>

#include <csignal>
#include <cstring>
#include <functional>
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
        bytes += process.takeOutput(10000);
        return !bytes.isEmpty();
    }
    // Waits until `heard` holds for what was recorded so far, or `timeoutMs` pass.
    bool waitFor(const std::function<bool(const std::vector<float> &)> &heard, int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (!heard(values(bytes += process.takeOutput()))) {
            if (clock.elapsed() > timeoutMs)
                return false;
            bytes += process.takeOutput(100);
        }
        return true;
    }
    std::vector<float> stop()
    {
        process.signal(SIGTERM);
        process.finish({}, 5000);
        return values(bytes += process.takeOutput());
    }

private:
    static std::vector<float> values(const QByteArray &bytes)
    {
        std::vector<float> values(std::size_t(bytes.size()) / sizeof(float));
        std::memcpy(values.data(), bytes.constData(), values.size() * sizeof(float));
        return values;
    }

    ChildProcess process;
    QByteArray bytes;
};
