// SPDX-License-Identifier: GPL-3.0-or-later
#include "VideoFixtures.h"

#include "OracleTool.h"
#include "video/VideoDemuxer.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <ostream>

namespace {

// One temporary folder for the whole process, created on the first call as a function-local
// static; every fixture and scratch file is placed in it, and QTemporaryDir removes it when the
// static is destroyed at exit.
QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

// "-v error" keeps ffmpeg quiet except for errors, and "-y" overwrites an existing output so it
// never stops at a prompt. Only the tool's success is reported back.
bool ffmpeg(const QStringList &arguments)
{
    return runTool(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y"} + arguments).ok();
}

// A lavfi graph of three one-second 320x240 clips at 25 fps (red, blue, lime), each set to yuv420p
// and concatenated into one 3-second video stream with no audio.
const QString threeColours = QStringLiteral(
    "color=red:s=320x240:r=25:d=1,format=yuv420p[a];color=blue:s=320x240:r=25:d=1,format=yuv420p[b];"
    "color=lime:s=320x240:r=25:d=1,format=yuv420p[c];[a][b][c]concat=n=3:v=1:a=0");

QStringList testPicture(const QString &size, int seconds)
{
    return {"-f", "lavfi", "-i", QStringLiteral("testsrc=s=%1:r=25:d=%2").arg(size).arg(seconds)};
}

QStringList sine(int rate, int seconds)
{
    return {"-f", "lavfi", "-i", QStringLiteral("sine=f=440:r=%1:d=%2").arg(rate).arg(seconds)};
}

// Empty bytes fail before the file is opened, so a failed read or a missed duration upstream
// creates no output file. A short write also fails.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile out(path);
    return !bytes.isEmpty() && out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

// A file that cannot be opened gives the same empty result as an empty file, and callers treat
// empty as failure.
QByteArray readFile(const QString &path)
{
    QFile in(path);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

// Joins whole files byte for byte, like cat. A missing or empty part returns false before the
// target is written.
bool joinFiles(const QString &target, const QStringList &parts)
{
    QByteArray joined;
    for (const QString &part : parts) {
        const QByteArray bytes = readFile(part);
        if (bytes.isEmpty())
            return false;
        joined += bytes;
    }
    return writeFile(target, joined);
}

// A Matroska file's stated duration (in milliseconds at the default time scale) replaced by
// `milliseconds`; empty when the element is not found.
QByteArray withStatedDuration(QByteArray bytes, double milliseconds)
{
    // Takes the first occurrence of the three-byte marker and overwrites the 8 bytes that follow
    // it; -1 from indexOf means no match.
    const qsizetype at = bytes.indexOf(QByteArray("\x44\x89\x88", 3));
    if (at < 0)
        return {};
    // Writes the double's bit pattern most significant byte first: i=0 puts bits 63..56 at at+3,
    // and i=7 puts bits 7..0 at at+10.
    const quint64 bits = std::bit_cast<quint64>(milliseconds);
    for (int i = 0; i < 8; ++i)
        bytes[at + 3 + i] = char(bits >> (56 - 8 * i));
    return bytes;
}

// Picks a recipe by exact name. Any other name falls through to false, which videoFixture stores
// as an empty result.
bool make(const QString &name, const QString &path)
{
    // "-g 25" gives a key frame every 25 frames, which is one per second at 25 fps. "-shortest"
    // ends the output with the shorter input, and both inputs last 3 s here.
    if (name == "b.mp4")
        return ffmpeg(QStringList{"-f", "lavfi", "-i", threeColours} + sine(48000, 3)
                      + QStringList{"-ac", "2", "-c:v", "libx264", "-g", "25", "-c:a", "aac", "-shortest", path});
    if (name == "c.avi")
        return ffmpeg(testPicture("160x120", 3) + sine(48000, 3)
                      + QStringList{"-c:v", "mjpeg", "-c:a", "pcm_s16le", "-ac", "1", path});
    if (name == "d.mkv")
        return ffmpeg(testPicture("160x120", 3)
                      + QStringList{"-f", "lavfi", "-i",
                                    "aevalsrc=0.5*sin(2*PI*200*t)|0.4*sin(2*PI*300*t)|0.3*sin(2*PI*400*t)|"
                                    "0.2*sin(2*PI*500*t)|0.1*sin(2*PI*60*t)|0.3*sin(2*PI*700*t):c=5.1:s=48000:d=3",
                                    "-c:v", "libx264", "-c:a", "ac3", path});
    if (name == "e.webm")
        return ffmpeg(testPicture("160x120", 3) + QStringList{"-c:v", "libvpx", path});
    // Each half is encoded as a complete TS and the two are concatenated, so the picture size
    // changes partway through one file.
    if (name == "size-change.ts") {
        const QString first = scratchPath("size1.ts"), second = scratchPath("size2.ts");
        return ffmpeg(testPicture("640x480", 1) + sine(48000, 1) + QStringList{"-ac", "2", "-c:v", "libx264", "-c:a", "aac", first})
            && ffmpeg(testPicture("320x240", 1) + sine(48000, 1) + QStringList{"-ac", "2", "-c:v", "libx264", "-c:a", "aac", second})
            && joinFiles(path, {first, second});
    }
    // Same joining as above, but here the channel count (6 then 2) and the sample rate (48000 then
    // 44100) change between the halves.
    if (name == "channel-change.ts") {
        const QString first = scratchPath("channels1.ts"), second = scratchPath("channels2.ts");
        return ffmpeg(testPicture("160x120", 1) + sine(48000, 1) + QStringList{"-ac", "6", "-c:v", "libx264", "-c:a", "ac3", first})
            && ffmpeg(testPicture("160x120", 1) + sine(44100, 1) + QStringList{"-ac", "2", "-c:v", "libx264", "-c:a", "ac3", second})
            && joinFiles(path, {first, second});
    }
    if (name == "joined-programs.ts") {
        // The second part's streams are found only while reading: the first part is longer
        // than the stream probe looks.
        const QString first = scratchPath("programme1.ts"), second = scratchPath("programme2.ts");
        // The start-PID options give the second part's streams and program table other PIDs than
        // the first part's.
        return ffmpeg(sine(48000, 6) + QStringList{"-ac", "1", "-c:a", "mp2", "-b:a", "32k", first})
            && ffmpeg(testPicture("64x48", 1) + sine(48000, 1)
                      + QStringList{"-c:v", "libx264", "-c:a", "mp2", "-mpegts_start_pid", "0x200",
                                    "-mpegts_pmt_start_pid", "0x1100", second})
            && joinFiles(path, {first, second});
    }
    // "-g 1000" is far above the 50 frames that 2 s at 25 fps produce, so only the first frame is
    // a key frame. "-itsoffset 0.064" applies to the next input, the sine.
    if (name == "one-key-frame.ts")
        // Red, one key frame, the sound starting 64 ms after the first picture.
        return ffmpeg(QStringList{"-f", "lavfi", "-i", "color=red:s=64x48:r=25:d=2", "-itsoffset", "0.064"}
                      + sine(48000, 2) + QStringList{"-c:v", "libx264", "-g", "1000", "-c:a", "mp2", path});
    // 3e8 ms is 300,000 s.
    if (name == "claims-300000s.mkv") {
        const QString plain = scratchPath("plain.mkv");
        return ffmpeg(testPicture("64x48", 1) + sine(8000, 1) + QStringList{"-c:v", "libx264", "-c:a", "pcm_s16le", plain})
            && writeFile(path, withStatedDuration(readFile(plain), 3e8));
    }
    // 9e15 ms is 9e12 s. At 768 kHz, 0.1 s is 76,800 frames per channel.
    if (name == "claims-9e12s.mka") {
        const QString plain = scratchPath("plain.mka");
        return ffmpeg({"-f", "lavfi", "-i", "sine=f=440:r=768000:d=0.1", "-ac", "2", "-c:a", "pcm_s16le", plain})
            && writeFile(path, withStatedDuration(readFile(plain), 9e15));
    }
    if (name == "claims-only.webm") {
        // Header and tracks of a file with sound, one empty cluster, and a stated duration of 10^12 s.
        const QString plain = scratchPath("plain.webm");
        if (!ffmpeg(sine(48000, 1) + QStringList{"-c:a", "libopus", plain}))
            return false;
        // Keeps everything before the first cluster ID, then appends that ID and a single size
        // byte, which leaves the cluster with no content. The check cluster > 0 also rejects a
        // miss (-1) and a match at offset 0. 1e15 ms is 1e12 s.
        const QByteArray clusterId("\x1f\x43\xb6\x75");
        const QByteArray bytes = readFile(plain);
        const qsizetype cluster = bytes.indexOf(clusterId);
        return cluster > 0 && writeFile(path, withStatedDuration(bytes.first(cluster) + clusterId + '\x80', 1e15));
    }
    // 600 s is 10 minutes. The ultrafast preset keeps the encoding time down.
    if (name == "big.mp4")
        return ffmpeg(testPicture("640x360", 600) + sine(48000, 600)
                      + QStringList{"-ac", "2", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-b:a", "128k", path});
    return false;
}

} // namespace

QString scratchPath(const QString &name)
{
    return folder().filePath(name);
}

QString videoFixture(const QString &name)
{
    // Failures are cached as empty strings too, so each name is made at most once per process and
    // a failing recipe is not retried.
    static QMap<QString, QString> made;
    if (made.contains(name))
        return made.value(name);
    const QString path = scratchPath(name);
    // isValid is false when the temporary folder could not be created, and then make is skipped.
    const QString result = folder().isValid() && make(name, path) ? path : QString();
    made.insert(name, result);
    return result;
}

QList<float> ffmpegFloats(const QString &path, const QStringList &extraArguments)
{
    // "-map 0:a:0" selects the first audio stream. extraArguments sit before "-f f32le -" so they
    // act as output options, and the raw floats go to standard output.
    const ToolResult decoded = runTool(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-i", path, "-map", "0:a:0"}
                                                                     + extraArguments + QStringList{"-f", "f32le", "-"});
    QList<float> samples;
    if (!decoded.ok())
        return samples;
    // A trailing partial float is dropped: 10 bytes give 2 samples, and the last 2 bytes are
    // ignored.
    samples.resize(decoded.standardOutput.size() / qsizetype(sizeof(float)));
    std::memcpy(samples.data(), decoded.standardOutput.constData(), samples.size() * sizeof(float));
    return samples;
}

namespace {
bool isVp9(const QString &codec)
{
    return codec == QLatin1String("libvpx-vp9");
}
} // namespace

// libvpx-vp9 takes deadline and cpu-used settings; every other codec gets "-preset ultrafast". For
// example, "libx264" gives {"-c:v", "libx264", "-preset", "ultrafast"}.
QStringList fastVideoEncoding(const QString &codec)
{
    return QStringList{"-c:v", codec}
         + (isVp9(codec) ? QStringList{"-deadline", "realtime", "-cpu-used", "8"} : QStringList{"-preset", "ultrafast"});
}

// VP9 maps to webm, mjpeg to avi, and everything else to mp4.
QString containerSuffixFor(const QString &codec)
{
    if (isVp9(codec))
        return QStringLiteral("webm");
    return codec == QLatin1String("mjpeg") ? QStringLiteral("avi") : QStringLiteral("mp4");
}

QImage ffmpegFirstPicture(const QString &path, QSize size, const QStringList &extraArguments)
{
    const ToolResult decoded =
        runTool(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-i", path, "-frames:v", "1", "-sws_flags", "bilinear"}
                                              + extraArguments + QStringList{"-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    // Packed rgb24 is 3 bytes per pixel with no row padding, so 160x120 must give exactly 57,600
    // bytes. Any other length, such as another size, yields a null image.
    const qsizetype lineBytes = qsizetype(size.width()) * 3;
    if (!decoded.ok() || decoded.standardOutput.size() != lineBytes * size.height())
        return {};
    QImage picture(size, QImage::Format_RGB888);
    // Copied row by row because QImage aligns each scan line to 4 bytes. A width of 161 needs 483
    // bytes per row, while the image's stride is 484.
    for (int y = 0; y < size.height(); ++y)
        std::memcpy(picture.scanLine(y), decoded.standardOutput.constData() + y * lineBytes, size_t(lineBytes));
    return picture;
}

// Any value other than PictureAt prints as "Playback".
const char *nameOf(DecodePath path)
{
    return path == DecodePath::PictureAt ? "PictureAt" : "Playback";
}

// GoogleTest's printer hook, so parameterised tests show the path by name.
void PrintTo(DecodePath path, std::ostream *os)
{
    *os << nameOf(path);
}

// PictureAt leaves *ptsSeconds untouched. Playback seeks to 0 and reads the next frame; pts starts
// at -1 and is passed out as whatever decodeNextFrame leaves in it.
QImage firstPicture(VideoDemuxer &demuxer, DecodePath path, double *ptsSeconds)
{
    if (path == DecodePath::PictureAt)
        return demuxer.decodeFrameAt(0.0);
    demuxer.seekTo(0.0);
    double pts = -1.0;
    QImage picture = demuxer.decodeNextFrame(pts);
    if (ptsSeconds)
        *ptsSeconds = pts;
    return picture;
}

// The bound is inclusive and alpha is ignored. For example, (250,3,0) against red with tolerance 5
// gives differences 5, 3 and 0, so the result is true.
bool colourNear(QRgb pixel, const QColor &expected, int tolerance)
{
    return std::abs(qRed(pixel) - expected.red()) <= tolerance && std::abs(qGreen(pixel) - expected.green()) <= tolerance
        && std::abs(qBlue(pixel) - expected.blue()) <= tolerance;
}

// Uses integer division, so 64x48 reads (32,24); for an even size this is the lower-right of the
// four middle pixels.
QRgb centrePixel(const QImage &image)
{
    return image.pixel(image.width() / 2, image.height() / 2);
}
