#include "Oscillator.h"

#include "KernelBuild.h"
#include "OscillatorShape.h"

namespace quoramel
{

using namespace kernels;

// The waveform on four phases at once, lane by lane as sourceOscillator does it on one.
QUORAMEL_WITH_AVX2_CLONE
void oscillatorWaves (const double* phases, double increment, float shape, float* out, int count)
{
    typedef float Floats __attribute__ ((vector_size (16)));
    QUORAMEL_EXPECTS (count >= 0);
    for (int i = 0; i < count; i += 4)
    {
        // Lanes past the count take a harmless phase and are not written.
        Quad p = splat (0.5);
        for (int lane = 0; lane < 4 && i + lane < count; ++lane)
            p[lane] = phases[i + lane];
        const Floats y = oscillator::waveInFloats (p, increment, shape, [] (Quad q) __attribute__ ((always_inline)) {
            return __builtin_convertvector (q, Floats);
        });
        for (int lane = 0; lane < 4 && i + lane < count; ++lane)
            out[i + lane] = y[lane];
    }
}

} // namespace quoramel
