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

    EXPECT_NEAR (levelChangeDb (0.5f), 1.18, 0.25);  // driven by 30 dB, power-matched, no breath
    EXPECT_NEAR (levelChangeDb (1.0f), 1.39, 0.35);  // breath noise at the signal's own level
}
