// SPDX-License-Identifier: GPL-3.0-or-later
// Device opening, stream parameters and stopping shared by both engines.
#include "engine/platform/StreamHost.h"

#include "engine/StreamClock.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

StreamHost::StreamHost(const char *owner)
    : owner(owner)
{
    std::string error;
    // On failure `create` returns null and fills `error`; a null backend is then checked for by
    // most methods below.
    backend = AudioBackend::create(error);
    if (!backend)
        qWarning().noquote() << QString::fromStdString(this->owner) + QStringLiteral(": RtAudio init failed:")
                             << QString::fromStdString(error);
    else
        qDebug().noquote() << QString::fromStdString(this->owner) + QStringLiteral(": RtAudio initialized, API:")
                           << QString::fromStdString(backend->apiDisplayName());
}

StreamHost::StreamHost(const char *owner, std::unique_ptr<AudioBackend> backend)
    : owner(owner), backend(std::move(backend))
{
}

StreamHost::~StreamHost()
{
    close();
}

bool StreamHost::hasDevices() const
{
    if (backend && backend->deviceCount() > 0)
        return true;
    qWarning().noquote() << QString::fromStdString(owner) + QStringLiteral(": No audio device found");
    return false;
}

unsigned int StreamHost::defaultOutputDevice() const
{
    return backend ? backend->defaultOutputDevice() : 0;
}

unsigned int StreamHost::inputDevice(int requested) const
{
    if (!backend)
        return 0;
    // A negative request picks the default input; any other value is taken as a device id.
    const unsigned int id = requested < 0 ? backend->defaultInputDevice() : static_cast<unsigned int>(requested);
    // Id 0 stands for no device, so it and a device without input channels both come back as 0.
    if (id == 0 || backend->deviceInfo(id).inputChannels == 0)
        return 0;
    return id;
}

std::vector<std::string> StreamHost::deviceNames(bool inputs) const
{
    std::vector<std::string> names;
    if (!backend)
        return names;
    for (unsigned int index = 0, count = backend->deviceCount(); index < count; ++index) {
        // Devices are enumerated by index; deviceInfo wants the id that index maps to.
        const AudioBackend::DeviceInfo info = backend->deviceInfo(backend->deviceId(index));
        if ((inputs ? info.inputChannels : info.outputChannels) > 0)
            names.push_back(info.name);
    }
    return names;
}

bool StreamHost::open(unsigned int outputDevice, unsigned int inputDevice, int sampleRate,
                      unsigned int &bufferFrames, AudioBackend::Callback callback, void *userData)
{
    const QString prefix = QString::fromStdString(owner);
    // Cleared so that a loss of the new stream is logged again.
    lossLogged = false;
    const AudioBackend::StreamParameters output{outputDevice, 2, 0};
    const AudioBackend::StreamParameters input{inputDevice, 1, 0};
    // A null parameter block leaves that direction out, so device 0 opens no output or no input.
    if (!backend->openStream(outputDevice != 0 ? &output : nullptr, inputDevice != 0 ? &input : nullptr, static_cast<unsigned int>(sampleRate),
                             bufferFrames, callback, userData)) {
        qWarning().noquote() << prefix + QStringLiteral(": openStream failed:")
                             << QString::fromStdString(backend->errorText());
        return false;
    }
    if (!backend->startStream()) {
        qWarning().noquote() << prefix + QStringLiteral(": startStream failed:")
                             << QString::fromStdString(backend->errorText());
        // A stream that opened but did not start is closed again, so a failed open leaves nothing
        // behind.
        backend->closeStream();
        return false;
    }
    // The count so far is remembered, so that close() reports only the underruns of this stream.
    underrunsAtOpen = backend->outputUnderruns();
    return true;
}

void StreamHost::pause()
{
    if (isOpen())
        backend->stopStream();
}

bool StreamHost::restart()
{
    // A lost stream is not restarted; lost() also logs the loss the first time it sees it.
    if (!isOpen() || lost())
        return false;
    lossLogged = false;
    if (backend->startStream())
        return true;
    qDebug().noquote() << QString::fromStdString(owner) + QStringLiteral(": the kept stream cannot start again:")
                       << QString::fromStdString(backend->errorText());
    return false;
}

