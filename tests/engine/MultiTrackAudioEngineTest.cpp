// SPDX-License-Identifier: GPL-3.0-or-later
// Mixing engine: offline render against the mixing formula, the live callback pumped
// block by block, slot hand-over, and start failures.
#include "engine/MultiTrackAudioEngine.h"

#include "PumpedAudioBackend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {
using Slot = MultiTrackAudioEngine::TrackSlot;

constexpr int rate = 44100;

// Ramps rise by a distinct step every sample, so a slot read one sample early or late
// shows at once. Full-scale ramps test clipping.
std::vector<float> ramp(int count, float step, float offset = 0.0f)
{
    // Sample i holds offset + step × (i+1), so `ramp(1000, 0.0005f)` runs from 0.0005 to 0.5 and
    // never starts at zero.
    std::vector<float> values(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        values[std::size_t(i)] = offset + step * float(i + 1);
    return values;
}

Slot slotOf(const std::vector<float> &samples, double startTime = 0.0, float volume = 1.0f, float pan = 0.0f)
{
    // The slot keeps a pointer into `samples`, so the vector must outlive every use of the slot.
    Slot slot;
    slot.samples = samples.data();
    slot.sampleCount = int(samples.size());
    slot.startTime = startTime;
    slot.volume = volume;
    slot.pan = pan;
    return slot;
}

// The mixing rule, in double precision with whole-frame offsets: sample i of a slot
// sounds at frame round(startTime x rate) + i.
std::vector<double> expectedMix(const std::vector<Slot> &trackSlots, int frames, int sampleRate)
{
    // The output is interleaved stereo, left then right, with two doubles per frame.
    std::vector<double> out(2 * std::size_t(frames), 0.0);
    // If any slot is soloed, only soloed slots sound. Mute is checked first and wins, so a slot
    // that is both soloed and muted silences every slot.
    bool soloMode = false;
    for (const Slot &slot : trackSlots)
        soloMode = soloMode || slot.solo;
    for (int f = 0; f < frames; ++f) {
        double left = 0.0, right = 0.0;
        for (const Slot &slot : trackSlots) {
            if (slot.muted || (soloMode && !slot.solo) || !slot.samples || slot.sampleCount == 0)
                continue;
            // A slot's start time is rounded to a whole frame. For example, 0.123456789 s × 44100
            // = 5444.44, so the slot starts at frame 5444.
            const long long i = f - std::llround(slot.startTime * sampleRate);
            if (i < 0 || i >= slot.sampleCount)
                continue;
            const double v = double(slot.samples[i]) * slot.volume;
            // Panning right scales the left side by (1 - pan), and panning left scales the right
            // side by (1 + pan). Both sides are then scaled by 0.707. For pan 0.5 and a sample of
            // 1.0 this gives left 0.3535 and right 0.707.
            left += (slot.pan <= 0 ? v : v * (1.0 - slot.pan)) * 0.707;
            right += (slot.pan >= 0 ? v : v * (1.0 + slot.pan)) * 0.707;
        }
        // Each channel is clamped after summing. For example, two full-scale slots at volume 1.5
        // give a left sum of 2.12, which clamps to 1.0.
        out[2 * std::size_t(f)] = std::clamp(left, -1.0, 1.0);
        out[2 * std::size_t(f) + 1] = std::clamp(right, -1.0, 1.0);
    }
    return out;
}

struct RenderCase
{
    const char *name;
    std::vector<Slot> trackSlots;
    int frames;
};

class MultiTrackRender : public ::testing::Test
{
protected:
    // Two tracks with different ramps, 1000 samples each.
    const std::vector<float> a = ramp(1000, 0.0005f);
    const std::vector<float> b = ramp(1000, -0.0003f, 0.1f);
    const std::vector<float> loud = std::vector<float>(1000, 1.0f);
};
} // namespace

