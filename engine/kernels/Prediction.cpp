#include "Prediction.h"

#include "KernelBuild.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

namespace quoramel
{

using namespace kernels;

namespace
{
    // Four products at a time: a vector of four frame samples times the four that follow each at
    // lag j, summed per lane over the frame; past length - j0 every product of a pass is zero.
    // Thirteen lags a pass keep their sums in the AVX2 build's registers; a load is not carried
    // over to the next step as another lag's (it would crowd them out).
    QUORAMEL_LANES QUORAMEL_NO_PREDICTIVE_COMMONING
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

QUORAMEL_WITH_AVX2_CLONE QUORAMEL_NO_PREDICTIVE_COMMONING
void autocorrelate (const double* f, int length, int order, double* r)
{
    QUORAMEL_EXPECTS (order >= 0 && order <= 64 && length >= 0);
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
    QUORAMEL_EXPECTS (order >= 0 && order <= 64);
    if (wideRegisters())
        return levinson<true> (r, order, k, polynomial);
    return levinson<false> (r, order, k, polynomial);
}

namespace
{
    // Lane l + 1 takes lane l, lane 0 takes `in`'s first lane.
    QUORAMEL_LANES Oct movedUp (Oct v, Oct in) { return __builtin_shufflevector (v, in, 8, 0, 1, 2, 3, 4, 5, 6); }
    QUORAMEL_LANES Quartet movedUp (Quartet v, Quartet in) { return __builtin_shufflevector (v, in, 4, 0, 1, 2); }

    // The last lane replaced by `last`'s.
    [[maybe_unused]] QUORAMEL_LANES Oct withLastOf (Oct v, Oct last) { return __builtin_shufflevector (v, last, 0, 1, 2, 3, 4, 5, 6, 15); }
    [[maybe_unused]] QUORAMEL_LANES Quartet withLastOf (Quartet v, Quartet last) { return __builtin_shufflevector (v, last, 0, 1, 2, 7); }

    // Lane l takes lane l + 1; the last lane keeps its own.
    QUORAMEL_LANES Oct movedDown (Oct v) { return __builtin_shufflevector (v, v, 1, 2, 3, 4, 5, 6, 7, 7); }
    QUORAMEL_LANES Quartet movedDown (Quartet v) { return __builtin_shufflevector (v, v, 1, 2, 3, 3); }

    // Every coefficient 0 and holding (a filter after silence): each stage passes its input on.
    QUORAMEL_LANES bool passesThrough (const float* k, const float* kStep, int p)
    {
        bool zero = true;
        for (int j = 1; j <= p; ++j)
            zero &= k[j] == 0.0f && kStep[j] == 0.0f;
        return zero;
    }

    // Such a lattice's backward signals are the one below's of a sample before: it is a delay
    // line of its input, and holds what it would have held had it run. After the run b[j] is the
    // input j - 1 samples before the last, or, from before the run, what b[j - n] held.
    QUORAMEL_LANES void delayLine (float* b, int p, const float* x, float* out, int n)
    {
        std::copy_n (x, n, out);
        for (int j = p; j >= 1; --j)
            b[j] = j <= n ? x[n - j] : b[j - n];
    }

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
    QUORAMEL_EXPECTS (p >= 1 && p <= 64);
    if (n <= 0)
        return;
    if (passesThrough (k, kStep, p))
    {
        delayLine (b, p, x, out, n);
        return;
    }
    if (wideRegisters())
        latticeWavefront<Oct> (k, kStep, b, p, x, out, n);
    else
        latticeWavefront<Quartet> (k, kStep, b, p, x, out, n);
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


namespace scalar
{
    void autocorrelate (const double* frame, int length, int order, double* r)
    {
        for (int j = 0; j <= order; ++j)
        {
            double sum = 0.0;
            for (int l = 0; l < length; ++l)
                sum += frame[l] * frame[l + j];
            r[j] = sum;
        }
    }

    double levinsonDurbin (const double* r, int order, double* k, double* polynomial)
    {
        double a[65] {}, before[65] {};
        double error = r[0];
        for (int i = 1; i <= order; ++i)
        {
            double correlation = r[i];
            for (int j = 1; j < i; ++j)
                correlation += a[j] * r[i - j];
            const double ki = std::clamp (-correlation / error, -0.995, 0.995);
            std::copy (a, a + i, before);
            for (int j = 1; j < i; ++j)
                a[j] = before[j] + ki * before[i - j];
            a[i] = ki;
            k[i] = ki;
            error *= 1.0 - ki * ki;
        }
        if (polynomial != nullptr)
            std::copy (a + 1, a + order + 1, polynomial + 1);
        return error;
    }

    void latticeBlock (float* k, const float* kStep, float* b, int order, const float* excitation, float* out, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            float f = excitation[i];
            for (int j = order; j >= 1; --j)
            {
                k[j] += kStep[j];
                f -= k[j] * b[j];
                if (j < order)
                    b[j + 1] = k[j] * f + b[j];
            }
            b[1] = f;
            out[i] = f;
        }
    }
} // namespace scalar

} // namespace quoramel
