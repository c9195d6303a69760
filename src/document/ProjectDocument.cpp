// SPDX-License-Identifier: GPL-3.0-or-later
// The open multitrack project: records, settings, instruments, the engine's renders and
// the mixdown.
#include "document/ProjectDocument.h"

#include "document/PlaybackRender.h"
#include "document/TrackRendering.h"
#include "engine/MultiTrackAudioEngine.h"
#include "engine/TrackRenderPlan.h"
#include "project/ProjectData.h"
#include "project/ProjectLimits.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUndoStack>

#include <algorithm>
#include <optional>
#include <span>
#include <unordered_set>
#include <utility>

namespace {

// The sample buffers of `renders`, by address: a kept render is still played when one of
// them shares its samples.
std::unordered_set<const float *> samplesOf(const std::vector<QList<float>> &renders)
{
    std::unordered_set<const float *> buffers;
    for (const QList<float> &render : renders) {
        if (!render.isEmpty())
            buffers.insert(render.constData());
    }
    return buffers;
}

// Export depths the writers know; anything else from a file falls back to 16 bits.
int validBitDepth(int bits)
{
    if (bits == 16 || bits == 24 || bits == 32)
        return bits;
    qWarning() << "ProjectDocument: project bit depth" << bits << "replaced by 16";
    return 16;
}

// Copies `source` over `target` through a temporary file, so a failed copy leaves any
// earlier file of that name whole.
bool copyReplacing(const QString &source, const QString &target)
{
    QFile in(source);
    QSaveFile out(target);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        return false;
    constexpr qint64 chunkBytes = 1 << 20;
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(chunkBytes);
        if (chunk.isEmpty() || out.write(chunk) != chunk.size()) {
            out.cancelWriting();
            break;
        }
    }
    return out.commit();
}

} // namespace

ProjectDocument::ProjectDocument() : undoStack(new QUndoStack(this))
{
    engine = new MultiTrackAudioEngine;
    engine->initialize(sampleRate, engineBlockFrames);
    loadPianoSamples();
    // Every edit of a track, its removal, undo and redo pass here.
    connect(undoStack, &QUndoStack::indexChanged, this, &ProjectDocument::dropRendersOfChangedTracks);
}

ProjectDocument::~ProjectDocument()
{
    engine->stopPlayback();
    engine->shutdown();
    delete engine;
}

void ProjectDocument::loadPianoSamples()
{
    const QString resources = QStringLiteral(":/piano");
    if (QDir(resources).exists()) {
        qDebug() << "PianoSampler: loading from Qt resources :/piano";
        if (pianoSampler.loadSampleLibraryFromResources(resources)) {
            qDebug() << "PianoSampler: pianoLoaded=" << "true";
            return;
        }
    }
    const QString appDir = QCoreApplication::applicationDirPath();
    qDebug() << "PianoSampler: app dir =" << appDir;
    const QStringList candidates = {
        appDir + QStringLiteral("/rawfile/piano"),
        appDir + QStringLiteral("/../rawfile/piano"),
        appDir + QStringLiteral("/resources/piano"),
        QDir(appDir + QStringLiteral("/../../entry/src/main/cpp/resources/piano")).absolutePath(),
        QDir(appDir + QStringLiteral("/../../entry/src/main/resources/rawfile/piano")).absolutePath(),
    };
    for (const QString &path : candidates) {
        const QDir dir(path);
        qDebug() << "PianoSampler: trying" << path << "exists=" << (dir.exists() ? "true" : "false");
        if (dir.exists() && !dir.entryList({QStringLiteral("*.mp3")}, QDir::Files).isEmpty()) {
            qDebug() << "PianoSampler: loading from" << path;
            pianoSampler.loadSampleLibrary(path);
            break;
        }
    }
    qDebug() << "PianoSampler: pianoLoaded=" << (pianoSampler.hasSamples() ? "true" : "false");
}

void ProjectDocument::setSampleRate(int rate)
{
    // At 1 Hz one engine block would play for minutes.
    if (rate == sampleRate || !ProjectLimits::supportedSampleRate(rate))
        return;
    sampleRate = rate;
    replaceEngine();
    emit sampleRateChanged(rate);
}

void ProjectDocument::replaceEngine()
{
    // A playback that was running ends here; the next one opens the device at the new rate.
    engine->stopPlayback();
    engine->shutdown();
    delete engine;
    // Renders at the old rate are of no more use, and no engine reads them now.
    kept.clear();
    engine = new MultiTrackAudioEngine;
    engine->initialize(sampleRate, engineBlockFrames);
}

