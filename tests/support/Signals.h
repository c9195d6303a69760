// SPDX-License-Identifier: GPL-3.0-or-later
// Signals made at test time: sines, seeded noise and interleaved stereo.
#pragma once

#include <QList>

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

// Uniform noise in [-amplitude, amplitude] from a fixed seed, so failures reproduce. `List`
// is std::vector<float> or QList<float>.
template <typename List = std::vector<float>>
List seededNoise(std::size_t count, float amplitude, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-amplitude, amplitude);
    List values(static_cast<typename List::size_type>(count));
    for (float &value : values)
        value = uniform(generator);
    return values;
}

// Left and right frame by frame; `right` as long as `left`.
inline QList<float> interleave(const QList<float> &left, const QList<float> &right)
{
    QList<float> pairs(2 * left.size());
    for (qsizetype i = 0; i < left.size(); ++i) {
        pairs[2 * i] = left[i];
        pairs[2 * i + 1] = right[i];
    }
    return pairs;
}

// `frames` values of a sine of `hz` at `rate`, starting at phase 0.
inline QList<float> tone(qsizetype frames, int rate, double hz, double amplitude)
{
    QList<float> values(frames);
    for (qsizetype i = 0; i < frames; ++i)
        values[i] = float(amplitude * std::sin(2.0 * M_PI * hz * double(i) / rate));
    return values;
}

// Adds seeded uniform noise in [-amplitude, amplitude].
inline void addNoise(QList<float> &values, float amplitude, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-amplitude, amplitude);
    for (float &value : values)
        value += uniform(generator);
}
