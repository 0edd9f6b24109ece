/*
 * Generates the periodic excitation and colours a signal by waveshaping, noise and gain.
 * ColourStage::process turns a colour into cached gains, drives the sample through saturate,
 * removes the offset, restores the input's level and finally applies the curve gain and noise. Its
 * filter and level followers carry over from sample to sample, so prepare must run before the
 * first one.
 */
#include "Excitation.h"

#include "Noise.h"
#include "kernels/OscillatorShape.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quoramel
{

float sourceOscillator (double& phase, double increment, float shape)
{
    phase += increment;
    // One subtraction is enough because the increment stays below 0.5.
    if (phase >= 1.0)
        phase -= 1.0;
    if (shape < 0.5f)
    {
        const auto blend = oscillator::blendedWave (phase, increment, shape);
        return (float) blend.wave + (float) blend.sine;
    }
    return (float) oscillator::sawWave (phase, increment);
}

SaturationGains saturationGains (float driveDb)
{
    // At 0 dB the drive is 1 and the make-up is -2 dB; at 30 dB the tanh term adds about -17.5 dB,
    // so the make-up is near -19.5 dB.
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
        // The clamp keeps the exponential finite: the exponent ends within ±11, and e^11 is about
        // 59900.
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
        // Copying through memcpy allows unaligned pointers, and each group is read before it is
        // written, so in and out may be the same array.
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
    // -1 lies outside the colour range, so the next coloured sample recomputes the gains.
    gainsColour = -1.0f;
}

float colourCurveGainDb (const float* curveDb, float colour)
{
    const float pos = 8.0f * std::clamp (colour, 0.0f, 1.0f);
    // The cap keeps i + 1 on the ninth point: colour 1 gives pos 8 and returns curveDb[8], while
    // 0.3 gives 2.4, four tenths of the way from point 2 to point 3.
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
        // 11.111111 is 1 / 0.09 and undoes the pad, so k near 0 gives back x.
        y = ((y - d) * k + d) * 11.111111f;
        levelIn += (x * x - levelIn) * smoothing;
        levelOut += (y * y - levelOut) * smoothing;
        // The tiny constants make the ratio 1 in silence, and the clamp limits the correction to
        // about ±12 dB.
        shaped = y * std::clamp (std::sqrt ((levelIn + 1e-12f) / (levelOut + 1e-12f)), 0.25f, 4.0f);
    }
    else
    {
        levelIn = levelOut = 0.0f;
    }

    const float f = curveGain;
    // Signal and noise share the power as 1 - n and n; colour 1 gives n = 0.05.
    const float n = 0.2f * std::max (colour - 0.75f, 0.0f);
    if (n > 0.0f)
        return nextNoise (noiseState) * 1.732f * std::sqrt (n) + f * shaped * std::sqrt (1.0f - n);
    return f * shaped;
}

} // namespace quoramel
