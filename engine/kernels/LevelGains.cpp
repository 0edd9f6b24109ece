/*
 * Turns runs of power or envelope values into linear gains and targets, a vector of lanes at a
 * time rather than with library calls for every sample. Each function outside the scalar namespace
 * checks its precondition, then picks the eight-lane or four-lane instance of one template, so
 * both widths share their formulas. The scalar functions work out the same laws a sample at a time
 * with the standard library. Nothing is kept between calls and each result depends on its own
 * sample's inputs alone, so the calls need no order.
 */
#include "LevelGains.h"

#include "KernelBuild.h"
#include "LaneMath.h"

#include <algorithm>
#include <cmath>

namespace quoramel
{

using namespace kernels;

namespace
{
    template <typename V>
    QUORAMEL_LANES void levelMatchGainsIn (const float* excitationPower, const float* outputPower, float exponent, int n,
                                           float* gains)
    {
        // The last pass may have fewer samples than lanes: the spare lanes load as zeros and their
        // results are dropped, so nothing past n is read or written.
        for (int i = 0; i < n; i += LanesOf<V>::count)
        {
            const V e = loadLanes<V> (excitationPower + i, n - i), o = loadLanes<V> (outputPower + i, n - i);
            // The offsets keep the logarithm's input above zero and give two silent powers a gain
            // of 1. With exponent 0.5, powers 0.04 and 0.01 give 2; a power ratio of 100 gives 10,
            // which the limits below cut to 4.
            V g = naturalExp (exponent * naturalLog ((e + 1e-12f) / (o + 1e-12f)));
            g = g > 0.25f ? g : 0.25f;
            g = g < 4.0f ? g : 4.0f;
            storeLanes (gains + i, g, n - i);
        }
    }

    template <typename V>
    QUORAMEL_LANES V levelDb (const float* power, int i, int n)
    {
        // The factor is 10 / ln 10, for decibels of power. Zero power comes out at -140 dB, which
        // the floor then lifts to -100 dB.
        const V level = 4.3429448190325175f * naturalLog (loadLanes<V> (power + i, n - i) + 1e-14f);
        return level > -100.0f ? level : -100.0f;
    }

    template <typename V>
    QUORAMEL_LANES void loudnessTargetsIn (const float* meanSquare, const float* phrasePower, const LoudnessLaw& law, int n,
                                           float* targets)
    {
        const float threshold = law.thresholdDb, inverseRatio = 1.0f / law.ratio, slope = law.slope, trim = law.trimDb;
        for (int i = 0; i < n; i += LanesOf<V>::count)
        {
            const V over = levelDb<V> (meanSquare, i, n) - threshold;
            V gainDb;
            if (slope < 1.0f)
            {
                V phraseDepth = levelDb<V> (phrasePower, i, n) - threshold;
                phraseDepth = phraseDepth < 0.0f ? phraseDepth : 0.0f;
                const V depth = over < 0.0f ? over : 0.0f;
                // Under the threshold the slope scales only the phrase's depth; the moment's
                // distance from the phrase passes one for one. With slope 0.5, a phrase 20 dB
                // under and a moment 26 dB under give -10 - 6 = -16 dB before the trim.
                gainDb = trim + (over > 0.0f ? over * inverseRatio : slope * phraseDepth + (depth - phraseDepth));
            }
            else
                gainDb = trim + (over > 0.0f ? over * inverseRatio : slope * over);
            storeLanes (targets + i, naturalExp (gainDb * 0.11512925464970229f), n - i);
        }
    }

    template <typename V>
    QUORAMEL_LANES void compressorGainsIn (const float* envelope, float threshold, float thresholdInverse, float exponent,
                                           int n, float* gains)
    {
        for (int i = 0; i < n; i += LanesOf<V>::count)
        {
            const V e = loadLanes<V> (envelope + i, n - i);
            const auto over = e >= threshold;
            const V one = V {} + 1.0f;
            // Lanes under the threshold take 1: their power is never worked out from a base below 1.
            const V g = over ? naturalExp (exponent * naturalLog (over ? e * thresholdInverse : one)) : one;
            storeLanes (gains + i, g, n - i);
        }
    }
} // namespace

QUORAMEL_WITH_AVX2_CLONE
void compressorGains (const float* envelope, float threshold, float thresholdInverse, float exponent, int n, float* gains)
{
    // A positive threshold also sends the zero-filled spare lanes to the gain of 1.
    QUORAMEL_EXPECTS (n >= 0 && threshold > 0.0f);
    if (wideRegisters())
        compressorGainsIn<Oct> (envelope, threshold, thresholdInverse, exponent, n, gains);
    else
        compressorGainsIn<Quartet> (envelope, threshold, thresholdInverse, exponent, n, gains);
}

QUORAMEL_WITH_AVX2_CLONE
void levelMatchGains (const float* excitationPower, const float* outputPower, float exponent, int n, float* gains)
{
    QUORAMEL_EXPECTS (n >= 0);
    if (wideRegisters())
        levelMatchGainsIn<Oct> (excitationPower, outputPower, exponent, n, gains);
    else
        levelMatchGainsIn<Quartet> (excitationPower, outputPower, exponent, n, gains);
}

QUORAMEL_WITH_AVX2_CLONE
void loudnessTargets (const float* meanSquare, const float* phrasePower, const LoudnessLaw& law, int n, float* targets)
{
    QUORAMEL_EXPECTS (n >= 0 && law.ratio >= 1.0f);
    if (wideRegisters())
        loudnessTargetsIn<Oct> (meanSquare, phrasePower, law, n, targets);
    else
        loudnessTargetsIn<Quartet> (meanSquare, phrasePower, law, n, targets);
}

namespace scalar
{
    void levelMatchGains (const float* excitationPower, const float* outputPower, float exponent, int n, float* gains)
    {
        for (int i = 0; i < n; ++i)
            gains[i] = std::clamp (std::pow ((excitationPower[i] + 1e-12f) / (outputPower[i] + 1e-12f), exponent), 0.25f, 4.0f);
    }

    void loudnessTargets (const float* meanSquare, const float* phrasePower, const LoudnessLaw& law, int n, float* targets)
    {
        for (int i = 0; i < n; ++i)
        {
            const float level = std::max (10.0f * std::log10 (meanSquare[i] + 1e-14f), -100.0f);
            const float over = level - law.thresholdDb;
            float below = law.slope * over;
            if (law.slope < 1.0f)
            {
                const float phraseDepth = std::min (std::max (10.0f * std::log10 (phrasePower[i] + 1e-14f), -100.0f) - law.thresholdDb, 0.0f);
                below = law.slope * phraseDepth + (std::min (over, 0.0f) - phraseDepth);
            }
            targets[i] = std::pow (10.0f, (law.trimDb + (over > 0.0f ? over / law.ratio : below)) / 20.0f);
        }
    }

    void compressorGains (const float* envelope, float threshold, float thresholdInverse, float exponent, int n, float* gains)
    {
        // With thresholdInverse the threshold's reciprocal, the gain meets 1 at the threshold
        // without a step. For threshold 0.1 and exponent -0.5, an envelope of 0.4 gives 4 to the
        // power -0.5, or 0.5.
        for (int i = 0; i < n; ++i)
            gains[i] = envelope[i] < threshold ? 1.0f : std::pow (envelope[i] * thresholdInverse, exponent);
    }
} // namespace scalar

} // namespace quoramel
