// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures come out in the colours of the matrix and range their stream is tagged with: one
// flat colour encoded by ffmpeg under each, through the preview's and the playback's decode
// path, against ffmpeg's own picture read with that matrix and range. One scaler converts a
// whole stream, without swscale's warning about full-range pixel formats.
#include "VideoFixtures.h"
#include "OracleTool.h"
#include "Requirement.h"
#include "video/VideoDemuxer.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct ColourCase
{
    const char *name;
    int width;
    int height;
    const char *codec;
    const char *pixelFormat;
    const char *tag;     // the stream's matrix as ffmpeg's -colorspace names it; null: untagged
    const char *matrix;  // the matrix the picture is encoded and read with, in the scale filter's words
    bool fullRange;
};

void PrintTo(const ColourCase &c, std::ostream *os)
{
    *os << c.name;
}

// A saturated green, which the matrices read far apart.
const QString flatColour = QStringLiteral("color=c=0x20C040:s=%1x%2:r=25:d=0.08");

QString colourVideo(const ColourCase &c)
{
    const QString path = scratchPath(QStringLiteral("colour-%1.%2").arg(c.name, containerSuffixFor(c.codec)));
    const QString range = c.fullRange ? QStringLiteral("pc") : QStringLiteral("tv");
    QStringList arguments{"-v", "error", "-y", "-f", "lavfi", "-i", flatColour.arg(c.width).arg(c.height), "-vf",
                          QStringLiteral("scale=out_color_matrix=%1:out_range=%2,format=%3").arg(c.matrix, range, c.pixelFormat)};
    if (c.tag)
        arguments << "-colorspace" << c.tag;
    if (c.tag || c.fullRange)
        arguments << "-color_range" << range;
    return runTool("ffmpeg", arguments + fastVideoEncoding(c.codec) + QStringList{path}).ok() ? path : QString();
}

// The largest difference of any channel at any pixel.
int maxChannelDifference(const QImage &ours, const QImage &oracle)
{
    int worst = 0;
    for (int y = 0; y < ours.height(); ++y)
        for (int x = 0; x < ours.width(); ++x) {
            const QRgb a = ours.pixel(x, y), b = oracle.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
        }
    return worst;
}

class PictureColour : public testing::TestWithParam<std::tuple<ColourCase, DecodePath>>
{};

TEST_P(PictureColour, MatchesFfmpegReadingTheTaggedMatrixAndRange)
{
    const auto &[colour, path] = GetParam();
    const QString file = colourVideo(colour);
    ZENTRIQ_REQUIRE(!file.isEmpty(), "ffmpeg could not make the video");
    const QSize size(colour.width, colour.height);
    // The matrix and range are named to ffmpeg rather than left to its reading of the tags.
    const QImage oracle = ffmpegFirstPicture(
        file, size,
        {"-vf", QStringLiteral("scale=in_color_matrix=%1:in_range=%2").arg(colour.matrix, colour.fullRange ? "pc" : "tv")});
    ASSERT_FALSE(oracle.isNull());

    VideoDemuxer demuxer;
    ASSERT_TRUE(demuxer.open(file));
    const QImage picture = firstPicture(demuxer, path);
    ASSERT_EQ(picture.size(), size);
    // Two conversions of the same samples differ by their rounding only.
    EXPECT_LE(maxChannelDifference(picture, oracle), 2) << std::hex << "ours " << centrePixel(picture) << ", ffmpeg's "
                                                        << centrePixel(oracle);
}

const ColourCase colours[] = {
    {"Bt709", 64, 64, "libx264", "yuv420p", "bt709", "bt709", false},
    {"Bt709Hd", 1920, 1080, "libx264", "yuv420p", "bt709", "bt709", false},
    {"Bt601", 64, 64, "libx264", "yuv420p", "smpte170m", "smpte170m", false},
    {"Bt2020", 64, 64, "libx264", "yuv420p", "bt2020nc", "bt2020", false},
    {"Bt2020TenBits", 64, 64, "libx264", "yuv420p10le", "bt2020nc", "bt2020", false},
    {"UntaggedIsBt601", 64, 64, "libx264", "yuv420p", nullptr, "bt601", false},
    // Full range as its own pixel format (H.264) and as a tag on the usual one (VP9).
    {"Bt709FullYuvj", 64, 64, "libx264", "yuvj420p", "bt709", "bt709", true},
    {"Bt709FullTagged", 64, 64, "libvpx-vp9", "yuv420p", "bt709", "bt709", true},
    // MJPEG's own full-range formats.
    {"MjpegYuvj420", 64, 64, "mjpeg", "yuvj420p", nullptr, "bt601", true},
    {"MjpegYuvj422", 64, 64, "mjpeg", "yuvj422p", nullptr, "bt601", true},
    {"MjpegYuvj444", 64, 64, "mjpeg", "yuvj444p", nullptr, "bt601", true},
};

