/*
 * Generates a phase-driven periodic wave, and colours a signal with drive, a gain curve and noise.
 * The colour stage works out its gains only when the colour changes, then runs each driven sample
 * through the saturator, the DC blocker and a level match. Its prepare has to come first, as it
 * sets the smoothing step and the filter.
 */
#include "Excitation.h"

#include "Noise.h"
#include "kernels/OscillatorShape.h"

#include <algorithm>
#include <cmath>

namespace quoramel
{

float sourceOscillator (double& phase, double increment, float shape)
{
    // One subtraction is enough to wrap the phase because the increment stays below half a cycle.
    phase += increment;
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
    return { dbToGain (driveDb), dbToGain (-60.0f * std::tanh (0.01f * driveDb) - 2.0f) };
}

float saturate (float a, SaturationGains gains)
{
    float out = 0.0f;
    saturate (&a, &out, 1, gains); // the run's arithmetic, so that a sample and a run agree to the bit
    return out;
}

float saturate (float a, float driveDb)
{
    return saturate (a, saturationGains (driveDb));
}

void ColourStage::prepare (double fs)
{
    smoothing = smoothingStep (300.0, fs);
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
    // At colour 1 the position is 8: holding the index at 7 makes the fraction 1, which gives the
    // ninth point without reading past it.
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
        // The tiny constants make the ratio 1 in silence, and the clamp holds the correction
        // within about 12 dB.
        shaped = y * std::clamp (std::sqrt ((levelIn + 1e-12f) / (levelOut + 1e-12f)), 0.25f, 4.0f);
    }
    else
    {
        levelIn = levelOut = 0.0f;
    }

    const float f = curveGain;
    // At colour 1, n is 0.05: the square roots split the power 5 to 95 between noise and signal.
    const float n = 0.2f * std::max (colour - 0.75f, 0.0f);
    if (n > 0.0f)
        return nextNoise (noiseState) * 1.732f * std::sqrt (n) + f * shaped * std::sqrt (1.0f - n);
    return f * shaped;
}

} // namespace quoramel
