// SPDX-License-Identifier: GPL-3.0-or-later
// RIFF/WAVE parsing and writing. All fields little-endian.
#include "audio/WavCodec.h"

#include "audio/PcmConversion.h"

#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr int formatPcm = 1;
constexpr int formatFloat = 3;
constexpr int formatExtensible = 0xFFFE;

// KSDATAFORMAT_SUBTYPE_PCM / _IEEE_FLOAT share this tail after their 16-bit code.
constexpr unsigned char guidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

std::uint16_t le16(const char *p)
{
    return qFromLittleEndian<std::uint16_t>(p);
}
std::uint32_t le32(const char *p)
{
    return qFromLittleEndian<std::uint32_t>(p);
}

bool isInteger(int format)
{
    return format == formatPcm;
}

// Whether `bits` per sample in `slotBytes` slots is a layout decode() reads: unsigned bytes,
// signed integers of 9 to 32 bits in slots of 2 to 4 bytes, or floats filling their slot.
bool decodable(int format, int bits, int slotBytes)
{
    if (isInteger(format))
        return bits == 8 ? slotBytes == 1 : bits > 8 && bits <= 32 && slotBytes >= 2 && slotBytes <= 4 && bits <= 8 * slotBytes;
    if (format == formatFloat)
        return (bits == 32 || bits == 64) && slotBytes == bits / 8;
    return false;
}

// The slot each sample is stored in. The block align says it: samples with fewer bits than
// their slot are read right only by stepping through it. Where it cannot be right (too small
// for the bits, not a whole slot per channel) the slot is the smallest the container bits
// fit in, which is what the canonical header means.
int slotBytes(int format, int bits, int containerBits, int channels, int blockAlign)
{
    const int smallest = (containerBits + 7) / 8;
    if (channels <= 0 || blockAlign % channels != 0)
        return smallest;
    const int fromAlign = blockAlign / channels;
    return fromAlign * 8 >= bits && decodable(format, bits, fromAlign) ? fromAlign : smallest;
}

// What the 4-byte slots read so far say of a 24-bit sample at their low end. A writer that
// puts it there fills the top byte with copies of the sign, or with zeros, in every slot
// alike. A top byte that is neither proves the high end; so do slots with bit 23 set that
// hold zeros in some and ones in others, as a quiet file at the high end whose positive half
// reaches past -48 dBFS does. Branch-free, so the compiler vectorises it: an hour-long
// recording is judged in a fraction of its load.
struct LowEndEvidence
{
    std::uint32_t outside = 0;        // a top byte neither zero nor copies of bit 23
    std::uint32_t signSetTopZero = 0; // bit 23 set under a zero top byte
    std::uint32_t topOnes = 0;        // a top byte of ones
    std::uint32_t lowBytes = 0;       // the OR of the low bytes

    void add(const char *bytes, qint64 count)
    {
        // Locals: members written in the loop may alias the bytes read, which stops it vectorising.
        std::uint32_t out = 0, zero = 0, ones = 0, low = 0;
        for (qint64 i = 0; i < count; ++i) {
            const std::uint32_t slot = qFromLittleEndian<std::uint32_t>(bytes + i * 4);
            const std::uint32_t top = slot >> 24;
            const std::uint32_t signBit = slot >> 23 & 1u;
            out |= std::uint32_t(top != 0) & std::uint32_t(top != ((0u - signBit) & 0xFFu));
            zero |= signBit & std::uint32_t(top == 0);
            ones |= std::uint32_t(top == 0xFF);
            low |= slot & 0xFFu;
        }
        outside |= out;
        signSetTopZero |= zero;
        topOnes |= ones;
        lowBytes |= low;
    }
    bool provesHighEnd() const { return (outside | (signSetTopZero & topOnes)) != 0; }
};

// Whether 24-bit samples in 4-byte slots sit at the low end, judged from every sample. It is
// the one layout real writers put there: ALSA's S24_LE, which arecord writes as plain 24-bit
// PCM, with the top byte a sign extension or zero. The format's own rule is the high end, the
// low byte zero. Slots no low-end writer makes prove the high end, and a low byte that is not
// zero the low end. Samples that fit both are read from the low end under the plain header:
// from the top the whole file would stay below -48 dBFS, and a 16-bit device recorded as
// S24_LE gives exactly such slots. An extensible header declares its valid bits, which the
// format puts at the top, so there they keep the format's rule.
bool lowEndHoldsSamples(QIODevice &file, qint64 dataOffset, qint64 dataLength, bool plainHeader)
{
    constexpr qint64 sliceSlots = 1 << 16;
    QByteArray slice(int(sliceSlots * 4), Qt::Uninitialized);
    if (!file.seek(dataOffset))
        return false;
    LowEndEvidence evidence;
    for (qint64 left = dataLength - dataLength % 4; left > 0;) {
        const qint64 wanted = std::min(left, sliceSlots * 4);
        if (file.read(slice.data(), wanted) != wanted)
            break; // the file shrank: what was read decides
        evidence.add(slice.constData(), wanted / 4);
        if (evidence.provesHighEnd())
            return false;
        left -= wanted;
    }
    return plainHeader || evidence.lowBytes != 0;
}

