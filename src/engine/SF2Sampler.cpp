// SPDX-License-Identifier: GPL-3.0-or-later
// SoundFont instrument: one live FluidSynth synthesiser, one kept for note previews and a
// fresh one for every track render.
#include "engine/SF2Sampler.h"

#include "audio/DecodedAudio.h"
#include "engine/TrackRenderPlan.h"
#include "project/TrackData.h"

#include <QDebug>
#include <QFile>

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// FluidSynth renders in blocks of this many frames and keeps what it rendered past a
// request for the next one.
constexpr int fluidBlockFrames = 64;
// A chunk is 4096 frames, a whole number of FluidSynth blocks. The scratch buffer holds exactly
// one chunk of interleaved stereo (8192 floats), so the live and offline loops never ask
// FluidSynth for more than a chunk at a time.
constexpr int chunkFrames = 64 * fluidBlockFrames;
constexpr int maxVoices = 256;
} // namespace

// Records the rate it was built at so offlineSynth can tell whether its cached synthesiser still
// matches. sfontId stays -1 until a SoundFont loads.
struct SF2Sampler::Synth
{
    fluid_settings_t *settings = nullptr;
    fluid_synth_t *synth = nullptr;
    int sfontId = -1;
    int rate = 0;

    Synth() = default;
    Synth(const Synth &) = delete;
    Synth &operator=(const Synth &) = delete;
    // The synthesiser goes before the settings it was created from. A half-built Synth that
    // makeSynth abandons frees only the parts it got.
    ~Synth()
    {
        if (synth)
            delete_fluid_synth(synth);
        if (settings)
            delete_fluid_settings(settings);
    }
};

SF2Sampler::SF2Sampler() = default;

SF2Sampler::~SF2Sampler()
{
    const std::lock_guard lock(mutex);
    offline.reset();
    live.reset();
}

int SF2Sampler::sampleRate() const
{
    const std::lock_guard lock(mutex);
    return outputRate;
}

// Returns null on any failure; dropping `s` then frees whatever was already created. It reads
// soundFontPath, so every caller calls it with the mutex held.
std::unique_ptr<SF2Sampler::Synth> SF2Sampler::makeSynth(int rate) const
{
    auto s = std::make_unique<Synth>();
    s->rate = rate;
    s->settings = new_fluid_settings();
    if (!s->settings)
        return nullptr;
    // Dry output at unity gain: the instrument adds no effects of its own, and the
    // synthesiser's locking is redundant under our mutex.
    if (fluid_settings_setnum(s->settings, "synth.sample-rate", rate) != FLUID_OK) {
        qWarning() << "SF2Sampler: unsupported sample rate:" << rate;
        return nullptr;
    }
    fluid_settings_setnum(s->settings, "synth.gain", 1.0);
    fluid_settings_setint(s->settings, "synth.polyphony", maxVoices);
    fluid_settings_setint(s->settings, "synth.midi-channels", channelCount);
    fluid_settings_setint(s->settings, "synth.reverb.active", 0);
    fluid_settings_setint(s->settings, "synth.chorus.active", 0);
    fluid_settings_setint(s->settings, "synth.threadsafe-api", 0);
    s->synth = new_fluid_synth(s->settings);
    if (!s->synth)
        return nullptr;
    // A second synthesiser on the same file shares its sample data through FluidSynth's cache.
    s->sfontId = fluid_synth_sfload(s->synth, QFile::encodeName(soundFontPath).constData(), 0);
    if (s->sfontId == FLUID_FAILED)
        return nullptr;
    // Presets are chosen by index, never by General MIDI's drum channel rule.
    for (int channel = 0; channel < channelCount; ++channel)
        fluid_synth_set_channel_type(s->synth, channel, CHANNEL_TYPE_MELODIC);
    return s;
}

// With no live synthesiser only the rate is stored, and the next loadSoundFont uses it. Otherwise
// the old synthesiser is destroyed on replacement, and every existing channel gets its stored
// preset again.
void SF2Sampler::setSampleRate(int rate)
{
    const std::lock_guard lock(mutex);
    if (rate == outputRate)
        return;
    outputRate = rate;
    if (!live)
        return;
    // outputRate keeps the raw value; only the synthesiser gets the 44100 fallback. loadSoundFont
    // applies the same fallback for values below 1.
    std::unique_ptr<Synth> rebuilt = makeSynth(rate <= 0 ? 44100 : rate);
    if (!rebuilt)
        return;
    live = std::move(rebuilt);
    applyChannelPresets();
}