TEST_F(MultiTrackRender, MatchesTheMixingRule)
{
    // Takes the slot by value, applies `change` to the copy and returns it, so a case can tweak
    // one field inline.
    const auto with = [](Slot slot, auto change) {
        change(slot);
        return slot;
    };
    // The soloed empty slot still turns on solo mode, so it silences slot a while adding nothing
    // itself.
    const Slot nullSolo = with(Slot{}, [](Slot &s) { s.solo = true; });
    const std::vector<RenderCase> cases = {
        {"pan -1", {slotOf(a, 0, 1, -1)}, 1200},
        {"pan -0.5", {slotOf(a, 0, 1, -0.5f)}, 1200},
        {"pan 0", {slotOf(a, 0, 1, 0)}, 1200},
        {"pan 0.5", {slotOf(a, 0, 1, 0.5f)}, 1200},
        {"pan 1", {slotOf(a, 0, 1, 1)}, 1200},
        {"volume and a second track", {slotOf(a, 0, 0.5f, 0.25f), slotOf(b, 0, 1.2f, -0.75f)}, 1200},
        {"default volume", {with(slotOf(a), [](Slot &s) { s.volume = Slot{}.volume; })}, 1000},
        {"mute", {with(slotOf(a), [](Slot &s) { s.muted = true; }), slotOf(b)}, 1000},
        {"solo", {slotOf(a), with(slotOf(b), [](Slot &s) { s.solo = true; })}, 1000},
        {"solo and mute on one slot", {slotOf(a), with(slotOf(b), [](Slot &s) { s.solo = s.muted = true; })}, 1000},
        {"two solos",
         {with(slotOf(a), [](Slot &s) { s.solo = true; }), slotOf(loud), with(slotOf(b, 0.01), [](Slot &s) { s.solo = true; })},
         1500},
        {"a soloed empty slot", {slotOf(a), nullSolo}, 1000},
        {"start 0.1 s", {slotOf(a, 0.1), slotOf(b)}, 6000},
        {"start 1.5 s", {slotOf(a, 1.5, 0.9f, 0.3f)}, 67200},
        {"start between frames", {slotOf(a, 0.123456789)}, 6500},
        {"render ends inside the slot", {slotOf(a, 0.001)}, 500},
        {"clipped sum", {slotOf(loud, 0, 1.5f), slotOf(loud, 0, 1.5f, -0.2f)}, 1000},
        {"clipped negative sum", {slotOf(loud, 0, -1.5f), slotOf(loud, 0, -1.5f)}, 1000},
    };
    // A null backend is enough for offline rendering.
    MultiTrackAudioEngine engine(nullptr);
    for (const RenderCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The output starts with stale values, so `renderOffline` must replace the list's contents
        // rather than append to them.
        QList<float> out{1.0f, 2.0f};
        ASSERT_TRUE(engine.renderOffline(c.trackSlots, c.frames, rate, out));
        const std::vector<double> expected = expectedMix(c.trackSlots, c.frames, rate);
        ASSERT_EQ(out.size(), qsizetype(expected.size()));
        int mismatches = 0;
        for (std::size_t k = 0; k < expected.size() && mismatches < 5; ++k) {
            // The engine mixes in float while the rule uses double, hence the 1e-6 tolerance. At
            // most five mismatches are reported per case.
            if (std::fabs(out[qsizetype(k)] - expected[k]) > 1e-6) {
                ADD_FAILURE() << "frame " << k / 2 << (k % 2 ? " right " : " left ") << out[qsizetype(k)]
                              << " expected " << expected[k];
                ++mismatches;
            }
        }
    }
}

