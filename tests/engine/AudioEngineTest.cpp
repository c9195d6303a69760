// SPDX-License-Identifier: GPL-3.0-or-later
// Single-track engine driven block by block: playback edges, volume, the in-place
// playback callback, recording set-up and start failures.
#include "engine/AudioEngine.h"

#include "PumpedAudioBackend.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {
// Fixture in which the engine owns the pumped backend and the test keeps a raw pointer to it, so
// each block is produced only when the test calls pump.
class SingleTrackPump : public ::testing::Test
{
protected:
    explicit SingleTrackPump(PumpedAudioBackend::Setup setup = {})
    {
        // The pointer is taken before ownership moves into the engine; it stays valid for as long
        // as the engine lives.
        auto owned = std::make_unique<PumpedAudioBackend>(setup);
        device = owned.get();
        engine = std::make_unique<AudioEngine>(std::move(owned));
        // A block of 8 frames here is why pumpMono pumps 8 frames by default.
        engine->initialize(44100, 8);
    }

    // Left and right of one pumped block; both must carry the same mono signal.
    std::vector<float> pumpMono(unsigned int frames = 8, const std::vector<float> &input = {})
    {
        // The pump result is an optional interleaved stereo block, with frame k at indices 2k and
        // 2k+1.
        const auto block = device->pump(frames, input);
        EXPECT_TRUE(block.has_value());
        std::vector<float> mono;
        if (!block)
            return mono;
        for (unsigned int k = 0; k < frames; ++k) {
            EXPECT_EQ((*block)[2 * k], (*block)[2 * k + 1]) << "frame " << k;
            mono.push_back((*block)[2 * k]);
        }
        return mono;
    }

    PumpedAudioBackend *device = nullptr;
    std::unique_ptr<AudioEngine> engine;
    // Twelve samples, so an 8-frame block ends the clip partway through a second block when
    // started near 0.
    const std::vector<float> clip = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, -0.5f, -0.25f};
};
} // namespace

