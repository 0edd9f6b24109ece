/*
 * Filters a block with poles and zeros made from one set of coefficients under different weights,
 * then applies a tilt and a gain that steers the output level towards the input's. Past inputs and
 * outputs sit in windows filled from the top down, stored already scaled, so that one weight a
 * sample does the work of one a tap. The state carries over from run to run, and its output
 * history has to be rescaled when the pole weighting changes. The scalar version goes through the
 * same steps a tap at a time.
 */
#include "PostFilter.h"

#include "KernelBuild.h"

#include <algorithm>
#include <cmath>

namespace quoramel
{

using namespace kernels;

namespace
{
    // sum over j = 1 … order of a[j] × inputs[j - 1] and of a[j] × outputs[j - 1], in double,
    // with a[1 … order] first moved on by aStep when it glides.
    template <bool glides>
    QUORAMEL_LANES void postFilterSums (float* a, const float* aStep, const double* inputs, const double* outputs, int order,
                                        double& zeros, double& poles)
    {
        typedef Oct UnalignedOct __attribute__ ((aligned (4), may_alias));
        Quad z {}, p {};
        const auto fourTaps = [&] (int j) __attribute__ ((always_inline)) {
            const Quad aj = widened (a + j);
            z += aj * reinterpret_cast<const Quad*> (inputs + j - 1)[0];
            p += aj * reinterpret_cast<const Quad*> (outputs + j - 1)[0];
        };
        int j = 1;
#pragma GCC unroll 8
        // Coefficients glide as eight floats before the taps read them. Order 64 is done in eight
        // turns here; order 14 takes taps 1 to 8 here, 9 to 12 as a four and 13 and 14 singly.
        for (; j + 7 <= order; j += 8)
        {
            if constexpr (glides)
                reinterpret_cast<UnalignedOct*> (a + j)[0] += reinterpret_cast<const UnalignedOct*> (aStep + j)[0];
            fourTaps (j);
            fourTaps (j + 4);
        }
        // Glides all the remaining taps without moving j, because the two summing loops below
        // still start from it.
        if constexpr (glides)
            for (int i = j; i <= order; ++i)
                a[i] += aStep[i];
        for (; j + 3 <= order; j += 4)
            fourTaps (j);
        zeros = (z[0] + z[1]) + (z[2] + z[3]);
        poles = (p[0] + p[1]) + (p[2] + p[3]);
        for (; j <= order; ++j)
        {
            zeros += (double) a[j] * inputs[j - 1];
            poles += (double) a[j] * outputs[j - 1];
        }
    }

