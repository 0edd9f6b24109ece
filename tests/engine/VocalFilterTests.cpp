#include "SignalHelpers.h"
#include "VocalFilter.h"

#include <gtest/gtest.h>

#include <random>

using namespace quoramel;
using namespace quoramel::test;

namespace
{
// Step-up recursion: reflection coefficients k1 … kp to A(z) = 1 + sum a_j z^-j.
std::vector<double> directFormOf (const std::vector<double>& k)
{
    std::vector<double> a (k.size(), 0.0);
    for (size_t i = 1; i < k.size(); ++i)
    {
        const auto previous = a;
        for (size_t j = 1; j < i; ++j)
            a[j] = previous[j] + k[i] * previous[i - j];
        a[i] = k[i];
    }
    return a;
}

std::vector<double> reflectionOf (const VocalFilter::Coefficients& k, int order)
{
    return std::vector<double> (k.begin(), k.begin() + order + 1);
}

// A voicing for analysis tests: no pre-emphasis or shift, a long window, the given order at fs.
Voicing analysisVoicing (double fs, int order, float windowMs = 60.0f)
{
    Voicing v;
    v.lpcOrder = (int) std::lround (order * 31250.0 / fs);
    v.formantShift = 0.0f;
    v.preEmphasis = 0.0f;
    v.windowMs = windowMs;
    v.windowRise = 0.5f;
    v.lagWindowHz = 0.0f;
    v.hopMs = 4.0f;
    return v;
}

// A pulse train at f0 through the all-pole filter 1 / A(z).
std::vector<float> pulsesThrough (const std::vector<double>& a, double fs, double f0, int length)
{
    std::vector<float> out ((size_t) length);
    std::vector<double> history (a.size(), 0.0);
    const int period = (int) std::lround (fs / f0);
    for (int n = 0; n < length; ++n)
    {
        double s = n % period == 0 ? 1.0 : 0.0;
        for (size_t j = 1; j < a.size(); ++j)
            s -= a[j] * history[j - 1];
        history.insert (history.begin(), s);
        history.pop_back();
        out[(size_t) n] = (float) s;
    }
    return out;
}

double peakFrequency (const std::vector<double>& a, double fs, double from, double to)
{
    double best = from, bestDb = -1e9;
    for (double f = from; f <= to; f += 1.0)
        if (const double db = allPoleGainDb (a, fs, f); db > bestDb)
        {
            bestDb = db;
            best = f;
        }
    return best;
}

void run (VocalFilter& filter, const std::vector<float>& voice, bool consonant = false, bool vowel = true)
{
    for (float x : voice)
        filter.process (x, 0.0f, consonant, vowel);
}
} // namespace

TEST (VocalFilter, RecoversTheReflectionCoefficientsOfAKnownFilter)
{
    const double fs = 31250.0;
    const std::vector<double> k { 0.0, -0.6, 0.45, -0.3, 0.2 };
    const auto voice = pulsesThrough (directFormOf (k), fs, 180.0, (int) (0.3 * fs));

    VocalFilter filter;
    filter.prepare (fs);
    filter.configure (analysisVoicing (fs, 4), fs);
    ASSERT_EQ (filter.getOrder(), 4);
    run (filter, voice);

    const auto found = reflectionOf (filter.targetReflection(), 4);
    for (size_t i = 1; i < k.size(); ++i)
        EXPECT_NEAR (found[i], k[i], 0.05) << "k" << i;
}

TEST (VocalFilter, FormantShiftMovesTheFormantByItsRatio)
{
    const double fs = 44100.0;
    // One resonance at 1000 Hz, radius 0.97.
    const double r = 0.97, w = twoPi * 1000.0 / fs;
    const auto voice = pulsesThrough ({ 1.0, -2.0 * r * std::cos (w), r * r }, fs, 150.0, (int) (0.3 * fs));

    for (float semitones : { 0.0f, 3.0f, -4.0f })
    {
        VocalFilter filter;
        filter.prepare (fs);
        auto v = analysisVoicing (fs, 8, 40.0f);
        v.formantShift = semitones;
        filter.configure (v, fs);
        run (filter, voice);
        const auto a = directFormOf (reflectionOf (filter.targetReflection(), filter.getOrder()));
        const double expected = 1000.0 * std::pow (2.0, semitones / 12.0);
        EXPECT_NEAR (peakFrequency (a, fs, 300.0, 3000.0), expected, 0.03 * expected) << semitones << " semitones";
    }
}

