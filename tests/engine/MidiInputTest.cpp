// SPDX-License-Identifier: GPL-3.0-or-later
// MIDI keyboard input: message decoding, queued delivery to the GUI thread, the missing-ALSA
// failure path and a real JACK port feeding the input and the recorder.
#include "engine/MidiInput.h"
#include "engine/MidiRecorder.h"

#include "MidiDelivery.h"
#include "MidiTestKeyboard.h"
#include "MidiTestLog.h"
#include "Requirement.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

// Everything a MidiInput emits, in order, as short texts.
QStringList record(MidiInput &input, const std::function<void()> &act)
{
    // Each connection uses `context` as its receiver, so the lambdas, which capture the local
    // `events`, are disconnected when `record` returns. Emitting on this thread delivers them at
    // once, so `events` is complete when `act()` returns.
    QStringList events;
    QObject context;
    QObject::connect(&input, &MidiInput::noteOnReceived, &context,
                     [&](int ch, int note, int vel) { events << QStringLiteral("on %1 %2 %3").arg(ch).arg(note).arg(vel); });
    QObject::connect(&input, &MidiInput::noteOffReceived, &context,
                     [&](int ch, int note) { events << QStringLiteral("off %1 %2").arg(ch).arg(note); });
    QObject::connect(&input, &MidiInput::rawMidiReceived, &context,
                     [&](const QByteArray &raw) { events << QStringLiteral("raw ") + raw.toHex(' '); });
    act();
    return events;
}

struct DecodeCase
{
    const char *name;
    std::vector<unsigned char> message;
    QStringList events;
};

TEST(MidiInputDecoding, MessagesBecomeSignals)
{
    // Each case lists the note signal before the raw signal. The channel is the low nibble of the
    // status byte (0x93 gives 3, 0x9F gives 15). A note-on with velocity 0 comes out as a
    // note-off. Messages shorter than three bytes, or with a status byte where a data byte
    // belongs, give at most the raw signal.
    const std::vector<DecodeCase> cases = {
        {"note-on", {0x93, 0x3C, 0x64}, {"on 3 60 100", "raw 93 3c 64"}},
        {"note-on with velocity 0", {0x93, 0x3C, 0x00}, {"off 3 60", "raw 93 3c 00"}},
        {"note-off", {0x83, 0x3C, 0x40}, {"off 3 60", "raw 83 3c 40"}},
        {"note-on of two bytes", {0x90, 0x3C}, {"raw 90 3c"}},
        {"one byte", {0xF8}, {}},
        {"empty", {}, {}},
        {"controller", {0xB0, 0x40, 0x7F}, {"raw b0 40 7f"}},
        {"channel 16 note-on", {0x9F, 0x7F, 0x7F}, {"on 15 127 127", "raw 9f 7f 7f"}},
        {"note-on with a status byte for its key", {0x92, 0x92, 0x40}, {"raw 92 92 40"}},
        {"note-off with a status byte for its velocity", {0x82, 0x3C, 0xF8}, {"raw 82 3c f8"}},
    };
    // One input serves every case, and the disconnect in `record` keeps each case's events apart.
    MidiInput input;
    for (const DecodeCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The case data is copied into a mutable vector because `midiCallback` is handed its
        // address.
        std::vector<unsigned char> message = c.message;
        EXPECT_EQ(record(input, [&] { input.handleMessage(message); }), c.events);
        // The static callback, given the input as its user data, must emit the same events as
        // calling `handleMessage` directly.
        EXPECT_EQ(record(input, [&] { MidiInput::midiCallback(0.0, &message, &input); }), c.events);
    }
    std::vector<unsigned char> note{0x90, 0x3C, 0x64};
    // A null user pointer or a null message must emit nothing.
    EXPECT_TRUE(record(input, [&] { MidiInput::midiCallback(0.0, &note, nullptr); }).isEmpty());
    EXPECT_TRUE(record(input, [&] { MidiInput::midiCallback(0.0, nullptr, &input); }).isEmpty());
}

