/*
 * Turns an envelope and a threshold, sample by sample, into linear gains between 10^-0.8 (about
 * 0.158) and 1. The public function checks the count and hands the whole run to one template,
 * instantiated for the wider or the narrower vector type. That template finds the level with
 * naturalLog and the gain with naturalExp, and takes a last partial group through zeroed vectors.
 * The scalar version computes the same formula from library functions.
 */
#include "SibilanceGains.h"

#include "KernelBuild.h"

#include <algorithm>
#include <cmath>

namespace quoramel
{

using namespace kernels;

namespace
{
    // ln x for x > 0 (normal), by the exponent and a polynomial in the mantissa brought to
    // [sqrt 0.5, sqrt 2): within two parts in 10^7 of the correctly rounded value.
    template <typename V>
    QUORAMEL_LANES V naturalLog (V x)
    {
        typedef typename LanesOf<V>::Ints Ints;
        const Ints bits = (Ints) x;
        // For x = 8 the biased exponent 130 gives 4 and the mantissa 0.5; as 0.5 is small, the
        // exponent drops to 3 and m becomes 2 × 0.5 - 1 = 0, so that the result is 3 ln 2.
        Ints exponent = ((bits >> 23) & 0xff) - 126;
        V m = (V) ((bits & 0x807fffff) | 0x3f000000); // [0.5, 1)
        const Ints small = m < 0.70710678f;
        exponent += small; // true lanes are -1
        m = (small ? m + m : m) - 1.0f;
        const V e = __builtin_convertvector (exponent, V);
        const V z = m * m;
        V y = 7.0376836292e-2f * m - 1.1514610310e-1f;
        y = y * m + 1.1676998740e-1f;
        y = y * m - 1.2420140846e-1f;
        y = y * m + 1.4249322787e-1f;
        y = y * m - 1.6668057665e-1f;
        y = y * m + 2.0000714765e-1f;
        y = y * m - 2.4999993993e-1f;
        y = y * m + 3.3333331174e-1f;
        y = y * m * z;
        // ln 2 is split into 0.693359375, whose product with a small integer is exact, and this
        // correction, which joins the small terms first so that its digits survive.
        y += -2.12194440e-4f * e;
        y += -0.5f * z;
        return m + y + 0.693359375f * e;
    }

    // e^x for -88 < x < 88: 2^n × e^r with |r| <= ln 2 / 2, e^r by a polynomial; within two
    // parts in 10^7.
    template <typename V>
    QUORAMEL_LANES V naturalExp (V x)
    {
        typedef typename LanesOf<V>::Ints Ints;
        const V scaled = 1.44269504088896341f * x + 0.5f;
        Ints n = __builtin_convertvector (scaled, Ints); // truncates toward zero
        // For x = -1, scaled is about -0.94 and truncates to 0; 0 is greater, so n becomes -1 and
        // r about -0.31.
        n += (__builtin_convertvector (n, V) > scaled); // true lanes are -1: now the floor
        const V whole = __builtin_convertvector (n, V);
        const V r = x - whole * 0.693359375f - whole * -2.12194440e-4f;
        const V z = r * r;
        V y = 1.9875691500e-4f * r + 1.3981999507e-3f;
        y = y * r + 8.3334519073e-3f;
        y = y * r + 4.1665795894e-2f;
        y = y * r + 1.6666665459e-1f;
        y = y * r + 5.0000001201e-1f;
        y = y * z + r + 1.0f;
        // y stays near 1, so adding n to its exponent bits multiplies it by 2^n without leaving
        // the normal range.
        return (V) ((Ints) y + (n << 23));
    }

    template <typename V>
    QUORAMEL_LANES void sibilanceGainsIn (const float* envelope, const float* threshold, int n, float* gains)
    {
        typedef V Unaligned __attribute__ ((aligned (4), may_alias));
        constexpr int lanes = LanesOf<V>::count;
        for (int i = 0; i < n; i += lanes)
        {
            // Lanes past the end keep these zeros, and their gains are not copied out.
            V env {}, t {};
            const bool whole = i + lanes <= n;
            if (whole)
            {
                env = reinterpret_cast<const Unaligned*> (envelope + i)[0];
                t = reinterpret_cast<const Unaligned*> (threshold + i)[0];
            }
            else
                for (int l = 0; i + l < n; ++l)
                    env[l] = envelope[i + l], t[l] = threshold[i + l];
            // Lanes at or below zero take the logarithm of 1 instead, and are set to -100 below.
            const V positive = env > 0.0f ? env : 1.0f;
            V level = 8.6858896f * naturalLog (positive);
            level = ((env > 0.0f) & (level > -100.0f)) ? level : -100.0f;
            // A level of -20 dB over a threshold of -30 dB gives -10 × 0.9 = -9 dB, a gain of
            // about 0.355.
            V reduction = (t - level) * 0.9f;
            reduction = reduction < 0.0f ? reduction : 0.0f;
            reduction = reduction > -16.0f ? reduction : -16.0f;
            const V gain = reduction < 0.0f ? naturalExp (reduction * 0.11512925f) : 1.0f;
            if (whole)
                reinterpret_cast<Unaligned*> (gains + i)[0] = gain;
            else
                for (int l = 0; i + l < n; ++l)
                    gains[i + l] = gain[l];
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