TEST_F(MultiTrackRender, PanLawAndEmptyRenders)
{
    // The constants the mixing rule names: 0.707 of a full-scale sample on the panned-to side.
    MultiTrackAudioEngine engine(nullptr);
    QList<float> out;
    const std::vector<float> one(4, 1.0f);
    struct
    {
        float pan, left, right;
    } const rows[] = {{0.0f, 0.707f, 0.707f}, {-1.0f, 0.707f, 0.0f}, {0.5f, 0.3535f, 0.707f}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.pan);
        engine.renderOffline({slotOf(one, 0, 1, row.pan)}, 1, rate, out);
        ASSERT_EQ(out.size(), 2);
        EXPECT_FLOAT_EQ(out[0], row.left);
        EXPECT_FLOAT_EQ(out[1], row.right);
    }
    // Rendering zero frames empties the output. Rendering an empty slot list fills frames × 2
    // zeros.
    out = {1.0f};
    EXPECT_TRUE(engine.renderOffline({slotOf(one)}, 0, rate, out));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_TRUE(engine.renderOffline({}, 3, rate, out));
    EXPECT_EQ(out, QList<float>(6, 0.0f));
}

namespace {
class MultiTrackPump : public ::testing::Test
{
protected:
    MultiTrackPump()
    {
        // `device` points into the backend the engine now owns, so it is valid only while `engine`
        // lives.
        auto owned = std::make_unique<PumpedAudioBackend>();
        device = owned.get();
        engine = std::make_unique<MultiTrackAudioEngine>(std::move(owned));
        engine->initialize(rate, 512);
    }

    // Pumps `blocks` blocks of `frames` and returns the concatenated output.
    std::vector<float> pump(int blocks, unsigned int frames = 512)
    {
        std::vector<float> all;
        for (int i = 0; i < blocks; ++i) {
            // `pump` returns an empty optional when the stream gives no block, as it does while
            // paused.
            const auto block = device->pump(frames);
            EXPECT_TRUE(block.has_value());
            if (block)
                all.insert(all.end(), block->begin(), block->end());
        }
        return all;
    }

    // Renders from frame 0 to firstFrame + frames and drops the first 2 × firstFrame interleaved
    // values, leaving exactly the requested window.
    std::vector<float> offline(const std::vector<Slot> &trackSlots, int firstFrame, int frames)
    {
        QList<float> out;
        engine->renderOffline(trackSlots, firstFrame + frames, rate, out);
        return std::vector<float>(out.begin() + 2 * firstFrame, out.end());
    }

    PumpedAudioBackend *device = nullptr;
    std::unique_ptr<MultiTrackAudioEngine> engine;
    const std::vector<float> a = ramp(30000, 0.00002f);
    const std::vector<float> b = ramp(20000, -0.00003f, 0.2f);
};
} // namespace

TEST_F(MultiTrackPump, LiveBlocksEqualTheOfflineRender)
{
    const std::vector<Slot> trackSlots = {slotOf(a, 0.1, 0.9f, -0.4f), slotOf(b, 0.25, 1.1f, 0.6f)};
    struct
    {
        double startSeconds;
        int firstFrame;
        unsigned int blockFrames;
    } const rows[] = {{0.0, 0, 512}, {0.1, 4410, 512}, {0.3, 13230, 441}, {0.0, 0, 1}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.startSeconds);
        engine->setTracks(trackSlots);
        ASSERT_TRUE(engine->startPlayback(row.startSeconds));
        const int blocks = 40;
        const std::vector<float> live = pump(row.blockFrames == 1 ? 3000 : blocks, row.blockFrames);
        EXPECT_EQ(live, offline(trackSlots, row.firstFrame, int(live.size() / 2)));
        // After pumping, the position is the start frame plus the frames pumped, divided by the
        // rate. Stop resets it to 0.
        EXPECT_DOUBLE_EQ(engine->getPlaybackPosition(), (row.firstFrame + live.size() / 2) / double(rate));
        engine->stopPlayback();
        EXPECT_EQ(engine->getPlaybackPosition(), 0.0);
    }
}

