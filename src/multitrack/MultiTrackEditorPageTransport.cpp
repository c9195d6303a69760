// SPDX-License-Identifier: GPL-3.0-or-later
// The multitrack page's time axis: play, pause, stop, rewind and fast-forward, the playhead
// that follows the wall clock, audio and MIDI recording onto the armed track, and live keys.
#include "MultiTrackEditorPage.h"

#include "AudioTakeCapture.h"
#include "ClipLaneWidget.h"
#include "TimelineRulerWidget.h"
#include "TrackHeaderWidget.h"
#include "TrackRowWidget.h"
#include "document/PlaybackRender.h"
#include "document/TrackRendering.h"
#include "engine/LiveAudioPlayer.h"
#include "engine/Metronome.h"
#include "engine/MidiInput.h"
#include "engine/MidiRecorder.h"
#include "engine/MultiTrackAudioEngine.h"
#include "engine/StreamClock.h"
#include "project/UndoCommands.h"
#include "ui/AudioDeviceNotice.h"
#include "ui/LoadingOverlay.h"
#include "ui/OffGuiThread.h"
#include "ui/TimeViewport.h"
#include "video/widgets/VideoPlayerDialog.h"

#include <QDebug>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QUndoStack>

#include <algorithm>
#include <climits>

namespace {
// The playback timer fires this often; each tick moves the playhead to what is heard, grows a MIDI
// take and checks for a lost audio device.
constexpr int playbackTickMs = 50;
// The MIDI port is looked for again at this interval until a connection is made or no MIDI system
// is present.
constexpr int midiConnectRetryMs = 1000;
constexpr int beatsPerBar = 4;
constexpr float metronomeVolume = 0.5f;
// Applied to the record button while a take runs; an empty style sheet takes it off again.
const char *const recordingStyle = "background-color: #ff2222; color: white; font-weight: bold;";
} // namespace

// MIDI note signals are queued, so the note handlers run from this page's event loop rather than
// inside the MIDI input's call. The port search timer starts at once, so the first attempt comes
// one interval after setup.
void MultiTrackEditorPage::setupTransport()
{
    busyOverlay = new LoadingOverlay(this);
    playbackTimer = new QTimer(this);
    playbackTimer->setInterval(playbackTickMs);
    connect(playbackTimer, &QTimer::timeout, this, &MultiTrackEditorPage::onPlaybackTimer);
    midiRecorder = new MidiRecorder(this);
    liveAudioPlayer = new LiveAudioPlayer(this);

    connect(rewindButton, &QPushButton::clicked, this, &MultiTrackEditorPage::onRewind);
    connect(playButton, &QPushButton::clicked, this, &MultiTrackEditorPage::onPlayPause);
    connect(stopButton, &QPushButton::clicked, this, &MultiTrackEditorPage::onStop);
    connect(forwardButton, &QPushButton::clicked, this, &MultiTrackEditorPage::onFastForward);
    connect(recordButton, &QPushButton::clicked, this, &MultiTrackEditorPage::onRecord);

    connect(midiInput, &MidiInput::noteOnReceived, this, &MultiTrackEditorPage::onMidiNoteOn, Qt::QueuedConnection);
    connect(midiInput, &MidiInput::noteOffReceived, this, &MultiTrackEditorPage::onMidiNoteOff, Qt::QueuedConnection);
    midiConnectTimer = new QTimer(this);
    midiConnectTimer->setInterval(midiConnectRetryMs);
    connect(midiConnectTimer, &QTimer::timeout, this, &MultiTrackEditorPage::autoConnectMidi);
    midiConnectTimer->start();
}

// A call made while a render is already running returns false instead of starting a second one.
// Small renders run here on the GUI thread; larger ones run off it while the overlay reports
// tracks done. The progress lambda holds the render by reference, so the overlay is hidden before
// the render leaves scope. Renders the document holds that this render does not use are dropped
// first. The result is whether the document took the new render.
bool MultiTrackEditorPage::buildPlaybackSlotsForRecording(int recordTrackIndex)
{
    if (renderingPlayback)
        return false;
    PlaybackRender render(doc, recordTrackIndex);
    doc.dropRendersNotIn(render);
    if (render.workFrames() < busyRenderFrames) {
        render.run();
        return doc.adoptPlaybackRender(render);
    }
    renderingPlayback = true;
    busyOverlay->show(tr("正在准备播放..."), [&render] {
        return tr("已渲染 %1 / %2 条轨道").arg(render.tracksDone()).arg(render.tracksToRender());
    });
    runOffGuiThread([&render] { render.run(); });
    busyOverlay->hide();
    renderingPlayback = false;
    return doc.adoptPlaybackRender(render);
}

