#include "AnalysisKernels.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

// The loader picks the AVX2 build of a hot loop through an ifunc resolver, on any processor with
// the x86-64-v3 features (AVX2, FMA and the rest), whoever made it. Sanitizers instrument the
// resolver, which then runs before their runtime is up: sanitizer builds keep the baseline,
// however the sanitizer was asked for (the project's option or flags of one's own). GCC names
// the x86-64-v3 level from version 12.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define QUORAMEL_SANITIZER_IN_USE 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define QUORAMEL_SANITIZER_IN_USE 1
 #endif
#endif
#ifndef QUORAMEL_SANITIZER_IN_USE
 #define QUORAMEL_SANITIZER_IN_USE 0
#endif

#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__) && __GNUC__ >= 12 && ! defined(__clang__) \
    && ! QUORAMEL_SANITIZED && ! QUORAMEL_SANITIZER_IN_USE && ! QUORAMEL_BASELINE_ONLY
 #define QUORAMEL_WITH_AVX2_CLONE __attribute__ ((target_clones ("arch=x86-64-v3", "default")))
 #define QUORAMEL_CLONED 1
#else
 #define QUORAMEL_WITH_AVX2_CLONE
 #define QUORAMEL_CLONED 0
#endif

// Vectors pass between the kernels' inlined pieces only, never across a call between builds.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace quoramel
{

namespace
{
    // Vectors of doubles that may sit at any 8-byte boundary and alias plain doubles.
    typedef double Quad __attribute__ ((vector_size (32), aligned (8), may_alias));
    typedef double Pair __attribute__ ((vector_size (16), aligned (8), may_alias));
    typedef double AlignedPair __attribute__ ((vector_size (16), may_alias)); // on a 16-byte boundary
    typedef long long PairInts __attribute__ ((vector_size (16)));
    typedef float Oct __attribute__ ((vector_size (32)));
    typedef int OctInts __attribute__ ((vector_size (32)));
    typedef float Quartet __attribute__ ((vector_size (16)));
    typedef int QuartetInts __attribute__ ((vector_size (16)));
    typedef float UnalignedQuartet __attribute__ ((vector_size (16), aligned (4), may_alias));

    // Pieces inlined into each build of a kernel: on their own they would be built for the
    // baseline only, and pass vectors the AVX2 build holds in registers the baseline way.
#define QUORAMEL_LANES inline __attribute__ ((always_inline))

    // No fused multiply-adds: the cascade does each band's arithmetic exactly as a band does it
    // alone, so that how a signal is cut into blocks never changes what comes out.
#define QUORAMEL_UNFUSED __attribute__ ((optimize ("fp-contract=off")))

    // Four floats as doubles. Built lane by lane, GCC makes it one conversion from memory; a
    // converted vector it makes in halves.
    QUORAMEL_LANES Quad widened (const float* x) { return Quad { x[0], x[1], x[2], x[3] }; }

    std::atomic<bool> wideAllowed { true };

    // Where a kernel has two bodies, one for 32-byte registers and one for the baseline's sixteen
    // 16-byte ones, both builds hold both: this says which one the build the loader chose is for.
    QUORAMEL_LANES bool wideRegisters()
    {
#if QUORAMEL_CLONED
        return __builtin_cpu_supports ("x86-64-v3") && wideAllowed.load (std::memory_order_relaxed);
#else
        return false;
#endif
    }
} // namespace

namespace
{
    // Four products at a time: a vector of four frame samples times the four that follow each at
    // lag j, summed per lane over the frame; past length - j0 every product of a pass is zero.
    // Thirteen lags a pass keep their sums in the AVX2 build's registers; a load is not carried
    // over to the next step as another lag's (it would crowd them out).
    QUORAMEL_LANES __attribute__ ((optimize ("no-predictive-commoning")))
    void autocorrelateInQuads (const double* f, int length, int order, double* r)
    {
        constexpr int lagsPerPass = 13;
        for (int j0 = 0; j0 <= order; j0 += lagsPerPass)
        {
            Quad acc[lagsPerPass] {};
            for (int l = 0; l < length - j0; l += 4)
            {
                const Quad x = reinterpret_cast<const Quad*> (f + l)[0];
#pragma GCC unroll 13
                for (int j = 0; j < lagsPerPass; ++j)
                    acc[j] += x * reinterpret_cast<const Quad*> (f + l + j0 + j)[0];
            }
            for (int j = 0; j < lagsPerPass && j0 + j <= order; ++j)
                r[j0 + j] = (acc[j][0] + acc[j][1]) + (acc[j][2] + acc[j][3]);
        }
    }

    // For the baseline's sixteen 16-byte registers: two products at a time, thirteen lags a
    // pass (five passes cover order 64). The frame's pair at l is an aligned load, so the frame
    // must start on a 16-byte boundary; the pairs of lag j load from anywhere.
    QUORAMEL_LANES void autocorrelateInPairs (const double* f, int length, int order, double* r)
    {
        constexpr int lagsPerPass = 13;
        for (int j0 = 0; j0 <= order; j0 += lagsPerPass)
        {
            Pair acc[lagsPerPass] {};
#pragma GCC unroll 2
            for (int l = 0; l < length - j0; l += 2)
            {
                const AlignedPair* x = reinterpret_cast<const AlignedPair*> (f + l);
#pragma GCC unroll 13
                for (int j = 0; j < lagsPerPass; ++j)
                    acc[j] += reinterpret_cast<const Pair*> (f + l + j0 + j)[0] * x[0];
            }
            for (int j = 0; j < lagsPerPass && j0 + j <= order; ++j)
                r[j0 + j] = acc[j][0] + acc[j][1];
        }
    }
} // namespace

QUORAMEL_WITH_AVX2_CLONE __attribute__ ((optimize ("no-predictive-commoning")))
void autocorrelate (const double* f, int length, int order, double* r)
{
    if (wideRegisters() || reinterpret_cast<std::uintptr_t> (f) % 16 != 0)
        autocorrelateInQuads (f, length, order, r);
    else
        autocorrelateInPairs (f, length, order, r);
}

namespace
{
    // One step of the step-up recursion, on the polynomial kept forwards in `a` and backwards
    // in `back` (back[64 - j] = a[j]): a[j] += ki a[i - j] for j < i, where a[i - j] =
    // back[64 - i + j], and the same update seen from the other end for back. Step i updates
    // a[j] and a[i - j] as a pair, from the values before the step.
    QUORAMEL_LANES void stepUp (double* a, double* back, int i, double ki)
    {
        constexpr int top = 64;
        double* bBack = back + top - i;
        int j = 1;
        for (; j + 3 < i; j += 4)
        {
            const Quad aj = reinterpret_cast<const Quad*> (a + j)[0];
            const Quad bj = reinterpret_cast<const Quad*> (bBack + j)[0];
            reinterpret_cast<Quad*> (a + j)[0] = aj + ki * bj;
            reinterpret_cast<Quad*> (bBack + j)[0] = bj + ki * aj;
        }
        for (; j < i; ++j)
        {
            const double aj = a[j], bj = bBack[j];
            a[j] = aj + ki * bj;
            bBack[j] = bj + ki * aj;
        }
        a[i] = ki;
        back[top - i] = ki;
    }

    // The prediction error's correlation: r[i] + the sum over j < i of a[j] r[i - j], where
    // r[i - j] = rBack[j], in four lanes as a Quad and then one by one.
    QUORAMEL_LANES double errorCorrelation (const double* a, const double* rBack, double ri, int i)
    {
        Quad sum {};
        int j = 1;
        for (; j + 3 < i; j += 4)
            sum += reinterpret_cast<const Quad*> (a + j)[0] * reinterpret_cast<const Quad*> (rBack + j)[0];
        double acc = (sum[0] + sum[1]) + (sum[2] + sum[3]);
        for (; j < i; ++j)
            acc += a[j] * rBack[j];
        return ri + acc;
    }

    // The same sums, for the baseline, with a[1] on a 16-byte boundary: the pairs of `a` are
    // aligned loads, which its multiplies can take straight from memory.
    QUORAMEL_LANES double errorCorrelationInPairs (const double* a, const double* rBack, double ri, int i)
    {
        Pair low {}, high {};
        int j = 1;
        for (; j + 3 < i; j += 4)
        {
            low += reinterpret_cast<const Pair*> (rBack + j)[0] * reinterpret_cast<const AlignedPair*> (a + j)[0];
            high += reinterpret_cast<const Pair*> (rBack + j + 2)[0] * reinterpret_cast<const AlignedPair*> (a + j + 2)[0];
        }
        double acc = (low[0] + low[1]) + (high[0] + high[1]);
        for (; j < i; ++j)
            acc += a[j] * rBack[j];
        return ri + acc;
    }

    QUORAMEL_LANES Pair swapped (Pair v) { return __builtin_shufflevector (v, v, 1, 0); }

    // The baseline's step: a[j] and a[i - j] meet from both ends, two of each a turn, the pair
    // from the far end swapped round; the one, two or three in the middle one by one. Every
    // value is the same sum as in the other step.
    QUORAMEL_LANES void stepUpFromBothEnds (double* a, int i, double ki)
    {
        int j = 1;
        for (; 2 * j + 2 < i; j += 2)
        {
            Pair* near = reinterpret_cast<Pair*> (a + j);
            Pair* far = reinterpret_cast<Pair*> (a + i - j - 1);
            const Pair lo = near[0], hi = far[0];
            near[0] = lo + ki * swapped (hi);
            far[0] = hi + ki * swapped (lo);
        }
        for (; 2 * j < i; ++j)
        {
            const double lo = a[j], hi = a[i - j];
            a[j] = lo + ki * hi;
            a[i - j] = hi + ki * lo;
        }
        if (2 * j == i)
            a[j] += ki * a[j];
        a[i] = ki;
    }

    // r is kept backwards too, so that the prediction error's correlation reads consecutive
    // values. With 32-byte registers the polynomial is kept both ways round, so that a step
    // reads a[i - j] as a run of back without a shuffle; the baseline's sixteen registers do
    // better with one copy swapped in pairs.
    template <bool bothWays>
    QUORAMEL_LANES double levinson (const double* r, int order, double* k, double* polynomial)
    {
        constexpr int top = 64;
        alignas (32) double polynomialStore[top + 9] {}, back[top + 8] {}, reversed[top + 8] {};
        double* a = polynomialStore + (bothWays ? 0 : 1); // a[1] on a 16-byte boundary for the pairs
        for (int j = 0; j <= order; ++j)
            reversed[top - j] = r[j];

        double error = r[0];
        for (int i = 1; i <= order; ++i)
        {
            const double* rBack = reversed + top - i;
            const double correlation = bothWays ? errorCorrelation (a, rBack, r[i], i) : errorCorrelationInPairs (a, rBack, r[i], i);
            const double ki = std::clamp (-correlation / error, -0.995, 0.995);
            if constexpr (bothWays)
                stepUp (a, back, i, ki);
            else
                stepUpFromBothEnds (a, i, ki);
            k[i] = ki;
            error *= 1.0 - ki * ki;
        }
        if (polynomial != nullptr)
            std::copy (a + 1, a + order + 1, polynomial + 1);
        return error;
    }
} // namespace

QUORAMEL_WITH_AVX2_CLONE
double levinsonDurbin (const double* r, int order, double* k, double* polynomial)
{
    if (wideRegisters())
        return levinson<true> (r, order, k, polynomial);
    return levinson<false> (r, order, k, polynomial);
}

namespace
{
    // The oscillator's pieces (see sourceOscillator) on four phases at once.
    QUORAMEL_LANES Quad splat (double x) { return Quad { x, x, x, x }; }

    QUORAMEL_LANES Quad sineOfPhases (Quad p)
    {
        Quad x = p < 0.5 ? p : p - 1.0;
        x = x > 0.25 ? 0.5 - x : x < -0.25 ? -0.5 - x : x;
        const Quad t = 6.283185307179586 * x, t2 = t * t;
        Quad series = splat (-1.0 / 1307674368000.0);
        series = series * t2 + 1.0 / 6227020800.0;
        series = series * t2 - 1.0 / 39916800.0;
        series = series * t2 + 1.0 / 362880.0;
        series = series * t2 - 1.0 / 5040.0;
        series = series * t2 + 1.0 / 120.0;
        series = series * t2 - 1.0 / 6.0;
        return t + t * t2 * series;
    }

    QUORAMEL_LANES Quad edgeDistance (Quad p, double edge, double increment)
    {
        Quad d = (p - edge) / increment;
        const double period = 1.0 / increment;
        d = d > 0.5 * period ? d - period : d < -0.5 * period ? d + period : d;
        const Quad magnitude = d < 0.0 ? -d : d;
        return magnitude < 1.0 ? d : splat (2.0);
    }

    QUORAMEL_LANES Quad stepResiduals (Quad t)
    {
        const Quad before = 0.5 * (t + 1.0) * (t + 1.0), after = -0.5 * (1.0 - t) * (1.0 - t);
        return t > -1.0 && t < 0.0 ? before : t >= 0.0 && t < 1.0 ? after : splat (0.0);
    }

    QUORAMEL_LANES Quad rampResiduals (Quad t)
    {
        const Quad before = (t + 1.0) * (t + 1.0) * (t + 1.0) / 6.0, after = (1.0 - t) * (1.0 - t) * (1.0 - t) / 6.0;
        return t > -1.0 && t < 0.0 ? before : t >= 0.0 && t < 1.0 ? after : splat (0.0);
    }

    QUORAMEL_LANES Quad sawWaves (Quad phase, double increment)
    {
        const Quad sine = -0.1834 * sineOfPhases (phase);
        const Quad x = 2.0 * phase - 1.0 + sine;
        const auto rising = increment > phase, falling = phase > 1.0 - increment;
        const Quad t = (rising ? phase : phase - 1.0) / increment;
        return rising ? x - (2.0 * t - t * t - 1.0) : falling ? x - (t * t + 2.0 * t + 1.0) : x;
    }

    typedef float FloatPair4 __attribute__ ((vector_size (16)));

    QUORAMEL_LANES FloatPair4 blendWaves (Quad phase, double increment, float shape)
    {
        const Quad sine = -0.1834 * sineOfPhases (phase);
        const double m = std::clamp (((double) shape * 0.3 + 0.1) * 4.0, 0.0, 1.0);
        Quad p2 = phase + 0.25;
        p2 = p2 >= 1.0 ? p2 - 1.0 : p2;
        const Quad fromMiddle = p2 - 0.5;
        const Quad triangle = 4.0 * (fromMiddle < 0.0 ? -fromMiddle : fromMiddle) - 1.0
                            - 8.0 * increment * rampResiduals (edgeDistance (p2, 0.0, increment))
                            + 8.0 * increment * rampResiduals (edgeDistance (p2, 0.5, increment));
        const Quad saw = 2.0 * phase - 1.0 - 2.0 * stepResiduals (edgeDistance (phase, 0.0, increment));
        return __builtin_convertvector (triangle * (1.0 - m) + saw * m, FloatPair4) + __builtin_convertvector (sine, FloatPair4);
    }
} // namespace

QUORAMEL_WITH_AVX2_CLONE
void oscillatorWaves (const double* phases, double increment, float shape, float* out, int count)
{
    for (int i = 0; i < count; i += 4)
    {
        // Lanes past the count take a harmless phase and are not written.
        Quad p = splat (0.5);
        for (int lane = 0; lane < 4 && i + lane < count; ++lane)
            p[lane] = phases[i + lane];
        FloatPair4 y;
        if (shape < 0.5f)
            y = blendWaves (p, increment, shape);
        else
            y = __builtin_convertvector (sawWaves (p, increment), FloatPair4);
        for (int lane = 0; lane < 4 && i + lane < count; ++lane)
            out[i + lane] = y[lane];
    }
}

namespace
{
    template <typename V> struct LanesOf;
    template <> struct LanesOf<Oct> { static constexpr int count = 8; typedef OctInts Ints; };
    template <> struct LanesOf<Quartet> { static constexpr int count = 4; typedef QuartetInts Ints; };

    // Lane l + 1 takes lane l, lane 0 takes `in`'s first lane.
    QUORAMEL_LANES Oct movedUp (Oct v, Oct in) { return __builtin_shufflevector (v, in, 8, 0, 1, 2, 3, 4, 5, 6); }
    QUORAMEL_LANES Quartet movedUp (Quartet v, Quartet in) { return __builtin_shufflevector (v, in, 4, 0, 1, 2); }

    // The last lane replaced by `last`'s.
    QUORAMEL_LANES Oct withLastOf (Oct v, Oct last) { return __builtin_shufflevector (v, last, 0, 1, 2, 3, 4, 5, 6, 15); }
    QUORAMEL_LANES Quartet withLastOf (Quartet v, Quartet last) { return __builtin_shufflevector (v, last, 0, 1, 2, 7); }

    // Lane l takes lane l + 1; the last lane keeps its own.
    QUORAMEL_LANES Oct movedDown (Oct v) { return __builtin_shufflevector (v, v, 1, 2, 3, 4, 5, 6, 7, 7); }
    QUORAMEL_LANES Quartet movedDown (Quartet v) { return __builtin_shufflevector (v, v, 1, 2, 3, 3); }

    // A wavefront down the lattice. Stage j needs the forward signal of stage j + 1 at the same
    // sample and the backward signal stage j - 1 made one sample earlier, so stage j can work on
    // sample t - (order - j) / 2 at step t: the stages split into two interleaved sets that take
    // turns, each a vector op for up to 32 stages. E lane m holds stage top - 2m, O lane m stage
    // top - 1 - 2m, with an even top: an odd order gets a stage on top with k = 0, which passes
    // the excitation on. Lane m sits in vector m % vectors at position m / vectors, so that the
    // step from lane m to m ± 1 is the neighbouring vector, and one shuffle where it wraps.
    //
    // Lane m works on samples 0 … n - 1 at steps m … m + n - 1. Every step runs every lane: a
    // lane outside its steps reads and writes nothing a working lane reads, so it is left to run
    // and its state is put back before its first step and taken out after its last.
    template <typename V>
    QUORAMEL_LANES void latticeWavefront (float* k, const float* kStep, float* b, int p, const float* x, float* out, int n)
    {
        typedef typename LanesOf<V>::Ints Ints;
        constexpr int lanes = LanesOf<V>::count, vectors = 32 / lanes;
        // The bottom stage reads its own last output where the others read the stage below: a
        // blend of every vector costs AVX one instruction, the baseline four.
        constexpr bool blendsCheaply = lanes == 8;
        const int top = p + (p & 1);
        const int pairs = top / 2; // lanes in use in each set
        V kE[vectors], kO[vectors], sE[vectors], sO[vectors], fE[vectors], bE[vectors], fO[vectors], bO[vectors];
        Ints bottom[vectors];

        // The backward signal stage j made last is b[j + 1], the last output b[1]; stage order's
        // own backward signal is never read.
        const auto stage = [p] (int j) { return j >= 1 && j <= p; };
        const auto kOf = [&] (int j) { return stage (j) ? k[j] : 0.0f; };
        const auto backOf = [&] (int j) { return stage (j) && j < p ? b[j + 1] : 0.0f; };
        for (int v = 0; v < vectors; ++v)
            for (int l = 0; l < lanes; ++l)
            {
                const int m = l * vectors + v, jE = top - 2 * m, jO = jE - 1;
                bottom[v][l] = jO == 1 ? -1 : 0;
                sE[v][l] = stage (jE) ? kStep[jE] : 0.0f;
                sO[v][l] = stage (jO) ? kStep[jO] : 0.0f;
                kE[v][l] = kO[v][l] = bE[v][l] = bO[v][l] = fE[v][l] = fO[v][l] = 0.0f;
            }
        const int bottomVector = (pairs - 1) % vectors, bottomLane = (pairs - 1) / vectors;

        // What lane m's first step reads of its own state: its coefficients, its O stage's backward
        // signal and, for the bottom lane, the last output.
        const auto putBack = [&] (int m) {
            const int v = m % vectors, l = m / vectors, jE = top - 2 * m;
            kE[v][l] = kOf (jE);
            kO[v][l] = kOf (jE - 1);
            bO[v][l] = backOf (jE - 1);
            if (m == pairs - 1)
                fO[v][l] = b[1];
        };
        const auto takeOut = [&] (int m) {
            const int v = m % vectors, l = m / vectors, jE = top - 2 * m, jO = jE - 1;
            if (stage (jE))
            {
                k[jE] = kE[v][l];
                if (jE < p)
                    b[jE + 1] = bE[v][l];
            }
            if (stage (jO))
            {
                k[jO] = kO[v][l];
                if (jO < p)
                    b[jO + 1] = bO[v][l];
            }
        };

        // Each E vector's results go straight to the O stages that read them, without a trip
        // through the arrays: E 0 first (the last O vector reads it through the wrap), then from
        // the top vector down E v and O v, then O 0. Each E vector then reads O signals of the
        // step before, as it must.
        //
        // Steps near the block's ends also put lanes back and take them out, and keep the E
        // stages' backward signals for that; the ones between do not.
        //
        // With every lane in use the bottom stage is the last lane of the last vector: there the
        // baseline's registers take the last output into that lane with one shuffle instead of
        // the second pass.
        const auto step = [&] (int t, auto full, auto nearEnd) __attribute__ ((always_inline)) {
            constexpr bool shuffledBottom = full && ! blendsCheaply;
            if constexpr (nearEnd)
            {
                if (t < pairs)
                    putBack (t);
                if (t >= n)
                    takeOut (t - n);
            }
            V in {};
            in[0] = ! nearEnd || t < n ? x[t] : 0.0f;
            const float lastOutput = fO[bottomVector][bottomLane];
            // Lane t + 1 starts at the next step: the O stage of lane t reads, at its first step,
            // the backward signal lane t + 1 made the sample before, not what it makes here.
            const int startsNext = nearEnd && t + 1 < pairs ? t + 1 : -1;
            const auto eStage = [&] (int v, V& f, V& back) __attribute__ ((always_inline)) {
                const V above = v == 0 ? movedUp (fO[vectors - 1], in) : fO[v - 1];
                const V below = bO[v];
                const V kv = kE[v] + sE[v];
                f = above - kv * below;
                back = kv * f + below;
                kE[v] = kv;
                if constexpr (! blendsCheaply && ! shuffledBottom)
                    fE[v] = f; // for the bottom stage's second pass
                if constexpr (nearEnd)
                {
                    if (startsNext % vectors == v)
                        back[startsNext / vectors] = backOf (top - 2 * startsNext);
                    bE[v] = back;
                }
            };
            const auto oStage = [&] (int v, V forward, V lower) __attribute__ ((always_inline)) {
                const V below = blendsCheaply ? (bottom[v] ? fO[v] : lower) : lower;
                const V kv = kO[v] + sO[v];
                const V f = forward - kv * below;
                bO[v] = kv * f + below;
                fO[v] = f;
                kO[v] = kv;
            };
            V f0, back0, backAbove;
            eStage (0, f0, back0);
            if constexpr (shuffledBottom)
                backAbove = withLastOf (movedDown (back0), fO[vectors - 1]);
            else
                backAbove = movedDown (back0);
#pragma GCC unroll 8
            for (int v = vectors - 1; v >= 1; --v)
            {
                V f, back;
                eStage (v, f, back);
                oStage (v, f, backAbove);
                backAbove = back;
            }
            oStage (0, f0, vectors > 1 ? backAbove : movedDown (back0));
            if constexpr (! blendsCheaply && ! shuffledBottom)
            {
                // The bottom stage again, on its own last output.
                const float kv = kO[bottomVector][bottomLane];
                const float f = fE[bottomVector][bottomLane] - kv * lastOutput;
                bO[bottomVector][bottomLane] = kv * f + lastOutput;
                fO[bottomVector][bottomLane] = f;
            }
            if (! nearEnd || t >= pairs - 1)
                out[t - (pairs - 1)] = fO[bottomVector][bottomLane];
        };
        const int steps = n + pairs - 1;
        const auto run = [&] (auto full) __attribute__ ((always_inline)) {
            for (int t = 0; t < pairs; ++t)
                step (t, full, std::true_type {});
            for (int t = pairs; t < n - 1; ++t)
                step (t, full, std::false_type {});
            for (int t = std::max (pairs, n - 1); t < steps; ++t)
                step (t, full, std::true_type {});
        };
        if (pairs == lanes * vectors)
            run (std::true_type {});
        else
            run (std::false_type {});
        takeOut (pairs - 1);
        b[1] = fO[bottomVector][bottomLane];
    }
} // namespace

QUORAMEL_WITH_AVX2_CLONE
void latticeBlock (float* k, const float* kStep, float* b, int p, const float* x, float* out, int n)
{
    if (n <= 0)
        return;
    if (wideRegisters())
        latticeWavefront<Oct> (k, kStep, b, p, x, out, n);
    else
        latticeWavefront<Quartet> (k, kStep, b, p, x, out, n);
}

namespace
{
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
            for (int b = 0; b < count; ++b)
                x[b] = inputs[b][i];
            const Quartet y = b0 * x + s1;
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
    if (n <= 0)
        return;
    if (wideRegisters())
        biquadsInGroups<Oct> (samples, n, bands, count);
    else
        biquadsInGroups<Quartet> (samples, n, bands, count);
}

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

namespace
{
    QUORAMEL_LANES double readSpacedAt (const float* history, const float* window, double start, double spacing, int n)
    {
        const double t = start + spacing * n;
        const int i = (int) t;
        const float x = history[i];
        return (double) ((x + (history[i + 1] - x) * (float) (t - i)) * window[n]);
    }

    // Four reads side by side for the baseline's registers: the positions in pairs of doubles,
    // the interpolation on four floats, with each lane's arithmetic as readSpacedAt's.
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
            // Each read's two samples in one load, then sorted into the four x and four next.
            const auto both = [history] (int i) {
                double d;
                std::memcpy (&d, history + i, sizeof d);
                return d;
            };
            const Quartet low = (Quartet) Pair { both (i0), both (i1) };
            const Quartet high = (Quartet) Pair { both (i2), both (i3) };
            const Quartet x = __builtin_shufflevector (low, high, 0, 2, 4, 6);
            const Quartet next = __builtin_shufflevector (low, high, 1, 3, 5, 7);
            const Quartet y = (x + (next - x) * fraction) * reinterpret_cast<const UnalignedQuartet*> (window + n)[0];
            reinterpret_cast<Pair*> (out + n)[0] = Pair { y[0], y[1] };
            reinterpret_cast<Pair*> (out + n + 2)[0] = Pair { y[2], y[3] };
        }
        for (; n < count; ++n)
            out[n] = readSpacedAt (history, window, start, spacing, n);
    }
} // namespace

