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
        const auto first = (size_t) (std::find_if (s->begin(), s->end(), [] (float x) { return x > 0.0f; }) - s->begin());
        ASSERT_LT (first, 400u); // after the 10 ms level follower has risen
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
    stages.beginCall (0.0f, 0.0f, 0.0f, 0.0f);
    stages.beginCall (1.0f, 0.0f, 0.0f, 0.0f);
    for (int i = 0; i < 1000; ++i)
    {
        const float w = noise (rng);
        ASSERT_EQ (stages.process (w, 0.0f, voiceOf (0.0f, 0.0f), v, formant.data(), 2),
                   fresh.process (w, 0.0f, voiceOf (0.0f, 0.0f), v, formant.data(), 2)) << i;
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
