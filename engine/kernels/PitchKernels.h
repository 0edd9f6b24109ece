#pragma once

// The hot loops of the pitch detector and of the analysis frame reader.

namespace quoramel
{

// out[n] = the four-point cubic (Catmull-Rom) through history[i - 1] … history[i + 2] at
// the read position start + n × spacing, whose integer part is i, times window[n], for
// n < count. A whole position reads history[i] exactly. history[-1] must be readable, and
// history[i + 2] for the last read. start >= 0, spacing >= 0.
void readSpaced (const float* history, const float* window, double start, double spacing, int count, double* out);

// The pitch detector's difference function: d[tau] = sum over j < W of
// (frame[maxLag + j] - frame[maxLag + j - tau])^2 for tau = 1 … maxLag (d[0] is left alone).
// W >= 0, maxLag >= 0.
void differenceFunction (const float* frame, int W, int maxLag, float* d);

// The same, a sample at a time.
namespace scalar
{
    void readSpaced (const float* history, const float* window, double start, double spacing, int count, double* out);
    void differenceFunction (const float* frame, int W, int maxLag, float* d);
} // namespace scalar

} // namespace quoramel