// White noise read at TALK's and SHINE's spacings must analyse as flat as it does unshifted: a
// read that dulls the frame between samples shows as an envelope falling towards the top of the
// band (a straight line between neighbours takes 1-2 dB off 10-14 kHz at 48 kHz).
TEST (VocalFilter, AShiftedFrameKeepsTheHighsOfTheVoice)
{
    const double fs = 48000.0;
    std::mt19937 rng (11);
    std::normal_distribution<float> noise (0.0f, 0.3f);
    // The mean envelope over many frames, 10-14 kHz against 1-4 kHz, in dB.
    const auto tilt = [&] (float semitones) {
        VocalFilter filter;
        filter.prepare (fs);
        auto v = analysisVoicing (fs, 24, 60.0f);
        v.formantShift = semitones;
        filter.configure (v, fs);
        for (int i = 0; i < 4800; ++i)
            filter.process (noise (rng), 0.0f, false, true);
        double low = 0.0, high = 0.0;
        for (int frame = 0; frame < 40; ++frame)
        {
            for (int i = 0; i < 4 * filter.getHop(); ++i)
                filter.process (noise (rng), 0.0f, false, true);
            const auto a = directFormOf (reflectionOf (filter.targetReflection(), filter.getOrder()));
            for (int f = 0; f < 5; ++f)
            {
                low += allPoleGainDb (a, fs, 1000.0 + 750.0 * f);
                high += allPoleGainDb (a, fs, 10000.0 + 1000.0 * f);
            }
        }
        return (high - low) / 200.0;
    };
    const double unshifted = tilt (0.0f);
    for (float semitones : { -1.85f, 2.1f })
        EXPECT_NEAR (tilt (semitones), unshifted, 0.9) << semitones << " semitones";
}

TEST (VocalFilter, SilenceFadesToZeroWithinAHop)
{
    const double fs = 48000.0;
    VocalFilter filter;
    filter.prepare (fs);
    filter.configure (analysisVoicing (fs, 20, 25.0f), fs);

    std::mt19937 rng (3);
    std::normal_distribution<float> noise (0.0f, 0.3f);
    for (int i = 0; i < 4800; ++i)
        filter.process (noise (rng), noise (rng), false, true);
    ASSERT_GT (filter.getGain(), 0.1f);

    // Once the window holds only silence, the next hop takes the gain to zero.
    const int flush = filter.getWindowLength() + filter.getHop() + 1;
    float last = 1.0f;
    for (int i = 0; i < flush + filter.getHop(); ++i)
        last = filter.process (0.0f, noise (rng), false, true);
    EXPECT_LT (std::abs (last), 1e-6f);
    EXPECT_LT (filter.getLevel(), -100.0f);
}

TEST (VocalFilter, OrderAndWindowClampAndScaleWithTheRate)
{
    struct Case
    {
        double fs;
        int lpcOrder;
        float windowMs;
        int order, windowLength;
    };
    const std::vector<Case> cases {
        { 44100, 30, 25, 42, 1103 }, { 48000, 30, 25, 46, 1200 }, { 44100, 1, 25, 2, 1103 },
        { 44100, 0, 25, 2, 1103 },   { 44100, 200, 25, 64, 1103 }, { 44100, 45, 1, 64, 64 },
        { 48000, 45, 200, 64, 3840 }, { 96000, 45, 25, 64, 2400 },
    };
    for (const auto& c : cases)
    {
        VocalFilter filter;
        filter.prepare (c.fs);
        Voicing v;
        v.lpcOrder = c.lpcOrder;
        v.windowMs = c.windowMs;
        filter.configure (v, c.fs);
        EXPECT_EQ (filter.getOrder(), c.order) << c.fs << " Hz, order " << c.lpcOrder;
        EXPECT_EQ (filter.getWindowLength(), c.windowLength) << c.fs << " Hz, " << c.windowMs << " ms";
    }
}

