#include "AnalysisKernels.h"

#include <cstring>

#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__) && ! defined(__clang__)
 #define QUORAMEL_WITH_AVX2_CLONE __attribute__ ((target_clones ("arch=haswell", "default")))
#else
 #define QUORAMEL_WITH_AVX2_CLONE
#endif

namespace quoramel
{

namespace
{
    using Quad = double __attribute__ ((vector_size (32)));
    using Pair = double __attribute__ ((vector_size (16)));

    template <typename Vector>
    inline Vector load (const double* p)
    {
        Vector v;
        std::memcpy (&v, p, sizeof (v));
        return v;
    }
} // namespace

// Sixteen lags at a time stay in registers: each frame sample is read once per sixteen lags.
QUORAMEL_WITH_AVX2_CLONE
void autocorrelate (const double* f, int length, int order, double* r)
{
    int j0 = 0;
    for (; j0 + 15 <= order; j0 += 16)
    {
        Quad a0 {}, a1 {}, a2 {}, a3 {};
        for (int l = 0; l < length; ++l)
        {
            const double x = f[l];
            const Quad xs = { x, x, x, x };
            const double* g = f + l + j0;
            a0 += xs * load<Quad> (g);
            a1 += xs * load<Quad> (g + 4);
            a2 += xs * load<Quad> (g + 8);
            a3 += xs * load<Quad> (g + 12);
        }
        const Quad sums[4] = { a0, a1, a2, a3 };
        std::memcpy (r + j0, sums, sizeof (sums));
    }
    for (; j0 <= order; j0 += 2)
    {
        Pair a {};
        for (int l = 0; l < length; ++l)
            a += Pair { f[l], f[l] } * load<Pair> (f + l + j0);
        r[j0] = a[0];
        if (j0 + 1 <= order)
            r[j0 + 1] = a[1];
    }
}

QUORAMEL_WITH_AVX2_CLONE
float latticeSample (float* k, const float* kStep, float* b, int p, float excitation)
{
    for (int j = 1; j <= p; ++j)
        k[j] += kStep[j];

    float f = excitation - k[p] * b[p];
#pragma GCC unroll 4
    for (int j = p - 1; j >= 1; --j)
    {
        f -= k[j] * b[j];
        b[j + 1] = k[j] * f + b[j];
    }
    b[1] = f;
    return f;
}

} // namespace quoramel
