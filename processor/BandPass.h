#pragma once

#include <juce_dsp/juce_dsp.h>

namespace quoramel
{

// The sibilance detector's band-pass: Q 2 at f, limited to 0.45 fs. Computed in single
// precision, the same values as JUCE's makeBandPass with that limit. Not for the audio thread
// (it allocates the coefficient object).
juce::dsp::IIR::Coefficients<float>::Ptr makeBandPass (double fs, float f);

} // namespace quoramel
