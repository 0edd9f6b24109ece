#pragma once

#include "../DspBlocks.h"

namespace quoramel
{

// samples[0 … n) through bands[0 … count) in series, in place: the same arithmetic per band
// and sample as Biquad::process, up to eight bands running side by side, each a sample behind
// the one before it. count >= 0.
void biquadCascade (float* samples, int n, Biquad* bands, int count);

// One to four bands side by side over n samples, band b from inputs[b] to outputs[b], each
// with Biquad::process's arithmetic. 1 <= count <= 4.
void biquadsSideBySide (Biquad* bands, int count, const float* const* inputs, float* const* outputs, int n);

// The same, a band and a sample at a time.
namespace scalar
{
    void biquadCascade (float* samples, int n, Biquad* bands, int count);
} // namespace scalar

} // namespace quoramel