TEST_F(SingleTrackPump, PlaysTheBufferToTheEndAndStops)
{
    // Starting at sample 2, the first block plays clip[2..9] and leaves the position at 10.
    ASSERT_TRUE(engine->startPlayback(clip.data(), int(clip.size()), 44100, 2));
    EXPECT_EQ(pumpMono(), std::vector<float>(clip.begin() + 2, clip.begin() + 10));
    EXPECT_TRUE(engine->isPlaying());
    EXPECT_EQ(engine->position(), 10);
    // Only clip[10] and clip[11] remain, so the rest of the block is zero-filled; playing stops
    // and the position rests at the clip length, 12.
    EXPECT_EQ(pumpMono(), (std::vector<float>{-0.5f, -0.25f, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(engine->isPlaying());
    EXPECT_EQ(engine->position(), 12);
    EXPECT_EQ(pumpMono(), std::vector<float>(8, 0.0f)) << "the stream keeps running silently";
}

TEST_F(SingleTrackPump, PlaybackEdges)
{
    // Each row tells whether playing survives the first block; all rows must have stopped after
    // the second.
    struct
    {
        const char *name;
        int length, startSample;
        bool playingAfterFirstBlock;
    } const rows[] = {
        {"start at the end plays nothing", 12, 12, false},
        {"last sample on the block's last frame", 8, 0, true},
        {"negative start is clamped", 12, -5, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Rows reuse one engine, so each start also replaces whatever the previous row left
        // behind.
        ASSERT_TRUE(engine->startPlayback(clip.data(), row.length, 44100, row.startSample));
        pumpMono();
        EXPECT_EQ(engine->isPlaying(), row.playingAfterFirstBlock);
        pumpMono();
        EXPECT_FALSE(engine->isPlaying());
    }
    // A null buffer or a zero length is refused before anything is opened.
    EXPECT_FALSE(engine->startPlayback(nullptr, 12, 44100, 0));
    EXPECT_FALSE(engine->startPlayback(clip.data(), 0, 44100, 0));
    EXPECT_EQ(device->opens, 1) << "playback reuses the running stream";
}

TEST_F(SingleTrackPump, VolumeAndPlaybackCallbackShapeWhatIsHeard)
{
    struct
    {
        float set, stored;
    } const volumes[] = {{1.5f, 1.0f}, {-1.0f, 0.0f}, {0.5f, 0.5f}};
    for (const auto &row : volumes) {
        engine->setVolume(row.set);
        EXPECT_EQ(engine->getVolume(), row.stored);
    }
    std::vector<int> counts;
    // The callback gets the mono samples in place and may rewrite them; it records each count it
    // was given.
    engine->setPlaybackProcessCallback([&counts](float *samples, int count) {
        counts.push_back(count);
        for (int k = 0; k < count; ++k)
            samples[k] *= 2.0f;
    });
    // From sample 6, six real frames remain. Volume 0.5 followed by doubling gives back the clip's
    // values. The padding zeros are not passed to the callback.
    ASSERT_TRUE(engine->startPlayback(clip.data(), int(clip.size()), 44100, 6));
    // 0.5 volume, then doubled: the clip's own values; the callback sees only real frames.
    EXPECT_EQ(pumpMono(), (std::vector<float>{0.7f, 0.8f, 0.9f, 1.0f, -0.5f, -0.25f, 0, 0}));
    pumpMono();
    // Only one call was recorded, so the block played after the end did not reach the callback.
    EXPECT_EQ(counts, std::vector<int>{6});
}

TEST_F(SingleTrackPump, PauseThenStartElsewhereOnTheSameStream)
{
    ASSERT_TRUE(engine->startPlayback(clip.data(), int(clip.size()), 44100, 0));
    pumpMono();
    engine->pausePlayback();
    EXPECT_EQ(pumpMono(), std::vector<float>(8, 0.0f));
    // Paused blocks are silent and do not advance the position, which stays at 8 after the first
    // block.
    EXPECT_EQ(engine->position(), 8);
    engine->resumePlayback();
    // Resume goes on from frame 8, so the next four frames are clip[8..11].
    EXPECT_EQ(pumpMono(4), (std::vector<float>{0.9f, 1.0f, -0.5f, -0.25f}));
    // A new start on a running stream jumps to sample 3 without reopening the stream.
    ASSERT_TRUE(engine->startPlayback(clip.data(), int(clip.size()), 44100, 3));
    EXPECT_EQ(pumpMono(2), (std::vector<float>{0.4f, 0.5f}));
    EXPECT_EQ(device->opens, 1);
    engine->stopPlayback();
    // Stop resets the position to 0 and leaves the stream playing silence.
    EXPECT_EQ(engine->position(), 0);
    EXPECT_EQ(pumpMono(2), std::vector<float>(2, 0.0f));
}

TEST_F(SingleTrackPump, WhatTheOutputTakesBackIsPlayedAgainFromThatFrame)
{
    std::vector<float> ramp(64);
    // Each value 0.01 × (i + 1) is distinct and nonzero, so a replayed frame can be told apart
    // from silence or from any other frame.
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = 0.01f * float(i + 1);
    const auto scaled = [&](int from, int count, float gain) {
        std::vector<float> values;
        for (int i = from; i < from + count; ++i)
            values.push_back(ramp[std::size_t(i)] * gain);
        return values;
    };
    float gain = 1.0f;
    std::vector<int> rewoundTo;
    // The second callback is told the frame that processing must resume from after the output
    // gives samples back.
    engine->setPlaybackProcessCallback(
        [&gain](float *samples, int count) {
            for (int k = 0; k < count; ++k)
                samples[k] *= gain;
        },
        [&rewoundTo](int frame) { rewoundTo.push_back(frame); });
    // Three blocks from frame 0 leave output frames 0 to 23 handed to the device.
    ASSERT_TRUE(engine->startPlayback(ramp.data(), int(ramp.size()), 44100, 0));
    pumpMono();
    pumpMono();
    pumpMono();
    // The process changed: the output takes back what it holds from frame 12 on, and the
    // process is told to go on from there.
    gain = 0.5f;
    // rewriteQueuedPlayback lets the output take back what it holds. takeBack(12) drops everything
    // from frame 12 on, so the rewind callback gets 12 and ramp[12..19] is made again at the new
    // gain.
    engine->rewriteQueuedPlayback();
    ASSERT_TRUE(device->takeBack(12));
    EXPECT_EQ(rewoundTo, std::vector<int>{12});
    EXPECT_EQ(pumpMono(), scaled(12, 8, 0.5f));

    // Paused, the output plays silence; Play has it dropped rather than taken back, and goes
    // on from the frame paused at in the next block.
    engine->pausePlayback();
    pumpMono();
    pumpMono();
    engine->resumePlayback();
    // On resume, the silence queued while paused is dropped once. Because the process made nothing
    // in that silence, no rewind is reported and a later takeBack fails.
    EXPECT_EQ(device->silenceDrops, 1);
    EXPECT_FALSE(device->takeBack(22));
    EXPECT_EQ(pumpMono(), scaled(20, 8, 0.5f));
    EXPECT_EQ(rewoundTo.size(), 1u) << "nothing the process made was taken back";

    // A process that cannot go back plays out as it was made.
    engine->setPlaybackProcessCallback([](float *, int) {});
    engine->rewriteQueuedPlayback();
    EXPECT_FALSE(device->takeBack(30));
}

// A change asked for while the clip still played may be taken back only after its last block was
// mixed: the tail the output held is played again with the change, not replaced by silence.
TEST_F(SingleTrackPump, ATakeBackAfterTheClipsLastBlockPlaysTheTailAgain)
{
    // With 20 samples, blocks one and two hold frames 0 to 15. The third holds 16 to 19 and then
    // silence.
    std::vector<float> ramp(20);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = 0.01f * float(i + 1);
    struct
    {
        const char *name;
        std::int64_t takenBackTo;
        std::vector<float> heard;
    } const rows[] = {
        {"the whole last block", 16, {0.17f, 0.18f, 0.19f, 0.20f, 0, 0, 0, 0}},
        {"from the block before", 12, {0.13f, 0.14f, 0.15f, 0.16f, 0.17f, 0.18f, 0.19f, 0.20f}},
        {"from past the last frame", 22, std::vector<float>(8, 0.0f)},
    };
    // Output frames count from the stream's start, which each row's run follows.
    std::int64_t runStart = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(engine->startPlayback(ramp.data(), int(ramp.size()), 44100, 0));
        pumpMono();
        pumpMono();
        // The rewrite is asked for while the clip still plays. The take back only happens after
        // the third block, the clip's last, has been mixed.
        engine->rewriteQueuedPlayback();
        pumpMono();
        // Taking back to 12 replays ramp[12..19], which is 0.13 to 0.20. Taking back to 16 replays
        // only 0.17 to 0.20. Frame 22 lies past the clip, so only silence follows.
        ASSERT_TRUE(device->takeBack(runStart + row.takenBackTo));
        const std::vector<float> heard = pumpMono();
        ASSERT_EQ(heard.size(), row.heard.size());
        for (std::size_t k = 0; k < heard.size(); ++k)
            EXPECT_FLOAT_EQ(heard[k], row.heard[k]) << "frame " << k;
        EXPECT_EQ(pumpMono(), std::vector<float>(8, 0.0f)) << "the tail plays once";
        engine->stopPlayback();
        // Each run ends at its take-back frame plus two more pumped blocks of 8: for the row at
        // 16, the next run starts at output frame 32.
        runStart += row.takenBackTo + 2 * 8;
    }
}

TEST_F(SingleTrackPump, ABlockLargerThanPromisedIsPlayedWhole)
{
    ASSERT_TRUE(engine->startPlayback(clip.data(), int(clip.size()), 44100, 0));
    std::vector<float> expected = clip;
    expected.resize(20, 0.0f);
    // A 20-frame block is filled whole: all 12 clip samples, then 8 zeros.
    EXPECT_EQ(pumpMono(20), expected);
}

TEST_F(SingleTrackPump, RecordingReplacesThePlaybackStreamWithADuplexOne)
{
    std::vector<float> recorded;
    engine->setRecordCallback([&recorded](const float *input, int frames) { recorded.insert(recorded.end(), input, input + frames); });
    std::vector<const float *> processInputs;
    // The process callback stores each input pointer, showing per block whether the stream had an
    // input.
    engine->setProcessCallback([&processInputs](const float *input, float *, int) { processInputs.push_back(input); });

    ASSERT_TRUE(engine->startPlayback(clip.data(), int(clip.size()), 44100, 0));
    EXPECT_FALSE(device->openedInput.has_value());
    pumpMono(4);
    // Recording replaces the output-only stream with a second one that carries one input channel
    // on device 1.
    ASSERT_TRUE(engine->startRecording());
    EXPECT_EQ(device->opens, 2);
    ASSERT_TRUE(device->openedInput.has_value());
    EXPECT_EQ(device->openedInput->channels, 1u);
    EXPECT_EQ(device->openedInput->deviceId, 1u);
    // Playback carries on where it was, on the new stream.
    EXPECT_EQ(pumpMono(4, {1, 2, 3, 4}), (std::vector<float>{0.5f, 0.6f, 0.7f, 0.8f}));
    engine->stopRecording();
    // After stopRecording, input 5 to 8 reaches neither the record callback nor the recorded
    // vector.
    pumpMono(4, {5, 6, 7, 8});
    EXPECT_EQ(recorded, (std::vector<float>{1, 2, 3, 4}));
    // Three blocks were processed. The first ran on the output-only stream with a null input; the
    // second ran on the duplex stream with a real input.
    ASSERT_EQ(processInputs.size(), 3u);
    EXPECT_EQ(processInputs[0], nullptr);
    EXPECT_NE(processInputs[1], nullptr);
}

TEST(SingleTrackRecording, KeepsTheBlockTheDeviceDeliversAsItsStreamStarts)
{
    const std::vector<float> first = {0.5f, -0.5f, 0.25f, -0.25f};
    // The backend delivers `first` while the stream starts, so it must already be recorded when
    // the start call returns.
    AudioEngine engine(std::make_unique<PumpedAudioBackend>(PumpedAudioBackend::Setup{.inputAtStart = first}));
    engine.initialize(44100, 4);
    std::vector<float> recorded;
    engine.setRecordCallback([&recorded](const float *input, int frames) { recorded.insert(recorded.end(), input, input + frames); });
    for (const bool inputOnly : {false, true}) {
        SCOPED_TRACE(inputOnly ? "capture beside another output" : "duplex recording");
        recorded.clear();
        ASSERT_TRUE(inputOnly ? engine.startCapture() : engine.startRecording());
        EXPECT_EQ(recorded, first);
        engine.stopRecording();
        // Stopping between passes makes the second start open its own stream and receive the start
        // block again.
        engine.stop();
    }
}

namespace {
class SingleTrackWithoutInput : public SingleTrackPump
{
protected:
    SingleTrackWithoutInput()
        : SingleTrackPump({.inputChannels = 0})
    {
    }
};
} // namespace

TEST_F(SingleTrackWithoutInput, RecordingFailsAndPlaybackGoesOn)
{
    ASSERT_TRUE(engine->startPlayback(clip.data(), int(clip.size()), 44100, 0));
    // With no input channels the start is refused before the running stream is closed, so playback
    // continues from frame 0.
    EXPECT_FALSE(engine->startRecording());
    EXPECT_EQ(device->opens, 1) << "the playback stream must not be torn down for nothing";
    EXPECT_EQ(pumpMono(2), (std::vector<float>{0.1f, 0.2f}));
}

TEST(SingleTrackStartFailure, ReportsFailureAndStaysIdle)
{
    const float samples[4] = {};
    for (const StartFailure &row : startFailures) {
        SCOPED_TRACE(row.name);
        auto owned = row.backend();
        // The pointer may be null for a row without a backend, hence the check below.
        PumpedAudioBackend *device = owned.get();
        AudioEngine engine(std::move(owned));
        EXPECT_FALSE(engine.startPlayback(samples, 4, 44100, 0));
        EXPECT_FALSE(engine.isPlaying());
        EXPECT_FALSE(engine.startRecording());
        EXPECT_FALSE(engine.start());
        if (device) {
            EXPECT_FALSE(device->isStreamOpen());
        }
    }
}

TEST(SingleTrackDevices, ListsDevicesByDirection)
{
    // Without a backend, the device lists are simply empty.
    AudioEngine withoutBackend(nullptr);
    EXPECT_TRUE(withoutBackend.getOutputDevices().empty());
    // Two devices without input channels: both are listed as outputs and none as inputs.
    AudioEngine engine(std::make_unique<PumpedAudioBackend>(PumpedAudioBackend::Setup{.devices = 2, .inputChannels = 0}));
    EXPECT_EQ(engine.getOutputDevices(), (std::vector<std::string>{"Pumped 1", "Pumped 2"}));
    EXPECT_TRUE(engine.getInputDevices().empty());
}
