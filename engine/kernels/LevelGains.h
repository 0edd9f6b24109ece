#pragma once

namespace quoramel
{

// The level match's gains: gains[i] = ((excitationPower[i] + 1e-12) / (outputPower[i] + 1e-12))
// ^ exponent, limited to 0.25 … 4. n >= 0.
void levelMatchGains (const float* excitationPower, const float* outputPower, float exponent, int n, float* gains);

// The loudness law's targets from the voice's mean square: L = 10 log10 (meanSquare[i] + 1e-14),
// limited below at -100 dB; over = L - thresholdDb; g = trimDb + (over > 0 ? over / ratio :
// slope × over) dB; targets[i] = 10^(g / 20). n >= 0, ratio >= 1.
//
// With a slope under 1 the expansion lifts only the voice's phrase level P (phrasePower, the same
// way in dB): below the threshold, P's depth d_P = min (P - thresholdDb, 0) takes the slope and the
// voice's dip under it, min (over, 0) - d_P, passes as it is. A quiet phrase is lifted; the gap
// between two sounds within it closes as deep as the voice's.
struct LoudnessLaw
{
    float thresholdDb, ratio, slope, trimDb;
};
void loudnessTargets (const float* meanSquare, const float* phrasePower, const LoudnessLaw& law, int n, float* targets);

// A peak compressor's gains (hard knee): gains[i] = envelope[i] < threshold ? 1 :
// (envelope[i] × thresholdInverse)^exponent. n >= 0.
void compressorGains (const float* envelope, float threshold, float thresholdInverse, float exponent, int n, float* gains);

// They take their logarithms and exponentials as polynomials good to a few parts in 10^7; the
// same with the library's, a sample at a time:
namespace scalar
{
    void levelMatchGains (const float* excitationPower, const float* outputPower, float exponent, int n, float* gains);
    void loudnessTargets (const float* meanSquare, const float* phrasePower, const LoudnessLaw& law, int n, float* targets);
    void compressorGains (const float* envelope, float threshold, float thresholdInverse, float exponent, int n, float* gains);
} // namespace scalar

} // namespace quoramel
