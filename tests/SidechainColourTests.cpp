#include "processor/SidechainColour.h"

#include <gtest/gtest.h>

using namespace quoramel;

namespace
{
// Level change in dB that a steady colour gives a 220 Hz sine, measured after the power match settles.
double levelChangeDb (float colour, std::vector<float>* firstBlock = nullptr)
{
    SidechainColour stage;
    stage.prepare (44100.0, 512, colour);
    double in = 0.0, out = 0.0;
    for (int block = 0; block < 200; ++block)
    {
        std::vector<float> x (512);
        for (int i = 0; i < 512; ++i)
            x[(size_t) i] = 0.25f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * (block * 512 + i) / 44100.0);
        auto y = x;
        stage.process (y.data(), 512, colour);
        if (block == 0 && firstBlock != nullptr)
            *firstBlock = y;
        if (block >= 100)
            for (int i = 0; i < 512; ++i)
            {
                in += (double) x[(size_t) i] * x[(size_t) i];
                out += (double) y[(size_t) i] * y[(size_t) i];
            }
    }
    return 10.0 * std::log10 (out / in);
}
} // namespace

TEST (SidechainColour, OffAtZeroThenDrivenAndLiftedByTheCurve)
{
    std::vector<float> first;
    EXPECT_DOUBLE_EQ (levelChangeDb (0.0f, &first), 0.0);
    EXPECT_FLOAT_EQ (first[100], 0.25f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * 100 / 44100.0));

    // At each eighth of the knob the level rises by its step of the curve (dB at colour 0, 1/8,
    // ..., 1): driven by 30 dB and power-matched, so only the lift remains; above a half, breath
    // noise at the signal's own level adds a little. Each point must land closer to its own step
    // than to either neighbour's, so that reading the curve one step off fails.
    const double curve[9] { 0.0, 0.0, 0.05, 0.43, 1.18, 1.21, 1.26, 1.31, 1.39 };
    for (int k = 1; k <= 8; ++k)
        EXPECT_NEAR (levelChangeDb ((float) k / 8.0f), curve[k], k == 8 ? 0.03 : 0.015) << "colour " << k << "/8";
}
