// SPDX-License-Identifier: GPL-3.0-or-later
// Starting, checking and stopping the test's own PulseAudio server.
#include "PrivatePulseServer.h"

#include "OracleTool.h"

#include <QDebug>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <csignal>

// Members initialize in declaration order, so socket and address can use dir's path; QTemporaryDir
// replaces XXXXXX with a fresh name. The constructor's start() leaves its result in isValid().
PrivatePulseServer::PrivatePulseServer(int sampleRate, const char *sampleFormat)
    : dir(QDir::tempPath() + QStringLiteral("/zentriq-pulse-XXXXXX")), rate(sampleRate), format(QString::fromLatin1(sampleFormat)),
      socket(dir.path() + QStringLiteral("/native")), address(QStringLiteral("unix:") + socket)
{
    server.emplace("PULSE_SERVER", address.toLatin1());
    start();
}

PrivatePulseServer::~PrivatePulseServer()
{
    stop();
}

bool PrivatePulseServer::start()
{
    // A server that is still running is left alone, and the earlier result is returned.
    if (daemon.running())
        return ready;
    ready = false;
    // -n skips the default configuration, so only the listed modules load. Runtime and state files
    // stay in the test's folder, and the daemon's stderr goes to daemon.log there.
    if (!daemon.start(QStringLiteral("pulseaudio"),
                      {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                       QStringLiteral("--use-pid-file=no"), QStringLiteral("--disable-shm=yes"), QStringLiteral("-L"),
                       QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1").arg(socket),
                       QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=nullsink rate=%1 format=%2 channels=2").arg(rate).arg(format),
                       QStringLiteral("-L"), QStringLiteral("module-remap-source master=nullsink.monitor source_name=nullsource"),
                       QStringLiteral("-L"), QStringLiteral("module-always-sink")},
                      ChildProcess::NoPipes,
                      {QStringLiteral("PULSE_RUNTIME_PATH=") + dir.path(), QStringLiteral("PULSE_STATE_PATH=") + dir.path()},
                      dir.path() + QStringLiteral("/daemon.log")))
        return false;
    // The server answers once its socket is up; a busy machine may take seconds.
    const QDeadlineTimer deadline(20000);
    bool up = false;
    // Polls every 50 ms and gives up early if the daemon has already exited.
    while (!(up = pactl({QStringLiteral("info")})) && !deadline.hasExpired() && daemon.running())
        QThread::msleep(50);
    ready = up && pactl({QStringLiteral("set-default-sink"), QStringLiteral("nullsink")})
            && pactl({QStringLiteral("set-default-source"), QStringLiteral("nullsource")});
    if (!ready) {
        QFile log(dir.path() + QStringLiteral("/daemon.log"));
        log.open(QIODevice::ReadOnly);
        qWarning().noquote() << "PulseAudio did not start:" << log.readAll();
    }
    return ready;
}

bool PrivatePulseServer::stop()
{
    // Cleared first, so isValid() is false even when the server was already gone.
    ready = false;
    if (!daemon.running())
        return true;
    // A frozen server acts on the signal only once it goes on, which a test that ended early
    // while it hung would otherwise never let it do; one that still hangs is killed.
    daemon.signal(SIGTERM);
    daemon.signal(SIGCONT);
    // finish kills the daemon if it has not exited within 10 s, and then returns false.
    return daemon.finish({}, 10000);
}

bool PrivatePulseServer::freeze(bool frozen)
{
    // False when the daemon is not running.
    return daemon.signal(frozen ? SIGSTOP : SIGCONT);
}

bool PrivatePulseServer::pactl(const QStringList &arguments) const
{
    // Each call runs pactl against this server's socket and allows it 5 s.
    return runTool(QStringLiteral("pactl"), QStringList{QStringLiteral("-s"), address} + arguments, {}, 5000).ok();
}

int PrivatePulseServer::playbackStreams() const
{
    const ToolResult listed = runTool(QStringLiteral("pactl"),
                                      {QStringLiteral("-s"), address, QStringLiteral("list"), QStringLiteral("short"),
                                       QStringLiteral("sink-inputs")},
                                      {}, 5000);
    // `list short` prints one line per stream, so two streams give two newlines and the result 2;
    // no streams print nothing and give 0.
    return listed.ok() ? int(listed.standardOutput.count('\n')) : -1;
}