TEST_F(MultiTrackPump, SlotChangesTakeEffectAtTheNextBlock)
{
    std::vector<Slot> trackSlots = {slotOf(a, 0, 1, 0), slotOf(b, 0, 1, 0)};
    engine->setTracks(trackSlots);
    ASSERT_TRUE(engine->startPlayback(0.0));
    const std::vector<float> before = pump(2);

    Slot muted = trackSlots[0];
    muted.muted = true;
    engine->updateTrackSlot(0, muted);
    // Indexes -1 and 2 lie outside the two slots, and the expected output after the change shows
    // that they alter nothing.
    engine->updateTrackSlot(-1, slotOf(a, 0, 1.5f));
    engine->updateTrackSlot(2, slotOf(a, 0, 1.5f));
    // The running stream has not taken the change yet: the old buffer is still in use.
    EXPECT_FALSE(engine->waitForSlotAdoption(0));
    const std::vector<float> after = pump(2);
    EXPECT_TRUE(engine->waitForSlotAdoption(0));

    // The change takes effect exactly at frame 1024, the start of the third block: frames before
    // it use the old slots, frames from it use the muted first slot.
    EXPECT_EQ(before, offline(trackSlots, 0, 1024));
    trackSlots[0] = muted;
    EXPECT_EQ(after, offline(trackSlots, 1024, 1024));
}

TEST_F(MultiTrackPump, EmptyListIsSilentAndPositionAdvances)
{
    engine->setTracks({});
    ASSERT_TRUE(engine->startPlayback(2.0));
    // Three blocks of 512 stereo frames give 3072 zero samples, and the position advances by 1536
    // / 44100 s.
    EXPECT_EQ(pump(3), std::vector<float>(3 * 1024, 0.0f));
    EXPECT_DOUBLE_EQ(engine->getPlaybackPosition(), 2.0 + 3 * 512.0 / rate);
}

TEST_F(MultiTrackPump, PauseKeepsPositionAndPlayGoesOnOnTheKeptStream)
{
    engine->setTracks({slotOf(a)});
    ASSERT_TRUE(engine->startPlayback(0.0));
    pump(4);
    engine->pausePlayback();
    EXPECT_FALSE(engine->isPlaying());
    EXPECT_FALSE(device->pump(512).has_value()) << "a paused stream must be stopped";
    // Four blocks of 512 frames put the paused position at frame 2048.
    EXPECT_DOUBLE_EQ(engine->getPlaybackPosition(), 2048.0 / rate);
    EXPECT_TRUE(engine->waitForSlotAdoption(0)) << "nothing reads trackSlots while paused";

    // Play after Pause, and after Stop, starts the stream it kept, from the new position.
    ASSERT_TRUE(engine->startPlayback(0.5));
    // 0.5 s is frame 22050 and 0.25 s is frame 11025. The backend stays open through pause and
    // stop, so `opens` stays at 1 until `shutdown` closes it.
    EXPECT_EQ(pump(1), offline({slotOf(a)}, 22050, 512));
    engine->stopPlayback();
    EXPECT_TRUE(device->isStreamOpen());
    ASSERT_TRUE(engine->startPlayback(0.25));
    EXPECT_EQ(pump(1), offline({slotOf(a)}, 11025, 512));
    EXPECT_EQ(device->opens, 1);

    engine->shutdown();
    EXPECT_FALSE(device->isStreamOpen());
}

