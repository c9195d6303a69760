// SPDX-License-Identifier: GPL-3.0-or-later
// The capture hand-over: each capture hands over its own samples in order, and what it could
// not keep is counted for it alone, also where the last capture's ring serves again.
#include "engine/CaptureDrain.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

TEST(CaptureDrain, EachCaptureHandsOverItsOwnSamplesAndDrops)
{
    CaptureDrain drain;
    std::vector<float> arrived;
    QObject::connect(&drain, &CaptureDrain::samplesArrived,
                     [&arrived](const float *samples, int count) { arrived.insert(arrived.end(), samples, samples + count); });
    // At 100 Hz the ring keeps ten seconds: 1000 samples, rounded up to 1024.
    const struct
    {
        int rate;
        int written;
        std::uint64_t dropped;
    } captures[] = {{100, 1100, 76}, {100, 3, 0}, {50, 600, 0}, {200, 2100, 52}};
    for (const auto &capture : captures) {
        SCOPED_TRACE(testing::Message() << capture.written << " samples at " << capture.rate << " Hz");
        std::vector<float> written(std::size_t(capture.written));
        std::iota(written.begin(), written.end(), float(capture.rate));
        const AudioEngine::RecordCallback record = drain.begin(capture.rate);
        record(written.data(), capture.written);
        arrived.clear();
        drain.finish();
        written.resize(written.size() - capture.dropped);
        EXPECT_EQ(arrived, written);
        EXPECT_EQ(drain.dropped(), capture.dropped);
    }
}
