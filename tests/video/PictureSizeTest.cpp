// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures of every size a container can hold decode whole and in place: a table of widths
// and heights, through the preview's and the playback's decode path, against ffmpeg's own
// picture. The same table also runs in a build without AddressSanitizer under glibc's heap
// checker, which sees writes past a picture that happen inside FFmpeg's libraries.
#include "VideoFixtures.h"
#include "OracleTool.h"
#include "Requirement.h"
#include "video/VideoDemuxer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

struct SizeCase
{
    int width;
    int height;
    const char *pixelFormat;
    const char *codec;
};

void PrintTo(const SizeCase &c, std::ostream *os)
{
    *os << c.width << 'x' << c.height << ' ' << c.pixelFormat << ' ' << c.codec;
}

// Two pictures of ffmpeg's test pattern: colour bars, a gradient and moving parts, so a
// line placed at the wrong stride or a column left out shows.
QString sizedVideo(const SizeCase &c)
{
    const QString path = scratchPath(QStringLiteral("%1x%2-%3-%4.%5")
                                         .arg(c.width)
                                         .arg(c.height)
                                         .arg(c.pixelFormat, c.codec, containerSuffixFor(c.codec)));
    const QStringList arguments = QStringList{"-v", "error", "-y", "-f", "lavfi", "-i",
                                              QStringLiteral("testsrc=size=%1x%2:rate=25:duration=0.08").arg(c.width).arg(c.height),
                                              "-pix_fmt", c.pixelFormat}
                                + fastVideoEncoding(c.codec);
    return runTool("ffmpeg", arguments + QStringList{path}).ok() ? path : QString();
}

// The largest mean channel difference of any one column and of any one row: a black
// column, a sheared or shifted line stands out in its own column or row, where rounding
// of the colour conversion stays at a level or two.
struct Difference
{
    double worstColumn = 0.0;
    double worstRow = 0.0;
};

Difference meanDifferences(const QImage &ours, const QImage &oracle)
{
    std::vector<double> columns(size_t(ours.width())), rows(size_t(ours.height()));
    for (int y = 0; y < ours.height(); ++y)
        for (int x = 0; x < ours.width(); ++x) {
            const QRgb a = ours.pixel(x, y), b = oracle.pixel(x, y);
            const double d = (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b))) / 3.0;
            columns[size_t(x)] += d;
            rows[size_t(y)] += d;
        }
    Difference result;
    for (double c : columns)
        result.worstColumn = std::max(result.worstColumn, c / ours.height());
    for (double r : rows)
        result.worstRow = std::max(result.worstRow, r / ours.width());
    return result;
}

class PictureSize : public testing::TestWithParam<std::tuple<SizeCase, DecodePath>>
{};

TEST_P(PictureSize, DecodesWholeWithFfmpegsColours)
{
    const auto &[size, path] = GetParam();
    const QString file = sizedVideo(size);
    ZENTRIQ_REQUIRE(!file.isEmpty(), "ffmpeg could not make the video");
    const QImage oracle = ffmpegFirstPicture(file, QSize(size.width, size.height));
    ASSERT_FALSE(oracle.isNull());

    VideoDemuxer demuxer;
    ASSERT_TRUE(demuxer.open(file));
    double pts = -1.0;
    const QImage picture = firstPicture(demuxer, path, &pts);
    if (path == DecodePath::Playback) {
        EXPECT_NEAR(pts, 0.0, 1e-6);
    }
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(size.width, size.height));
    const Difference difference = meanDifferences(picture, oracle);
    EXPECT_LT(difference.worstColumn, 4.0);
    EXPECT_LT(difference.worstRow, 4.0);
    // The picture outlives the demuxer that made it.
    demuxer.close();
    EXPECT_EQ(picture.copy().size(), picture.size());
}

const SizeCase sizes[] = {
    {2, 2, "yuv420p", "libx264"},          {98, 98, "yuv420p", "libx264"},
    {1000, 562, "yuv420p", "libx264"},     {1078, 1078, "yuv420p", "libx264"},
    {1080, 1080, "yuv420p", "libx264"},    {1366, 768, "yuv420p", "libx264"},
    {1920, 1080, "yuv420p", "libx264"},    {1080, 1080, "yuv420p", "libvpx-vp9"},
    // 4:2:0 needs even widths; an odd one is possible only with full chroma.
    {4097, 64, "yuv444p", "libx264"},      {33, 17, "yuv444p", "libx264"},
};

INSTANTIATE_TEST_SUITE_P(Sizes, PictureSize, testing::Combine(testing::ValuesIn(sizes),
                                                              testing::Values(DecodePath::PictureAt, DecodePath::Playback)),
                         [](const auto &info) {
                             const SizeCase &c = std::get<0>(info.param);
                             return QStringLiteral("%1x%2_%3_%4_%5")
                                 .arg(c.width)
                                 .arg(c.height)
                                 .arg(c.pixelFormat, QString(c.codec).remove('-'), nameOf(std::get<1>(info.param)))
                                 .toStdString();
                         });

} // namespace
