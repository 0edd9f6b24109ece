/*
 * Measures how much of a short block's spectral energy lies at or above a split frequency,
 * returning both sums so that the caller can judge their ratio.
 */
#pragma once

#include <juce_dsp/juce_dsp.h>

#include <utility>
#include <vector>

namespace quoramel::measure
{

// Total energy and energy above `splitHz` of n samples under a Hann window.
inline std::pair<double, double> energyAndHighBand (const float* x, int n, double rate, juce::dsp::FFT& fft,
                                                    double splitHz = 3000.0)
{
    std::vector<float> data ((size_t) (2 * fft.getSize()), 0.0f);
    for (int i = 0; i < n; ++i)
        data[(size_t) i] = x[i] * (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / n));
    fft.performFrequencyOnlyForwardTransform (data.data());
    double total = 0.0, high = 0.0;
    // With 1024 points at 48 kHz, 3000 Hz is bin 64. The loop below leaves out DC and the Nyquist
    // bin.
    const int split = (int) (splitHz * fft.getSize() / rate);
    for (int k = 1; k < fft.getSize() / 2; ++k)
    {
        const double p = (double) data[(size_t) k] * data[(size_t) k];
        total += p;
        high += k >= split ? p : 0.0;
    }
    return { total, high };
}

} // namespace quoramel::measure
