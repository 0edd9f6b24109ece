#include "ProcessorHarness.h"

#include <gtest/gtest.h>

using namespace quoramel;
using namespace quoramel::test;

namespace
{
// A sung line in E minor: harmonic-rich tones on E, G, B, F#, A, C and D, the tonic most.
void singInEMinor (Harness& h, double seconds)
{
    const int notes[] = { 64, 67, 71, 64, 66, 67, 69, 71, 64, 72, 71, 67, 64, 62, 64 };
    const double noteSeconds = 0.25;
    long n = 0;
    for (int done = 0; done < seconds * h.sampleRate; done += h.blockSize)
    {
        auto b = h.makeBuffer();
        for (int i = 0; i < h.blockSize; ++i, ++n)
        {
            const double t = (double) n / h.sampleRate;
            const int note = notes[(size_t) (t / noteSeconds) % std::size (notes)];
            const double f0 = 440.0 * std::pow (2.0, (note - 69) / 12.0);
            double s = 0.0;
            for (int k = 1; k <= 6; ++k)
                s += std::sin (2.0 * juce::MathConstants<double>::pi * k * f0 * t) / k;
            b.setSample (0, i, (float) (0.2 * s));
            b.setSample (1, i, (float) (0.2 * s));
        }
        h.process (b);
    }
}
} // namespace

TEST (KeyMemory, TheDetectedKeyIsReSeededAfterPreparation)
{
    const uint16_t eMinor = keyScaleMask (4, true, false);
    Harness h (44100, 512);
    h.processor.chooseSourceByHand (voiceSource); // the scale is AUTO by default
    singInEMinor (h, 6.0);
    ASSERT_EQ (h.processor.displayKey.load(), 16);
    EXPECT_EQ (h.processor.displayScaleMask.load(), eMinor);

    // A new sample rate restarts the engine; the first block already knows the key.
    h.sampleRate = 48000.0;
    h.prepare();
    auto silent = h.makeBuffer();
    h.process (silent);
    EXPECT_EQ (h.processor.displayKey.load(), 16);
    EXPECT_EQ (h.processor.displayScaleMask.load(), eMinor);
}

TEST (KeyMemory, AFreshInstanceKnowsNoKey)
{
    Harness h;
    auto silent = h.makeBuffer();
    h.process (silent);
    h.prepare();
    h.process (silent);
    EXPECT_EQ (h.processor.displayKey.load(), 0);
    EXPECT_EQ (h.processor.displayScaleMask.load(), 0xFFF); // AUTO without a key allows every note

    h.set (Param::scale, 1); // a fixed scale shows no automatic mask
    h.process (silent);
    EXPECT_EQ (h.processor.displayScaleMask.load(), 0);
}