    // fullOrder: the order is 64, the usual one, and the sums' loops have a count known here.
    template <bool glides, bool fullOrder>
    QUORAMEL_LANES void postFilterSamples (PostFilterState& state, const PostFilterSettings& p, const float* w, float* out,
                                           int n)
    {
        constexpr int span = PostFilterState::historySpan, moved = span + 1; // slots a move shifts by
        double* inputs = state.inputHistory.data();
        double* outputs = state.outputHistory.data();
        // A move to the top of the window keeps span - 1 past samples, so no more taps than that
        // can be served.
        const int order = fullOrder ? span - 1 : std::min (p.order, span - 1);
        // The state in locals meanwhile: the output could alias it, as far as the compiler knows.
        int head = state.head;
        float previousOutput = state.previousOutput, levelIn = state.levelIn, levelOut = state.levelOut;
        for (int i = 0; i < n; ++i)
        {
            // An input stored at k = 10 was multiplied by 2^10. Three samples later k is 13 and
            // zeroWeight[13] leaves 2^-3, so tap j is weighted by 2^-j. Outputs work alike with
            // gamma in place of one half.
            const int k = span - head, past = head + 1; // w[n - 1] and o[n - 1]
            double zeros = 0.0, poles = 0.0;
            postFilterSums<glides> (p.a, p.aStep, inputs + past, outputs + past, order, zeros, poles);
            const float x = w[i];
            float o = (float) (x + (p.zeroWeight[k] * zeros - p.poleWeight[k] * poles));
            // Only the histories are cleared: the levels and previousOutput run on. The current
            // sample is then stored as both input and output, so the next one has a first tap to
            // work from.
            if (! std::isfinite (o) || std::abs (o) > 10000.0f)
            {
                state.inputHistory.fill (0.0); // unstable: start again from the input
                state.outputHistory.fill (0.0);
                o = x;
            }
            inputs[head] = (double) x / p.zeroWeight[k]; // times 2^k, exactly
            outputs[head] = (double) o * p.inversePoleWeight[k];
            // With a span of 65, slot 0 moves to slot 66, where head + 1 points once head is back
            // at 65. Its k goes from 65 to -1, hence the scaling by the weight of 66, and the
            // weight tables need entries up to span + 1.
            if (--head < 0)
            {
                // Move the newest 64 back to the top of the window, k lower by `moved`.
                for (int s = span - 2; s >= 0; --s)
                {
                    inputs[s + moved] = inputs[s] * p.zeroWeight[moved];
                    outputs[s + moved] = outputs[s] * p.poleWeight[moved];
                }
                head = span;
            }

            // previousOutput holds o before tilt and gain, so neither feeds back into the filter.
            // a[1] is read whatever the order, and when gliding it has already moved on for this
            // sample.
            const float t = o + p.tilt * p.a[1] * previousOutput; // tilt compensation
            previousOutput = o;
            // With a follower of 0.9, a level of 1 falls to 0.9 after one silent sample; values
            // nearer 1 follow more slowly.
            levelIn = x * x + (levelIn - x * x) * p.follower;
            levelOut = t * t + (levelOut - t * t) * p.follower;
            // Levels of 0.04 in and 0.01 out give a gain of 2. The small constants turn 0 / 0 in
            // silence into a gain of 1.
            out[i] = t * std::clamp (std::sqrt ((levelIn + 1e-12f) / (levelOut + 1e-12f)), 0.25f, 4.0f);
        }
        state.head = head;
        state.previousOutput = previousOutput;
        state.levelIn = levelIn;
        state.levelOut = levelOut;
    }
} // namespace

// Slot s holds its output times gamma^-(historySpan - s): times (from / to)^(historySpan - s) it
// holds it for the new gamma. One power, then one factor less a slot.
void changePostFilterGamma (PostFilterState& state, double from, double to)
{
    constexpr int span = PostFilterState::historySpan;
    const double ratio = from / to;
    // With a span of 65 and head at 60, slots 61 to 125 take exponents 4 down to -60, and slot 65
    // keeps its value. Both gammas must be nonzero, since the loop divides by their ratio.
    double factor = std::pow (ratio, span - (state.head + 1));
    for (int s = state.head + 1; s <= state.head + span; ++s, factor /= ratio)
        state.outputHistory[(std::size_t) s] *= factor;
}

QUORAMEL_WITH_AVX2_CLONE
void postFilterRun (PostFilterState& state, const PostFilterSettings& settings, const float* w, float* out, int n)
{
    QUORAMEL_EXPECTS (settings.order >= 0);
    // A null aStep holds the coefficients still. Otherwise the caller's own a[1 … order] is
    // changed, and ends the run n steps further on.
    const bool glides = settings.aStep != nullptr, full = settings.order == PostFilterState::historySpan - 1;
    if (glides && full)
        postFilterSamples<true, true> (state, settings, w, out, n);
    else if (glides)
        postFilterSamples<true, false> (state, settings, w, out, n);
    else if (full)
        postFilterSamples<false, true> (state, settings, w, out, n);
    else
        postFilterSamples<false, false> (state, settings, w, out, n);
}


namespace scalar
{
    void postFilterRun (PostFilterState& state, const PostFilterSettings& p, const float* w, float* out, int n)
    {
        constexpr int span = PostFilterState::historySpan, moved = span + 1;
        double* inputs = state.inputHistory.data();
        double* outputs = state.outputHistory.data();
        const int order = std::min (p.order, span - 1);
        for (int i = 0; i < n; ++i)
        {
            const int k = span - state.head, past = state.head + 1;
            // The glide comes before the sums, so even the first sample of a run uses coefficients
            // one step on.
            if (p.aStep != nullptr)
                for (int j = 1; j <= order; ++j)
                    p.a[j] += p.aStep[j];
            double zeros = 0.0, poles = 0.0;
            // Taps are added one after another here, not in four partial sums, so the rounding can
            // differ in the last bits.
            for (int j = 1; j <= order; ++j)
            {
                zeros += (double) p.a[j] * inputs[past + j - 1];
                poles += (double) p.a[j] * outputs[past + j - 1];
            }
            const float x = w[i];
            float o = (float) (x + (p.zeroWeight[k] * zeros - p.poleWeight[k] * poles));
            if (! std::isfinite (o) || std::abs (o) > 10000.0f)
            {
                state.inputHistory.fill (0.0);
                state.outputHistory.fill (0.0);
                o = x;
            }
            inputs[state.head] = (double) x / p.zeroWeight[k];
            outputs[state.head] = (double) o * p.inversePoleWeight[k];
            // Starting from head = span, this is reached once every span + 1 samples.
            if (--state.head < 0)
            {
                for (int s = span - 2; s >= 0; --s)
                {
                    inputs[s + moved] = inputs[s] * p.zeroWeight[moved];
                    outputs[s + moved] = outputs[s] * p.poleWeight[moved];
                }
                state.head = span;
            }
            const float t = o + p.tilt * p.a[1] * state.previousOutput;
            state.previousOutput = o;
            state.levelIn = x * x + (state.levelIn - x * x) * p.follower;
            state.levelOut = t * t + (state.levelOut - t * t) * p.follower;
            out[i] = t * std::clamp (std::sqrt ((state.levelIn + 1e-12f) / (state.levelOut + 1e-12f)), 0.25f, 4.0f);
        }
    }
} // namespace scalar

} // namespace quoramel
