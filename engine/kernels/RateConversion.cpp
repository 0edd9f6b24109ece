#include "RateConversion.h"

#include "KernelBuild.h"

#include <algorithm>

namespace quoramel
{

using namespace kernels;

namespace
{
    // A vector from any 8-byte boundary: a template argument loses its typedef's alignment.
    template <typename V>
    QUORAMEL_LANES V at (const double* x)
    {
        typedef V Unaligned __attribute__ ((aligned (8), may_alias));
        return reinterpret_cast<const Unaligned*> (x)[0];
    }

    // Keeps the newest `length` samples of history (from ring + position, oldest first) and
    // scaled input as the history, stored twice from slot 0.
    template <int length>
    QUORAMEL_LANES void keepNewest (float* ring, int position, const float* input, int count, float scale)
    {
        float newest[length];
        const int kept = std::clamp (length - count, 0, length); // history samples still among the newest
        std::copy_n (ring + position + count, kept, newest);
        for (int i = kept; i < length; ++i)
            newest[i] = scale * input[count - length + i];
        std::copy_n (newest, length, ring);
        std::copy_n (newest, length, ring + length);
    }

    // Stores the lanes of a group's sums as floats, those up to `last` only; with `others`, their
    // lanes go between them.
    template <typename V, int groups>
    QUORAMEL_LANES void storeGroups (const V* sums, const V* others, float* out, int last)
    {
        constexpr int lanes = (int) (sizeof (V) / sizeof (double));
        const int stride = others == nullptr ? 1 : 2;
        if constexpr (lanes == 4)
            if (last >= groups * lanes)
            {
                for (int g = 0; g < groups; ++g)
                {
                    const Quartet s = __builtin_convertvector (sums[g], Quartet);
                    if (others == nullptr)
                        reinterpret_cast<UnalignedQuartet*> (out + g * lanes)[0] = s;
                    else
                    {
                        const Quartet o = __builtin_convertvector (others[g], Quartet);
                        reinterpret_cast<UnalignedQuartet*> (out + 2 * g * lanes)[0] = __builtin_shufflevector (s, o, 0, 4, 1, 5);
                        reinterpret_cast<UnalignedQuartet*> (out + 2 * g * lanes + 4)[0] = __builtin_shufflevector (s, o, 2, 6, 3, 7);
                    }
                }
                return;
            }
        for (int g = 0; g < groups; ++g)
            for (int l = 0; l < lanes && g * lanes + l < last; ++l)
            {
                out[stride * (g * lanes + l)] = (float) sums[g][l];
                if (others != nullptr)
                    out[stride * (g * lanes + l) + 1] = (float) others[g][l];
            }
    }

    // Outputs side by side in the lanes of `groups` vectors, each lane summing its own window
    // tap by tap: one tap, loaded as a vector of its copies, serves every lane of every group,
    // and each window vector comes straight from memory into its multiply-add.
    template <typename V, int groups>
    QUORAMEL_LANES void decimateGroups (const double* evens, const double* odds, const double* taps, int outputs,
                                        float* output)
    {
        constexpr int lanes = (int) (sizeof (V) / sizeof (double)), step = lanes * groups;
        for (int k = 0; k < outputs; k += step)
        {
            V acc[groups] {};
#pragma GCC unroll 8
            for (int q = 0; q < 31; ++q)
            {
                const V even = at<V> (taps + 4 * (2 * q));
                for (int g = 0; g < groups; ++g)
                    acc[g] += at<V> (evens + k + g * lanes + q) * even;
                const V odd = at<V> (taps + 4 * (2 * q + 1));
                for (int g = 0; g < groups; ++g)
                    acc[g] += at<V> (odds + k + g * lanes + q) * odd;
            }
            const V last = at<V> (taps + 4 * 62);
            for (int g = 0; g < groups; ++g)
                acc[g] += at<V> (evens + k + g * lanes + 31) * last;
            storeGroups<V, groups> (acc, nullptr, output + k, outputs - k);
        }
    }