// One tight loop per layout: the hour-long files are the common case.
template <typename Convert>
void convertAll(const char *src, int bytesPerSample, std::span<float> out, Convert convert)
{
    for (float &value : out) {
        value = convert(src);
        src += bytesPerSample;
    }
}

void decodeSamples(const char *src, const WavCodec::Layout &layout, std::span<float> out)
{
    if (out.empty())
        return; // a data chunk shorter than one frame
    const int slot = layout.bytesPerSample;
    if (layout.formatCode == formatFloat && slot == 4) {
        std::memcpy(out.data(), src, out.size_bytes());
        if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN)
            convertAll(src, 4, out, [](const char *p) { return qFromLittleEndian<float>(p); });
        return;
    }
    if (layout.formatCode == formatFloat) {
        convertAll(src, slot, out, [](const char *p) { return float(qFromLittleEndian<double>(p)); });
        return;
    }
    if (layout.samplesAtLowEnd) {
        // The sample's top bit moved to bit 31 drops the sign copies above it.
        convertAll(src, 4, out, [](const char *p) {
            return float(std::int32_t(qFromLittleEndian<std::uint32_t>(p) << 8)) * (1.0f / 2147483648.0f);
        });
        return;
    }
    // The slot reads whole from its top as an integer of its own width, whatever bits of it
    // the header says carry the sample: the padding below them is read too, as ffmpeg does.
    switch (slot) {
    case 1:
        convertAll(src, 1, out, [](const char *p) {
            return float(int(static_cast<unsigned char>(*p)) - 128) * (1.0f / 128.0f);
        });
        break;
    case 2:
        convertAll(src, 2, out, [](const char *p) {
            return float(qFromLittleEndian<std::int16_t>(p)) * (1.0f / 32768.0f);
        });
        break;
    case 3:
        convertAll(src, 3, out, [](const char *p) {
            const auto *u = reinterpret_cast<const unsigned char *>(p);
            const std::int32_t v = std::int32_t(std::uint32_t(u[0]) << 8 | std::uint32_t(u[1]) << 16
                                                 | std::uint32_t(u[2]) << 24) >> 8;
            return float(v) * (1.0f / 8388608.0f);
        });
        break;
    default:
        convertAll(src, 4, out, [](const char *p) {
            return float(qFromLittleEndian<std::int32_t>(p)) * (1.0f / 2147483648.0f);
        });
        break;
    }
}

} // namespace

WavCodec::Layout WavCodec::parse(QIODevice &file)
{
    Layout layout;
    const qint64 size = file.size();
    char head[12];
    if (size < 44 || !file.seek(0) || file.read(head, 12) != 12) {
        layout.error = Error::HeaderTooShort;
        return layout;
    }
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) {
        layout.error = Error::NotWave;
        return layout;
    }

    // 64-bit positions: a chunk size near 4 GiB still moves the walk forward. The walk reads
    // only chunk headers and the start of "fmt "; the samples are read later in slices (and
    // once before for 24 bits in 4-byte slots, to find which end holds them).
    int blockAlign = 0;
    int containerBits = 0;
    bool extensibleHeader = false;
    qint64 pos = 12;
    while (size - pos >= 8) {
        char chunk[8];
        if (!file.seek(pos) || file.read(chunk, 8) != 8)
            break; // the file shrank under us: treat the rest as absent
        const qint64 chunkSize = le32(chunk + 4);
        const qint64 body = pos + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (chunkSize < 16 || chunkSize > size - body) {
                layout.error = Error::BadFmtChunk;
                return layout;
            }
            char fmt[40] = {};
            const qint64 wanted = std::min<qint64>(chunkSize, sizeof fmt);
            if (file.read(fmt, wanted) != wanted) {
                layout.error = Error::BadFmtChunk;
                return layout;
            }
            layout.formatCode = le16(fmt);
            layout.channels = le16(fmt + 2);
            layout.sampleRate = le32(fmt + 4);
            blockAlign = le16(fmt + 12);
            containerBits = layout.bitsPerSample = le16(fmt + 14);
            // Extensible files carry the real encoding in the SubFormat GUID, and may use fewer
            // bits of each sample than its container.
            const bool extensible = layout.formatCode == formatExtensible && chunkSize >= 40 && le16(fmt + 16) >= 22
                && std::memcmp(fmt + 26, guidTail, sizeof guidTail) == 0;
            extensibleHeader = extensible;
            if (extensible) {
                layout.formatCode = le16(fmt + 24);
                const int validBits = le16(fmt + 18);
                if (isInteger(layout.formatCode) && validBits > 0 && validBits < containerBits)
                    layout.bitsPerSample = validBits;
            }
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            layout.dataOffset = body;
            layout.dataLength = std::min(chunkSize, size - body);
            // All ones is what a writer that streams puts before it knows the length.
            layout.declaredDataLength = chunkSize == 0xFFFFFFFF ? layout.dataLength : chunkSize;
        }
        pos = body + chunkSize + (chunkSize & 1);
    }

    layout.bytesPerSample = slotBytes(layout.formatCode, layout.bitsPerSample, containerBits, layout.channels,
                                      blockAlign);
    if (layout.dataOffset < 0 || layout.dataLength <= 0)
        layout.error = Error::NoData;
    else if (layout.channels == 0)
        layout.error = Error::NoChannels;
    else if (layout.sampleRate == 0 || layout.sampleRate > maxSampleRate)
        layout.error = Error::BadSampleRate;
    else if (!decodable(layout.formatCode, layout.bitsPerSample, layout.bytesPerSample))
        layout.error = Error::UnsupportedEncoding;
    else if (isInteger(layout.formatCode) && layout.bitsPerSample == 24 && layout.bytesPerSample == 4)
        layout.samplesAtLowEnd = lowEndHoldsSamples(file, layout.dataOffset, layout.dataLength, !extensibleHeader);
    return layout;
}

