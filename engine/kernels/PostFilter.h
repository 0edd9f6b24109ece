#pragma once

#include <array>

namespace quoramel
{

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
// order >= 0 (a[1] is read whatever the order); an order above 64 runs as 64.
void postFilterRun (PostFilterState& state, const PostFilterSettings& settings, const float* w, float* out, int n);

// The same, a term at a time.
namespace scalar
{
    void postFilterRun (PostFilterState& state, const PostFilterSettings& settings, const float* w, float* out, int n);
} // namespace scalar

} // namespace quoramel
