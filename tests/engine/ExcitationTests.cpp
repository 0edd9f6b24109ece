#include "AnalysisKernels.h"
#include "Excitation.h"
#include "Noise.h"
#include "SignalHelpers.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace quoramel;
using namespace quoramel::test;

namespace
{
// Power of the components of x at non-harmonic frequencies (aliases) relative to the total,
// by a direct DFT over a whole number of periods.
double aliasShareDb (const std::vector<float>& x, int periods)
{
    const int n = (int) x.size();
    double harmonic = 0.0, other = 0.0;
    for (int k = 1; k < n / 2; ++k)
    {
        std::complex<double> sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += (double) x[(size_t) i] * std::polar (1.0, -twoPi * k * i / n);
        const double power = std::norm (sum);
        (k % periods == 0 ? harmonic : other) += power;
    }
    return 10.0 * std::log10 (other / harmonic);
}
} // namespace

TEST (Excitation, BandLimitedSawAliasesFarLessThanANaiveOne)
{
    // 44.1 kHz, a period of 441 / 4.1 samples is not whole: choose f so n covers whole periods.
    const int n = 4410;
    const double f = 1230.0, fs = 44100.0; // 123 periods in n samples
    std::vector<float> blep ((size_t) n), naive ((size_t) n);
    double phase = 0.0, naivePhase = 0.0;
    for (int i = 0; i < n; ++i)
    {
        blep[(size_t) i] = sourceOscillator (phase, f / fs, 0.5f) + 0.1834f * (float) std::sin (twoPi * phase);
        naivePhase += f / fs;
        if (naivePhase >= 1.0)
            naivePhase -= 1.0;
        naive[(size_t) i] = (float) (2.0 * naivePhase - 1.0);
    }
    const double blepDb = aliasShareDb (blep, 123), naiveDb = aliasShareDb (naive, 123);
    EXPECT_LT (blepDb, naiveDb - 10.0) << blepDb << " vs " << naiveDb;
}

TEST (Excitation, CorrectionsOnlyNextToAnEdge)
{
    // At increment 0.01 the saw differs from its naive form only on the samples beside each wrap.
    const double increment = 0.01;
    double phase = 0.0037; // edges fall between samples
    int corrected = 0, beside = 0;
    for (int i = 0; i < 1000; ++i)
    {
        const double before = phase;
        const float y = sourceOscillator (phase, increment, 0.6f);
        const double naive = 2.0 * phase - 1.0 - 0.1834 * std::sin (twoPi * phase);
        if (std::abs (y - naive) > 1e-5)
        {
            ++corrected;
            const bool nearWrap = phase < increment || phase > 1.0 - increment || before > 1.0 - increment;
            beside += nearWrap ? 1 : 0;
        }
    }
    EXPECT_EQ (corrected, beside);
    EXPECT_EQ (corrected, 20); // ten wraps, two samples each
}

TEST (Excitation, ShapeZeroIsSixtyPercentTriangle)
{
    double a = 0.123, b = 0.123;
    const float y = sourceOscillator (a, 0.001, 0.0f);
    const double p = b + 0.001, p2 = p + 0.25;
    const double triangle = 4.0 * std::abs (p2 - 0.5) - 1.0, saw = 2.0 * p - 1.0;
    EXPECT_NEAR (y, 0.6 * triangle + 0.4 * saw - 0.1834 * std::sin (twoPi * p), 1e-6);
}

// A run through the waveshaper is the shaper sample by sample, to the bit: runs that end
// between vector steps and past the working chunk, signals that reach the clamp both ways.
TEST (Excitation, SaturatedRunIsTheShaperSampleBySample)
{
    std::uint32_t noise = 11;
    std::vector<float> x (300);
    for (auto& s : x)
        s = 3.0f * ((float) ((noise = noise * 1664525u + 1013904223u) >> 8) / 8388608.0f - 1.0f);
    for (const float driveDb : { 0.0f, 12.0f, 30.0f })
    {
        const SaturationGains gains = saturationGains (driveDb);
        for (const int n : { 0, 1, 3, 4, 5, 64, 65, 300 })
        {
            std::vector<float> run (x.begin(), x.begin() + n);
            saturate (run.data(), run.data(), n, gains);
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (run[(size_t) i], saturate (x[(size_t) i], gains)) << driveDb << " dB, run of " << n << ", sample " << i;
        }
    }
}

