/*
 * Turns each envelope value and its threshold in decibels into a linear gain, cutting 0.9 dB per
 * dB of excess up to 16 dB; a vector body does the work in either of two widths, and a scalar one
 * states the same rule through the standard library.
 */
#include "SibilanceGains.h"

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
    QUORAMEL_LANES void sibilanceGainsIn (const float* envelope, const float* threshold, int n, float* gains)
    {
        for (int i = 0; i < n; i += LanesOf<V>::count)
        {
            const V env = loadLanes<V> (envelope + i, n - i), t = loadLanes<V> (threshold + i, n - i);
            // Lanes at zero or below get 1 so that the logarithm stays defined; the select after
            // it gives them -100 dB.
            const V positive = env > 0.0f ? env : 1.0f;
            V level = 8.6858896f * naturalLog (positive);
            level = ((env > 0.0f) & (level > -100.0f)) ? level : -100.0f;
            // Envelope 1 against threshold -10: level 0, reduction -9 dB, gain about 0.355.
            V reduction = (t - level) * 0.9f;
            reduction = reduction < 0.0f ? reduction : 0.0f;
            reduction = reduction > -16.0f ? reduction : -16.0f;
            // Lanes without reduction take exactly 1, free of the exponential's rounding.
            const V gain = reduction < 0.0f ? naturalExp (reduction * 0.11512925f) : 1.0f;
            storeLanes (gains + i, gain, n - i);
        }
    }
} // namespace

QUORAMEL_WITH_AVX2_CLONE
void sibilanceGains (const float* envelope, const float* threshold, int n, float* gains)
{
    QUORAMEL_EXPECTS (n >= 0);
    if (wideRegisters())
        sibilanceGainsIn<Oct> (envelope, threshold, n, gains);
    else
        sibilanceGainsIn<Quartet> (envelope, threshold, n, gains);
}


namespace scalar
{
    void sibilanceGains (const float* envelope, const float* threshold, int n, float* gains)
    {
        for (int i = 0; i < n; ++i)
        {
            const float level = envelope[i] > 0.0f ? std::max (20.0f * std::log10 (envelope[i]), -100.0f) : -100.0f;
            const float reduction = std::clamp ((threshold[i] - level) * 0.9f, -16.0f, 0.0f);
            gains[i] = std::pow (10.0f, reduction / 20.0f);
        }
    }
} // namespace scalar

} // namespace quoramel