// The count goes up and the flag goes false before anything is torn down. After a failure, live is
// null, so notes do nothing, renderLive writes silence and renders come back empty.
bool SF2Sampler::loadSoundFont(const QString &path)
{
    const std::lock_guard lock(mutex);
    loads.fetch_add(1, std::memory_order_relaxed);
    loaded.store(false, std::memory_order_release);
    // A cached preview synthesiser still holds the previous file, so it must go too.
    offline.reset();
    live.reset();
    presets.clear();
    channelPresets.clear();
    // Set before makeSynth, which loads the file from this path.
    soundFontPath = path;

    std::unique_ptr<Synth> s = makeSynth(outputRate < 1 ? 44100 : outputRate);
    if (!s) {
        qWarning() << "SF2Sampler: failed to load SoundFont:" << path;
        soundFontPath.clear();
        return false;
    }
    fluid_sfont_t *sfont = fluid_synth_get_sfont_by_id(s->synth, s->sfontId);
    fluid_sfont_iteration_start(sfont);
    while (fluid_preset_t *preset = fluid_sfont_iteration_next(sfont)) {
        presets.push_back({fluid_preset_get_banknum(preset), fluid_preset_get_num(preset),
                           QString::fromUtf8(fluid_preset_get_name(preset))});
    }
    // Sorting by bank, then program, fixes the preset indices. For example, (bank 128, prog 0),
    // (0, 5), (0, 1) become indices 0:(0,1), 1:(0,5) and 2:(128,0); equal pairs keep the file's
    // order.
    std::stable_sort(presets.begin(), presets.end(), [](const Preset &a, const Preset &b) {
        return a.bank != b.bank ? a.bank < b.bank : a.program < b.program;
    });
    live = std::move(s);
    // Sized once here so that renderLive and renderNote never allocate.
    scratch.resize(2 * size_t(chunkFrames));
    // Set only once live and presets are complete, for readers of isLoaded without the lock.
    loaded.store(true, std::memory_order_release);
    qDebug() << "SF2Sampler: loaded SoundFont:" << path << "presets:" << presets.size();
    return true;
}

QList<QString> SF2Sampler::getPresetNames() const
{
    const std::lock_guard lock(mutex);
    QList<QString> names;
    names.reserve(qsizetype(presets.size()));
    for (const Preset &preset : presets)
        names.append(preset.name);
    return names;
}

// Needs the lock and a live synthesiser; both callers check live first. For example, with no
// channels yet, channel 2 appends three zeros and selects preset 0 on channels 0, 1 and 2. With no
// presets, the entries are still added but nothing is selected.
bool SF2Sampler::ensureChannel(int channel)
{
    if (channel < 0 || channel >= channelCount)
        return false;
    // Creating a channel creates every lower one too, each on preset 0.
    while (int(channelPresets.size()) <= channel) {
        channelPresets.push_back(0);
        if (!presets.empty())
            fluid_synth_program_select(live->synth, int(channelPresets.size()) - 1, live->sfontId,
                                       presets[0].bank, presets[0].program);
    }
    return true;
}

// Reselects every existing channel, not just a changed one. A stored index outside the preset list
// is not sent to the synthesiser.
void SF2Sampler::applyChannelPresets()
{
    for (size_t channel = 0; channel < channelPresets.size(); ++channel) {
        const int index = channelPresets[channel];
        if (index >= 0 && size_t(index) < presets.size())
            fluid_synth_program_select(live->synth, int(channel), live->sfontId, presets[size_t(index)].bank,
                                       presets[size_t(index)].program);
    }
}

// Preset 0 for a channel not yet created, the same one ensureChannel would give it.
int SF2Sampler::channelPresetOrDefault(int channel) const
{
    return channel >= 0 && size_t(channel) < channelPresets.size() ? channelPresets[size_t(channel)] : 0;
}

