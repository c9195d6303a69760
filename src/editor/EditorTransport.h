// SPDX-License-Identifier: GPL-3.0-or-later
// Playback for the single-track editor: a snapshot of the page's samples played through an
// AudioEngine from a start sample, with the level of the block heard last.
#pragma once

#include <QList>
#include <QTimer>

#include <memory>

class AudioEngine;

// GUI thread only. A stream on which nothing has played for a while is closed, so a program
// that stopped playing costs no CPU; the next play opens it again.
class EditorTransport
{
public:
    EditorTransport();
    ~EditorTransport();
    EditorTransport(const EditorTransport &) = delete;
    EditorTransport &operator=(const EditorTransport &) = delete;

    enum class Start { Playing, OutputFailed };
    // Plays a snapshot of `samples` from `startSample`. An engine opened at another rate is
    // replaced; later edits of `samples` never reach the array being played.
    Start play(const QList<float> &samples, int sampleRate, int startSample);
    void pause();
    void stop();
    // Stops and deletes the engine, so that a recording can open the devices.
    void release();
    // The engine for another user of the stream (an effect preview) playing audio at
    // `sampleRate`, made if there is none yet: one at another rate is replaced by an idle one
    // at this rate. The transport still owns it and may delete it at any time.
    AudioEngine *engineFor(int sampleRate);

    bool isPlaying() const;
    // The engine's stream failed by itself (its device or audio server went away).
    bool deviceLost() const;
    // The last play() failed because no audio server answered.
    bool audioServerUnreachable() const;
    // The engine's AudioEngine::outputUnderruns, 0 without one.
    unsigned long outputUnderruns() const;
    // Frame of the snapshot heard now.
    int position() const;
    // Paused: false while the engine's position waits for the device's late answer.
    bool pausedPositionSettled() const;
    // Rate of the engine, 0 without one.
    int engineRate() const;
    // Level 0..100 of the block heard last.
    int level() const;
    // How often an open stream is looked at; one found silent is closed.
    void setIdleCheckMs(int ms) { idleCheck.setInterval(ms); }

private:
    void createEngine(int sampleRate);
    void closeIdleStream();

    std::unique_ptr<AudioEngine> engine;
    QList<float> playbackSamples;
    // Runs while the engine may have a stream open.
    QTimer idleCheck;
};
