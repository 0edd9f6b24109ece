#pragma once

namespace quoramel
{

// The sibilance control's gains: for each sample the level 20 log10 (envelope[i]), limited below
// at -100 dB (-100 for an envelope of 0), turns the band down by r = (threshold[i] - level) × 0.9
// dB, limited to -16 … 0, and gains[i] = 10^(r / 20). The logarithm and the exponential are
// polynomials good to a few parts in 10^7. n >= 0.
void sibilanceGains (const float* envelope, const float* threshold, int n, float* gains);

// The same with the library's logarithm and power, a sample at a time.
namespace scalar
{
    void sibilanceGains (const float* envelope, const float* threshold, int n, float* gains);
} // namespace scalar

} // namespace quoramel
