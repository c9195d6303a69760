// SPDX-License-Identifier: GPL-3.0-or-later
// One biquad section run in double precision over a signal, in place: the reference the
// equaliser's float filters are judged against.
#pragma once

#include "audio/BiquadCoefficients.h"

#include <vector>

// Direct form I from silence, so nothing but the coefficients is taken from the code under test.
inline void runBiquad(const BiquadCoefficients &c, std::vector<double> &signal)
{
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (double &value : signal) {
        const double out = c.b0 * value + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
        x2 = x1;
        x1 = value;
        y2 = y1;
        y1 = out;
        value = out;
    }
}