TEST(MidiInputDecoding, SignalsFromAnotherThreadArriveQueuedOnTheGuiThread)
{
    MidiInput input;
    QObject receiver;
    QList<QThread *> threads;
    QStringList events;
    QObject::connect(&input, &MidiInput::noteOnReceived, &receiver, [&](int ch, int note, int vel) {
        threads << QThread::currentThread();
        events << QStringLiteral("on %1 %2 %3").arg(ch).arg(note).arg(vel);
    });
    QObject::connect(&input, &MidiInput::rawMidiReceived, &receiver, [&](const QByteArray &raw) {
        threads << QThread::currentThread();
        events << QStringLiteral("raw ") + raw.toHex(' ');
    });

    // The worker thread emits while `receiver` lives on the GUI thread, so the default connection
    // queues each signal together with a copy of its arguments.
    std::thread([&] {
        std::vector<unsigned char> message{0x91, 0x40, 0x50};
        MidiInput::midiCallback(0.0, &message, &input);
        message = {0x91, 0x41, 0x51};  // the queued copies must not see this change
    }).join();
    // Queued signals wait in the event queue until `processEvents` runs them.
    EXPECT_TRUE(events.isEmpty()) << "delivered before the GUI thread ran its event loop";
    QCoreApplication::processEvents();
    EXPECT_EQ(events, QStringList({"on 1 64 80", "raw 91 40 50"}));
    // Every slot call must have run on the application's main thread.
    for (QThread *thread : threads)
        EXPECT_EQ(thread, QCoreApplication::instance()->thread());
}

TEST(MidiInputDevices, WithoutAlsaSequencerTheInputLivesOnEmpty)
{
    // The failure path can only be reached where no sequencer device node exists.
    if (QFile::exists("/dev/snd/seq"))
        GTEST_SKIP() << "this machine has an ALSA sequencer";
    MidiApiScope api("alsa");
    MidiTestLog log;
    MidiInput input;
    // Construction fails with a warning, yet the object stays usable: every query reports no
    // devices, no open port and port -1, including after `closeDevice` on an input that was never
    // opened.
    EXPECT_TRUE(log.has("MidiInput: Failed to create RtMidiIn:", QtWarningMsg));
    EXPECT_FALSE(input.isOpen());
    EXPECT_TRUE(input.availableDevices().isEmpty());
    EXPECT_FALSE(input.openDevice(0));
    EXPECT_FALSE(input.autoConnect());
    EXPECT_EQ(input.currentPort(), -1);
    input.closeDevice();
    EXPECT_EQ(input.currentPort(), -1);
}

class MidiInputJack : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test needs `JACK_DEFAULT_SERVER` set and a test keyboard client that the server
        // accepts.
        ZENTRIQ_REQUIRE(!qEnvironmentVariableIsEmpty("JACK_DEFAULT_SERVER"), "no JACK server (scripts/test.sh starts one)");
        keyboard = std::make_unique<MidiTestKeyboard>();
        ZENTRIQ_REQUIRE(keyboard->valid(), "the JACK server does not accept clients");
    }

    int keyboardPort(const MidiInput &input) const
    {
        // Gives the keyboard's position in the device list, or -1 if its port name is not listed.
        return int(input.availableDevices().indexOf(keyboard->portName()));
    }

    // `api` is built with the fixture, before `SetUp` creates the keyboard, so the keyboard client
    // is made while the JACK scope is in place.
    MidiApiScope api{"jack"};
    std::unique_ptr<MidiTestKeyboard> keyboard;
};