INSTANTIATE_TEST_SUITE_P(Tags, PictureColour,
                         testing::Combine(testing::ValuesIn(colours), testing::Values(DecodePath::PictureAt, DecodePath::Playback)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) + '_' + nameOf(std::get<1>(info.param));
                         });

std::atomic<int> scalerMessages{0};
std::atomic<int> fullRangeWarnings{0};

// FFmpeg's log, down to its debug level, goes through the counters while this lives; the
// lines above the level it had are dropped.
class ScalerLog
{
public:
    ScalerLog()
    {
        scalerMessages = 0;
        fullRangeWarnings = 0;
        av_log_set_level(AV_LOG_DEBUG);
        av_log_set_callback(count);
    }
    ~ScalerLog()
    {
        av_log_set_callback(av_log_default_callback);
        av_log_set_level(shownLevel);
    }

private:
    static inline int shownLevel = av_log_get_level();

    static void count(void *context, int level, const char *format, va_list arguments)
    {
        const AVClass *kind = context ? *static_cast<const AVClass *const *>(context) : nullptr;
        if (kind && std::strcmp(kind->class_name, "SWScaler") == 0) {
            ++scalerMessages;
            if (std::strstr(format, "deprecated pixel format"))
                ++fullRangeWarnings;
        }
        if (level <= shownLevel)
            av_log_default_callback(context, level, format, arguments);
    }
};

struct MjpegCase
{
    const char *pixelFormat;
    const char *size;
};

void PrintTo(const MjpegCase &c, std::ostream *os)
{
    *os << c.pixelFormat << ' ' << c.size;
}

class OneScaler : public testing::TestWithParam<std::tuple<MjpegCase, DecodePath>>
{};

// Ten pictures of one MJPEG stream through one decode path. swscale notes at debug level what
// it adjusts in each scaler it builds for these streams (the flag it adds for 4:4:4 and odd
// widths; the warning, were it handed the full-range format): after the first picture a
// stream's one scaler has nothing more to note.
TEST_P(OneScaler, ConvertsTenMjpegPicturesWithoutWarning)
{
    const auto &[mjpeg, path] = GetParam();
    const QString file = scratchPath(QStringLiteral("scaler-%1-%2.avi").arg(mjpeg.pixelFormat, mjpeg.size));
    ZENTRIQ_REQUIRE(runTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                       QStringLiteral("testsrc=s=%1:r=25:d=0.4").arg(mjpeg.size), "-c:v", "mjpeg",
                                       "-pix_fmt", mjpeg.pixelFormat, file})
                        .ok(),
                    "ffmpeg could not make the video");
    ScalerLog log; // before the decoder's threads start
    VideoDemuxer demuxer;
    ASSERT_TRUE(demuxer.open(file));
    int pictures = 0;
    int notedForTheFirst = 0;
    double seconds = -1.0;
    for (int i = 0; i < 10; ++i) {
        const QImage picture = path == DecodePath::PictureAt ? demuxer.decodeFrameAt(i * 0.04)
                             : i == 0                        ? firstPicture(demuxer, path)
                                                             : demuxer.decodeNextFrame(seconds);
        pictures += picture.isNull() ? 0 : 1;
        if (i == 0)
            notedForTheFirst = scalerMessages;
    }
    EXPECT_EQ(pictures, 10);
    EXPECT_EQ(fullRangeWarnings, 0);
    EXPECT_EQ(scalerMessages, notedForTheFirst);
}

const MjpegCase mjpegCases[] = {
    {"yuvj420p", "64x48"},
    {"yuvj422p", "64x48"},
    {"yuvj444p", "64x48"},
    {"yuvj420p", "63x47"},
};

INSTANTIATE_TEST_SUITE_P(Mjpeg, OneScaler, testing::Combine(testing::ValuesIn(mjpegCases),
                                                            testing::Values(DecodePath::PictureAt, DecodePath::Playback)),
                         [](const auto &info) {
                             const MjpegCase &c = std::get<0>(info.param);
                             return std::string(c.pixelFormat) + '_' + c.size + '_' + nameOf(std::get<1>(info.param));
                         });

} // namespace
