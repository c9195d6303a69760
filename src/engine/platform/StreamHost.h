// SPDX-License-Identifier: GPL-3.0-or-later
// The one stream of an engine: creates the device layer, opens and starts a 32-bit float
// stream with an optional mono input, and stops it; failures are logged under the owner's name.
#pragma once

#include "engine/platform/AudioBackend.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// GUI thread only. `owner` prefixes every log line ("AudioEngine", "MultiTrackAudioEngine").
class StreamHost
{
public:
    // The default device layer; logs "<owner>: RtAudio initialized, API: ..." or the failure.
    explicit StreamHost(const char *owner);
    // Uses `backend` (null behaves like a failed RtAudio start).
    StreamHost(const char *owner, std::unique_ptr<AudioBackend> backend);
    ~StreamHost();

    StreamHost(const StreamHost &) = delete;
    StreamHost &operator=(const StreamHost &) = delete;

    // Logs "<owner>: No audio device found" when false.
    bool hasDevices() const;
    unsigned int defaultOutputDevice() const;
    // Id of `requested` (negative: the default input) when it has an input channel, else 0.
    unsigned int inputDevice(int requested) const;
    std::vector<std::string> deviceNames(bool inputs) const;

    // Opens and starts a stream with stereo output on `outputDevice` when it is not 0 and
    // one input channel on `inputDevice` when it is not 0. `bufferFrames` comes back as the block
    // size the device chose. On failure the reason is logged and nothing is left open.
    bool open(unsigned int outputDevice, unsigned int inputDevice, int sampleRate, unsigned int &bufferFrames,
              AudioBackend::Callback callback, void *userData);
    // Once this returns, the callback is not running (see AudioBackend). The stream stays
    // open, silent, for restart().
    void pause();
    // Starts the open stream again, its frames counted from 0 like a new one's, without asking
    // the device anything: a stream kept between plays starts at once. False, leaving it
    // to the caller to open anew, when it cannot run any more (its server went away).
    bool restart();
    // Silences the running output at once: what it still holds is dropped. Returns the
    // output frames heard, where the device layer can tell (see AudioBackend).
    std::optional<std::int64_t> dropQueuedOutput();
    // See AudioBackend::dropQueuedSilence.
    void dropQueuedSilence();
    // See AudioBackend::lateHeardAtDrop and heardAtDropPending.
    std::optional<std::int64_t> lateHeardAtDrop() const;
    bool heardAtDropPending() const;
    // See AudioBackend::rewriteQueuedOutput.
    bool rewriteQueuedOutput(AudioBackend::Rewind rewind);
    // See AudioBackend::setOutputAudible.
    void setOutputAudible(bool audible);
    // When the output ran dry while the stream was open, logs "<owner>: the output ran dry N
    // times": what was written then was not heard as written; and how much the output now
    // keeps queued, where that grew.
    void close();

    bool isOpen() const;
    // The last open() failed because no audio server answered.
    bool serverUnreachable() const { return backend && backend->serverUnreachable(); }
    // True once the started stream has failed by itself (its device or server went away); it
    // then stays silent and without callbacks until close(). The first call that finds it
    // logs "<owner>: audio stream lost:" with the device layer's reason.
    bool lost() const;
    // See AudioBackend::outputUnderruns.
    unsigned long outputUnderruns() const;
    // See AudioBackend::outputQueueSeconds.
    double outputQueueSeconds() const;
    // The rate to open `deviceId` at so that nothing converts behind our back: the device's
    // own rate, or `wanted` when the device layer does not know it.
    int deviceRate(unsigned int deviceId, bool input, int wanted) const;
    // What the device layer reports of the open stream's latency, in frames.
    long latencyFrames() const;
    // Where the stream's frame 0 met the device, by the device layer's timing; see
    // AudioBackend::deviceLineSeconds.
    std::optional<double> deviceLine(bool input) const;
    // Output frames of the open stream at `rate` heard by now: by the device layer's timing,
    // or without it, the `handed` frames less what the layer admits to holding.
    std::int64_t heardOutputFrames(std::int64_t handed, int rate) const;
    bool isRunning() const;

private:
    std::string owner;
    std::unique_ptr<AudioBackend> backend;
    mutable bool lossLogged = false;
    unsigned long underrunsAtOpen = 0;
};
