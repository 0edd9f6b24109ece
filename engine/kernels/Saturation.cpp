#include "../Excitation.h"

#include "KernelBuild.h"
#include "LaneMath.h"

namespace quoramel
{

using namespace kernels;

namespace
{
    template <typename V>
    QUORAMEL_LANES V drivenPolynomial (V a)
    {
        const V a2 = a * a, a3 = a2 * a;
        return a + 0.7f * (2.0f * a2 + a3 * (6.9f + 3.1f * a + 0.2f * a2 + 1.4f * a3 + 0.1f * a2 * a2 + 0.5f * a2 * a3));
    }

    // The polynomial, clamped and scaled, into tanh (u / 2) / tanh (1 / 2) = (E - 1) (e + 1) /
    // ((E + 1) (e - 1)) with E = exp (u), and the make-up gain.
    template <typename V>
    QUORAMEL_LANES QUORAMEL_UNFUSED void saturateIn (const float* in, float* out, int n, SaturationGains gains)
    {
        for (int i = 0; i < n; i += LanesOf<V>::count)
        {
            const V a = loadLanes<V> (in + i, n - i);
            V t = drivenPolynomial (a) * gains.drive;
            t = t < -10.0f ? -10.0f : t;
            t = t > 10.0f ? 10.0f : t;
            const V E = naturalExp (t * 1.1f);
            const V y = (E - 1.0f) * 3.7182817f / ((E + 1.0f) * 1.7182817f) * gains.makeUp;
            storeLanes (out + i, y, n - i);
        }
    }
} // namespace

// Each lane's arithmetic unfused, so that the baseline and the AVX2 builds, and one sample and
// a run, agree to the bit.
QUORAMEL_WITH_AVX2_CLONE QUORAMEL_UNFUSED
void saturate (const float* in, float* out, int n, SaturationGains gains)
{
    QUORAMEL_EXPECTS (n >= 0);
    if (wideRegisters())
        saturateIn<Oct> (in, out, n, gains);
    else
        saturateIn<Quartet> (in, out, n, gains);
}

} // namespace quoramel