void ProjectDocument::replace(ProjectData project)
{
    emit aboutToReplace();
    if (engine->isPlaying())
        engine->stopPlayback();
    dropPlaybackRenders();
    tracks.clear();
    markers.clear();
    setSampleRate(project.settings.sampleRate);
    mono = project.settings.channels == 1;
    bpm = project.settings.tempo;
    midiFileTempo = project.settings.midiFileTempo;
    bitDepth = validBitDepth(project.settings.bitDepth);
    appendLoadedTracks(std::move(project.tracks));
    setMarkers(project.markers);
    // After a load there is nothing to undo.
    undoStack->clear();
    emit replaced();
}

void ProjectDocument::appendLoadedTracks(std::vector<TrackData> loaded)
{
    tracks.reserve(tracks.size() + loaded.size());
    for (TrackData &track : loaded) {
        if (track.name.isEmpty())
            track.name = unnamedTrackName(track.type);
        tracks.push_back(std::move(track));
    }
}

void ProjectDocument::setMarkers(const std::vector<TimelineMarker> &list)
{
    markers = list;
    std::stable_sort(markers.begin(), markers.end(),
                     [](const TimelineMarker &a, const TimelineMarker &b) { return a.time < b.time; });
}

int ProjectDocument::countTracksOfType(TrackType type) const
{
    return static_cast<int>(
        std::count_if(tracks.begin(), tracks.end(), [type](const TrackData &t) { return t.type == type; }));
}

QString ProjectDocument::unnamedTrackName(TrackType type) const
{
    if (type == TrackType::Midi)
        return tr("MIDI轨 %1").arg(countTracksOfType(TrackType::Midi) + 1);
    return tr("轨道 %1").arg(tracks.size() + 1);
}

double ProjectDocument::clipsEnd() const
{
    // MIDI clips end where they sound, at the project tempo, as the lanes draw them.
    const double midiScale = midiTempoScale(bpm, midiFileTempo);
    double end = 0.0;
    for (const TrackData &track : tracks) {
        for (const AudioClip &clip : track.audioClips)
            end = std::max(end, clip.start + clip.length());
        for (const MidiClip &clip : track.midiClips)
            end = std::max(end, (clip.start + clip.duration) * midiScale);
    }
    return end;
}

double ProjectDocument::midiImportScale(double fileBpm) const
{
    return midiTempoScale(midiFileTempo, fileBpm);
}

TrackData ProjectDocument::tempoScaledTrack(const TrackData &track) const
{
    return tempoScaled(track, midiTempoScale(bpm, midiFileTempo));
}

QList<float> ProjectDocument::renderTrack(const TrackData &track)
{
    return renderPlayedTrack(track.type == TrackType::Midi ? tempoScaledTrack(track) : track);
}

QList<float> ProjectDocument::renderPlayedTrack(const TrackData &track)
{
    if (track.type == TrackType::Audio)
        return track.audioClips.empty() ? QList<float>() : renderAudioClips(track, sampleRate);

    QList<float> render;
    if (sf2Sampler.isLoaded())
        render = sf2Sampler.renderTrack(track, sampleRate);
    else if (pianoSampler.hasSamples())
        render = pianoSampler.renderTrack(track, sampleRate);
    applyEnvelope(track, std::span<float>(render.data(), size_t(render.size())), sampleRate);
    return render;
}

TrackRenderInputs ProjectDocument::renderInputs(int index, int recordTrackIndex) const
{
    const TrackData &track = tracks[size_t(index)];
    TrackRenderInputs inputs;
    inputs.sampleRate = sampleRate;
    inputs.instrument = instrumentOf(track);
    inputs.played = track.type == TrackType::Midi ? tempoScaledTrack(track) : track;
    TrackData &played = inputs.played;
    if (index == recordTrackIndex) {
        if (played.type == TrackType::Midi && !played.midiClips.empty())
            played.midiClips.pop_back();
        else if (played.type == TrackType::Audio && !played.audioClips.empty())
            played.audioClips.pop_back();
    }
    // The volume counts only through an envelope's points, which stay.
    const TrackData blank;
    played.name = blank.name;
    played.color = blank.color;
    played.volume = blank.volume;
    played.pan = blank.pan;
    played.muted = blank.muted;
    played.solo = blank.solo;
    played.armed = blank.armed;
    played.pluginId = blank.pluginId;
    played.insertPluginPaths = blank.insertPluginPaths;
    return inputs;
}