// midiConnected is set here only on a successful connect; onMidiNoteOn also sets it when a note
// arrives, and the next tick then stops the timer.
void MultiTrackEditorPage::autoConnectMidi()
{
    if (!midiConnected && midiInput->autoConnect())
        midiConnected = true;
    // Without a MIDI system no port can appear while the program runs, and a retry would
    // only wake it every second. With one, RtMidi tells of no keyboard plugged in later, so
    // the one port listing a second stays.
    if (midiConnected || !midiInput->hasClient())
        midiConnectTimer->stop();
}

// The first row's lane stands for the page's playhead; with no rows the playhead reads 0.
double MultiTrackEditorPage::playheadSec() const
{
    if (trackRows.empty())
        return 0.0;
    const ClipLaneWidget *lane = trackRows.front()->lane();
    return lane ? lane->playheadPosition() : 0.0;
}

// Does nothing when the metronome is off or already running, so the recording starts and Play can
// each call it without restarting the click.
void MultiTrackEditorPage::startMetronomeIfWanted(double startSeconds)
{
    if (!metronomeOn || metronome->isRunning())
        return;
    metronome->start(doc.sampleRate, doc.bpm, beatsPerBar, startSeconds);
    metronome->setVolume(metronomeVolume);
}

// Play from an empty project does nothing. The wall clock starts before the engine, so heardSec
// has a valid fallback if the stream runs late. If the engine fails, a notice shows and the page
// stays stopped. takeClockValid is cleared because only startRecordingOn starts capture and
// playback together, which alignTake needs.
void MultiTrackEditorPage::onPlayPause()
{
    if (doc.tracks.empty())
        return;
    if (playing) {
        metronome->stop();
        pauseEngineWhereHeard();
        playing = false;
        playButton->setText(QStringLiteral(">"));
        playbackTimer->stop();
        if (videoDialog)
            videoDialog->syncPause();
        return;
    }
    // A recording keeps its clip out of what plays.
    if (!buildPlaybackSlotsForRecording(recordingTrackIndex))
        return;
    const double start = pausedPosition.resumePosition(playheadSec());
    pausedPosition.stop();
    playStartSec = start;
    playClock.start();
    if (!doc.engine->startPlayback(start)) {
        AudioDeviceNotice::show(this, AudioDeviceNotice::Event::OutputUnavailable);
        return;
    }
    takeClockValid = false;
    playing = true;
    playButton->setText(QStringLiteral("||"));
    playbackTimer->start();
    startMetronomeIfWanted(start);
    if (videoDialog)
        videoDialog->syncPlay();
}

// The playhead returns to where the last play began: played from 12 s and stopped at 20 s, it goes
// back to 12 s.
void MultiTrackEditorPage::onStop()
{
    pausedPosition.stop();
    metronome->stop();
    doc.engine->stopPlayback();
    playing = false;
    playButton->setText(QStringLiteral(">"));
    playbackTimer->stop();
    syncPlayheadAll(playStartSec);
    if (videoDialog)
        videoDialog->syncPause();
}

void MultiTrackEditorPage::onRewind()
{
    syncPlayheadAll(0.0);
}

void MultiTrackEditorPage::onFastForward()
{
    syncPlayheadAll(doc.clipsEnd());
}

// A lost output or input device ends everything before any position is read.
void MultiTrackEditorPage::onPlaybackTimer()
{
    if (doc.engine->deviceLost() || (recordCapture && recordCapture->deviceLost())) {
        onAudioDeviceLost();
        return;
    }
    // The playhead shows what is heard, and a MIDI take grows with it.
    const double heard = heardSec();
    // During a MIDI take the clip's length follows the playhead: started at 10 s and heard at 13
    // s, with a tempo scale of 1, the clip becomes 3 s long; it only ever grows.
    if (midiRecording) {
        syncPlayheadAll(heard);
        if (MidiClip *clip = recordingMidiClip()) {
            const double grown = storedMidiTime(heard - midiRecordStartSec);
            if (grown > clip->duration) {
                clip->duration = grown;
                if (midiRecordTrack < int(trackRows.size()))
                    trackRows[size_t(midiRecordTrack)]->lane()->update();
            }
        }
    } else if (doc.engine->isPlaying()) {
        syncPlayheadAll(heard);
    } else if (!recording) {
        // The engine has stopped on its own and no take runs, so the transport stops and the
        // playhead goes back to where play began.
        onStop();
    }
}

