#pragma once

#include "DspBlocks.h"

#include <array>

namespace quoramel
{

// The engine's hot loops. On x86-64 Linux each is compiled twice, for the baseline
// instruction set and for AVX2 with FMA, and the loader picks the one the processor runs.
// The lattice, the autocorrelation, the difference function, the frame reader and the biquad
// cascade also have a body of their own for the baseline's 16-byte registers.

// For the tests: false sends those to the baseline's body in either build (true by default).
void allowWideKernels (bool allowed);

// r[0 … order] = sum over l < length of frame[l] × frame[l + j], in partial sums by l modulo 4
// (modulo 2 in the baseline's body, which a frame on a 16-byte boundary takes). `frame` must
// hold zeros up to length + order + 16.
void autocorrelate (const double* frame, int length, int order, double* r);

// The Levinson-Durbin recursion on r[0 … order] for the prediction polynomial
// A(z) = 1 + sum a_j z^-j, each reflection coefficient clamped to ±0.995: writes them to
// k[1 … order], and the polynomial to a[1 … order] when a is given; returns the final
// prediction error. `order` at most 64.
double levinsonDurbin (const double* r, int order, double* k, double* a = nullptr);

// sourceOscillator's waveform for count <= 8 phases at one increment, side by side: the same
// arithmetic per sample, with every branch taken as a choice between lanes.
void oscillatorWaves (const double* phases, double increment, float shape, float* out, int count);

// `n` samples of `excitation` through the all-pole lattice of `order` stages, into `out`.
// Per sample: advances the reflection coefficients k[1 … order] by kStep, runs the sample down
// the stages (f -= k[j] × b[j], then b[j + 1] = k[j] × f + b[j], from j = order to 1) and sets
// b[1] to the output. Every stage does the same arithmetic as one sample at a time would.
void latticeBlock (float* k, const float* kStep, float* b, int order, const float* excitation, float* out, int n);

// `count` input samples through a 63-tap decimator by 2. The history `ring` holds the last 63
// inputs, oldest first from `position` (stored twice, so that they read contiguously); every
// second input, as counted by `phase` (0 or 1, carried between calls), makes an output: the 63
// newest inputs times the 63 taps, accumulated in double; `taps` holds each tap four times in a
// row. The history comes back from slot 0.
// `scratch` holds (count + 1) + 128 doubles. Returns the number of outputs.
int decimateRun (float* ring, int& position, int& phase, const float* input, int count, const double* taps,
                 double* scratch, float* output);

// `count` samples through the interpolator: 2 × input[i] goes into its 32-sample history (as
// above), then two outputs, the history times the 32 even taps and, one sample on, its newest 31
// times the 31 odd taps, accumulated in double; each tap is held four times in a row. `scratch`
// holds 2 × (count + 56) doubles. Returns the history's new position.
int interpolateRun (float* ring, int position, const float* input, int count, const double* evenTaps,
                    const double* oddTaps, double* scratch, float* output);

// out[n] = (x + (next - x) × fraction) × window[n] for n < count, where the read position
// start + n × spacing has the integer part i, x = history[i] and next = history[i + 1].
void readSpaced (const float* history, const float* window, double start, double spacing, int count, double* out);

// The pitch detector's difference function: d[tau] = sum over j < W of
// (frame[maxLag + j] - frame[maxLag + j - tau])^2 for tau = 1 … maxLag (d[0] is left alone).
void differenceFunction (const float* frame, int W, int maxLag, float* d);

// The formant post-filter H(z) = A(z/0.5) / A(z/gamma) with tilt compensation and level match,
// over a run of samples; its memory between runs.
struct PostFilterState
{
    // The last 65 inputs and outputs, newest first from `head`: each sample is written one slot
    // lower, and the window moves back to the top when it reaches the bottom. A sample at slot s
    // is kept scaled by 2^k (input) and gamma^-k (output), k = historySpan - s: the weights of
    // the sum are then the same for every slot, times one factor a sample.
    static constexpr int historySpan = 65, historySize = 2 * historySpan + 8;
    std::array<double, historySize> inputHistory {}, outputHistory {};
    int head = historySpan;
    float previousOutput = 0, levelIn = 0, levelOut = 0;
};

// What a run of the post-filter uses: the direct form a[1 … order] (order at most 64), moved on
// by aStep before each sample when aStep is given; for j = 0 … 68 zeroWeight[j] = 0.5^j,
// poleWeight[j] = gamma^j and inversePoleWeight[j] = gamma^-j; tilt = 0.38 B; follower the level
// followers' one-pole coefficient.
struct PostFilterSettings
{
    float* a;
    const float* aStep;
    int order;
    const double *zeroWeight, *poleWeight, *inversePoleWeight;
    float tilt, follower;
};

// The kept outputs rescaled from one gamma to another.
void changePostFilterGamma (PostFilterState& state, double from, double to);

// Per sample: o = w + sum over j of a[j] × (0.5^j × w[n - j] - gamma^j × o[n - j]), in double
// (back to w, from empty histories, if o is not finite or beyond ±10000); t = o + tilt × a[1] ×
// the previous o; out = t × clamp (sqrt ((level of w + 1e-12) / (level of t + 1e-12)), 0.25, 4).
void postFilterRun (PostFilterState& state, const PostFilterSettings& settings, const float* w, float* out, int n);

// samples[0 … n) through bands[0 … count) in series, in place: the same arithmetic per band
// and sample as Biquad::process, up to eight bands running side by side, each a sample behind
// the one before it.
void biquadCascade (float* samples, int n, Biquad* bands, int count);

// The sibilance control's gains: for each sample the level 20 log10 (envelope[i]), limited below
// at -100 dB (-100 for an envelope of 0), turns the band down by r = (threshold[i] - level) × 0.9
// dB, limited to -16 … 0, and gains[i] = 10^(r / 20). The logarithm and the exponential are
// polynomials good to a few parts in 10^7.
void sibilanceGains (const float* envelope, const float* threshold, int n, float* gains);

// Up to four bands side by side over n samples, band b from inputs[b] to outputs[b], each
// with Biquad::process's arithmetic.
void biquadsSideBySide (Biquad* bands, int count, const float* const* inputs, float* const* outputs, int n);

// values[1 … n] += steps[1 … n]: the per-sample glide of interpolated coefficients.
void addSteps (float* values, const float* steps, int n);

} // namespace quoramel