MidiInstrument ProjectDocument::instrumentOf(const TrackData &track) const
{
    // The choice renderPlayedTrack makes.
    if (track.type != TrackType::Midi)
        return {};
    if (sf2Sampler.isLoaded())
        return {MidiInstrument::Kind::SoundFont, sf2Sampler.loadCount(), sf2Sampler.currentPresetIndex(track.midiChannel)};
    if (pianoSampler.hasSamples())
        return {MidiInstrument::Kind::Piano, pianoSampler.loadCount(), 0};
    return {};
}

std::optional<QList<float>> ProjectDocument::keptRender(const TrackRenderInputs &inputs, size_t index) const
{
    const auto madeOf = [&inputs](const KeptRender &render) {
        return !render.samples.isEmpty() && render.inputs == inputs;
    };
    // A track that did not move finds its own at once; one that moved is looked for.
    if (index < kept.size() && madeOf(kept[index]))
        return kept[index].samples;
    const auto found = std::find_if(kept.begin(), kept.end(), madeOf);
    if (found == kept.end())
        return std::nullopt;
    return found->samples;
}

const QList<float> &ProjectDocument::playbackRenderOf(int index) const
{
    static const QList<float> none;
    return index >= 0 && size_t(index) < kept.size() ? kept[size_t(index)].samples : none;
}

void ProjectDocument::renderCachesAndSlots(int recordTrackIndex)
{
    PlaybackRender render(*this, recordTrackIndex);
    dropRendersNotIn(render);
    render.run();
    adoptPlaybackRender(render);
}

void ProjectDocument::dropKeptRenders(const std::function<bool(const KeptRender &)> &stale)
{
    if (engine->isPlaying())
        return;
    std::vector<bool> going(kept.size());
    bool engineReads = false;
    for (size_t i = 0; i < kept.size(); ++i) {
        going[i] = stale(kept[i]);
        engineReads = engineReads || (going[i] && !kept[i].samples.isEmpty());
    }
    if (engineReads) {
        engine->setTracks({});
        if (!engine->waitForSlotAdoption())
            return;
    }
    for (size_t i = 0; i < kept.size(); ++i) {
        if (going[i])
            kept[i] = {};
    }
}

void ProjectDocument::dropRendersNotIn(const PlaybackRender &render)
{
    const std::unordered_set<const float *> taken = samplesOf(render.renders);
    dropKeptRenders([&taken](const KeptRender &old) { return !taken.contains(old.samples.constData()); });
}

void ProjectDocument::dropPlaybackRenders()
{
    dropKeptRenders([](const KeptRender &) { return true; });
}

void ProjectDocument::dropRendersOfChangedTracks()
{
    const bool nothingKept =
        std::all_of(kept.begin(), kept.end(), [](const KeptRender &render) { return render.samples.isEmpty(); });
    if (nothingKept || engine->isPlaying())
        return;
    std::vector<TrackRenderInputs> now;
    now.reserve(tracks.size());
    for (size_t i = 0; i < tracks.size(); ++i)
        now.push_back(renderInputs(int(i), -1));
    dropKeptRenders([&now](const KeptRender &old) { return std::find(now.begin(), now.end(), old.inputs) == now.end(); });
}

bool ProjectDocument::adoptPlaybackRender(PlaybackRender &finished)
{
    if (finished.trackCount() != int(tracks.size()) || finished.renders.size() != tracks.size())
        return false;
    const std::unordered_set<const float *> taken = samplesOf(finished.renders);
    const bool freesRenders = std::any_of(kept.begin(), kept.end(), [&taken](const KeptRender &old) {
        return !old.samples.isEmpty() && !taken.contains(old.samples.constData());
    });
    std::vector<KeptRender> made(tracks.size());
    std::vector<MultiTrackAudioEngine::TrackSlot> trackSlots;
    trackSlots.reserve(tracks.size());
    for (size_t i = 0; i < tracks.size(); ++i) {
        made[i] = {std::move(finished.inputs[i]), std::move(finished.renders[i])};
        trackSlots.push_back(trackSlot(tracks[i], made[i].samples, envelopeInForce(made[i].inputs.played)));
    }
    engine->setTracks(trackSlots);
    // A render no new slot points at is freed only once no block of a running stream can
    // read it; when every kept render plays on, nothing needs the wait.
    if (freesRenders && !engine->waitForSlotAdoption())
        engine->stopPlayback();
    kept = std::move(made);
    return true;
}