// Scrolls only while playing and when the view is wider than 100 px. The scroll bar counts
// milliseconds. The playhead may move freely inside a tenth of the span from each edge; past that
// the view jumps so it sits at 30%. Example: 1000 px at 100 px/s gives a 10 s span; with the view
// at 20 s, a playhead at 29.5 s is past 29 s, so the bar goes to 26500, clamped to the bar's
// range.
void MultiTrackEditorPage::scrollToPlayhead(double seconds)
{
    const int width = viewportWidth();
    if (!playing || width <= 100)
        return;
    const double span = width / TimelineScale::pixelsPerSecond(zoom);
    const double viewStart = hScrollBar->value() / 1000.0;
    const double margin = 0.1 * span;
    if (seconds >= viewStart + margin && seconds <= viewStart + span - margin)
        return;
    const double target = std::max(0.0, seconds - 0.3 * span) * 1000.0;
    hScrollBar->setValue(std::clamp(int(std::min(target, double(INT_MAX))), 0, hScrollBar->maximum()));
}

bool MultiTrackEditorPage::isTrackRecording(int trackIndex) const
{
    // The non-negative check keeps -1, meaning no take, from matching.
    return trackIndex >= 0 && trackIndex == recordingTrackIndex;
}

void MultiTrackEditorPage::updateRecordingTrackIndex()
{
    // An audio capture wins over a MIDI take when both run.
    recordingTrackIndex = recordCapture ? audioTarget.track : (midiRecording ? midiRecordTrack : -1);
}

// Also sets the recording flag that onRecord and the playback timer test.
void MultiTrackEditorPage::setRecordButtonRecording(bool on)
{
    recording = on;
    recordButton->setText(on ? tr("停止") : tr("录制"));
    recordButton->setStyleSheet(on ? QLatin1String(recordingStyle) : QString());
}

// pausedPosition gets callbacks to ask whether the engine's paused position has settled, to read
// the playhead and engine position, and to move the playhead; onPlayPause later takes its resume
// position from it.
void MultiTrackEditorPage::pauseEngineWhereHeard()
{
    // The engine keeps the frame heard last, and the next Play starts from the playhead.
    doc.engine->pausePlayback();
    syncPlayheadAll(doc.engine->getPlaybackPosition());
    pausedPosition.start({[this] { return doc.engine->pausedPositionSettled(); }, [this] { return playheadSec(); },
                          [this] { return doc.engine->getPlaybackPosition(); },
                          [this](double seconds) { syncPlayheadAll(seconds); }});
}

// Unlike the pause in onPlayPause, this leaves the play button text and the video dialog as they
// are.
void MultiTrackEditorPage::pauseTransport()
{
    if (!playing)
        return;
    pauseEngineWhereHeard();
    playbackTimer->stop();
    metronome->stop();
    playing = false;
}

void MultiTrackEditorPage::onAudioDeviceLost()
{
    // Read before onRecord clears the flag, so the notice names the right event.
    const bool wasRecording = recording;
    if (recording)
        onRecord();
    // Also closes the failed stream; the next Play opens a new one.
    onStop();
    AudioDeviceNotice::show(this, wasRecording ? AudioDeviceNotice::Event::LostWhileRecording
                                               : AudioDeviceNotice::Event::LostWhilePlaying);
}

