// SPDX-License-Identifier: GPL-3.0-or-later
// Short-time Fourier columns of the spectrogram view, kept as 16-bit levels.
#include "analysis/SpectrogramColumns.h"

#include "audio/Fft.h"
#include "audio/dsp/HannWindow.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <thread>

namespace Stft {

// Counts the whole windows of Stft::size samples that fit when each starts Stft::hop after the
// previous one. A signal of exactly size frames gives 1, size + hop gives 2, and anything shorter
// than one window gives 0.
qsizetype columnCount(qsizetype frames)
{
    return frames >= size ? (frames - size) / hop + 1 : 0;
}

namespace {
// The standard HSL conversion, in single precision.
float hueChannel(float p, float q, float t)
{
    // A single wrap is enough because makeRamp only passes hues within a third of a turn outside
    // [0, 1].
    if (t < 0.0f)
        t += 1.0f;
    if (t > 1.0f)
        t -= 1.0f;
    if (t < 1.0f / 6.0f)
        return p + (q - p) * 6.0f * t;
    if (t < 0.5f)
        return q;
    if (t < 2.0f / 3.0f)
        return p + (q - p) * (2.0f / 3.0f - t) * 6.0f;
    return p;
}

// Builds a 256-entry colour table with full saturation. Its hue runs from 280° to 400°, wrapping
// past 360°, and its lightness runs from 10% to 80%. Entry 0 has L = 0.1, so q = 0.2 and p = 0,
// which gives a dark colour. With saturation 1, q is 2L below half lightness and 1 above it.
std::array<QRgb, 256> makeRamp()
{
    std::array<QRgb, 256> ramp{};
    for (int i = 0; i < 256; ++i) {
        const float t = float(i) / 255.0f;
        const float hue = std::fmod(280.0f + 120.0f * t, 360.0f) / 360.0f;
        const float lightness = (10.0f + 70.0f * t) / 100.0f;
        const float q = lightness < 0.5f ? 2.0f * lightness : 1.0f;
        const float p = 2.0f * lightness - q;
        const auto byte = [](float x) { return int(std::lround(255.0f * x)); };
        ramp[std::size_t(i)] = qRgb(byte(hueChannel(p, q, hue + 1.0f / 3.0f)), byte(hueChannel(p, q, hue)),
                                    byte(hueChannel(p, q, hue - 1.0f / 3.0f)));
    }
    return ramp;
}
} // namespace

// The table is built once, on the first call, and out-of-range indices are clamped to the ends.
QRgb rampEntry(int index)
{
    static const std::array<QRgb, 256> ramp = makeRamp();
    return ramp[std::size_t(std::clamp(index, 0, 255))];
}

// Rounds a fraction in [0, 1] to a table index. A fraction of 0.5 gives 128.0 and so entry 128.
// Anything below 0.5/255, including negative and NaN values, gives entry 0, and anything at or
// above 1 gives entry 255.
QRgb colour(float fraction)
{
    const float scaled = fraction * 255.0f + 0.5f;
    // Compared before converting: a huge or NaN fraction never reaches the integer cast.
    if (!(scaled >= 1.0f))
        return rampEntry(0);
    return rampEntry(scaled >= 255.0f ? 255 : int(scaled));
}

} // namespace Stft

