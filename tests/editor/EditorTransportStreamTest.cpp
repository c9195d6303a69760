// SPDX-License-Identifier: GPL-3.0-or-later
// The single-track transport closes a stream nothing plays on, so a program that stopped
// playing costs no CPU, and opens one again on the next play. The audio server's own list
// of streams tells what is open.
#include "PrivatePulseServer.h"
#include "ScopedEnv.h"

#include "editor/EditorTransport.h"

#include <QTest>

#include <gtest/gtest.h>

TEST(EditorTransportStream, AStreamNothingPlaysOnClosesAndTheNextPlayOpensOneAgain)
{
    ScopedEnv api{"ZENTRIQ_AUDIO_API", "pulse"};
    PrivatePulseServer pulse;
    ASSERT_TRUE(pulse.isValid()) << "no private PulseAudio server";
    EditorTransport transport;
    transport.setIdleCheckMs(50);
    const QList<float> clip(48000 / 2, 0.1f);
    const struct
    {
        const char *name;
        void (EditorTransport::*end)();
    } cases[] = {{"played to its end", nullptr}, {"paused", &EditorTransport::pause}, {"stopped", &EditorTransport::stop}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(transport.play(clip, 48000, 0), EditorTransport::Start::Playing);
        EXPECT_TRUE(QTest::qWaitFor([&] { return pulse.playbackStreams() == 1; }, 10000));
        if (c.end) {
            (transport.*c.end)();
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !transport.isPlaying(); }, 10000));
            // The checks while it played left the stream alone: the clip was played whole.
            EXPECT_EQ(transport.position(), clip.size());
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return pulse.playbackStreams() == 0; }, 10000));
    }
}