// The same button starts and stops. When audio and MIDI record together, stopping the MIDI take
// ends the transport; an audio-only take pauses it; a MIDI-only take stops its recording and
// leaves playback running.
void MultiTrackEditorPage::onRecord()
{
    if (recording) {
        if (recordCapture) {
            stopAudioRecording();
            if (midiRecording)
                stopMidiRecording();
            else
                pauseTransport();
        } else if (midiRecording) {
            stopMidiRecording();
        }
        setRecordButtonRecording(false);
        return;
    }

    if (doc.tracks.empty()) {
        QMessageBox::information(this, tr("录音"), tr("请先添加轨道。"), QMessageBox::Ok);
        return;
    }
    int armedAudio = -1;
    int armedMidi = -1;
    // The armed state is read from the headers in row order; the first armed audio track and the
    // first armed MIDI track are taken, so one of each can record at once.
    for (const TrackRowWidget *row : trackRows) {
        if (!row->header->armed)
            continue;
        const int index = row->trackIndex;
        if (index < 0 || index >= int(doc.tracks.size()))
            continue;
        const bool midi = doc.tracks[size_t(index)].type == TrackType::Midi;
        if (midi && armedMidi < 0)
            armedMidi = index;
        if (!midi && armedAudio < 0)
            armedAudio = index;
    }
    if (armedAudio < 0 && armedMidi < 0) {
        QMessageBox::information(this, tr("录音"), tr("没有预位的轨道，请先点击 R 按钮预位一条轨道。"),
                                 QMessageBox::Ok);
        return;
    }
    // The desktop always grants the microphone, so the audio start runs at once.
    if (armedAudio >= 0) {
        // The record is set to match its header before the capture starts.
        doc.tracks[size_t(armedAudio)].armed = true;
        startRecordingOn(armedAudio);
    }
    if (armedMidi >= 0) {
        midiRecordTrack = armedMidi;
        startMidiRecording();
    }
    // A button showing a recording while nothing records would hide the failure.
    if (recordCapture || midiRecording)
        setRecordButtonRecording(true);
}

// Rejects a bad index, a non-audio track, or a capture already running. Playback is paused first
// so the take starts at the playhead shown.
void MultiTrackEditorPage::startRecordingOn(int index)
{
    if (index < 0 || index >= int(doc.tracks.size()) || doc.tracks[size_t(index)].type != TrackType::Audio || recordCapture)
        return;
    if (playing) {
        pauseEngineWhereHeard();
        playbackTimer->stop();
        playing = false;
    }
    const double start = index < int(trackRows.size()) ? trackRows[size_t(index)]->lane()->playheadPosition() : 0.0;
    TrackData &track = doc.tracks[size_t(index)];
    // The clip list before the take is kept for the undo step pushed when recording stops.
    clipsBeforeRecording = track.audioClips;
    AudioClip clip;
    clip.sampleRate = doc.sampleRate;
    clip.start = start;
    track.audioClips.push_back(std::move(clip));
    // The target keeps track, clip index, start and sample count; recordingAudioClip finds the
    // clip only while all four still match.
    audioTarget = {index, track.audioClips.size() - 1, start, 0};

    // Render first: the capture and the playback then start together, so the take is not
    // late by however long the render took.
    buildPlaybackSlotsForRecording(index);
    recordCapture = new AudioTakeCapture(this);
    connect(recordCapture, &AudioTakeCapture::samplesArrived, this, &MultiTrackEditorPage::appendCaptured);
    // On failure the empty clip and all take state are removed, leaving the track as it was.
    if (!recordCapture->start(doc.sampleRate)) {
        qWarning() << "MultiTrack: failed to start recording";
        AudioDeviceNotice::show(this, AudioDeviceNotice::Event::InputUnavailable);
        delete recordCapture;
        recordCapture = nullptr;
        if (recordingAudioClip())
            track.audioClips.erase(track.audioClips.begin() + std::ptrdiff_t(audioTarget.clip));
        audioTarget = {};
        clipsBeforeRecording.clear();
        return;
    }
    playStartSec = start;
    playClock.start();
    // Recording goes on even if playback fails to start, timed by the wall clock; the take is
    // aligned by the stream clocks only when playback did start.
    playing = doc.engine->startPlayback(start);
    takeClockValid = playing;
    playbackTimer->start();
    startMetronomeIfWanted(start);
    updateRecordingTrackIndex();
    setRecordButtonRecording(true);
    qDebug() << "MultiTrack: recording started on track" << index << "at" << start << "s";
}

// Returns null when the clip was removed, moved or changed, as by an undo during the take, so
// captured audio is dropped rather than written into another clip.
AudioClip *MultiTrackEditorPage::recordingAudioClip()
{
    const RecordingClip &t = audioTarget;
    if (t.track < 0 || t.track >= int(doc.tracks.size()))
        return nullptr;
    std::vector<AudioClip> &clips = doc.tracks[size_t(t.track)].audioClips;
    if (t.clip >= clips.size())
        return nullptr;
    AudioClip &clip = clips[t.clip];
    return clip.start == t.start && clip.samples.size() == t.length ? &clip : nullptr;
}