namespace {
// 10 lg p for p > 0, to about 1e-4 dB: the exponent from the bits and log2 of the mantissa m in
// [1, 2) from the series of 2 artanh((m - 1)/(m + 1)). Plain arithmetic, so the loop below
// vectorises where std::log10 would run bin by bin.
inline float tenLog10(float p)
{
    // The caller passes a positive float. For p = 8, the exponent field gives 3 and the mantissa
    // is 1, so t and the series are 0 and the result is 3.0103 × 3 = 9.03 dB. A zero power reads
    // as exponent -127 and yields about -382 dB.
    const auto bits = std::bit_cast<std::uint32_t>(p);
    const float exponent = float(int(bits >> 23) - 127);
    // Sets the exponent field to the bias, so the float reads as the mantissa alone, in [1, 2).
    const float mantissa = std::bit_cast<float>((bits & 0x007fffffu) | 0x3f800000u);
    // Because m is in [1, 2), t stays in [0, 1/3), where the odd series converges quickly. The
    // coefficients are 2/((2k+1) ln 2), so the sum is log2 m.
    const float t = (mantissa - 1.0f) / (mantissa + 1.0f);
    const float t2 = t * t;
    const float series = t * (2.885390082f + t2 * (0.961796694f + t2 * (0.577078016f + t2 * (0.412198583f + t2 * 0.320598898f))));
    return 3.010299957f * (exponent + series);
}
} // namespace

// Maps |X|/N from -100 dB to -30 dB onto levels 0 to 65535. For example, -65 dB gives v = 0.5,
// which is stored as 32768. Only the first Stft::bins of the bins + 1 spectrum entries become
// levels.
void StftColumnMaker::levels(const float *pairs, std::uint16_t *out)
{
    // |X|/N in dB is 10 lg(re^2 + im^2) - 20 lg N. A zero bin comes out far below -100 dB.
    const float offset = 100.0f - 20.0f * std::log10(float(Stft::size));
    for (int k = 0; k < Stft::bins; ++k) {
        const float re = pairs[2 * k], im = pairs[2 * k + 1];
        const float v = (tenLog10(re * re + im * im) + offset) / 70.0f;
        out[k] = std::uint16_t(std::clamp(v, 0.0f, 1.0f) * 65535.0f + 0.5f);
    }
}

namespace {
// forFrames checks for a null result here and treats it as an empty spectrogram.
std::uint16_t *allocateLevels(std::size_t count)
{
    return static_cast<std::uint16_t *>(allocateHugePages(count * sizeof(std::uint16_t)));
}
} // namespace

// Deleter of the level arrays; it releases them with std::free.
void SpectrogramColumns::Free::operator()(std::uint16_t *levels) const
{
    std::free(levels);
}

// The spectrum buffer holds bins + 1 complex values as interleaved floats, which is the layout
// column reads through a complex pointer.
StftColumnMaker::StftColumnMaker()
    : window(hannWindow(Stft::size, HannShape::Symmetric)),
      frame(Stft::size),
      spectrum(2 * (Stft::bins + 1))
{
}

// Windows Stft::size samples starting at position, zero-padding whatever falls before sample 0 or
// past the last frame. For example, position -10 leaves frame[0..9] at zero. It then writes levels
// to out and, if a sum is given, adds the linear magnitudes of all bins + 1 entries to it.
void StftColumnMaker::column(const ChannelSamples &source, qsizetype position, std::uint16_t *out,
                             double *magnitudeSum)
{
    const qsizetype first = std::clamp<qsizetype>(-position, 0, Stft::size);
    // If the window lies wholly past the end, end equals first and the frame is all zero.
    const qsizetype end = std::clamp<qsizetype>(source.frames - position, first, Stft::size);
    std::fill(frame.begin(), frame.begin() + first, 0.0f);
    // Contiguous samples are read directly; any other stride goes through source.at.
    if (source.stride == 1) {
        const float *x = source.data + position;
        for (qsizetype i = first; i < end; ++i)
            frame[std::size_t(i)] = x[i] * window[std::size_t(i)];
    } else {
        for (qsizetype i = first; i < end; ++i)
            frame[std::size_t(i)] = source.at(position + i) * window[std::size_t(i)];
    }
    std::fill(frame.begin() + end, frame.end(), 0.0f);

    // A single transform object is built on first use and shared by every maker.
    static const Fft fft(Stft::size);
    // std::complex<float> is specified to have the layout of two consecutive floats, so the buffer
    // can be read as an array of complex values.
    auto *bins = reinterpret_cast<std::complex<float> *>(spectrum.data());
    fft.forward(frame.data(), bins);
    levels(spectrum.data(), out);
    if (magnitudeSum) {
        for (int k = 0; k <= Stft::bins; ++k)
            magnitudeSum[k] += std::abs(bins[k]);
    }
}

