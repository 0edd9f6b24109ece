#pragma once

#include <cmath>
#include <type_traits>

namespace quoramel
{

// A second-order section in transposed direct form II. Coefficients are normalised (a0 = 1);
// a default section passes its input unchanged.
struct Biquad
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float s1 = 0.0f, s2 = 0.0f;

    // Audio thread; one sample.
    float process (float x) noexcept
    {
        const float y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    void reset() noexcept { s1 = s2 = 0.0f; }
};

static_assert (! std::is_polymorphic_v<Biquad>);
static_assert (std::is_standard_layout_v<Biquad>);

// A state-variable section with the arithmetic of juce::dsp::StateVariableTPTFilter, inline and
// for one channel: g = tan (pi f / fs), R2 = 1 / resonance, h = 1 / (1 + R2 g + g^2).
struct StateVariableSection
{
    float g = 0.0f, h = 1.0f, R2 = 1.0f, s1 = 0.0f, s2 = 0.0f;

    void design (float gain, float damping)
    {
        g = gain;
        R2 = damping;
        h = (float) (1.0 / (1.0 + R2 * g + g * g));
    }
    // One sample: returns the high-pass output and leaves the low-pass one in `low`.
    float process (float x, float& low) noexcept
    {
        const float yHP = h * (x - s1 * (g + R2) - s2);
        const float yBP = yHP * g + s1;
        s1 = yHP * g + yBP;
        const float yLP = yBP * g + s2;
        s2 = yBP * g + yLP;
        low = yLP;
        return yHP;
    }
};

// Designs from Robert Bristow-Johnson's Audio EQ Cookbook, computed in double precision.
// fs and f in Hz. None of them touches the state. Any thread; not per sample. Pass and shelf
// frequencies are limited to 0.49 fs; a peak at or above it passes everything unchanged.
void designHighPass (Biquad&, double fs, double f, double q);
void designLowPass (Biquad&, double fs, double f, double q);
void designPeak (Biquad&, double fs, double f, double q, double gainDb);

// First-order bilinear designs, f limited to 0.49 fs.
void designFirstOrderHighPass (Biquad&, double fs, double f);
void designFirstOrderLowPass (Biquad&, double fs, double f);

// The pole of a one-pole follower reaching 63 % of a step in `ms` milliseconds at rate fs.
inline double onePole (double ms, double fs) { return std::exp (-1.0 / (ms * 0.001 * fs)); }

// The same follower's step, y += (x - y) x step: the share of the way it moves each sample.
inline float smoothingStep (double ms, double fs) { return (float) (1.0 - onePole (ms, fs)); }

// A one-pole follower heading for zero, `samples` samples on: value x pole^samples, and 0 where
// the running follower, its denormals flushed, would have reached 0.
inline float decayedBy (float value, double pole, long samples)
{
    const double v = (double) value * std::pow (pole, (double) samples);
    return std::abs (v) < 1.1754943508222875e-38 ? 0.0f : (float) v;
}

// 10^(db/20), through exp.
inline float dbToGain (float db) { return std::exp (db * 0.11512925464970229f); }

// Gain change in dB (never positive) of a compressor with a soft knee of kneeDb.
float softKneeGain (float levelDb, float thresholdDb, float ratio, float kneeDb);

// Q of the two sections of a fourth-order Butterworth response.
constexpr double butterworthQ1 = 0.5412, butterworthQ2 = 1.3066;

} // namespace quoramel