MidiClip *MultiTrackEditorPage::recordingMidiClip()
{
    const RecordingClip &t = midiTarget;
    if (t.track < 0 || t.track >= int(doc.tracks.size()))
        return nullptr;
    std::vector<MidiClip> &clips = doc.tracks[size_t(t.track)].midiClips;
    if (t.clip >= clips.size())
        return nullptr;
    MidiClip &clip = clips[t.clip];
    return clip.start == t.start && qsizetype(clip.notes.size()) == t.length ? &clip : nullptr;
}

// The stored length is updated after each append so the identity check keeps matching the growing
// clip.
void MultiTrackEditorPage::appendCaptured(const float *samples, int count)
{
    AudioClip *clip = recordingAudioClip();
    if (!clip) {
        qWarning() << "MultiTrack: the recording clip is gone; captured audio dropped";
        return;
    }
    clip->samples.append(QList<float>(samples, samples + count));
    audioTarget.length = clip->samples.size();
    if (audioTarget.track < int(trackRows.size()))
        trackRows[size_t(audioTarget.track)]->lane()->update();
}

// Example at 48000 Hz: an offset of 480 puts 10 ms of silence in front of the take; -480 drops its
// first 480 samples, never more than the clip holds.
void MultiTrackEditorPage::alignTake(AudioClip &clip) const
{
    if (!takeClockValid)
        return;
    const std::optional<std::int64_t> offset =
        captureOffsetFrames(doc.engine->outputTiming(), recordCapture->timing(), doc.sampleRate);
    if (!offset) {
        qDebug() << "MultiTrack: the streams gave no timing; the take stays where it began";
        return;
    }
    // What was captured at time t after the capture began was played at t after the playback
    // began, plus the offset: the clip, which starts where the playback did, gets silence in
    // front or loses what came before that.
    if (*offset > 0)
        clip.samples.insert(0, qsizetype(std::min<std::int64_t>(*offset, INT_MAX)), 0.0f);
    else if (*offset < 0)
        clip.samples.remove(0, qsizetype(std::min<std::int64_t>(-*offset, clip.samples.size())));
    qDebug() << "MultiTrack: take placed by the stream clocks, moved by" << *offset << "frames";
}

// A take that captured nothing is removed, and an undo step is pushed only when the track's clips
// differ from the snapshot, so an empty take leaves no step behind.
void MultiTrackEditorPage::stopAudioRecording()
{
    if (!recordCapture)
        return;
    // No block arrives after this: every captured sample is in the clip.
    recordCapture->stop();
    const int index = audioTarget.track;
    if (AudioClip *clip = recordingAudioClip()) {
        alignTake(*clip);
        if (clip->samples.isEmpty())
            doc.tracks[size_t(index)].audioClips.erase(doc.tracks[size_t(index)].audioClips.begin()
                                                   + std::ptrdiff_t(audioTarget.clip));
    }
    delete recordCapture;
    recordCapture = nullptr;
    audioTarget = {};
    updateRecordingTrackIndex();
    if (index >= 0 && index < int(doc.tracks.size()) && doc.tracks[size_t(index)].audioClips != clipsBeforeRecording) {
        doc.undoStack->push(new TrackClipsSnapshotCommand(&doc.tracks, index, clipsBeforeRecording,
                                                      doc.tracks[size_t(index)].audioClips, tr("录音")));
        if (index < int(trackRows.size()))
            trackRows[size_t(index)]->lane()->update();
        updateRuler();
    }
    clipsBeforeRecording.clear();
}

// Example: with a scale of 2, a note played 4 s in is stored at 2 s.
double MultiTrackEditorPage::storedMidiTime(double playedSeconds) const
{
    // MIDI times are stored in the imported file's tempo and scaled on playback; a take
    // is stored the same way so it sounds where it was played at any project tempo.
    return playedSeconds / midiTempoScale(doc.bpm, doc.midiFileTempo);
}

double MultiTrackEditorPage::heardSec() const
{
    // Without a running output nothing is heard, and the clock since Play stands in.
    return doc.engine->isPlaying() ? doc.engine->getPlaybackPosition() : playStartSec + playClock.elapsed() / 1000.0;
}

