#pragma once

// Linear prediction's hot loops: the frame's autocorrelation, the recursion from it to the
// reflection coefficients, and the all-pole lattice that speaks them.

namespace quoramel
{

// r[0 … order] = sum over l < length of frame[l] × frame[l + j], in partial sums by l modulo 4
// (modulo 2 in the baseline's body, which a frame on a 16-byte boundary takes). `frame` must
// hold zeros up to length + order + 16. 0 <= order <= 64, length >= 0.
void autocorrelate (const double* frame, int length, int order, double* r);

// The Levinson-Durbin recursion on r[0 … order] for the prediction polynomial
// A(z) = 1 + sum a_j z^-j, each reflection coefficient clamped to ±0.995: writes them to
// k[1 … order], and the polynomial to a[1 … order] when a is given; returns the final
// prediction error. 0 <= order <= 64.
double levinsonDurbin (const double* r, int order, double* k, double* a = nullptr);

// `n` samples of `excitation` through the all-pole lattice of `order` stages, into `out`.
// Per sample: advances the reflection coefficients k[1 … order] by kStep, runs the sample down
// the stages (f -= k[j] × b[j], then b[j + 1] = k[j] × f + b[j], from j = order to 1) and sets
// b[1] to the output. Every stage does the same arithmetic as one sample at a time would.
// 1 <= order <= 64; k, kStep and b hold order + 1 values.
void latticeBlock (float* k, const float* kStep, float* b, int order, const float* excitation, float* out, int n);

// values[1 … n] += steps[1 … n]: the per-sample glide of interpolated coefficients.
void addSteps (float* values, const float* steps, int n);

// The same, one sample and one term at a time, in the order the definitions above give: what
// the vector bodies must match (to rounding, since they sum in another order).
namespace scalar
{
    void autocorrelate (const double* frame, int length, int order, double* r);
    double levinsonDurbin (const double* r, int order, double* k, double* a = nullptr);
    void latticeBlock (float* k, const float* kStep, float* b, int order, const float* excitation, float* out, int n);
} // namespace scalar

} // namespace quoramel
