#pragma once

// Signals the host-condition tests play into the plug-in, and what they measure of its output.

#include "processor/QuoramelProcessor.h"

#include <cmath>
#include <vector>

namespace quoramel::test
{

inline constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;

// A sung vowel: 196 Hz with the harmonics of an open "ah", about -20 dBFS RMS.
inline float vowel (long n, double fs)
{
    const double t = (double) n / fs;
    double s = 0.0;
    for (int k = 1; k <= 20; ++k)
    {
        const double f = 196.0 * k;
        const double formants = 1.0 / (1.0 + std::pow ((f - 700.0) / 150.0, 2.0)) + 0.5 / (1.0 + std::pow ((f - 1200.0) / 200.0, 2.0));
        s += (0.15 + formants) / k * std::sin (twoPi * f * t);
    }
    return (float) (0.12 * s);
}

// A speaking voice: the vowel opening and closing four times a second.
inline float speech (long n, double fs)
{
    const double syllables = 0.5 - 0.5 * std::cos (twoPi * 4.0 * (double) n / fs);
    return (float) syllables * vowel (n, fs);
}

inline float saw (long n, double fs, double f = 110.0)
{
    return (float) (0.3 * (2.0 * std::fmod (f * (double) n / fs, 1.0) - 1.0));
}

inline double levelDb (const std::vector<float>& x, double fromSeconds, double toSeconds, double fs)
{
    const auto from = (size_t) (fromSeconds * fs), to = std::min (x.size(), (size_t) (toSeconds * fs));
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return 10.0 * std::log10 (sum / (double) std::max<size_t> (1, to - from) + 1e-20);
}

inline long firstNonFinite (const std::vector<float>& x)
{
    for (size_t i = 0; i < x.size(); ++i)
        if (! std::isfinite (x[i]))
            return (long) i;
    return -1;
}

inline const char* sourceName (int s) { return s == voiceSource ? "VOICE" : s == midiSource ? "MIDI" : "SIDECHAIN"; }

} // namespace quoramel::test