// When not playing, a key is placed at the recording track's playhead, or at 0 without one.
double MultiTrackEditorPage::liveEventTime() const
{
    // A key is played to what is heard, which the output's queue keeps behind the clock.
    if (playing)
        return heardSec();
    if (midiRecordTrack >= 0 && midiRecordTrack < int(trackRows.size()))
        return trackRows[size_t(midiRecordTrack)]->lane()->playheadPosition();
    return 0.0;
}

// The note signal is connected only for the length of a take, so completed notes reach a clip only
// then. The clip starts empty with zero length and a note count of zero, which the target
// remembers for recordingMidiClip's check.
void MultiTrackEditorPage::startMidiRecording()
{
    if (midiRecordTrack < 0 || midiRecordTrack >= int(doc.tracks.size())
        || doc.tracks[size_t(midiRecordTrack)].type != TrackType::Midi || midiRecording)
        return;
    const double x = midiRecordTrack < int(trackRows.size())
                         ? trackRows[size_t(midiRecordTrack)]->lane()->playheadPosition()
                         : 0.0;
    midiRecording = true;
    connect(midiRecorder, &MidiRecorder::noteCompleted, this, &MultiTrackEditorPage::onRecordedNoteCompleted);
    midiRecordStartSec = x;
    midiRecorder->startRecording(x, doc.bpm);

    TrackData &track = doc.tracks[size_t(midiRecordTrack)];
    midiClipsBeforeRecording = track.midiClips;
    MidiClip clip;
    // The id is one past the count of clips the track had.
    clip.id = int(track.midiClips.size()) + 1;
    clip.start = storedMidiTime(x);
    // Grows with what is heard, so that its end is the playhead.
    clip.duration = 0.0;
    track.midiClips.push_back(std::move(clip));
    midiTarget = {midiRecordTrack, track.midiClips.size() - 1, track.midiClips.back().start, 0};
    updateRecordingTrackIndex();

    startMetronomeIfWanted(x);
    // A MIDI take needs a running time, so it starts the render and playback itself when nothing
    // plays.
    if (!playing) {
        buildPlaybackSlotsForRecording(midiRecordTrack);
        playStartSec = x;
        playClock.start();
        doc.engine->startPlayback(x);
        playing = true;
        playbackTimer->start();
        playButton->setText(tr("暂停"));
    }
    if (midiRecordTrack < int(trackRows.size()))
        trackRows[size_t(midiRecordTrack)]->lane()->update();
    updateRuler();
    qDebug() << "MIDI recording started at" << x << "s";
}

// The recorder's times are played time; they are stored in the file tempo like the clip, and the
// clip stretches to cover the note's end.
void MultiTrackEditorPage::onRecordedNoteCompleted(const MidiNote &note)
{
    MidiClip *clip = recordingMidiClip();
    if (!clip) {
        qDebug() << "onRecordedNoteCompleted: targetClip is NULL!";
        return;
    }
    MidiNote stored = note;
    stored.start = storedMidiTime(note.start);
    stored.duration = storedMidiTime(note.duration);
    clip->notes.push_back(stored);
    // Keeps the target's note count equal to the clip's, or the next note would find no clip.
    midiTarget.length = qsizetype(clip->notes.size());
    clip->duration = std::max(clip->duration, stored.start + stored.duration);
    qDebug() << "Real-time note: pitch=" << stored.pitch << "start=" << stored.start << "dur=" << stored.duration
             << "clipDur=" << clip->duration << "notes=" << clip->notes.size();
    if (midiRecordTrack >= 0 && midiRecordTrack < int(trackRows.size()))
        trackRows[size_t(midiRecordTrack)]->lane()->update();
}

