// SPDX-License-Identifier: GPL-3.0-or-later
// Test device layer driven block by block from the test.
#include "PumpedAudioBackend.h"

#include <utility>

PumpedAudioBackend::PumpedAudioBackend(Setup setup)
    : setup(setup)
{
}

AudioBackend::DeviceInfo PumpedAudioBackend::deviceInfo(unsigned int id)
{
    // Valid ids run from 1 to setup.devices, matching deviceId(), which maps index i to i + 1. Id
    // 0 or any id past the count gives a default DeviceInfo, so with devices = 0 every id is
    // unknown.
    if (id == 0 || id > setup.devices)
        return {};
    DeviceInfo info;
    info.id = id;
    info.name = "Pumped " + std::to_string(id);
    info.outputChannels = 2;
    info.inputChannels = setup.inputChannels;
    // Device 1 is the default in both directions, as defaultOutputDevice() and
    // defaultInputDevice() report whenever a device exists.
    info.isDefaultOutput = info.isDefaultInput = id == 1;
    return info;
}

bool PumpedAudioBackend::openStream(const StreamParameters *output, const StreamParameters *input,
                                    unsigned int sampleRate, unsigned int &bufferFrames, Callback callback,
                                    void *userData)
{
    (void)bufferFrames; // the pumped device keeps the requested block size
    std::lock_guard lock(stream);
    if (open) {
        lastError = "a stream is already open";
        return false;
    }
    // deviceId() returns 0 for an index out of range, so a request naming device 0 is refused like
    // a failed open.
    if (setup.failOpen || (output && output->deviceId == 0) || (input && input->deviceId == 0)) {
        lastError = "device refused to open";
        return false;
    }
    // opens counts only opens that succeed; openedInput and openedRate keep what was asked for,
    // for the test to check.
    ++opens;
    openedInput = input ? std::optional(*input) : std::nullopt;
    openedRate = sampleRate;
    hasInput = input != nullptr;
    this->callback = callback;
    this->userData = userData;
    open = true;
    return true;
}

bool PumpedAudioBackend::startStream()
{
    std::lock_guard lock(stream);
    if (!open || setup.failStart) {
        lastError = "device refused to start";
        return false;
    }
    running = true;
    // The start-up capture goes through the callback once, inside startStream and under the stream
    // lock. Its stereo output buffer (two floats a frame) is thrown away.
    if (hasInput && !setup.inputAtStart.empty()) {
        std::vector<float> output(2 * setup.inputAtStart.size());
        callback(output.data(), setup.inputAtStart.data(), unsigned(setup.inputAtStart.size()), 0.0, 0, userData);
    }
    return true;
}

bool PumpedAudioBackend::stopStream()
{
    std::lock_guard lock(stream);
    running = false;
    // Stopping drops any pending rewind, so a takeBack() after a stop returns false.
    pendingRewind = nullptr;
    return true;
}

void PumpedAudioBackend::closeStream()
{
    std::lock_guard lock(stream);
    running = false;
    open = false;
}

std::optional<std::vector<float>> PumpedAudioBackend::pump(unsigned int frames, const std::vector<float> &input)
{
    // The output is prefilled with 123.0f so a test can spot any sample the callback did not
    // write.
    std::vector<float> output(2 * std::size_t(frames), 123.0f); // garbage the engine must overwrite
    std::vector<float> captured = input;
    // The capture is cut or zero-padded to exactly `frames`; for example, 2 samples for a 4-frame
    // block get two zeros appended.
    captured.resize(frames);
    if (!pumpInto(output, captured))
        return std::nullopt;
    return output;
}

bool PumpedAudioBackend::pumpInto(std::span<float> output, std::span<float> input)
{
    std::lock_guard lock(stream);
    if (!running)
        return false;
    // The block length comes from the input span; `output` must hold twice as many floats.
    const auto frames = static_cast<unsigned int>(input.size());
    callback(output.data(), hasInput ? input.data() : nullptr, frames, 0.0, 0, userData);
    return true;
}

bool PumpedAudioBackend::rewriteQueuedOutput(Rewind rewind)
{
    std::lock_guard lock(stream);
    // A rewrite is refused while stopped and on any stream that has an input. A later request
    // replaces an earlier one.
    if (!running || hasInput)
        return false;
    pendingRewind = rewind;
    return true;
}

bool PumpedAudioBackend::takeBack(std::int64_t frame)
{
    std::lock_guard lock(stream);
    // The pending request is cleared before the running check, so each request is carried out at
    // most once and is gone even when this returns false.
    const Rewind rewind = std::exchange(pendingRewind, nullptr);
    if (!rewind || !running)
        return false;
    rewind(frame, userData);
    return true;
}