TEST_F(MidiInputJack, OpensClosesAndReopensAPort)
{
    MidiTestLog log;
    MidiInput input;
    const int port = keyboardPort(input);
    ASSERT_GE(port, 0) << input.availableDevices().join(", ").toStdString();
    EXPECT_FALSE(input.isOpen());

    EXPECT_TRUE(input.openDevice(port));
    EXPECT_TRUE(input.isOpen());
    EXPECT_EQ(input.currentPort(), port);
    EXPECT_TRUE(log.has("MidiInput: Opened device"));

    // Opening the port that is already open logs a close first and then opens it again.
    EXPECT_TRUE(input.openDevice(port));  // closes, then opens again
    EXPECT_TRUE(log.has("MidiInput: Device closed"));
    EXPECT_TRUE(input.isOpen());
    EXPECT_TRUE(input.autoConnect());  // already open
    EXPECT_EQ(input.currentPort(), port);

    // An index equal to the list size is one past the last device. The failed open logs a warning
    // and leaves the input closed with port -1.
    EXPECT_FALSE(input.openDevice(input.availableDevices().size()));
    EXPECT_TRUE(log.has("MidiInput: open error:", QtWarningMsg));
    EXPECT_FALSE(input.isOpen());
    EXPECT_EQ(input.currentPort(), -1);
}

TEST_F(MidiInputJack, KeyboardNotesReachTheGuiThreadAndAreRecorded)
{
    MidiInput input;
    const int port = keyboardPort(input);
    ASSERT_GE(port, 0);
    ASSERT_TRUE(input.openDevice(port));

    // The page's wiring: queued note signals feed the recorder at the playhead time.
    MidiRecorder recorder;
    // The slots read `playhead` when the queued signal is delivered, so `play` sets it before
    // sending.
    double playhead = 10.0;
    int received = 0;
    bool onGuiThread = true;
    QObject page;
    QObject::connect(&input, &MidiInput::noteOnReceived, &page, [&](int, int note, int velocity) {
        onGuiThread = onGuiThread && QThread::currentThread() == page.thread();
        recorder.handleNoteOn(note, velocity, playhead);
        ++received;
    });
    QObject::connect(&input, &MidiInput::noteOffReceived, &page, [&](int, int note) {
        onGuiThread = onGuiThread && QThread::currentThread() == page.thread();
        recorder.handleNoteOff(note, playhead);
        ++received;
    });
    MidiDelivery delivery(input);
    // The keyboard must be connected to the opened input before any note is sent.
    ASSERT_TRUE(delivery.waitUntilConnected(*keyboard));

    // What JACK lost on the way is sent again; what arrived must reach the recorder.
    auto play = [&](double time, const std::vector<unsigned char> &message) {
        playhead = time;
        const int before = received;
        // Succeeds only if the send succeeds and `received` grows within 5000 ms. `qWaitFor` spins
        // the event loop, which delivers the queued note signals.
        return delivery.send(*keyboard, message) && QTest::qWaitFor([&] { return received > before; }, 5000);
    };

    // Recording starts at 10.0, so recorded note times are relative to it.
    recorder.startRecording(10.0, 120.0);
    ASSERT_TRUE(play(11.0, {0x93, 60, 100}));
    ASSERT_TRUE(play(11.5, {0x83, 60, 64}));
    ASSERT_TRUE(play(12.0, {0x90, 64, 90}));
    // Key 67 was never pressed, so this note-off adds no note.
    ASSERT_TRUE(play(12.0, {0x90, 67, 0}));  // velocity 0: a note-off for a key never pressed
    recorder.stopRecording(14.0);
    EXPECT_TRUE(onGuiThread);

    // Key 60 is pressed at 11.0 and released at 11.5, which gives start 1.0 and length 0.5. Key 64
    // is pressed at 12.0 and never released, and `stopRecording(14.0)` ends it, which gives start
    // 2.0 and length 2.0.
    const std::vector<MidiNote> expected{{60, 1.0, 0.5, 100}, {64, 2.0, 2.0, 90}};
    EXPECT_EQ(recorder.recordedNotes(), expected);
}

} // namespace