// Picks the fewest hops per stored column that keeps every channel's levels within budgetBytes. If
// the raw need is 2.5 times the budget, poolHops starts at 3 and then grows until the stored and
// coarse columns fit, or until one column holds everything. A zero budget is divided as 1.
SpectrogramColumns SpectrogramColumns::forFrames(qsizetype frames, int channels, std::size_t budgetBytes)
{
    SpectrogramColumns made;
    made.hops = Stft::columnCount(frames);
    const double needed = double(made.hops) * Stft::bins * sizeof(std::uint16_t) * std::max(channels, 1);
    made.poolHops = std::max(1, int(std::ceil(needed / double(std::max<std::size_t>(budgetBytes, 1)))));
    // The last stored column may be partly empty, and the coarse copy adds a sixteenth: pool a
    // little more if either breaks the budget.
    const auto fits = [&] {
        qsizetype stored = (made.hops + made.poolHops - 1) / made.poolHops;
        stored += (stored + coarseFactor - 1) / coarseFactor;
        return double(stored) * Stft::bins * sizeof(std::uint16_t) * std::max(channels, 1) <= double(budgetBytes)
               || made.poolHops >= made.hops;
    };
    while (!fits())
        ++made.poolHops;
    // columns is hops divided by poolHops, rounded up; coarseColumns rounds up the same way.
    made.columns = (made.hops + made.poolHops - 1) / made.poolHops;
    made.levels.reset(allocateLevels(std::size_t(made.columns) * Stft::bins));
    made.coarseColumns = (made.columns + coarseFactor - 1) / coarseFactor;
    made.coarse.reset(allocateLevels(std::size_t(made.coarseColumns) * Stft::bins));
    // Without the memory the clip shows no spectrogram rather than ending the program.
    if (!made.levels || !made.coarse)
        made.hops = made.columns = made.coarseColumns = 0;
    return made;
}

// Fills the stored columns that cover hops [firstHop, endHop) and returns false only if cancelled.
// A pooled column keeps, per bin, the maximum level over its hops. Ranges are widened to whole
// stored columns, so a column is never half-written.
bool SpectrogramColumns::compute(const ChannelSamples &source, qsizetype firstHop, qsizetype endHop,
                                 StftColumnMaker &maker, const std::atomic<bool> *cancel, double *magnitudeSum)
{
    firstHop = std::max<qsizetype>(firstHop, 0);
    endHop = std::min(endHop, hops);
    if (firstHop >= endHop)
        return true;
    // The scratch column is needed only when several hops share one stored column; otherwise
    // levels go straight into storage.
    std::vector<std::uint16_t> one(poolHops > 1 ? Stft::bins : 0);
    qsizetype c = firstHop / poolHops;
    const qsizetype firstStored = c;
    for (; c * poolHops < endHop; ++c) {
        // Cancellation is polled once per stored column. Returning here also skips the coarse
        // update.
        if (cancel && cancel->load(std::memory_order_relaxed))
            return false;
        std::uint16_t *stored = column(c);
        const qsizetype last = std::min((c + 1) * poolHops, hops);
        for (qsizetype h = c * poolHops; h < last; ++h) {
            // A pooled column's hops outside [firstHop, endHop) are recomputed too, but counted
            // into the sum only once, by the caller that asked for them.
            double *sum = h >= firstHop && h < endHop ? magnitudeSum : nullptr;
            if (poolHops == 1) {
                maker.column(source, h * Stft::hop, stored, sum);
                continue;
            }
            maker.column(source, h * Stft::hop, one.data(), sum);
            // The first hop of a column overwrites whatever is stored, so stale values from an
            // earlier pass do not survive into the maximum.
            if (h == c * poolHops)
                std::copy(one.begin(), one.end(), stored);
            else
                for (int k = 0; k < Stft::bins; ++k)
                    stored[k] = std::max(stored[k], one[std::size_t(k)]);
        }
    }
    // c is now one past the last stored column that was written.
    updateCoarse(firstStored, c);
    return true;
}

