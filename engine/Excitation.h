#pragma once

#include "DspBlocks.h"
#include "Voicing.h"

#include <cstdint>
#include <type_traits>

namespace quoramel
{

// A band-limited oscillator: a triangle-saw blend morphing to a saw as `shape` goes from 0 to
// 0.5, plus a fixed negative sine. Edges and corners carry two-sample polynomial residuals
// (polyBLEP and polyBLAMP). `increment` in cycles per sample, 0 < increment < 0.5. About unit peak.
float sourceOscillator (double& phase, double increment, float shape);

// The colour stage's waveshaper: an asymmetric polynomial (even harmonics) into a normalised
// tanh, turned down as the drive rises.
float saturate (float a, float driveDb);

// The same with the drive's two gains computed once, for a drive that holds still.
struct SaturationGains
{
    float drive = 1.0f, makeUp = 1.0f;
};
SaturationGains saturationGains (float driveDb);
float saturate (float a, SaturationGains gains);

// The same over a run of n samples, in to out (which may be the same): a kernel, its exponential
// a polynomial in vector lanes good to a few parts in 10^7; the one-sample forms run it on one.
void saturate (const float* in, float* out, int n, SaturationGains gains);

// Colour above 0.5 drives the signal through `saturate` at its own level, above 0.75 adds a
// little noise, and a nine-point gain curve from the voicing sets the level over the range.
struct ColourStage
{
    float levelIn = 0.0f, levelOut = 0.0f, smoothing = 0.0f;
    Biquad dcBlocker;
    float gainsColour = -1.0f; // the colour the cached gains belong to
    SaturationGains gains;
    float curveGain = 1.0f;

    void prepare (double fs);
    void reset();
    // Audio thread. The voicing's colour curve changed: recompute the cached gains.
    void curveChanged() { gainsColour = -1.0f; }
    // Audio thread. Draws noise from noiseState only when colour > 0.75.
    float process (float x, const Voicing& voicing, uint32_t& noiseState, float colour);
};

// The colour curve in dB at colour 0 … 1, interpolated between its nine points.
float colourCurveGainDb (const float* curveDb, float colour);

static_assert (! std::is_polymorphic_v<ColourStage>);

} // namespace quoramel