void ProjectDocument::updateEngineTrackSlot(int index)
{
    if (index < 0 || !engine || index >= int(tracks.size()) || !engine->isPlaying())
        return;
    const size_t i = size_t(index);
    const KeptRender none;
    const KeptRender &render = i < kept.size() ? kept[i] : none;
    // The gain follows the kept render: an envelope switched on or off since it was made
    // is heard from the next Play, not as a jump to gain 1 over a render without it.
    engine->updateTrackSlot(index, trackSlot(tracks[i], render.samples, envelopeInForce(render.inputs.played)));
}

bool ProjectDocument::renderMixdown(QList<float> &out, int &outRate)
{
    outRate = sampleRate;
    if (tracks.empty())
        return false;

    // The end counts the MIDI clips as they sound, tempo-scaled, so no tail is cut.
    double projectEnd = 0.0;
    for (const TrackData &track : tracks) {
        const TrackRenderPlan plan(tempoScaledTrack(track), sampleRate);
        if (!plan.isEmpty())
            projectEnd = std::max(projectEnd, plan.trackEnd());
    }
    const std::optional<qint64> frames = TrackRenderPlan::framesAt(projectEnd, sampleRate);
    if (!(projectEnd > 0.0) || !frames || *frames < 1)
        return false;

    // Audio tracks are rendered and mixed a window at a time, so a long project never holds
    // every track's render at once; MIDI tracks come whole from their instrument. Every track
    // gets a slot, silent ones too, so a soloed silent track still silences the rest.
    constexpr qint64 windowFrames = 16384;
    std::vector<QList<float>> renders(tracks.size());
    std::vector<bool> windowed(tracks.size(), false);
    for (size_t i = 0; i < tracks.size(); ++i) {
        const TrackData &track = tracks[i];
        windowed[i] = track.type == TrackType::Audio && !TrackRenderPlan(track, sampleRate).isEmpty();
        if (windowed[i])
            renders[i].resize(windowFrames);
        else
            renders[i] = renderTrack(track);
    }
    out.resize(2 * *frames);
    QList<float> window;
    std::vector<MultiTrackAudioEngine::TrackSlot> trackSlots(tracks.size());
    for (qint64 first = 0; first < *frames; first += windowFrames) {
        const qint64 count = std::min(windowFrames, *frames - first);
        for (size_t i = 0; i < tracks.size(); ++i) {
            std::span<const float> part;
            if (windowed[i]) {
                const std::span<float> target(renders[i].data(), size_t(count));
                renderAudioClips(tracks[i], sampleRate, first, target);
                part = target;
            } else if (renders[i].size() > first) {
                part = {renders[i].constData() + first, size_t(std::min(count, renders[i].size() - first))};
            }
            trackSlots[i] = trackSlot(tracks[i], part, envelopeInForce(tracks[i]));
        }
        engine->renderOffline(trackSlots, int(count), sampleRate, window);
        std::copy(window.cbegin(), window.cend(), out.begin() + 2 * first);
    }
    return true;
}

QString ProjectDocument::sf2Directory()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/soundfonts");
}

bool ProjectDocument::copyAndLoadSoundFont(const QString &path)
{
    // Trying the file on an instrument of its own first keeps a damaged file out of the
    // folder and the loaded SoundFont playing.
    if (!SF2Sampler().loadSoundFont(path))
        return false;

    const QString dir = sf2Directory();
    QDir().mkpath(dir);
    const QString dest = dir + QLatin1Char('/') + QFileInfo(path).fileName();
    QString loadPath = dest;
    if (QFileInfo(dest).canonicalFilePath() == QFileInfo(path).canonicalFilePath()) {
        loadPath = path;
    } else if (copyReplacing(path, dest)) {
        qDebug() << "MultiTrackEditorPage: SF2 copied to" << dest;
    } else {
        qWarning() << "MultiTrackEditorPage: failed to copy SF2 to app dir:" << path << "->" << dest;
        loadPath = path;
    }
    return sf2Sampler.loadSoundFont(loadPath);
}

bool ProjectDocument::loadFirstSoundFontInFolder()
{
    const QDir dir(sf2Directory());
    if (!dir.exists())
        return false;
    const QFileInfoList files = dir.entryInfoList({QStringLiteral("*.sf2")}, QDir::Files,
                                                  QDir::Name | QDir::IgnoreCase);
    // A damaged file must not keep the next one from loading.
    for (const QFileInfo &file : files) {
        const QString path = file.absoluteFilePath();
        qDebug() << "MultiTrackEditorPage: auto-loading SF2 from app dir:" << path;
        if (sf2Sampler.loadSoundFont(path))
            return true;
        qWarning() << "MultiTrackEditorPage: skipping a SoundFont that does not load:" << path;
    }
    return false;
}