    // `heldAgain` is a copy of `held` for the odd taps: a load of its own goes into each
    // multiply-add, where one shared load would take an instruction of its own.
    template <typename V, int groups>
    QUORAMEL_LANES void interpolateGroups (const double* held, const double* heldAgain, const double* evenTaps,
                                           const double* oddTaps, int count, float* output)
    {
        constexpr int lanes = (int) (sizeof (V) / sizeof (double)), step = lanes * groups;
        for (int i = 0; i < count; i += step)
        {
            V even[groups] {}, odd[groups] {};
            const V first = at<V> (evenTaps);
            for (int g = 0; g < groups; ++g)
                even[g] += at<V> (held + i + g * lanes) * first;
#pragma GCC unroll 8
            for (int q = 1; q < 32; ++q)
            {
                const V e = at<V> (evenTaps + 4 * q);
                const V o = at<V> (oddTaps + 4 * (q - 1));
                for (int g = 0; g < groups; ++g)
                {
                    even[g] += at<V> (held + i + g * lanes + q) * e;
                    odd[g] += at<V> (heldAgain + i + g * lanes + q) * o;
                }
            }
            storeGroups<V, groups> (even, odd, output + 2 * i, count - i);
        }
    }
} // namespace

// Output k's window is the stretch (history, then input) from s0 + 2k on, s0 being 2 with no
// input held over and 1 with one. Its even and odd samples go to their own rows as doubles, so
// that the windows of consecutive outputs lie side by side in each row.
QUORAMEL_WITH_AVX2_CLONE
int decimateRun (float* __restrict ring, int& position, int& phase, const float* __restrict input, int count,
                 const double* __restrict taps, double* __restrict scratch, float* __restrict output)
{
    QUORAMEL_EXPECTS (count >= 0 && position >= 0 && position <= 63 && (phase == 0 || phase == 1));
    constexpr int length = 63;
    const int produced = (phase + count) / 2, s0 = 2 - phase, available = length + count;
    const int rowLength = produced + 32 + 32; // the last group's lanes may run past the outputs
    double* evens = scratch;
    double* odds = scratch + rowLength;
    // Row entries from the history while both samples are in it, then one that may straddle,
    // then from the input, then zeros for lanes past the end.
    int j = 0;
    for (; s0 + 2 * j + 1 < length; ++j)
    {
        evens[j] = ring[position + s0 + 2 * j];
        odds[j] = ring[position + s0 + 2 * j + 1];
    }
    if (s0 + 2 * j < length)
    {
        evens[j] = ring[position + s0 + 2 * j];
        odds[j] = count > 0 ? input[0] : 0.0f;
        ++j;
    }
    const float* x = input + (s0 + 2 * j - length);
    const int pairs = std::max (0, (available - (s0 + 2 * j)) / 2);
    for (int p = 0; p < pairs; ++p)
    {
        evens[j + p] = x[2 * p];
        odds[j + p] = x[2 * p + 1];
    }
    j += pairs;
    if (s0 + 2 * j < available)
    {
        evens[j] = x[2 * pairs];
        odds[j] = 0.0;
        ++j;
    }
    for (; j < rowLength; ++j)
        evens[j] = odds[j] = 0.0;

    if (wideRegisters())
        decimateGroups<Quad, 8> (evens, odds, taps, produced, output);
    else
        decimateGroups<Pair, 4> (evens, odds, taps, produced, output);

    keepNewest<length> (ring, position, input, count, 1.0f);
    position = 0;
    phase = (phase + count) % 2;
    return produced;
}

// The held samples (twice each input) follow the history's 32 in one row of doubles, which
// starts at the history's second: output pair i meets the even tap q (of 32) at row[i + q] and
// the odd tap q (of 31) at row[i + 1 + q].
QUORAMEL_WITH_AVX2_CLONE
int interpolateRun (float* __restrict ring, int position, const float* __restrict input, int count,
                    const double* __restrict evenTaps, const double* __restrict oddTaps, double* __restrict scratch,
                    float* __restrict output)
{
    QUORAMEL_EXPECTS (count >= 0 && position >= 0 && position <= 32);
    constexpr int length = 32;
    const int rowLength = count + 32 + 24;
    double* held = scratch;
    double* heldAgain = scratch + rowLength;
    for (int j = 0; j < length - 1; ++j)
        held[j] = ring[position + 1 + j];
    for (int i = 0; i < count; ++i)
        held[length - 1 + i] = 2.0f * input[i];
    std::fill (held + length - 1 + count, held + rowLength, 0.0);
    std::copy_n (held, rowLength, heldAgain);
    if (wideRegisters())
        interpolateGroups<Quad, 6> (held, heldAgain, evenTaps, oddTaps, count, output);
    else
        interpolateGroups<Pair, 4> (held, heldAgain, evenTaps, oddTaps, count, output);

    keepNewest<length> (ring, position, input, count, 2.0f);
    return 0;
}


namespace scalar
{
    namespace
    {
        // The newest `length` samples, oldest first, from a history stored as the kernels keep it.
        template <int length>
        void push (float (&window)[length], float x)
        {
            std::copy (window + 1, window + length, window);
            window[length - 1] = x;
        }

        template <int length>
        void keep (const float (&window)[length], float* ring)
        {
            std::copy_n (window, length, ring);
            std::copy_n (window, length, ring + length);
        }
    } // namespace

    int decimateRun (float* ring, int& position, int& phase, const float* input, int count, const double* taps,
                     float* output)
    {
        float window[63];
        std::copy_n (ring + position, 63, window);
        int produced = 0;
        for (int i = 0; i < count; ++i)
        {
            push (window, input[i]);
            if ((phase + i) % 2 == 1)
            {
                double sum = 0.0;
                for (int m = 0; m < 63; ++m)
                    sum += window[m] * taps[4 * m];
                output[produced++] = (float) sum;
            }
        }
        keep (window, ring);
        position = 0;
        phase = (phase + count) % 2;
        return produced;
    }

    int interpolateRun (float* ring, int position, const float* input, int count, const double* evenTaps,
                        const double* oddTaps, float* output)
    {
        float window[32];
        std::copy_n (ring + position, 32, window);
        for (int i = 0; i < count; ++i)
        {
            push (window, 2.0f * input[i]);
            double even = 0.0, odd = 0.0;
            for (int q = 0; q < 32; ++q)
                even += window[q] * evenTaps[4 * q];
            for (int q = 1; q < 32; ++q)
                odd += window[q] * oddTaps[4 * (q - 1)];
            output[2 * i] = (float) even;
            output[2 * i + 1] = (float) odd;
        }
        keep (window, ring);
        return 0;
    }
} // namespace scalar

} // namespace quoramel
