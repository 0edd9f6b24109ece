/*
 * Turns filter specifications in Hz, Q and dB into the coefficients of one Biquad section, and
 * computes a compressor's static gain curve. The designs work in double and hand their raw
 * polynomials to one helper, which normalises and narrows them to float. Filter memories stay as
 * they were, so a running section can be redesigned without a reset.
 */
#include "DspBlocks.h"

#include <algorithm>

namespace quoramel
{

static constexpr double pi = 3.14159265358979323846;

static void store (Biquad& f, double b0, double b1, double b2, double a0, double a1, double a2)
{
    f.b0 = (float) (b0 / a0);
    f.b1 = (float) (b1 / a0);
    f.b2 = (float) (b2 / a0);
    f.a1 = (float) (a1 / a0);
    f.a2 = (float) (a2 / a0);
}

// Every design keeps its frequency below Nyquist: at w >= pi the bilinear sections go unstable.
static constexpr double highestFraction = 0.49;

void designHighPass (Biquad& f, double fs, double freq, double q)
{
    const double w = 2.0 * pi * std::min (freq, highestFraction * fs) / fs, cosw = std::cos (w),
                 alpha = std::sin (w) / (2.0 * q);
    store (f, (1.0 + cosw) / 2.0, -(1.0 + cosw), (1.0 + cosw) / 2.0, 1.0 + alpha, -2.0 * cosw, 1.0 - alpha);
}

void designLowPass (Biquad& f, double fs, double freq, double q)
{
    const double w = 2.0 * pi * std::min (freq, highestFraction * fs) / fs, cosw = std::cos (w),
                 alpha = std::sin (w) / (2.0 * q);
    store (f, (1.0 - cosw) / 2.0, 1.0 - cosw, (1.0 - cosw) / 2.0, 1.0 + alpha, -2.0 * cosw, 1.0 - alpha);
}

void designPeak (Biquad& f, double fs, double freq, double q, double gainDb)
{
    // Limiting the frequency, as the passes do, would move the boost or cut down into the audible
    // band.
    if (freq >= highestFraction * fs)
    {
        store (f, 1.0, 0.0, 0.0, 1.0, 0.0, 0.0); // the band lies above what this rate carries
        return;
    }
    // The centre gain is A squared, hence 40: +6 dB gives A = 1.41 and a gain of 2.0.
    const double A = std::pow (10.0, gainDb / 40.0);
    const double w = 2.0 * pi * freq / fs, cosw = std::cos (w), alpha = std::sin (w) / (2.0 * q);
    store (f, 1.0 + alpha * A, -2.0 * cosw, 1.0 - alpha * A, 1.0 + alpha / A, -2.0 * cosw, 1.0 - alpha / A);
}

static double prewarp (double fs, double freq)
{
    return std::tan (pi * std::min (freq, highestFraction * fs) / fs);
}

void designFirstOrderHighPass (Biquad& f, double fs, double freq)
{
    const double t = prewarp (fs, freq);
    // At fs / 4, t is 1, giving b0 = 0.5, b1 = -0.5 and a1 = 0.
    store (f, 1.0 / (1.0 + t), -1.0 / (1.0 + t), 0.0, 1.0, (t - 1.0) / (1.0 + t), 0.0);
}

void designFirstOrderLowPass (Biquad& f, double fs, double freq)
{
    const double t = prewarp (fs, freq);
    store (f, t / (1.0 + t), t / (1.0 + t), 0.0, 1.0, (t - 1.0) / (1.0 + t), 0.0);
}

float softKneeGain (float levelDb, float thresholdDb, float ratio, float kneeDb)
{
    const float over = levelDb - thresholdDb;
    // Ratio 4 gives -0.75 dB per dB over; ratios below 1 count as 1, so nothing expands.
    const float slope = 1.0f / std::max (ratio, 1.0f) - 1.0f;
    if (over > kneeDb / 2.0f)
        return over * slope;
    // The parabola meets both straight parts: ratio 4, knee 6 and 3 dB over give -2.25 dB either
    // way.
    if (over > -kneeDb / 2.0f && kneeDb > 0.0f)
        return slope * 0.5f * (over + kneeDb / 2.0f) * (over + kneeDb / 2.0f) / kneeDb;
    return 0.0f;
}

} // namespace quoramel
