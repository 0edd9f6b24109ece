#pragma once

// What every host test expects of a built plug-in binary, whatever the format.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quoramel::test
{

// The latency the plug-in must report: 80 ms of look-ahead in VOICE mode, plus the rate
// adapter's delay above 50 kHz.
inline int expectedLatency (double rate, bool voiceMode)
{
    const int d = rate > 100000.0 ? 4 : rate > 50000.0 ? 2 : 1;
    const int adapter = d == 4 ? 190 : d == 2 ? 64 : 0;
    return (voiceMode ? d * (int) std::lround (0.08 * rate / d) : 0) + adapter;
}

// A sung 196 Hz with eight harmonics, after 50 ms of silence.
inline float sungVowel (long n, double rate)
{
    const double t = (double) n / rate;
    if (t < 0.05)
        return 0.0f;
    double s = 0.0;
    for (int k = 1; k <= 8; ++k)
        s += std::sin (2.0 * 3.14159265358979323846 * 196.0 * k * t) / k;
    return (float) (0.15 * s);
}

// A few of the rates and block sizes the library is tested at, in either kind of latency.
struct RateCase
{
    double rate;
    int block;
    bool voiceMode;
};

inline constexpr RateCase rateCases[] { { 44100.0, 512, true }, { 96000.0, 64, true },  { 22050.0, 7, false },
                                        { 192000.0, 4096, true }, { 8000.0, 1, true }, { 176400.0, 511, false } };

inline std::ostream& operator<< (std::ostream& os, const RateCase& c)
{
    return os << c.rate << " Hz, block " << c.block << (c.voiceMode ? ", VOICE" : ", SIDECHAIN");
}

// Switched off, the output is the voice exactly `latency` samples late.
inline void expectDryVoiceDelayedBy (const std::vector<float>& dry, int latency, double rate)
{
    for (long i = 0; i < (long) dry.size(); ++i)
        ASSERT_NEAR (dry[(size_t) i], i >= latency ? sungVowel (i - latency, rate) : 0.0f, 1e-6f) << "sample " << i;
}

// Switched on, every sample is finite, and in VOICE mode the effect sounds.
inline void expectFiniteAndSounding (const std::vector<float>& wet, bool voiceMode)
{
    double sum = 0.0;
    for (float x : wet)
    {
        ASSERT_TRUE (std::isfinite (x));
        sum += (double) x * x;
    }
    if (voiceMode)
        EXPECT_GT (10.0 * std::log10 (sum / (double) wet.size() + 1e-20), -40.0);
}

// Two renders of the same settings, from instances whose noise generators ran on differently: only
// the hiss, about -100 dBFS, may tell them apart.
inline void expectSameSoundButTheHiss (const std::vector<float>& a, const std::vector<float>& b)
{
    ASSERT_EQ (a.size(), b.size());
    float worst = 0.0f;
    for (size_t i = 0; i < a.size(); ++i)
        worst = std::max (worst, std::abs (a[i] - b[i]));
    EXPECT_LT (worst, 1e-4f);
}

} // namespace quoramel::test
