#include "Excitation.h"

#include "Noise.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quoramel
{

namespace
{
    constexpr double twoPi = 6.283185307179586;

    // Signed distance in samples from the phase to the nearer occurrence of an edge, or 2 when
    // the edge is not within one sample.
    double distance (double p, double edge, double increment)
    {
        double d = (p - edge) / increment;
        const double period = 1.0 / increment;
        if (d > 0.5 * period)
            d -= period;
        else if (d < -0.5 * period)
            d += period;
        return std::abs (d) < 1.0 ? d : 2.0;
    }

    double stepResidual (double t)
    {
        if (t > -1.0 && t < 0.0)
            return 0.5 * (t + 1.0) * (t + 1.0);
        if (t >= 0.0 && t < 1.0)
            return -0.5 * (1.0 - t) * (1.0 - t);
        return 0.0;
    }

    // sin (2 pi p) for a phase p in [0, 1): folded to a quarter wave and summed as its Taylor
    // series to the 15th power, within 3e-12 of std::sin and a fraction of its cost.
    double sineOfPhase (double p)
    {
        double x = p < 0.5 ? p : p - 1.0; // [-0.5, 0.5)
        if (x > 0.25)
            x = 0.5 - x;
        else if (x < -0.25)
            x = -0.5 - x;
        const double t = twoPi * x, t2 = t * t;
        double series = -1.0 / 1307674368000.0;      // -1/15!
        series = series * t2 + 1.0 / 6227020800.0;   // 1/13!
        series = series * t2 - 1.0 / 39916800.0;     // -1/11!
        series = series * t2 + 1.0 / 362880.0;       // 1/9!
        series = series * t2 - 1.0 / 5040.0;         // -1/7!
        series = series * t2 + 1.0 / 120.0;          // 1/5!
        series = series * t2 - 1.0 / 6.0;            // -1/3!
        return t + t * t2 * series;
    }

    double rampResidual (double t)
    {
        if (t > -1.0 && t < 0.0)
            return (t + 1.0) * (t + 1.0) * (t + 1.0) / 6.0;
        if (t >= 0.0 && t < 1.0)
            return (1.0 - t) * (1.0 - t) * (1.0 - t) / 6.0;
        return 0.0;
    }
} // namespace

float sourceOscillator (double& phase, double increment, float shape)
{
    phase += increment;
    if (phase >= 1.0)
        phase -= 1.0;
    const double sine = -0.1834 * sineOfPhase (phase);

    if (shape < 0.5f)
    {
        const double m = std::clamp (((double) shape * 0.3 + 0.1) * 4.0, 0.0, 1.0);
        double p2 = phase + 0.25;
        if (p2 >= 1.0)
            p2 -= 1.0;
        const double triangle = 4.0 * std::abs (p2 - 0.5) - 1.0 - 8.0 * increment * rampResidual (distance (p2, 0.0, increment))
                              + 8.0 * increment * rampResidual (distance (p2, 0.5, increment));
        const double saw = 2.0 * phase - 1.0 - 2.0 * stepResidual (distance (phase, 0.0, increment));
        return (float) (triangle * (1.0 - m) + saw * m) + (float) sine;
    }

    double x = 2.0 * phase - 1.0 + sine;
    if (increment > phase)
    {
        const double t = phase / increment;
        x -= 2.0 * t - t * t - 1.0;
    }
    else if (phase > 1.0 - increment)
    {
        const double t = (phase - 1.0) / increment;
        x -= t * t + 2.0 * t + 1.0;
    }
    return (float) x;
}

SaturationGains saturationGains (float driveDb)
{
    return { dbToGain (driveDb), dbToGain (-60.0f * std::tanh (0.01f * driveDb) - 2.0f) };
}

namespace
{
    template <typename T>
    inline T drivenPolynomial (T a)
    {
        const T a2 = a * a, a3 = a2 * a;
        return a + 0.7f * (2.0f * a2 + a3 * (6.9f + 3.1f * a + 0.2f * a2 + 1.4f * a3 + 0.1f * a2 * a2 + 0.5f * a2 * a3));
    }

    // tanh (u / 2) / tanh (1 / 2), from E = exp (u).
    inline float normalisedTanh (float E) { return (E - 1.0f) * 3.7182817f / ((E + 1.0f) * 1.7182817f); }

    inline float exponent (float a, SaturationGains gains)
    {
        return 1.1f * std::clamp (drivenPolynomial (a) * gains.drive, -10.0f, 10.0f);
    }
} // namespace

float saturate (float a, SaturationGains gains)
{
    return normalisedTanh (std::exp (exponent (a, gains))) * gains.makeUp;
}

// The polynomial and the ratio in vector lanes, each lane's arithmetic as above; only the
// exponential goes sample by sample. The exponents wait in `out`.
void saturate (const float* in, float* out, int n, SaturationGains gains)
{
    typedef float Lanes __attribute__ ((vector_size (16)));
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        Lanes t;
        std::memcpy (&t, in + i, sizeof (t));
        t = drivenPolynomial (t) * gains.drive;
        t = t < -10.0f ? Lanes { -10.0f, -10.0f, -10.0f, -10.0f } : t; // std::clamp, lane by lane
        t = t > 10.0f ? Lanes { 10.0f, 10.0f, 10.0f, 10.0f } : t;
        t *= 1.1f;
        std::memcpy (out + i, &t, sizeof (t));
    }
    for (; i < n; ++i)
        out[i] = exponent (in[i], gains);
    for (i = 0; i < n; ++i)
        out[i] = std::exp (out[i]);
    for (i = 0; i < n; ++i) // a loop of its own, so that the ratio goes in vector lanes too
        out[i] = normalisedTanh (out[i]) * gains.makeUp;
}

