/*
 * Runs EnhancementStages one sample at a time and checks its output and states against a
 * reference: the input itself, a freshly prepared instance, a closed formula or the post-filter's
 * recursion written out. Each test starts from a Voicing with its filters switched off, so that
 * the part under test stands alone. A helper calls prepare and then configure; the test then calls
 * beginCall with the amounts for the call, and process with the same Voicing for every sample. The
 * random generators have fixed seeds, so a failure repeats.
 */
#include "Enhancement.h"
#include "SignalHelpers.h"

#include <gtest/gtest.h>

#include <random>

using namespace quoramel;
using namespace quoramel::test;

namespace
{
Voicing everythingOff()
{
    Voicing v;
    v.airPassEnabled = false;
    v.darkenAmount = 0.0f;
    v.highPassHz = v.lowPassHz = v.steepLowPassHz = 0.0f;
    v.presenceFreqHz = { 0.0f, 0.0f, 0.0f };
    return v;
}

// Puts one value in all four signal members, while the power is passed separately and not computed
// from y. Callers keep the two consistent: y = +-0.3 goes with 0.3 * 0.3 = 0.09.
VoiceSample voiceOf (float y, float power)
{
    return { y, y, y, y, power };
}

const std::array<float, 65> noCoefficients {};

EnhancementStages preparedFor (const Voicing& v)
{
    EnhancementStages stages;
    stages.prepare (44100.0);
    stages.configure (v, 44100.0);
    return stages;
}
} // namespace

TEST (Enhancement, EverythingOffPassesTheSignalUnchanged)
{
    const auto v = everythingOff();
    auto stages = preparedFor (v);
    stages.beginCall (0.0f, 0.0f, 0.0f, 0.0f);
    std::mt19937 rng (1);
    std::normal_distribution<float> noise (0.0f, 0.3f);
    for (int i = 0; i < 4410; ++i)
    {
        const float w = noise (rng), y = noise (rng);
        // Compared to the bit: even a gain within rounding of 1 would fail. The second input and
        // the voice carry their own noise, so a leak from either into the output shows.
        ASSERT_EQ (stages.process (w, noise (rng), voiceOf (y, 0.09f), v, noCoefficients.data(), 10), w);
    }
}

TEST (Enhancement, SibilanceStatesApproachOneWithTheirTimeConstant)
{
    // A hiss-like voice: all its energy above 3 kHz (alternating samples).
    auto v = everythingOff();
    v.airPassEnabled = true;
    v.sibilanceRatio = 0.4f;
    v.sibilanceFloorDb = -55.0f;
    auto stages = preparedFor (v);
    stages.beginCall (0.0f, 0.0f, 0.0f, 1.0f);
    std::vector<float> air, blend;
    for (int i = 0; i < 3000; ++i)
    {
        const float y = (i % 2 == 0 ? 0.3f : -0.3f);
        stages.process (0.1f, 0.1f, voiceOf (y, 0.09f), v, noCoefficients.data(), 10);
        air.push_back (stages.getAirSibilance());
        blend.push_back (stages.getBlendSibilance());
    }
    // Once the detector says yes, each state closes 0.4 % of the gap per
    // sample: 63 % after 250 samples, 98 % after 1000.
    for (const auto* s : { &air, &blend })
    {
        // If a state never rises, find_if gives end() and first is 3000, so the assertion below
        // ends the test before any indexing. With first under 400, first + 1000 stays inside the
        // 3000 recorded samples.
        const auto first = (size_t) (std::find_if (s->begin(), s->end(), [] (float x) { return x > 0.0f; }) - s->begin());
        ASSERT_LT (first, 400u); // after the 10 ms level follower has risen
        // The sample at first has already taken one step up from zero, so first + 249 is the 250th
        // step: 1 - 0.996^250 = 0.633.
        EXPECT_NEAR ((*s)[first + 249], 1.0f - std::pow (0.996f, 250.0f), 0.01f);
        EXPECT_GT ((*s)[first + 1000], 0.98f);
    }
}

TEST (Enhancement, PostFilterSurvivesAnUnstableSetAndRestartsEmpty)
{
    const auto v = everythingOff();
    auto stages = preparedFor (v);
    std::array<float, 65> unstable {};
    unstable[1] = -3.0f; // a pole far outside the unit circle
    unstable[2] = 2.5f;
    // Emphasis 1.3 gives gamma = 0.5 + 0.38 * 1.3 = 0.994, which leaves the poles at a radius of
    // about 1.57: unlimited, the recursion would overflow a float within a few hundred of the
    // 20000 samples.
    stages.beginCall (1.3f, 0.0f, 0.0f, 0.0f);
    std::mt19937 rng (2);
    std::normal_distribution<float> noise (0.0f, 0.3f);
    for (int i = 0; i < 20000; ++i)
    {
        const float out = stages.process (noise (rng), 0.0f, voiceOf (0.0f, 0.0f), v, unstable.data(), 2);
        ASSERT_TRUE (std::isfinite (out)) << i;
        ASSERT_LT (std::abs (out), 4.0f * 2.0f * 10000.0f) << i;
    }

    // Off and on again: the same as a fresh start.
    std::array<float, 65> formant {};
    formant[1] = -1.2f;
    formant[2] = 0.6f;
    auto fresh = preparedFor (v);
    fresh.beginCall (1.0f, 0.0f, 0.0f, 0.0f);
    // No sample is processed between these two calls, so passing through emphasis 0 must by itself
    // discard the huge histories of the unstable run. Anything left over would break the exact
    // equality below.
    stages.beginCall (0.0f, 0.0f, 0.0f, 0.0f);
    stages.beginCall (1.0f, 0.0f, 0.0f, 0.0f);
    for (int i = 0; i < 1000; ++i)
    {
        const float w = noise (rng);
        ASSERT_EQ (stages.process (w, 0.0f, voiceOf (0.0f, 0.0f), v, formant.data(), 2),
                   fresh.process (w, 0.0f, voiceOf (0.0f, 0.0f), v, formant.data(), 2)) << i;
    }
}