void WavCodec::decode(const char *bytes, const Layout &layout, std::span<float> out)
{
    decodeSamples(bytes, layout, out);
}

int WavCodec::headerSize(int bitDepth)
{
    return bitDepth == 32 ? 56 : 44;
}

bool WavCodec::fitsRiff(qint64 sampleCount, int bitDepth)
{
    const qint64 dataBytes = sampleCount * (bitDepth / 8);
    return sampleCount >= 0 && dataBytes + headerSize(bitDepth) - 8 <= std::numeric_limits<std::uint32_t>::max();
}

QByteArray WavCodec::header(qint64 sampleCount, int sampleRate, int channels, int bitDepth)
{
    const std::uint32_t bytesPerSample = std::uint32_t(bitDepth / 8);
    const std::uint32_t dataBytes = std::uint32_t(sampleCount) * bytesPerSample;
    const bool isFloat = bitDepth == 32;
    QByteArray out;
    out.reserve(headerSize(bitDepth));
    auto put32 = [&out](std::uint32_t v) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    };
    auto put16 = [&out](std::uint16_t v) {
        char b[2];
        qToLittleEndian(v, b);
        out.append(b, 2);
    };
    out.append("RIFF", 4);
    put32(std::uint32_t(headerSize(bitDepth) - 8) + dataBytes);
    out.append("WAVEfmt ", 8);
    put32(16);
    put16(isFloat ? formatFloat : formatPcm);
    put16(std::uint16_t(channels));
    put32(std::uint32_t(sampleRate));
    put32(std::uint32_t(sampleRate) * std::uint32_t(channels) * bytesPerSample);
    put16(std::uint16_t(std::uint32_t(channels) * bytesPerSample));
    put16(std::uint16_t(bitDepth));
    if (isFloat) {
        out.append("fact", 4);
        put32(4);
        put32(std::uint32_t(sampleCount / channels));
    }
    out.append("data", 4);
    put32(dataBytes);
    return out;
}

void WavCodec::appendSamples(QByteArray &out, std::span<const float> samples, int bitDepth)
{
    const qsizetype start = out.size();
    const int bytesPerSample = bitDepth / 8;
    out.resize(start + qsizetype(samples.size()) * bytesPerSample);
    char *dst = out.data() + start;
    switch (bitDepth) {
    case 16:
        for (float s : samples) {
            qToLittleEndian(std::int16_t(PcmConversion::toInteger(s, PcmConversion::scale16)), dst);
            dst += 2;
        }
        break;
    case 24:
        for (float s : samples) {
            const std::uint32_t v = std::uint32_t(PcmConversion::toInteger(s, PcmConversion::scale24));
            dst[0] = char(v & 0xFF);
            dst[1] = char((v >> 8) & 0xFF);
            dst[2] = char((v >> 16) & 0xFF);
            dst += 3;
        }
        break;
    default:
        // Float files store the values as they are, unclamped.
        for (float s : samples) {
            qToLittleEndian(s, dst);
            dst += 4;
        }
        break;
    }
}