float saturate (float a, float driveDb)
{
    return saturate (a, saturationGains (driveDb));
}

void ColourStage::prepare (double fs)
{
    smoothing = (float) (1.0 - std::exp (-1.0 / (0.3 * fs)));
    designFirstOrderHighPass (dcBlocker, fs, 15.0);
}

void ColourStage::reset()
{
    levelIn = levelOut = 0.0f;
    dcBlocker.reset();
    gainsColour = -1.0f;
}

float colourCurveGainDb (const float* curveDb, float colour)
{
    const float pos = 8.0f * std::clamp (colour, 0.0f, 1.0f);
    const int i = std::min ((int) pos, 7);
    return curveDb[i] + (pos - (float) i) * (curveDb[i + 1] - curveDb[i]);
}

float ColourStage::process (float x, const Voicing& voicing, uint32_t& noiseState, float colour)
{
    if (colour == 0.5f)
        return x;

    if (colour != gainsColour)
    {
        gainsColour = colour;
        gains = saturationGains (30.0f * 2.0f * (colour - 0.5f));
        curveGain = dbToGain (colourCurveGainDb (voicing.colourCurveDb.data(), colour));
    }

    float shaped = x;
    if (colour > 0.5f)
    {
        // Driven at a 0.09 pad, blended from clean by k, and brought back to the input's level.
        const float k = 2.0f * (colour - 0.5f);
        const float d = 0.09f * x;
        float y = dcBlocker.process (saturate (d, gains));
        y = ((y - d) * k + d) * 11.111111f;
        levelIn += (x * x - levelIn) * smoothing;
        levelOut += (y * y - levelOut) * smoothing;
        shaped = y * std::clamp (std::sqrt ((levelIn + 1e-12f) / (levelOut + 1e-12f)), 0.25f, 4.0f);
    }
    else
    {
        levelIn = levelOut = 0.0f;
    }

    const float f = curveGain;
    const float n = 0.2f * std::max (colour - 0.75f, 0.0f);
    if (n > 0.0f)
        return nextNoise (noiseState) * 1.732f * std::sqrt (n) + f * shaped * std::sqrt (1.0f - n);
    return f * shaped;
}

} // namespace quoramel