void MultiTrackEditorPage::stopMidiRecording()
{
    if (!midiRecording)
        return;
    // Cleared first so the timer stops growing the clip. The signal is disconnected only after
    // stopRecording, because the held notes it closes arrive through it and still need the clip.
    midiRecording = false;
    // Notes still held close here, at the stop, and arrive through noteCompleted.
    midiRecorder->stopRecording(liveEventTime());
    disconnect(midiRecorder, &MidiRecorder::noteCompleted, this, &MultiTrackEditorPage::onRecordedNoteCompleted);

    const int index = midiTarget.track;
    // A take with no notes is removed, and, as with audio, an undo step is pushed only when the
    // track's clips changed.
    if (MidiClip *clip = recordingMidiClip(); clip && clip->notes.empty())
        doc.tracks[size_t(index)].midiClips.erase(doc.tracks[size_t(index)].midiClips.begin() + std::ptrdiff_t(midiTarget.clip));
    midiTarget = {};
    if (index >= 0 && index < int(doc.tracks.size()) && doc.tracks[size_t(index)].midiClips != midiClipsBeforeRecording) {
        doc.undoStack->push(TrackClipsSnapshotCommand::createForMidi(&doc.tracks, index, midiClipsBeforeRecording,
                                                                 doc.tracks[size_t(index)].midiClips, tr("录制MIDI")));
    }
    midiClipsBeforeRecording.clear();
    if (index >= 0 && index < int(trackRows.size())) {
        trackRows[size_t(index)]->lane()->update();
        updateRuler();
    }
    midiRecordTrack = -1;
    updateRecordingTrackIndex();
    qDebug() << "MIDI recording stopped";
}

// Called before the track list shifts, so a take ends on the track it was recording.
void MultiTrackEditorPage::endRecording()
{
    if (recording)
        onRecord();
}

bool MultiTrackEditorPage::isLivePlayerRunning() const
{
    return liveAudioPlayer->isRunning();
}

// The SoundFont is used when loaded, else the piano; the choice is made only when the player
// starts, which is why retargetLivePlayer restarts it.
void MultiTrackEditorPage::ensureLivePlayer()
{
    if (liveAudioPlayer->isRunning())
        return;
    if (doc.sf2Sampler.isLoaded()) {
        qDebug() << "onMidiNoteOn: using SF2 sampler";
        liveAudioPlayer->setSf2Sampler(&doc.sf2Sampler);
    } else {
        qDebug() << "onMidiNoteOn: using Piano sampler, samples=" << doc.pianoSampler.recordingCount();
        liveAudioPlayer->setPianoSampler(&doc.pianoSampler);
    }
    liveAudioPlayer->start(doc.sampleRate);
}

void MultiTrackEditorPage::retargetLivePlayer()
{
    // A player still rendering the piano would leave the SoundFont's notes unheard.
    if (!liveAudioPlayer->isRunning())
        return;
    liveAudioPlayer->stop();
    ensureLivePlayer();
}

// The note goes to the same sampler the player was started with, and opens the player on the first
// note.
void MultiTrackEditorPage::sendLiveNoteOn(int channel, int pitch, int velocity)
{
    ensureLivePlayer();
    if (doc.sf2Sampler.isLoaded())
        doc.sf2Sampler.noteOn(channel, pitch, velocity);
    else
        doc.pianoSampler.noteOn(pitch, velocity);
}

// A note off does not start the player.
void MultiTrackEditorPage::sendLiveNoteOff(int channel, int pitch)
{
    if (doc.sf2Sampler.isLoaded())
        doc.sf2Sampler.noteOff(channel, pitch);
    else
        doc.pianoSampler.noteOff(pitch);
}

void MultiTrackEditorPage::onMidiNoteOn(int channel, int pitch, int velocity)
{
    // Taken before the live output opens, which can take a while: the note keeps the time
    // it was played.
    const double playedAt = liveEventTime();
    qDebug() << "onMidiNoteOn: ch=" << channel << "pitch=" << pitch << "vel=" << velocity
             << "sf2Loaded=" << (doc.sf2Sampler.isLoaded() ? "true" : "false")
             << "pianoLoaded=" << (doc.pianoSampler.hasSamples() ? "true" : "false")
             << "pianoSamples=" << doc.pianoSampler.recordingCount()
             << "playerRunning=" << (liveAudioPlayer->isRunning() ? "true" : "false");
    if (!liveAudioPlayer->isRunning()) {
        ensureLivePlayer();
        // A note arriving shows a port is connected, so the next retry tick stops the port search.
        midiConnected = true;
    }
    sendLiveNoteOn(channel, pitch, velocity);
    if (midiRecording)
        midiRecorder->handleNoteOn(pitch, velocity, playedAt);
}

void MultiTrackEditorPage::onMidiNoteOff(int channel, int pitch)
{
    sendLiveNoteOff(channel, pitch);
    // The release time is taken now, while the press used the time before the player opened.
    if (midiRecording)
        midiRecorder->handleNoteOff(pitch, liveEventTime());
}
