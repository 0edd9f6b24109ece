#include "AnalysisKernels.h"

#include <cstring>

// The loader picks the AVX2 build of a hot loop through an ifunc resolver. Sanitizers instrument
// the resolver, which then runs before their runtime is up: sanitizer builds keep the baseline.
#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__) && ! defined(__clang__) && ! QUORAMEL_SANITIZED
 #define QUORAMEL_WITH_AVX2_CLONE __attribute__ ((target_clones ("arch=haswell", "default")))
#else
 #define QUORAMEL_WITH_AVX2_CLONE
#endif

namespace quoramel
{

namespace
{
    // Vectors of doubles that may sit at any 8-byte boundary and alias plain doubles.
    typedef double Quad __attribute__ ((vector_size (32), aligned (8), may_alias));
    typedef double Pair __attribute__ ((vector_size (16), aligned (8), may_alias));
    typedef float FloatQuad __attribute__ ((vector_size (16), aligned (4), may_alias));
    typedef float FloatOct __attribute__ ((vector_size (32), aligned (4), may_alias));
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
            const Quad* g = reinterpret_cast<const Quad*> (f + l + j0);
            a0 += xs * g[0];
            a1 += xs * reinterpret_cast<const Quad*> (f + l + j0 + 4)[0];
            a2 += xs * reinterpret_cast<const Quad*> (f + l + j0 + 8)[0];
            a3 += xs * reinterpret_cast<const Quad*> (f + l + j0 + 12)[0];
        }
        Quad* out = reinterpret_cast<Quad*> (r + j0);
        out[0] = a0;
        reinterpret_cast<Quad*> (r + j0 + 4)[0] = a1;
        reinterpret_cast<Quad*> (r + j0 + 8)[0] = a2;
        reinterpret_cast<Quad*> (r + j0 + 12)[0] = a3;
    }
    for (; j0 <= order; j0 += 2)
    {
        Pair a {};
        for (int l = 0; l < length; ++l)
            a += Pair { f[l], f[l] } * reinterpret_cast<const Pair*> (f + l + j0)[0];
        r[j0] = a[0];
        if (j0 + 1 <= order)
            r[j0 + 1] = a[1];
    }
}

QUORAMEL_WITH_AVX2_CLONE
float latticeSample (float* k, const float* kStep, float* b, int p, float excitation)
{
    addSteps (k, kStep, p);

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

QUORAMEL_WITH_AVX2_CLONE
float firDot64 (const float* window, const double* taps)
{
    Quad a0 {}, a1 {};
    for (int m = 0; m < 64; m += 8)
    {
        const FloatQuad w0 = reinterpret_cast<const FloatQuad*> (window + m)[0];
        const FloatQuad w1 = reinterpret_cast<const FloatQuad*> (window + m + 4)[0];
        a0 += __builtin_convertvector (w0, Quad) * reinterpret_cast<const Quad*> (taps + m)[0];
        a1 += __builtin_convertvector (w1, Quad) * reinterpret_cast<const Quad*> (taps + m + 4)[0];
    }
    const Quad sum = a0 + a1;
    return (float) ((sum[0] + sum[1]) + (sum[2] + sum[3]));
}

// Eight partial sums per lag, so that the squares of eight sample pairs go into one vector step.
QUORAMEL_WITH_AVX2_CLONE
void differenceFunction (const float* frame, int W, int maxLag, float* d)
{
    const float* newest = frame + maxLag;
    const int whole = W - W % 8;
    for (int tau = 1; tau <= maxLag; ++tau)
    {
        const float* earlier = newest - tau;
        FloatOct acc {};
        for (int j = 0; j < whole; j += 8)
        {
            const FloatOct diff = reinterpret_cast<const FloatOct*> (newest + j)[0]
                                - reinterpret_cast<const FloatOct*> (earlier + j)[0];
            acc += diff * diff;
        }
        float sum = ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
        for (int j = whole; j < W; ++j)
        {
            const float diff = newest[j] - earlier[j];
            sum += diff * diff;
        }
        d[tau] = sum;
    }
}

QUORAMEL_WITH_AVX2_CLONE
double postFilterSum (const float* a, const double* zeroWeight, const double* poleWeight, const double* inputs,
                      const double* outputs, int order)
{
    Quad acc {};
    int j = 1;
    for (; j + 3 <= order; j += 4)
    {
        const Quad aj = __builtin_convertvector (reinterpret_cast<const FloatQuad*> (a + j)[0], Quad);
        const Quad in = reinterpret_cast<const Quad*> (inputs + j - 1)[0];
        const Quad out = reinterpret_cast<const Quad*> (outputs + j - 1)[0];
        acc += aj * (reinterpret_cast<const Quad*> (zeroWeight + j)[0] * in - reinterpret_cast<const Quad*> (poleWeight + j)[0] * out);
    }
    double sum = (acc[0] + acc[1]) + (acc[2] + acc[3]);
    for (; j <= order; ++j)
        sum += (double) a[j] * (zeroWeight[j] * inputs[j - 1] - poleWeight[j] * outputs[j - 1]);
    return sum;
}

QUORAMEL_WITH_AVX2_CLONE
void addSteps (float* values, const float* steps, int n)
{
    for (int j = 1; j <= n; ++j)
        values[j] += steps[j];
}

} // namespace quoramel