TEST (VocalFilter, AConsonantBeforeAnyVowelFreezesTheFilter)
{
    const double fs = 44100.0;
    VocalFilter filter;
    filter.prepare (fs);
    filter.configure (analysisVoicing (fs, 10, 25.0f), fs);
    run (filter, pulsesThrough ({ 1.0, -1.2, 0.6 }, fs, 200.0, 8820), false, false); // no vowel saved

    // From the first consonant analysis on, the filter stays where it is, whatever the voice does.
    std::mt19937 rng (9);
    std::normal_distribution<float> hiss (0.0f, 0.2f);
    for (int i = 0; i <= filter.getHop(); ++i)
        filter.process (hiss (rng), 0.0f, true, false);
    const auto held = filter.reflection();
    const float heldGain = filter.getGain();
    for (int i = 0; i < 3 * filter.getHop(); ++i)
        filter.process (hiss (rng), 0.0f, true, false);

    EXPECT_EQ (filter.reflection(), held);
    EXPECT_EQ (filter.getGain(), heldGain);
    EXPECT_GT (heldGain, 0.0f);
    EXPECT_NE (held[1], 0.0f);
}

TEST (VocalFilter, ConsonantsGlideBackToTheLastVowel)
{
    const double fs = 44100.0;
    VocalFilter filter;
    filter.prepare (fs);
    filter.configure (analysisVoicing (fs, 10, 25.0f), fs);
    run (filter, pulsesThrough ({ 1.0, -1.2, 0.6 }, fs, 200.0, 8820), false, true);
    const auto vowelTarget = filter.targetReflection();

    std::mt19937 rng (9);
    std::normal_distribution<float> hiss (0.0f, 0.2f);
    for (int i = 0; i < 4 * filter.getHop(); ++i)
        filter.process (hiss (rng), 0.0f, true, false);
    for (int j = 1; j <= filter.getOrder(); ++j)
        EXPECT_NEAR (filter.reflection()[(size_t) j], vowelTarget[(size_t) j], 1e-4f) << j;
}

TEST (VocalFilter, APureSineIsHeldAtTheClamp)
{
    const double fs = 44100.0;
    VocalFilter filter;
    filter.prepare (fs);
    filter.configure (analysisVoicing (fs, 2, 50.0f), fs);
    for (int i = 0; i < 8820; ++i)
        filter.process ((float) std::sin (twoPi * 440.0 * i / fs), 0.0f, false, true);

    float largest = 0.0f;
    for (int j = 1; j <= 2; ++j)
        largest = std::max (largest, std::abs (filter.targetReflection()[(size_t) j]));
    EXPECT_FLOAT_EQ (largest, 0.995f);
}

// The lag window follows the voice's pitch: a quarter of f0 as the analysed frame has it (moved
// by the formant shift), between an eighth of the voicing's width and the width itself; kept
// through unvoiced stretches, and designed again only for a move of more than 5 %.
TEST (VocalFilter, TheLagWindowFollowsThePitch)
{
    struct Step
    {
        float f0Hz, expectedWidthHz;
    };
    const std::vector<Step> steps {
        { 0.0f, 100.0f },   // no pitch yet: the voicing's width
        { 200.0f, 50.0f },  // a speaking voice
        { 205.0f, 50.0f },  // 2.5 % higher: not worth a new design
        { 0.0f, 50.0f },    // a consonant keeps the speaker's width
        { 120.0f, 30.0f },  // a low speaking voice
        { 440.0f, 100.0f }, // sung notes from A4 up keep the voicing's width
        { 1760.0f, 100.0f },
        { 40.0f, 12.5f },   // the floor
    };
    VocalFilter filter;
    filter.prepare (44100.0);
    Voicing v;
    v.formantShift = 0.0f;
    filter.configure (v, 44100.0);
    for (const auto& s : steps)
    {
        filter.followPitch (s.f0Hz);
        EXPECT_FLOAT_EQ (filter.getLagWidthHz(), s.expectedWidthHz) << s.f0Hz << " Hz";
    }
    // A formant shift of an octave down halves the harmonics' spacing in the analysed frame; a
    // new voicing keeps the pitch it had.
    v.formantShift = -12.0f;
    filter.configure (v, 44100.0);
    EXPECT_FLOAT_EQ (filter.getLagWidthHz(), 12.5f);
    filter.followPitch (400.0f);
    EXPECT_FLOAT_EQ (filter.getLagWidthHz(), 50.0f);
}
