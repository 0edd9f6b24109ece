#pragma once

// The rate adapter's hot loops: the half-band decimator and interpolator.

namespace quoramel
{

// `count` input samples through a 63-tap decimator by 2. The history `ring` holds the last 63
// inputs, oldest first from `position` (stored twice, so that they read contiguously); every
// second input, as counted by `phase` (0 or 1, carried between calls), makes an output: the 63
// newest inputs, oldest first, times taps 0 … 62, accumulated in double; `taps` holds each tap
// four times in a row. The history comes back from slot 0.
// `scratch` holds (count + 1) + 128 doubles. Returns the number of outputs. count >= 0,
// 0 <= position <= 63.
int decimateRun (float* ring, int& position, int& phase, const float* input, int count, const double* taps,
                 double* scratch, float* output);

// `count` samples through the interpolator: 2 × input[i] goes into its 32-sample history (as
// above), then two outputs, the history times the 32 even taps and its newest 31 times the 31
// odd taps, oldest first, accumulated in double; each tap is held four times in a row.
// `scratch` holds 2 × (count + 56) doubles. Returns the history's new position. count >= 0,
// 0 <= position <= 32.
int interpolateRun (float* ring, int position, const float* input, int count, const double* evenTaps,
                    const double* oddTaps, double* scratch, float* output);

// The same, an input and a tap at a time; `ring` as above, but without the scratch rows.
namespace scalar
{
    int decimateRun (float* ring, int& position, int& phase, const float* input, int count, const double* taps,
                     float* output);
    int interpolateRun (float* ring, int position, const float* input, int count, const double* evenTaps,
                        const double* oddTaps, float* output);
} // namespace scalar

} // namespace quoramel