// The post-filter against its recursion written out plainly, with unscaled histories in double:
// across the window's moves and changes of emphasis (and so of gamma) on the way.
TEST (Enhancement, PostFilterIsItsRecursionAcrossAnEmphasisChange)
{
    // A short filter, and one of the full order 64 stepped up from small reflection coefficients.
    std::array<float, 65> shortFilter {};
    shortFilter[1] = -1.2f;
    shortFilter[2] = 0.6f;
    shortFilter[3] = -0.1f;
    std::array<double, 65> direct {};
    for (int i = 1; i <= 64; ++i)
    {
        const double k = (i % 2 == 0 ? 0.3 : -0.3) / i;
        // The step-up reads entries i - j that the loop has already overwritten once j passes the
        // middle, hence the copy. For i = 2: k = 0.15, a1 = -0.3 + 0.15 * -0.3 = -0.345, a2 =
        // 0.15.
        const auto previous = direct;
        for (int j = 1; j < i; ++j)
            direct[(size_t) j] = previous[(size_t) j] + k * previous[(size_t) (i - j)];
        direct[(size_t) i] = k;
    }
    std::array<float, 65> fullFilter {};
    for (int j = 1; j <= 64; ++j)
        fullFilter[(size_t) j] = (float) direct[(size_t) j];

    for (const auto& [a, order] : { std::pair { shortFilter, 3 }, std::pair { fullFilter, 64 } })
    {
        const auto v = everythingOff();
        auto stages = preparedFor (v);
        const float c20 = (float) onePole (20.0, 44100.0), c300 = (float) onePole (300.0, 44100.0);

        std::vector<double> ws, os;
        // Declared outside the emphasis loop: beginCall with another nonzero emphasis must keep
        // histories and levels, not restart them.
        float previous = 0.0f, levelIn = 0.0f, levelOut = 0.0f, holdIn = 0.0f, holdOut = 0.0f;
        std::mt19937 rng (4);
        std::normal_distribution<float> noise (0.0f, 0.3f);
        for (const float B : { 1.0f, 0.6f, 1.3f })
        {
            stages.beginCall (B, 0.0f, 0.0f, 0.0f);
            const double gamma = 0.5 + 0.38 * B;
            for (int i = 0; i < 300; ++i)
            {
                const float w = noise (rng);
                double sum = 0.0;
                // The current sample is pushed only after the sum, so size() - j is the sample j
                // steps back. Before the start there is silence, so the sum stops at the samples
                // that exist.
                for (int j = 1; j <= order && j <= (int) ws.size(); ++j)
                    sum += (double) a[(size_t) j] * (std::pow (0.5, j) * ws[ws.size() - (size_t) j] - std::pow (gamma, j) * os[os.size() - (size_t) j]);
                const float o = (float) (w + sum);
                ws.push_back (w);
                os.push_back (o);
                const float t = o + 0.38f * B * a[1] * previous;
                previous = o;
                levelIn = w * w + (levelIn - w * w) * c20;
                levelOut = t * t + (levelOut - t * t) * c20;
                // The small constants make the ratio 1 when both levels are zero, so silence
                // neither divides by zero nor changes the gain.
                const float M = t * std::clamp (std::sqrt ((levelIn + 1e-12f) / (levelOut + 1e-12f)), 0.25f, 4.0f);
                holdIn = w * w + (holdIn - w * w) * c300;
                holdOut = M * M + (holdOut - M * M) * c300;
                const float expected = M * std::clamp (std::sqrt ((holdIn + 1e-14f) / (holdOut + 1e-14f)), 0.25f, 2.0f);
                const float got = stages.process (w, 0.0f, voiceOf (0.0f, 0.0f), v, a.data(), order);
                // The level matches hold a handful of samples at the start, where a last-bit
                // difference weighs most; their slow followers keep it for a while.
                ASSERT_NEAR (got, expected, 3e-4f * (std::abs (expected) + 1e-3f)) << "order " << order << ", B " << B << ", sample " << i;
            }
        }
    }
}

TEST (Enhancement, AirBandAddsNothingOnASilentVoice)
{
    const auto v = everythingOff();
    auto stages = preparedFor (v);
    stages.beginCall (0.0f, 1.0f, 0.0f, 0.0f);
    std::mt19937 rng (3);
    std::normal_distribution<float> noise (0.0f, 0.3f);
    for (int i = 0; i < 4410; ++i)
    {
        const float w = noise (rng);
        ASSERT_NEAR (stages.process (w, 0.0f, voiceOf (0.0f, 0.0f), v, noCoefficients.data(), 10), w, 1e-5f * std::abs (w) + 1e-7f) << i;
    }
}