void SF2Sampler::selectPreset(int channel, int presetIndex)
{
    const std::lock_guard lock(mutex);
    if (!live || !ensureChannel(channel))
        return;
    // Stored without a range check. An out-of-range index makes noteOn silent on this channel and
    // track renders on it silent.
    channelPresets[size_t(channel)] = presetIndex;
    applyChannelPresets();
}

int SF2Sampler::currentPresetIndex(int channel) const
{
    const std::lock_guard lock(mutex);
    return live ? channelPresetOrDefault(channel) : 0;
}

// Unlike selectPreset and sustain, this never creates the channel: a note on a channel with no
// entry is dropped. Velocities above 127 are clamped.
void SF2Sampler::noteOn(int channel, int key, int velocity)
{
    const std::lock_guard lock(mutex);
    if (!live || channel < 0 || size_t(channel) >= channelPresets.size() || key < 0 || key > 127)
        return;
    if (velocity <= 0) {
        fluid_synth_noteoff(live->synth, channel, key);
        return;
    }
    const int index = channelPresets[size_t(channel)];
    // A preset index the SoundFont does not have plays nothing.
    if (index < 0 || size_t(index) >= presets.size())
        return;
    fluid_synth_noteon(live->synth, channel, key, std::min(velocity, 127));
}

void SF2Sampler::noteOff(int channel, int key)
{
    const std::lock_guard lock(mutex);
    if (live && channel >= 0 && size_t(channel) < channelPresets.size() && key >= 0 && key <= 127)
        fluid_synth_noteoff(live->synth, channel, key);
}

void SF2Sampler::allNotesOff()
{
    const std::lock_guard lock(mutex);
    if (live)
        fluid_synth_all_notes_off(live->synth, -1);
}

void SF2Sampler::sustain(int channel, bool on)
{
    const std::lock_guard lock(mutex);
    if (live && ensureChannel(channel))
        fluid_synth_cc(live->synth, channel, 64, on ? 127 : 0);
}

// Works in chunks of at most 4096 frames; for example, 5000 frames become 4096 and 904. Each chunk
// is converted straight into `out` at twice its frame offset.
void SF2Sampler::renderLive(short *out, int frames)
{
    if (!out || frames <= 0)
        return;
    const std::lock_guard lock(mutex);
    if (!live) {
        std::memset(out, 0, sizeof(short) * 2 * size_t(frames));
        return;
    }
    // FluidSynth's own 16-bit output dithers, so silence would not be silent; convert
    // without dither instead.
    for (int done = 0; done < frames; done += chunkFrames) {
        const int chunk = std::min(chunkFrames, frames - done);
        // Left goes to the even slots and right to the odd slots of scratch (offsets 0 and 1,
        // stride 2), so scratch is already interleaved like `out`.
        fluid_synth_write_float(live->synth, chunk, scratch.data(), 0, 2, scratch.data(), 1, 2);
        for (int i = 0; i < 2 * chunk; ++i) {
            const float v = scratch[size_t(i)];
            // Out-of-range values clip to ±32767, and in-range values truncate toward zero; for
            // example, 0.5 gives 16383.
            out[2 * done + i] = v > 1.0f ? 32767 : v < -1.0f ? -32767 : short(v * 32767.0f);
        }
    }
}

// Rebuilt only when the rate changes. If makeSynth fails, this returns null and leaves offline
// null, so the next call tries again.
SF2Sampler::Synth *SF2Sampler::offlineSynth(int rate)
{
    if (!offline || offline->rate != rate)
        offline = makeSynth(rate);
    return offline.get();
}

// The sink gets a pointer to interleaved stereo, the frame offset from the note's start, and a
// frame count.
template<typename Sink>
void SF2Sampler::renderNote(Synth &synth, int key, int velocity, qint64 frames, Sink &&sink)
{
    fluid_synth_noteon(synth.synth, 0, key, velocity);
    // Render to the end of FluidSynth's block so none of this note stays buffered for the
    // next one, and the next note-on lands on the first frame of a fresh block.
    const qint64 blockEnd = (frames + fluidBlockFrames - 1) / fluidBlockFrames * fluidBlockFrames;
    for (qint64 done = 0; done < blockEnd; done += chunkFrames) {
        const int chunk = int(std::min<qint64>(chunkFrames, blockEnd - done));
        fluid_synth_write_float(synth.synth, chunk, scratch.data(), 0, 2, scratch.data(), 1, 2);
        // Only the frames before the cut reach the sink; the padding up to the block end is
        // discarded.
        const qint64 used = std::min<qint64>(chunk, frames - done);
        if (used > 0)
            sink(scratch.data(), done, used);
    }
    // Voices switched off still sound for one more block: render it away so the next
    // note starts on silence.
    fluid_synth_all_sounds_off(synth.synth, -1);
    fluid_synth_write_float(synth.synth, fluidBlockFrames, scratch.data(), 0, 2, scratch.data(), 1, 2);
}

