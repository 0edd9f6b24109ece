/*
 * Designs a two-pole band-pass with unity gain at its centre, by the bilinear transform.
 */
#include "BandPass.h"

namespace quoramel
{

juce::dsp::IIR::Coefficients<float>::Ptr makeBandPass (double fs, float f)
{
    // Keeps the tangent's argument at most 0.45 pi, short of the pole at pi / 2.
    const float limited = std::min (f, 0.45f * (float) fs);
    const float c = 1.0f / std::tan (juce::MathConstants<float>::pi * limited / (float) fs);
    const float d = 1.0f / (1.0f + 0.5f * c + c * c);
    return new juce::dsp::IIR::Coefficients<float> (0.5f * c * d, 0.0f, -0.5f * c * d, 1.0f,
                                                     2.0f * (1.0f - c * c) * d, (1.0f - 0.5f * c + c * c) * d);
}

} // namespace quoramel
