// SPDX-License-Identifier: GPL-3.0-or-later
// A document's engine replaced by one that plays into a device the test drives block by block.
#pragma once

#include "PumpedAudioBackend.h"

#include "document/ProjectDocument.h"
#include "engine/MultiTrackAudioEngine.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

class PumpedDocumentEngine
{
public:
    PumpedDocumentEngine(ProjectDocument &document, int rate) : document(document)
    {
        auto device = std::make_unique<PumpedAudioBackend>();
        backend = device.get();
        delete document.engine;
        document.engine = new MultiTrackAudioEngine(std::move(device));
        document.engine->initialize(rate, 512);
    }

    // Left output of the next block (all frames of a constant track are equal).
    float left()
    {
        const std::optional<std::vector<float>> block = backend->pump(64);
        return block ? (*block)[0] : std::numeric_limits<float>::quiet_NaN();
    }

    // What a playback from timeline 0 sounds over its first `frames` frames, interleaved
    // stereo, before it is stopped; empty when it did not start.
    std::vector<float> playFromStart(size_t frames)
    {
        std::vector<float> heard;
        if (!document.engine->startPlayback(0.0))
            return heard;
        while (heard.size() < 2 * frames) {
            const std::optional<std::vector<float>> block = backend->pump(4096);
            if (!block)
                break;
            heard.insert(heard.end(), block->begin(), block->end());
        }
        document.engine->stopPlayback();
        heard.resize(std::min(heard.size(), 2 * frames));
        return heard;
    }

private:
    ProjectDocument &document;
    PumpedAudioBackend *backend = nullptr;
};