// The length is rate × seconds, truncated. The `!(wanted > 0.0)` form also rejects NaN, and these
// checks run before the lock is taken. For example, 48000 Hz for 0.5 s gives 24000 frames, which
// is 48000 floats.
QList<float> SF2Sampler::renderNotePreview(int key, int velocity, double seconds, int rate)
{
    const int renderRate = rate < 1 ? 44100 : rate;
    const double wanted = std::trunc(double(rate) * seconds);
    if (!(wanted > 0.0) || wanted > double(TrackRenderPlan::maxFrames) || key < 0 || key > 127)
        return {};
    const qint64 frames = qint64(wanted);

    const std::lock_guard lock(mutex);
    if (!live)
        return {};
    Synth *synth = offlineSynth(renderRate);
    const int index = channelPresetOrDefault(0);
    if (!synth || index < 0 || size_t(index) >= presets.size())
        return {};
    // The cached synthesiser is set to channel 0's preset on every call, since the preset may have
    // changed since the last preview.
    fluid_synth_program_select(synth->synth, 0, synth->sfontId, presets[size_t(index)].bank,
                               presets[size_t(index)].program);
    QList<float> result(2 * frames, 0.0f);
    // Velocity 0 or below returns the full-length buffer, silent.
    if (velocity > 0) {
        renderNote(*synth, key, std::min(velocity, 127), frames, [&](const float *stereo, qint64 at, qint64 count) {
            std::copy(stereo, stereo + 2 * count, result.begin() + 2 * at);
        });
    }
    return result;
}

// The plan places each note. Each note is rendered alone on channel 0 of a fresh synthesiser with
// the track channel's preset, and overlapping notes are summed here, not inside the synthesiser.
QList<float> SF2Sampler::renderTrack(const TrackData &track, int rate)
{
    const TrackRenderPlan plan(track, rate);
    if (plan.isEmpty())
        return {};

    const std::lock_guard lock(mutex);
    if (!live)
        return {};
    // A synthesiser of its own for every render: one that has played before starts its notes
    // a little differently, and two renders of one project must be identical.
    const std::unique_ptr<Synth> synth = makeSynth(plan.rate());
    if (!synth)
        return {};
    QList<float> result = pageAlignedFloats(plan.length());
    // Zeroed explicitly because notes are added into it.
    std::fill(result.begin(), result.end(), 0.0f);
    const int index = channelPresetOrDefault(track.midiChannel);
    if (index < 0 || size_t(index) >= presets.size())
        return result;
    fluid_synth_program_select(synth->synth, 0, synth->sfontId, presets[size_t(index)].bank,
                               presets[size_t(index)].program);

    for (const MidiClip &clip : track.midiClips) {
        for (const MidiNote &note : clip.notes) {
            if (note.pitch < 0 || note.pitch > 127 || note.velocity <= 0)
                continue;
            const std::optional<TrackRenderPlan::NoteSpan> span = plan.place(clip, note);
            if (!span)
                continue;
            const std::optional<qint64> end = plan.toFrames(clip.start + note.start + note.duration);
            qint64 frames = end ? *end - span->start : 0;
            // A note with no end frame or no positive length gets half a second at the plan's
            // rate, for example 24000 frames at 48000 Hz. The length is then capped at span->room.
            if (frames < 1)
                frames = plan.rate() / 2;
            float *target = result.data() + span->start;
            renderNote(*synth, note.pitch, std::min(note.velocity, 127), std::min(frames, span->room),
                       [target](const float *stereo, qint64 at, qint64 count) {
                           for (qint64 i = 0; i < count; ++i)
                               target[at + i] += halfSum(stereo[2 * i], stereo[2 * i + 1]);
                       });
        }
    }
    return result;
}
