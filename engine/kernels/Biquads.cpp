/*
 * Runs second-order filter bands over blocks of floats, in series or side by side, with one band
 * in each vector lane. In series a band needs the output of the band before it, so the lanes work
 * on successive samples and hand their results up one lane a step. Both vector paths copy
 * coefficients and state into vectors first and write back only s1 and s2 at the end, so a change
 * made to a band during a call is not seen. The scalar cascade calls Biquad::process directly.
 */
#include "Biquads.h"

#include "KernelBuild.h"

#include <algorithm>
#include <type_traits>

namespace quoramel
{

using namespace kernels;

namespace
{
    // Lanes 10, 11, 12, … become 10, 10, 11, …: lane b gets what lane b - 1 held. The copy left in
    // lane 0 is a filler that the wavefront overwrites with the next sample.
    QUORAMEL_LANES Oct movedUpByOne (Oct v) { return __builtin_shufflevector (v, v, 0, 0, 1, 2, 3, 4, 5, 6); }
    QUORAMEL_LANES Quartet movedUpByOne (Quartet v) { return __builtin_shufflevector (v, v, 0, 0, 1, 2); }

    // Band b works on sample t - b at step t: a wavefront through as many bands as a vector has
    // lanes, a vector step each. Lanes past `count` pass their input on unchanged; while the
    // front enters and leaves the block, a band with no sample of this block keeps its state.
    template <typename V>
    QUORAMEL_LANES QUORAMEL_UNFUSED void biquadWavefront (float* samples, int n, Biquad* bands, int count)
    {
        typedef typename LanesOf<V>::Ints Ints;
        constexpr int lanes = LanesOf<V>::count;
        V b0, b1, b2, a1, a2, s1, s2;
        Ints lane;
        for (int b = 0; b < lanes; ++b)
        {
            const Biquad q = b < count ? bands[b] : Biquad {};
            b0[b] = q.b0, b1[b] = q.b1, b2[b] = q.b2, a1[b] = q.a1, a2[b] = q.a2, s1[b] = q.s1, s2[b] = q.s2;
            lane[b] = b;
        }
        const int last = count - 1;
        V in {};
        const auto step = [&] (int t, auto settled) __attribute__ ((always_inline)) {
            // Read before samples[t - last] is written, since with a single band both are the same
            // element. Past the end of the block band 0 is fed zeros, and the mask below keeps
            // them out of its state.
            in[0] = t < n ? samples[t] : 0.0f;
            const V y = b0 * in + s1;
            const V next1 = b1 * in - a1 * y + s2;
            const V next2 = b2 * in - a2 * y;
            if constexpr (settled)
            {
                s1 = next1;
                s2 = next2;
            }
            else
            {
                const Ints behind = t - lane;
                // With n = 100 at t = 2, behind is 2, 1, 0, -1, …, so only lanes 0 to 2 take their
                // new state.
                const Ints working = (behind >= 0) & (behind < n);
                s1 = working ? next1 : s1;
                s2 = working ? next2 : s2;
            }
            if (settled || t >= last)
                samples[t - last] = y[last];
            in = movedUpByOne (y);
        };
        // While the front enters, while every band works, and while it leaves.
        const int settledFrom = std::min (last, n), settledTo = std::max (settledFrom, n);
        for (int t = 0; t < settledFrom; ++t)
            step (t, std::false_type {});
        for (int t = settledFrom; t < settledTo; ++t)
            step (t, std::true_type {});
        for (int t = settledTo; t < n + last; ++t)
            step (t, std::false_type {});
        for (int b = 0; b < count; ++b)
            bands[b].s1 = s1[b], bands[b].s2 = s2[b];
    }

    template <typename V>
    QUORAMEL_LANES QUORAMEL_UNFUSED void biquadsInGroups (float* samples, int n, Biquad* bands, int count)
    {
        constexpr int lanes = LanesOf<V>::count;
        // Each group finishes the whole block before the next one reads it. Eleven bands in eight
        // lanes make groups of 8 and 3.
        for (int first = 0; first < count; first += lanes)
            biquadWavefront<V> (samples, n, bands + first, std::min (count - first, lanes));
    }
} // namespace

namespace
{
    template <int count>
    QUORAMEL_LANES QUORAMEL_UNFUSED void bandsSideBySide (Biquad* bands, const float* const* inputs, float* const* outputs,
                                                          int n)
    {
        Quartet b0 {}, b1 {}, b2 {}, a1 {}, a2 {}, s1 {}, s2 {};
        for (int b = 0; b < count; ++b)
        {
            const Biquad& q = bands[b];
            b0[b] = q.b0, b1[b] = q.b1, b2[b] = q.b2, a1[b] = q.a1, a2[b] = q.a2, s1[b] = q.s1, s2[b] = q.s2;
        }
        for (int i = 0; i < n; ++i)
        {
            Quartet x {};
            // Sample i of every input is gathered before any output is written, so a band can
            // filter a buffer in place.
            for (int b = 0; b < count; ++b)
                x[b] = inputs[b][i];
            const Quartet y = b0 * x + s1;
            // s1 takes the old s2, so it has to be updated first.
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            for (int b = 0; b < count; ++b)
                outputs[b][i] = y[b];
        }
        for (int b = 0; b < count; ++b)
            bands[b].s1 = s1[b], bands[b].s2 = s2[b];
    }
} // namespace

QUORAMEL_WITH_AVX2_CLONE QUORAMEL_UNFUSED
void biquadsSideBySide (Biquad* bands, int count, const float* const* inputs, float* const* outputs, int n)
{
    QUORAMEL_EXPECTS (count >= 1 && count <= 4);
    // As a template argument the count gives the loops over lanes a length fixed at compile time.
    switch (count)
    {
        case 1: bandsSideBySide<1> (bands, inputs, outputs, n); break;
        case 2: bandsSideBySide<2> (bands, inputs, outputs, n); break;
        case 3: bandsSideBySide<3> (bands, inputs, outputs, n); break;
        case 4: bandsSideBySide<4> (bands, inputs, outputs, n); break;
        default: break;
    }
}

// Eight bands at a time through the block (four in the baseline build), in order.
QUORAMEL_WITH_AVX2_CLONE QUORAMEL_UNFUSED
void biquadCascade (float* samples, int n, Biquad* bands, int count)
{
    QUORAMEL_EXPECTS (count >= 0);
    if (n <= 0)
        return;
    if (wideRegisters())
        biquadsInGroups<Oct> (samples, n, bands, count);
    else
        biquadsInGroups<Quartet> (samples, n, bands, count);
}


namespace scalar
{
    void biquadCascade (float* samples, int n, Biquad* bands, int count)
    {
        for (int i = 0; i < n; ++i)
            for (int b = 0; b < count; ++b)
                samples[i] = bands[b].process (samples[i]);
    }
} // namespace scalar

} // namespace quoramel
