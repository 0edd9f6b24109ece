/*
 * Compares makeBandPass, coefficient by coefficient, with JUCE's own band-pass design at a Q of 2,
 * including a centre frequency that has to be limited.
 */
#include "processor/BandPass.h"

#include <gtest/gtest.h>

using namespace quoramel;

TEST (BandPass, MatchesJucesDesignWithTheFrequencyLimit)
{
    struct Case
    {
        double fs;
        float f, expectedF;
    };
    // The last case asks for 8000 Hz at 16 kHz, exactly half the rate, and expects the design for
    // 7200 Hz, 0.45 of the rate.
    for (auto c : { Case { 44100, 8000, 8000 }, Case { 48000, 1000, 1000 }, Case { 16000, 8000, 7200 } })
    {
        const auto ours = makeBandPass (c.fs, c.f);
        const auto juces = juce::dsp::IIR::Coefficients<float>::makeBandPass (c.fs, c.expectedF, 2.0f);
        ASSERT_EQ (ours->coefficients.size(), juces->coefficients.size());
        for (int i = 0; i < ours->coefficients.size(); ++i)
            EXPECT_NEAR (ours->coefficients[i], juces->coefficients[i], 1e-6f) << c.fs << " Hz, coefficient " << i;
        // Unity gain at the centre.
        EXPECT_NEAR (ours->getMagnitudeForFrequency (c.expectedF, c.fs), 1.0, 1e-3);
    }
}
