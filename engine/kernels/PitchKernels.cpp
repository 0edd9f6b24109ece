#include "PitchKernels.h"

#include "KernelBuild.h"

#include <cstdint>

#if defined(__x86_64__)
 #include <immintrin.h>
#endif

namespace quoramel
{

using namespace kernels;

namespace
{
    // The four-point cubic through before, x, next and after (Catmull-Rom), at the fraction f
    // of the way from x to next. At f = 0 it is x to the bit, so reads at whole positions are
    // the samples themselves. The same expression for one read and for a vector of them.
    template <typename V>
    QUORAMEL_LANES V cubicBetween (V before, V x, V next, V after, V f)
    {
        const V curve = (before + before - 5.0f * x + 4.0f * next - after) + f * (3.0f * (x - next) + after - before);
        return x + 0.5f * f * ((next - before) + f * curve);
    }

    QUORAMEL_LANES double readSpacedAt (const float* history, const float* window, double start, double spacing, int n)
    {
        const double t = start + spacing * n;
        const int i = (int) t;
        const float* h = history + i;
        return (double) (cubicBetween (h[-1], h[0], h[1], h[2], (float) (t - i)) * window[n]);
    }

    // Four reads side by side for the baseline's registers: the positions in pairs of doubles,
    // each read's four samples in one load, turned into four vectors of before, x, next and after.
    QUORAMEL_LANES void readSpacedInQuartets (const float* history, const float* window, double start, double spacing,
                                              int count, double* out)
    {
        typedef float FloatPair __attribute__ ((vector_size (8)));
        int n = 0;
        for (Pair first = { 0.0, 1.0 }; n + 4 <= count; n += 4, first += 4.0)
        {
            const Pair t01 = start + spacing * first, t23 = start + spacing * (first + 2.0);
            const int i0 = (int) t01[0], i1 = (int) t01[1], i2 = (int) t23[0], i3 = (int) t23[1];
            const Pair whole01 = { (double) i0, (double) i1 }, whole23 = { (double) i2, (double) i3 };
            const FloatPair f01 = __builtin_convertvector (t01 - whole01, FloatPair);
            const FloatPair f23 = __builtin_convertvector (t23 - whole23, FloatPair);
            const Quartet fraction = { f01[0], f01[1], f23[0], f23[1] };
            const auto around = [history] (int i) { return reinterpret_cast<const UnalignedQuartet*> (history + i - 1)[0]; };
            const Quartet r0 = around (i0), r1 = around (i1), r2 = around (i2), r3 = around (i3);
            const Quartet low01 = __builtin_shufflevector (r0, r1, 0, 4, 1, 5), high01 = __builtin_shufflevector (r0, r1, 2, 6, 3, 7);
            const Quartet low23 = __builtin_shufflevector (r2, r3, 0, 4, 1, 5), high23 = __builtin_shufflevector (r2, r3, 2, 6, 3, 7);
            const Quartet before = __builtin_shufflevector (low01, low23, 0, 1, 4, 5);
            const Quartet x = __builtin_shufflevector (low01, low23, 2, 3, 6, 7);
            const Quartet next = __builtin_shufflevector (high01, high23, 0, 1, 4, 5);
            const Quartet after = __builtin_shufflevector (high01, high23, 2, 3, 6, 7);
            const Quartet y = cubicBetween (before, x, next, after, fraction) * reinterpret_cast<const UnalignedQuartet*> (window + n)[0];
            reinterpret_cast<Pair*> (out + n)[0] = Pair { y[0], y[1] };
            reinterpret_cast<Pair*> (out + n + 2)[0] = Pair { y[2], y[3] };
        }
        for (; n < count; ++n)
            out[n] = readSpacedAt (history, window, start, spacing, n);
    }

#if QUORAMEL_CLONED
    // Eight reads a turn with AVX2's gathers, each lane's arithmetic as readSpacedAt's in the
    // AVX2 build (the position and the cubic fused alike). Called only where the processor has
    // AVX2.
    __attribute__ ((target ("arch=x86-64-v3"), noinline))
    void readSpacedGathering (const float* history, const float* window, double start, double spacing, int count, double* out)
    {
        int n = 0;
        const __m256d first = _mm256_set_pd (3.0, 2.0, 1.0, 0.0), starts = _mm256_set1_pd (start);
        const __m256d spacings = _mm256_set1_pd (spacing);
        for (; n + 8 <= count; n += 8)
        {
            const __m256d t0 = _mm256_fmadd_pd (spacings, _mm256_add_pd (first, _mm256_set1_pd ((double) n)), starts);
            const __m256d t1 = _mm256_fmadd_pd (spacings, _mm256_add_pd (first, _mm256_set1_pd ((double) (n + 4))), starts);
            const __m128i i0 = _mm256_cvttpd_epi32 (t0), i1 = _mm256_cvttpd_epi32 (t1);
            const __m128 f0 = _mm256_cvtpd_ps (_mm256_sub_pd (t0, _mm256_cvtepi32_pd (i0)));
            const __m128 f1 = _mm256_cvtpd_ps (_mm256_sub_pd (t1, _mm256_cvtepi32_pd (i1)));
            const __m256i i = _mm256_set_m128i (i1, i0);
            const Oct fraction = (Oct) _mm256_set_m128 (f1, f0);
            const Oct before = (Oct) _mm256_i32gather_ps (history - 1, i, 4), x = (Oct) _mm256_i32gather_ps (history, i, 4);
            const Oct next = (Oct) _mm256_i32gather_ps (history + 1, i, 4), after = (Oct) _mm256_i32gather_ps (history + 2, i, 4);
            const __m256 y = (__m256) (cubicBetween (before, x, next, after, fraction) * (Oct) _mm256_loadu_ps (window + n));
            _mm256_storeu_pd (out + n, _mm256_cvtps_pd (_mm256_castps256_ps128 (y)));
            _mm256_storeu_pd (out + n + 4, _mm256_cvtps_pd (_mm256_extractf128_ps (y, 1)));
        }
        for (; n < count; ++n)
            out[n] = readSpacedAt (history, window, start, spacing, n);
    }
#endif
} // namespace

QUORAMEL_WITH_AVX2_CLONE
void readSpaced (const float* history, const float* window, double start, double spacing, int count, double* out)
{
    QUORAMEL_EXPECTS (start >= 0.0 && spacing >= 0.0);
#if QUORAMEL_CLONED
    if (wideRegisters())
        return readSpacedGathering (history, window, start, spacing, count, out);
#endif
    readSpacedInQuartets (history, window, start, spacing, count, out);
}

namespace
{
    // Eight partial sums per lag, so that the squares of eight sample pairs go into one vector
    // step: one eight-lane vector, or two four-lane ones with their sums in registers. A frame
    // whose newest samples sit on a 16-byte boundary lets the baseline build subtract them
    // straight from memory: (earlier - newest)^2 is (newest - earlier)^2 to the bit.
    template <typename V, bool newestAligned>
    QUORAMEL_LANES float squaredDifferences (const float* newest, const float* earlier, int whole)
    {
        // The unaligned type is named directly at each load: passed through a template (as
        // std::conditional would), a typedef loses its alignment attribute and the load
        // becomes an aligned one, which faults on a frame off the 16-byte grid.
        typedef V Unaligned __attribute__ ((aligned (4), may_alias));
        constexpr int lanes = LanesOf<V>::count, vectors = 8 / lanes;
        V acc[vectors] {};
        const auto eight = [&] (int j) __attribute__ ((always_inline)) {
#pragma GCC unroll 2
            for (int v = 0; v < vectors; ++v)
            {
                const float* fresh = newest + j + v * lanes;
                V diff = reinterpret_cast<const Unaligned*> (earlier + j + v * lanes)[0];
                if constexpr (newestAligned)
                    diff -= reinterpret_cast<const V*> (fresh)[0];
                else
                    diff -= reinterpret_cast<const Unaligned*> (fresh)[0];
                acc[v] += diff * diff;
            }
        };
        // The baseline's steps are half as wide: four to a turn of the loop, at fixed offsets
        // from one index, keep its count and test a small share.
        if constexpr (lanes == 4)
        {
            int j = 0;
            for (; j + 32 <= whole; j += 32)
            {
#pragma GCC unroll 4
                for (int k = 0; k < 32; k += 8)
                    eight (j + k);
            }
            for (; j < whole; j += 8)
                eight (j);
        }
        else
        {
#pragma GCC unroll 2
            for (int j = 0; j < whole; j += 8)
                eight (j);
        }
        const auto lane = [&acc] (int i) { return acc[i / lanes][i % lanes]; };
        return ((lane (0) + lane (1)) + (lane (2) + lane (3))) + ((lane (4) + lane (5)) + (lane (6) + lane (7)));
    }
} // namespace

QUORAMEL_WITH_AVX2_CLONE
void differenceFunction (const float* frame, int W, int maxLag, float* d)
{
    QUORAMEL_EXPECTS (W >= 0 && maxLag >= 0);
    const float* newest = frame + maxLag;
    const int whole = W - W % 8;
    const bool wide = wideRegisters(), aligned = reinterpret_cast<std::uintptr_t> (newest) % 16 == 0;
    for (int tau = 1; tau <= maxLag; ++tau)
    {
        const float* earlier = newest - tau;
        float sum = wide      ? squaredDifferences<Oct, false> (newest, earlier, whole)
                  : aligned ? squaredDifferences<Quartet, true> (newest, earlier, whole)
                            : squaredDifferences<Quartet, false> (newest, earlier, whole);
        for (int j = whole; j < W; ++j)
        {
            const float diff = newest[j] - earlier[j];
            sum += diff * diff;
        }
        d[tau] = sum;
    }
}


namespace scalar
{
    void readSpaced (const float* history, const float* window, double start, double spacing, int count, double* out)
    {
        for (int n = 0; n < count; ++n)
        {
            const double t = start + spacing * n;
            const int i = (int) t;
            const float before = history[i - 1], x = history[i], next = history[i + 1], after = history[i + 2];
            const float f = (float) (t - i);
            const float curve = (before + before - 5.0f * x + 4.0f * next - after) + f * (3.0f * (x - next) + after - before);
            out[n] = (double) ((x + 0.5f * f * ((next - before) + f * curve)) * window[n]);
        }
    }

    void differenceFunction (const float* frame, int W, int maxLag, float* d)
    {
        for (int tau = 1; tau <= maxLag; ++tau)
        {
            float sum = 0.0f;
            for (int j = 0; j < W; ++j)
            {
                const float diff = frame[maxLag + j] - frame[maxLag + j - tau];
                sum += diff * diff;
            }
            d[tau] = sum;
        }
    }
} // namespace scalar

} // namespace quoramel