TEST (Excitation, SaturateAndColourStage)
{
    // No drive: the polynomial into tanh, turned down 2 dB; small signals pass nearly linearly.
    EXPECT_NEAR (saturate (0.01f, 0.0f), 0.01f * 1.1f * 3.7182817f / (2.0f * 1.7182817f) * dbToGain (-2.0f), 2e-4f);
    EXPECT_LT (std::abs (saturate (10.0f, 30.0f)), 1.0f); // bounded

    Voicing v;
    v.colourCurveDb = { 3.75f, 2.62f, 1.66f, 0.81f, 0.0f, -0.04f, 0.0f, 0.45f, 1.36f };
    uint32_t noise = 0x12345678u;
    ColourStage stage;
    stage.prepare (44100.0);
    stage.reset();

    EXPECT_EQ (stage.process (0.3f, v, noise, 0.5f), 0.3f); // exactly 0.5: untouched
    EXPECT_NEAR (stage.process (0.3f, v, noise, 0.0f), 0.3f * dbToGain (3.75f), 1e-6f);
    EXPECT_EQ (noise, 0x12345678u); // no noise drawn at or below 0.75

    // Colour 1: driven at the input's level, lifted by the last curve point, 5 % noise power.
    double in = 0.0, out = 0.0;
    for (int i = 0; i < 44100; ++i)
    {
        const float x = 1.4142f * (float) std::sin (twoPi * 220.0 * i / 44100.0); // unit RMS, like the oscillator
        const float y = stage.process (x, v, noise, 1.0f);
        if (i > 22050)
        {
            in += x * x;
            out += y * y;
        }
    }
    EXPECT_NE (noise, 0x12345678u);
    // 95 % of the power is the driven signal lifted by 1.36 dB, 5 % unit-RMS noise.
    EXPECT_NEAR (10.0 * std::log10 (out / in), 10.0 * std::log10 (0.95 * std::pow (10.0, 0.136) + 0.05), 0.3);
}

TEST (Excitation, NoiseIsFixedByItsSeed)
{
    uint32_t a = 0x12345678u, b = 0x12345678u, zero = 0;
    double sum = 0.0, squares = 0.0;
    for (int i = 0; i < 100000; ++i)
    {
        const float x = nextNoise (a);
        ASSERT_EQ (x, nextNoise (b));
        ASSERT_GE (x, -1.0f);
        ASSERT_LT (x, 1.0f);
        sum += x;
        squares += x * 1.732 * x * 1.732;
        EXPECT_EQ (nextNoise (zero), 0.0f);
    }
    EXPECT_NEAR (sum / 100000, 0.0, 0.01);
    EXPECT_NEAR (squares / 100000, 1.0, 0.02); // unit RMS at 1.732
}

TEST (Excitation, OscillatorSineMatchesTheLibrary)
{
    // The oscillator's fixed sine component, read back through a shape of 1 at a tiny increment:
    // away from the wrap the saw is exact, so what remains is -0.1834 sin (2 pi phase).
    double phase = 0.0, worst = 0.0;
    for (int i = 0; i < 100000; ++i)
    {
        const float y = sourceOscillator (phase, 1e-5, 1.0f);
        if (phase > 1e-4 && phase < 1.0 - 1e-4)
            worst = std::max (worst, std::abs ((double) y - (2.0 * phase - 1.0 - 0.1834 * std::sin (twoPi * phase))));
    }
    EXPECT_LT (worst, 1e-6);
}

// The synthesiser renders the oscillator eight samples side by side: the same waveform as one
// sample at a time, for every shape branch and at phases on and around the edges.
TEST (Excitation, OscillatorSideBySideMatchesOneAtATime)
{
    for (float shape : { 0.0f, 0.3f, 0.5f, 1.0f })
        for (double increment : { 0.001, 0.0371, 0.2, 0.49 })
        {
            double phase = 0.98, single = phase;
            double worst = 0.0;
            for (int run = 0; run < 200; ++run)
            {
                const int count = 1 + run % 8;
                std::array<double, 8> phases {};
                std::array<float, 8> waves {};
                for (int n = 0; n < count; ++n)
                {
                    phase += increment;
                    if (phase >= 1.0)
                        phase -= 1.0;
                    phases[(size_t) n] = phase;
                }
                oscillatorWaves (phases.data(), increment, shape, waves.data(), count);
                for (int n = 0; n < count; ++n)
                    worst = std::max (worst, (double) std::abs (waves[(size_t) n] - sourceOscillator (single, increment, shape)));
            }
            EXPECT_LT (worst, 1e-6) << "shape " << shape << ", increment " << increment;
        }
}

// A rested engine moves its noise on by the draws it skipped, in one jump.
TEST (Noise, AJumpLandsWhereTheDrawsWouldHave)
{
    uint32_t drawn = 0x12345678u;
    uint64_t done = 0;
    for (uint64_t draws : { 0ull, 1ull, 2ull, 31ull, 32ull, 1000ull, 123457ull, 5000000ull })
    {
        for (; done < draws; ++done)
            nextNoise (drawn);
        EXPECT_EQ (noiseAfter (0x12345678u, draws), drawn) << draws;
        EXPECT_EQ (noiseAfter (0x12345678u, draws + 0xFFFFFFFFull), drawn) << draws << " and a whole period";
    }
    EXPECT_EQ (noiseAfter (0u, 77), 0u);
}