// Each coarse column is the per-bin maximum of coarseFactor consecutive stored columns. Every
// group touching [first, end) is rebuilt whole: with a factor of 4, columns 5 to 8 rebuild groups
// 1 and 2 from columns 4 to 11.
void SpectrogramColumns::updateCoarse(qsizetype first, qsizetype end)
{
    first = std::max<qsizetype>(first, 0);
    end = std::min(end, columns);
    for (qsizetype g = first / coarseFactor; g * coarseFactor < end; ++g) {
        std::uint16_t *target = coarse.get() + g * Stft::bins;
        const qsizetype last = std::min((g + 1) * coarseFactor, columns);
        std::copy(column(g * coarseFactor), column(g * coarseFactor) + Stft::bins, target);
        for (qsizetype c = g * coarseFactor + 1; c < last; ++c) {
            const std::uint16_t *levels = column(c);
            for (int k = 0; k < Stft::bins; ++k)
                target[k] = std::max(target[k], levels[k]);
        }
    }
}

// Processes the channels one after another, sizing each with the budget split across all channels,
// and sums magnitudes for the first channel only. Returns an empty vector if cancelled.
std::vector<SpectrogramColumns> computeSpectrogram(const std::vector<ChannelSamples> &channels, std::size_t budgetBytes,
                                                   int threads, const std::atomic<bool> *cancel,
                                                   std::vector<double> *magnitudeSum)
{
    threads = std::max(threads, 1);
    std::vector<SpectrogramColumns> result;
    for (std::size_t c = 0; c < channels.size(); ++c) {
        SpectrogramColumns made = SpectrogramColumns::forFrames(channels[c].frames, int(channels.size()), budgetBytes);
        const bool summed = c == 0 && magnitudeSum;
        std::vector<std::vector<double>> sums(std::size_t(threads), std::vector<double>(summed ? Stft::bins + 1 : 0));
        // Split on coarse-column boundaries, so no two threads write one column of either kind.
        const qsizetype groups = made.coarseCount();
        const qsizetype groupHops = qsizetype(SpectrogramColumns::coarseFactor) * made.pool();
        const auto run = [&](int part) {
            StftColumnMaker maker;
            // Parts split the coarse groups evenly: 10 groups over 3 threads give groups [0, 3),
            // [3, 6) and [6, 10). The last bound may pass hops; compute clamps it.
            const qsizetype from = groups * part / threads * groupHops;
            const qsizetype to = groups * (part + 1) / threads * groupHops;
            made.compute(channels[c], from, to, maker, cancel, summed ? sums[std::size_t(part)].data() : nullptr);
        };
        std::vector<std::thread> helpers;
        for (int part = 1; part < threads; ++part)
            helpers.emplace_back(run, part);
        // The calling thread runs part 0 while the helpers run the rest.
        run(0);
        for (std::thread &helper : helpers)
            helper.join();
        // Checked after every thread has joined, so partly computed channels are dropped rather
        // than returned.
        if (cancel && cancel->load())
            return {};
        if (summed) {
            // Per-thread sums are merged only after the join, so no two threads ever add into one
            // array.
            magnitudeSum->assign(Stft::bins + 1, 0.0);
            for (const std::vector<double> &sum : sums)
                for (std::size_t k = 0; k < sum.size(); ++k)
                    (*magnitudeSum)[k] += sum[k];
        }
        result.push_back(std::move(made));
    }
    return result;
}
