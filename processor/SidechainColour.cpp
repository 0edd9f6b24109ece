/*
 * Blends each sample with a saturated, DC-blocked copy of itself, scales the blend back to the
 * input's running power, and mixes in level-following noise at high colour settings. A ramping
 * colour is worked sample by sample with fresh gains, a steady one in runs with gains computed
 * once per block. Both ways advance the same DC blocker, power followers and noise generator in
 * sample order, so switching between them carries the state on. The smoothing steps and the ramp
 * length come from prepare, which has to run first.
 */
#include "SidechainColour.h"

namespace quoramel
{

void SidechainColour::prepare (double fs, int, float colour)
{
    colourSmoother.reset ((int) std::floor (0.05 * fs));
    colourSmoother.setCurrentAndTargetValue (colour);
    const auto g = (float) std::tan (juce::MathConstants<double>::pi * 15.0 / fs);
    colourDcBlocker.G = g / (1 + g);
    colourDcBlocker.s = 0.0f;
    breathPower = dryPower = colouredPower = 0.0f;
    breathNoise.setSeed (12345);
    powerSmoothing = smoothingStep (300.0, fs);
    breathSmoothing = smoothingStep (10.0, fs);
}

void SidechainColour::skip (int n, float targetColour)
{
    colourSmoother.setTargetValue (targetColour);
    colourSmoother.skip (n);
}

// On zero input a follower's update p += (0 - p) * k is a multiplication by 1 - k, so n silent
// samples amount to n such factors.
void SidechainColour::skipSilence (long n)
{
    dryPower = decayedBy (dryPower, 1.0 - powerSmoothing, n);
    colouredPower = decayedBy (colouredPower, 1.0 - powerSmoothing, n);
    breathPower = decayedBy (breathPower, 1.0 - breathSmoothing, n);
}

void SidechainColour::process (float* samples, int n, float targetColour)
{
    colourSmoother.setTargetValue (targetColour);
    // Once the ramp has ended at zero the samples pass untouched; the cleared followers make a
    // later colour start with a balance of 1.
    if (! colourSmoother.isSmoothing() && colourSmoother.getCurrentValue() <= 0.0f)
    {
        dryPower = colouredPower = breathPower = 0.0f;
        colourDcBlocker.s = 0.0f;
        return;
    }

    // The drive argument grows up to half colour and then holds: 0.25 gives 15, 0.5 and above give
    // 30.
    const auto gainsFor = [] (float c) { return saturationGains (30.0f * std::min (2.0f * c, 1.0f)); };
    const auto curveFor = [] (float c) { return juce::Decibels::decibelsToGain (colourCurveGainDb (curveDb, c), -100.0f); };
    if (colourSmoother.isSmoothing())
    {
        for (int i = 0; i < n; ++i)
        {
            const float c = colourSmoother.getNextValue();
            samples[i] = colourSample (samples[i], saturate (samples[i], gainsFor (c)), c, curveFor (c));
        }
        return;
    }

    // While the colour holds still its gains are computed once per block, and the waveshaper
    // and the level balance take a run at a time.
    const float steady = colourSmoother.getCurrentValue();
    const SaturationGains steadyGains = gainsFor (steady);
    const float steadyCurve = curveFor (steady);
    for (int start = 0; start < n; start += Run::length)
        colourRun (samples + start, std::min ((int) Run::length, n - start), steady, steadyGains, steadyCurve);
}

// colourSample's arithmetic in passes: the recursions sample by sample, the balance's roots and
// divisions four lanes at a time (the same correctly rounded results).
void SidechainColour::colourRun (float* x, int m, float c, SaturationGains gains, float curveGain)
{
    Run& r = run;
    saturate (x, r.z, m, gains);
    const float w = std::min (2.0f * c, 1.0f);
    for (int i = 0; i < m; ++i)
    {
        // x must keep the input until this loop ends, as both the blend and dryPower read it.
        const float y = colourDcBlocker.process (r.z[i]);
        const float z = x[i] + w * (y - x[i]);
        dryPower += (x[i] * x[i] - dryPower) * powerSmoothing;
        colouredPower += (z * z - colouredPower) * powerSmoothing;
        r.z[i] = z;
        r.dry[i] = dryPower;
        r.coloured[i] = colouredPower;
    }
    for (int i = 0; i < m; ++i)
    {
        // The small offsets make silence give 1 rather than 0 / 0. Powers of 0.04 dry and 0.16
        // coloured give 0.5.
        const float g = juce::jlimit (0.25f, 4.0f, std::sqrt ((r.dry[i] + 1e-12f) / (r.coloured[i] + 1e-12f)));
        x[i] = curveGain * g * r.z[i];
    }
    const float a = 0.05f * std::max (2.0f * c - 1.0f, 0.0f);
    if (a > 0.0f)
        for (int i = 0; i < m; ++i)
            x[i] = breathe (x[i], a);
}

float SidechainColour::colourSample (float x, float driven, float c, float curveGain)
{
    // Clean to driven as the colour goes from 0 to 0.5, at the input's own level.
    const float w = std::min (2.0f * c, 1.0f);
    const float y = colourDcBlocker.process (driven);
    const float z = x + w * (y - x);
    dryPower += (x * x - dryPower) * powerSmoothing;
    colouredPower += (z * z - colouredPower) * powerSmoothing;
    const float g = juce::jlimit (0.25f, 4.0f, std::sqrt ((dryPower + 1e-12f) / (colouredPower + 1e-12f)));
    float o = curveGain * g * z;

    // Zero up to half colour, then 0.025 at 0.75 and 0.05 at 1.
    const float a = 0.05f * std::max (2.0f * c - 1.0f, 0.0f);
    return a > 0.0f ? breathe (o, a) : o;
}

// Breath: white noise at the signal's level above 50 %.
float SidechainColour::breathe (float o, float a)
{
    breathPower += (o * o - breathPower) * breathSmoothing;
    const float u = breathNoise.nextFloat();
    // Uniform noise in -1 to 1 has power 1/3, so 1.732 (root 3) brings it to 1; shares 1 - a and a
    // then keep the total power about level.
    return std::sqrt (1.0f - a) * o + std::sqrt (breathPower * a) * (2.0f * u - 1.0f) * 1.732f;
}

} // namespace quoramel
