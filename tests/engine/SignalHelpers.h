#pragma once

#include "AnalysisKernels.h"

#include <cmath>
#include <complex>
#include <vector>

namespace quoramel::test
{

constexpr double twoPi = 6.283185307179586;

// The kernels with a body for each register width run both, whichever build the loader picked.
struct WideKernels
{
    explicit WideKernels (bool wide) { allowWideKernels (wide); }
    ~WideKernels() { allowWideKernels (true); }
};

// Magnitude in dB of a filter at frequency f, measured from its response to a sine.
template <typename Filter>
double measuredGainDb (Filter filter, double fs, double f)
{
    const int settle = (int) (fs * 0.2), measure = (int) (fs * 0.2);
    double in = 0.0, out = 0.0;
    for (int i = 0; i < settle + measure; ++i)
    {
        const float x = (float) std::sin (twoPi * f * i / fs);
        const float y = filter.process (x);
        if (i >= settle)
        {
            in += (double) x * x;
            out += (double) y * y;
        }
    }
    return 10.0 * std::log10 (out / in);
}

// Magnitude in dB of the all-pole envelope 1 / A(e^jw) with A(z) = 1 + sum a_j z^-j.
inline double allPoleGainDb (const std::vector<double>& a, double fs, double f)
{
    std::complex<double> sum = 1.0;
    for (size_t j = 1; j < a.size(); ++j)
        sum += a[j] * std::polar (1.0, -twoPi * f * (double) j / fs);
    return -20.0 * std::log10 (std::abs (sum));
}

} // namespace quoramel::test
