#pragma once

// The source oscillator's waveform, written once for one phase (double) and for four side by
// side (a vector of doubles, at one increment or at one a lane): a phase's sine, a triangle and a
// saw with their edges smoothed by polynomial residuals. A choice is a conditional expression: a double takes the one branch it
// needs, lanes compute both and choose.

#include <algorithm>

namespace quoramel::oscillator
{

#define QUORAMEL_WAVE inline __attribute__ ((always_inline))

template <typename T>
QUORAMEL_WAVE T constant (double x)
{
    return T {} + x;
}

// sin (2 pi p) for a phase p in [0, 1): folded to a quarter wave and summed as its Taylor
// series to the 15th power, within 3e-12 of std::sin and a fraction of its cost.
template <typename T>
QUORAMEL_WAVE T sineOfPhase (T p)
{
    const T half = p < 0.5 ? p : p - 1.0; // [-0.5, 0.5)
    const T x = half > 0.25 ? 0.5 - half : half < -0.25 ? -0.5 - half : half;
    const T t = 6.283185307179586 * x, t2 = t * t;
    T series = constant<T> (-1.0 / 1307674368000.0); // -1/15!
    series = series * t2 + 1.0 / 6227020800.0;      // 1/13!
    series = series * t2 - 1.0 / 39916800.0;        // -1/11!
    series = series * t2 + 1.0 / 362880.0;          // 1/9!
    series = series * t2 - 1.0 / 5040.0;            // -1/7!
    series = series * t2 + 1.0 / 120.0;             // 1/5!
    series = series * t2 - 1.0 / 6.0;               // -1/3!
    return t + t * t2 * series;
}

// Signed distance in samples from the phase to the nearer occurrence of an edge, or 2 when
// the edge is not within one sample.
template <typename T, typename I>
QUORAMEL_WAVE T edgeDistance (T p, double edge, I increment)
{
    const T d = (p - edge) / increment;
    const I period = 1.0 / increment;
    const T near = d > 0.5 * period ? d - period : d < -0.5 * period ? d + period : d;
    const T magnitude = near < 0.0 ? -near : near;
    return magnitude < 1.0 ? near : constant<T> (2.0);
}

template <typename T>
QUORAMEL_WAVE T stepResidual (T t)
{
    return t > -1.0 && t < 0.0   ? 0.5 * (t + 1.0) * (t + 1.0)
         : t >= 0.0 && t < 1.0 ? -0.5 * (1.0 - t) * (1.0 - t)
                               : constant<T> (0.0);
}

template <typename T>
QUORAMEL_WAVE T rampResidual (T t)
{
    return t > -1.0 && t < 0.0   ? (t + 1.0) * (t + 1.0) * (t + 1.0) / 6.0
         : t >= 0.0 && t < 1.0 ? (1.0 - t) * (1.0 - t) * (1.0 - t) / 6.0
                               : constant<T> (0.0);
}

// The waveform below shape 0.5, in two parts that each become a float before they are added:
// the triangle and saw blend, and the sine that colours it.
template <typename T>
struct Blend
{
    T wave, sine;
};

template <typename T, typename I>
QUORAMEL_WAVE Blend<T> blendedWave (T phase, I increment, float shape)
{
    const T sine = -0.1834 * sineOfPhase (phase);
    const double m = std::clamp (((double) shape * 0.3 + 0.1) * 4.0, 0.0, 1.0);
    const T shifted = phase + 0.25;
    const T p2 = shifted >= 1.0 ? shifted - 1.0 : shifted;
    const T fromMiddle = p2 - 0.5;
    const T triangle = 4.0 * (fromMiddle < 0.0 ? -fromMiddle : fromMiddle) - 1.0
                     - 8.0 * increment * rampResidual (edgeDistance (p2, 0.0, increment))
                     + 8.0 * increment * rampResidual (edgeDistance (p2, 0.5, increment));
    const T saw = 2.0 * phase - 1.0 - 2.0 * stepResidual (edgeDistance (phase, 0.0, increment));
    return { triangle * (1.0 - m) + saw * m, sine };
}

// The waveform from shape 0.5 on: a saw coloured by the sine, its edge smoothed.
template <typename T, typename I>
QUORAMEL_WAVE T sawWave (T phase, I increment)
{
    const T x = 2.0 * phase - 1.0 + -0.1834 * sineOfPhase (phase);
    const auto afterEdge = [] (T t) __attribute__ ((always_inline)) { return 2.0 * t - t * t - 1.0; };
    const auto beforeEdge = [] (T t) __attribute__ ((always_inline)) { return t * t + 2.0 * t + 1.0; };
    return increment > phase         ? x - afterEdge (phase / increment)
         : phase > 1.0 - increment ? x - beforeEdge ((phase - 1.0) / increment)
                                   : x;
}

// The waveform as the oscillator hands it on, made single precision by `toFloat`: below shape
// 0.5 the blend and its sine each become floats before they are added; from 0.5 on, the saw.
template <typename T, typename I, typename ToFloat>
QUORAMEL_WAVE auto waveInFloats (T phase, I increment, float shape, ToFloat&& toFloat)
{
    if (shape < 0.5f)
    {
        const auto blend = blendedWave (phase, increment, shape);
        return toFloat (blend.wave) + toFloat (blend.sine);
    }
    return toFloat (sawWave (phase, increment));
}

#undef QUORAMEL_WAVE

} // namespace quoramel::oscillator