TEST(MultiTrackTakeBack, TheOutputTakenBackIsMixedAgainWithTheNewSlotsFromThatFrameOn)
{
    // What the device already holds from `from` on is mixed again after a slot change: those
    // frames must come out as a stream that had the new slots all along would give them, also
    // through the conversion to another device rate.
    const std::vector<float> a = ramp(60000, 0.00001f);
    const std::vector<float> b = ramp(60000, -0.00001f, 0.3f);
    // The reference engine has the new slots from the start. A second engine plays the old slots
    // for 20 blocks (10240 frames), then changes them and takes back output from `from`. Its next
    // 10 blocks must equal the reference from that frame on.
    const std::vector<Slot> before = {slotOf(a, 0.01), slotOf(b, 0.0, 0.5f)};
    std::vector<Slot> after = before;
    after[0].volume = 0.25f;
    after[1].pan = -1.0f;
    struct
    {
        const char *name;
        unsigned int deviceRate;
        std::int64_t from;  // output frame
    } const rows[] = {{"same rate", 0, 6000}, {"converted to 48 kHz", 48000, 6000}, {"converted, at a block's start", 48000, 5120}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const auto pumped = [&](const std::vector<Slot> &trackSlots, std::unique_ptr<MultiTrackAudioEngine> &engine) {
            auto owned = std::make_unique<PumpedAudioBackend>(PumpedDeviceSetup{.deviceRate = row.deviceRate});
            PumpedAudioBackend *device = owned.get();
            engine = std::make_unique<MultiTrackAudioEngine>(std::move(owned));
            engine->initialize(rate, 512);
            engine->setTracks(trackSlots);
            // Both engines start at 0.05 s, so their output frames line up one to one.
            EXPECT_TRUE(engine->startPlayback(0.05));
            return device;
        };
        const auto pumpBlocks = [](PumpedAudioBackend *device, int blocks) {
            std::vector<float> all;
            for (int i = 0; i < blocks; ++i) {
                const auto block = device->pump(512);
                EXPECT_TRUE(block.has_value());
                if (block)
                    all.insert(all.end(), block->begin(), block->end());
            }
            return all;
        };
        std::unique_ptr<MultiTrackAudioEngine> fresh, changed;
        const std::vector<float> reference = pumpBlocks(pumped(after, fresh), 30);

        PumpedAudioBackend *device = pumped(before, changed);
        pumpBlocks(device, 20);
        // Before any slot changes, `takeBack` reports that there is nothing to mix again.
        EXPECT_FALSE(device->takeBack(row.from)) << "nothing changed, so nothing is taken back";
        changed->updateTrackSlot(0, after[0]);
        changed->updateTrackSlot(1, after[1]);
        ASSERT_TRUE(device->takeBack(row.from));
        const std::vector<float> again = pumpBlocks(device, 10);
        const auto first = reference.begin() + 2 * row.from;
        EXPECT_EQ(again, std::vector<float>(first, first + std::ptrdiff_t(again.size())));

        // Paused, nothing is queued, so a change asks for nothing.
        changed->pausePlayback();
        changed->updateTrackSlot(0, before[0]);
        EXPECT_FALSE(device->takeBack(0));
    }
}

TEST_F(MultiTrackPump, RateIsFixedWhenTheStreamOpens)
{
    engine->setTracks({slotOf(a, 0.1)});
    ASSERT_TRUE(engine->startPlayback(0.0));
    // The stream opens at 44100. Calling `initialize(48000)` while playing leaves the output equal
    // to the 44100 offline render.
    EXPECT_EQ(device->openedRate, unsigned(rate));
    engine->initialize(48000, 512);
    const std::vector<float> live = pump(12);
    EXPECT_EQ(live, offline({slotOf(a, 0.1)}, 0, 12 * 512));
}

TEST(MultiTrackStartFailure, ReportsFailureAndStaysIdle)
{
    for (const StartFailure &row : startFailures) {
        SCOPED_TRACE(row.name);
        // `backend()` may yield null, so the open-stream check is made only when a backend exists.
        auto owned = row.backend();
        PumpedAudioBackend *device = owned.get();
        MultiTrackAudioEngine engine(std::move(owned));
        EXPECT_FALSE(engine.startPlayback(1.0));
        EXPECT_FALSE(engine.isPlaying());
        if (device) {
            EXPECT_FALSE(device->isStreamOpen());
        }
        // Resuming after a failed start must leave the engine not playing.
        engine.resumePlayback();
        EXPECT_FALSE(engine.isPlaying()) << "resuming without a stream must not claim to play";
    }
}
