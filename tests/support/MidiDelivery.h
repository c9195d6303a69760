// SPDX-License-Identifier: GPL-3.0-or-later
// Gets test keyboard events into a MidiInput for sure: a loaded machine's JACK server can lose
// an event between two clients, so an event is resent until the input's port has it, and a
// test judges only what the program made of events that arrived.
#pragma once

#include "MidiTestKeyboard.h"

#include "engine/MidiInput.h"

#include <QObject>
#include <QTest>

#include <atomic>
#include <cstdio>
#include <functional>
#include <vector>

// Counts the messages `input` gets from its port on RtMidi's own thread, as JACK hands them
// over, before any of the program's handling on the GUI thread. Create it after the input
// and let it go first.
class MidiDelivery
{
public:
    explicit MidiDelivery(MidiInput &input)
    {
        QObject::connect(&input, &MidiInput::rawMidiReceived, &context, [this] { ++arrivedCount; },
                         Qt::DirectConnection);
    }

    int arrived() const { return arrivedCount.load(); }

    // A new connection carries events only from a later JACK cycle on: sends a controller,
    // which no test judges, until one gets through.
    bool waitUntilConnected(MidiTestKeyboard &keyboard)
    {
        const int before = arrived();
        for (int attempt = 0; attempt < 100; ++attempt) {
            keyboard.send({0xB0, 0x01, 0x00});
            if (QTest::qWaitFor([&] { return arrived() > before; }, 50))
                return true;
        }
        return false;
    }

    // Sends `message` until the input has it; `beforeEachTry` runs right before every send,
    // for a test that notes when the event was played. False when no try got through.
    bool send(MidiTestKeyboard &keyboard, const std::vector<unsigned char> &message,
              const std::function<void()> &beforeEachTry = {})
    {
        for (int attempt = 0; attempt < kTries; ++attempt) {
            const int before = arrived();
            if (attempt > 0)
                std::printf("a MIDI event was lost on the way; sent again (try %d)\n", attempt + 1);
            if (beforeEachTry)
                beforeEachTry();
            keyboard.send(message);
            if (QTest::qWaitFor([&] { return arrived() > before; }, kLostAfterMs))
                return true;
        }
        return false;
    }

private:
    static constexpr int kTries = 10;
    // Far past a JACK cycle and any delay of RtMidi's thread on a busy machine, so an event
    // is resent only once it is lost, never while it is still on its way.
    static constexpr int kLostAfterMs = 2000;

    QObject context;
    std::atomic<int> arrivedCount{0};
};