QUORAMEL_WITH_AVX2_CLONE
void readSpaced (const float* history, const float* window, double start, double spacing, int count, double* out)
{
    if (wideRegisters())
        for (int n = 0; n < count; ++n)
            out[n] = readSpacedAt (history, window, start, spacing, n);
    else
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
        for (; j + 7 <= order; j += 8)
        {
            if constexpr (glides)
                reinterpret_cast<UnalignedOct*> (a + j)[0] += reinterpret_cast<const UnalignedOct*> (aStep + j)[0];
            fourTaps (j);
            fourTaps (j + 4);
        }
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
        const int order = fullOrder ? span - 1 : std::min (p.order, span - 1);
        // The state in locals meanwhile: the output could alias it, as far as the compiler knows.
        int head = state.head;
        float previousOutput = state.previousOutput, levelIn = state.levelIn, levelOut = state.levelOut;
        for (int i = 0; i < n; ++i)
        {
            const int k = span - head, past = head + 1; // w[n - 1] and o[n - 1]
            double zeros = 0.0, poles = 0.0;
            postFilterSums<glides> (p.a, p.aStep, inputs + past, outputs + past, order, zeros, poles);
            const float x = w[i];
            float o = (float) (x + (p.zeroWeight[k] * zeros - p.poleWeight[k] * poles));
            if (! std::isfinite (o) || std::abs (o) > 10000.0f)
            {
                state.inputHistory.fill (0.0); // unstable: start again from the input
                state.outputHistory.fill (0.0);
                o = x;
            }
            inputs[head] = (double) x / p.zeroWeight[k]; // times 2^k, exactly
            outputs[head] = (double) o * p.inversePoleWeight[k];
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

            const float t = o + p.tilt * p.a[1] * previousOutput; // tilt compensation
            previousOutput = o;
            levelIn = x * x + (levelIn - x * x) * p.follower;
            levelOut = t * t + (levelOut - t * t) * p.follower;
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
    double factor = std::pow (ratio, span - (state.head + 1));
    for (int s = state.head + 1; s <= state.head + span; ++s, factor /= ratio)
        state.outputHistory[(std::size_t) s] *= factor;
}

QUORAMEL_WITH_AVX2_CLONE
void postFilterRun (PostFilterState& state, const PostFilterSettings& settings, const float* w, float* out, int n)
{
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

namespace
{
    // ln x for x > 0 (normal), by the exponent and a polynomial in the mantissa brought to
    // [sqrt 0.5, sqrt 2): within two parts in 10^7 of the correctly rounded value.
    template <typename V>
    QUORAMEL_LANES V naturalLog (V x)
    {
        typedef typename LanesOf<V>::Ints Ints;
        const Ints bits = (Ints) x;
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
        return (V) ((Ints) y + (n << 23));
    }

    template <typename V>
    QUORAMEL_LANES void sibilanceGainsIn (const float* envelope, const float* threshold, int n, float* gains)
    {
        typedef V Unaligned __attribute__ ((aligned (4), may_alias));
        constexpr int lanes = LanesOf<V>::count;
        for (int i = 0; i < n; i += lanes)
        {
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
            const V positive = env > 0.0f ? env : 1.0f;
            V level = 8.6858896f * naturalLog (positive);
            level = (env > 0.0f) & (level > -100.0f) ? level : -100.0f;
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
    if (wideRegisters())
        sibilanceGainsIn<Oct> (envelope, threshold, n, gains);
    else
        sibilanceGainsIn<Quartet> (envelope, threshold, n, gains);
}

void allowWideKernels (bool allowed)
{
    wideAllowed.store (allowed, std::memory_order_relaxed);
}

QUORAMEL_WITH_AVX2_CLONE
void addSteps (float* __restrict values, const float* __restrict steps, int n)
{
    typedef Oct UnalignedOct __attribute__ ((aligned (4), may_alias));
    int j = 1;
#pragma GCC unroll 8
    for (; j + 7 <= n; j += 8)
        reinterpret_cast<UnalignedOct*> (values + j)[0] += reinterpret_cast<const UnalignedOct*> (steps + j)[0];
    for (; j <= n; ++j)
        values[j] += steps[j];
}

} // namespace quoramel