std::optional<std::int64_t> StreamHost::dropQueuedOutput()
{
    // Each of these forwards to the device layer only while a stream is open, giving empty or
    // false otherwise.
    return isOpen() ? backend->dropQueuedOutput() : std::nullopt;
}

void StreamHost::dropQueuedSilence()
{
    if (isOpen())
        backend->dropQueuedSilence();
}

std::optional<std::int64_t> StreamHost::lateHeardAtDrop() const
{
    return isOpen() ? backend->lateHeardAtDrop() : std::nullopt;
}

bool StreamHost::heardAtDropPending() const
{
    return isOpen() && backend->heardAtDropPending();
}

bool StreamHost::rewriteQueuedOutput(AudioBackend::Rewind rewind)
{
    return isOpen() && backend->rewriteQueuedOutput(rewind);
}

void StreamHost::setOutputAudible(bool audible)
{
    // Forwarded whenever a device layer exists, open stream or not.
    if (backend)
        backend->setOutputAudible(audible);
}

void StreamHost::close()
{
    if (!backend)
        return;
    // Also when the stream is already gone, so that it no longer counts as lost.
    if (isOpen())
        backend->stopStream();
    // Read before the stream is closed, for the report below.
    const double queued = backend->outputQueueSeconds();
    backend->closeStream();
    // Advancing `underrunsAtOpen` keeps a second close() from reporting the same ones: 5 at open
    // and 8 now log "ran dry 3 times" and leave it at 8.
    if (const unsigned long ranDry = backend->outputUnderruns() - underrunsAtOpen; ranDry > 0) {
        QString text = QStringLiteral("%1: the output ran dry %2 times").arg(QString::fromStdString(owner)).arg(ranDry);
        if (queued > 0.0)
            text += QStringLiteral("; it now keeps %1 ms queued").arg(qRound(queued * 1000.0));
        qWarning().noquote() << text;
        underrunsAtOpen += ranDry;
    }
}

bool StreamHost::isOpen() const
{
    return backend && backend->isStreamOpen();
}

int StreamHost::deviceRate(unsigned int deviceId, bool input, int wanted) const
{
    // Without a device layer or with device 0 the rate comes back as 0, and `wanted` is used: a
    // device at 44100 opens at 44100 even when 48000 was wanted.
    const unsigned int rate = backend && deviceId != 0 ? backend->deviceSampleRate(deviceId, input) : 0;
    return rate > 0 ? int(rate) : wanted;
}

long StreamHost::latencyFrames() const
{
    return isOpen() ? backend->streamLatencyFrames() : 0;
}

std::optional<double> StreamHost::deviceLine(bool input) const
{
    return backend ? backend->deviceLineSeconds(input) : std::nullopt;
}

std::int64_t StreamHost::heardOutputFrames(std::int64_t handed, int rate) const
{
    if (const std::optional<double> line = deviceLine(false))
        return std::llround((StreamClock::steadySeconds() - *line) * rate);
    // The larger of reported latency and queue counts as held: latency 1024 frames and a 0.05 s
    // queue at 48000 give 2400, so 48000 handed yields 45600 heard.
    const auto held = std::max<std::int64_t>(latencyFrames(), std::llround(outputQueueSeconds() * rate));
    // The layer may have queued more than it keeps (a server granting room beyond its queue):
    // the output plays no faster than real time from when it started.
    const std::optional<double> started = backend ? backend->outputStartLineSeconds() : std::nullopt;
    if (started)
        return std::min<std::int64_t>(handed - held, std::llround((StreamClock::steadySeconds() - *started) * rate));
    return handed - held;
}

unsigned long StreamHost::outputUnderruns() const
{
    return backend ? backend->outputUnderruns() : 0;
}

double StreamHost::outputQueueSeconds() const
{
    return backend ? backend->outputQueueSeconds() : 0.0;
}

bool StreamHost::lost() const
{
    // Not isOpen(): some APIs close a failed stream by themselves.
    if (!backend || !backend->streamLost())
        return false;
    // `lossLogged` is mutable so that this const query logs the loss only once per open() or
    // restart().
    if (!lossLogged) {
        lossLogged = true;
        qWarning().noquote() << QString::fromStdString(owner) + QStringLiteral(": audio stream lost:")
                             << QString::fromStdString(backend->streamLostReason());
    }
    return true;
}

bool StreamHost::isRunning() const
{
    return backend && backend->isStreamRunning();
}
