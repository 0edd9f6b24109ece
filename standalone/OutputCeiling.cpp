#include "OutputCeiling.h"

#include <algorithm>
#include <cmath>

namespace quoramel
{

void OutputCeiling::prepare (double sampleRate)
{
    ceiling = std::pow (10.0f, ceilingDb / 20.0f);
    lookAhead = std::max (1, (int) std::lround (lookAheadSeconds * sampleRate));
    releaseStep = (float) (1.0 - std::exp (-1.0 / (releaseSeconds * sampleRate)));
    const auto window = (size_t) lookAhead + 1;
    for (auto* ring : { &delayedLeft, &delayedRight, &required, &windowMinimum, &candidateGain })
        ring->assign (window, 0.0f);
    candidateAt.assign (window, 0);
    reset();
}

void OutputCeiling::reset()
{
    std::fill (delayedLeft.begin(), delayedLeft.end(), 0.0f);
    std::fill (delayedRight.begin(), delayedRight.end(), 0.0f);
    std::fill (required.begin(), required.end(), 1.0f);
    std::fill (windowMinimum.begin(), windowMinimum.end(), 1.0f);
    minimumSum = (double) windowMinimum.size();
    position = 0;
    gain = 1.0f;
    candidateFront = candidateCount = 0;
    sampleCount = 0;
}

float OutputCeiling::requiredGain (float l, float r) const
{
    const float peak = std::max (std::abs (l), std::abs (r));
    return peak <= ceiling ? 1.0f : ceiling / peak;
}

// The minimum of the last W required gains, this one included (each is at most 1, so the ones
// the window starts with never matter). Each gain enters and leaves the candidates once.
float OutputCeiling::windowMinimumWith (float requiredNow)
{
    const int window = (int) candidateGain.size();
    const auto at = [this, window] (int k) { return (size_t) ((candidateFront + k) % window); };
    if (candidateCount > 0 && candidateAt[at (0)] <= sampleCount - window) // left the window
    {
        candidateFront = (candidateFront + 1) % window;
        --candidateCount;
    }
    while (candidateCount > 0 && candidateGain[at (candidateCount - 1)] >= requiredNow)
        --candidateCount;
    candidateGain[at (candidateCount)] = requiredNow;
    candidateAt[at (candidateCount)] = sampleCount;
    ++candidateCount;
    ++sampleCount;
    return candidateGain[at (0)];
}

// With a window of W = lookAhead + 1 samples: each sample's required gain, the minimum of the last
// W of them, and the mean of the last W minima, which is at most the required gain of the sample
// W - 1 back (every minimum in that mean saw it). That sample goes out now, at that gain or less.
void OutputCeiling::process (float* left, float* right, int n)
{
    const int window = lookAhead + 1;
    float lowest = 1.0f;
    for (int i = 0; i < n; ++i)
    {
        // A sample that is not a number goes out as silence.
        const float inL = std::isfinite (left[i]) ? left[i] : 0.0f;
        const float inR = right == nullptr ? inL : (std::isfinite (right[i]) ? right[i] : 0.0f);

        const int oldest = (position + 1) % window; // the sample W - 1 back, once this one is in
        required[(size_t) position] = requiredGain (inL, inR);
        const float minimum = windowMinimumWith (required[(size_t) position]);
        minimumSum += (double) minimum - (double) windowMinimum[(size_t) position];
        windowMinimum[(size_t) position] = minimum;
        const float mean = (float) (minimumSum / window);

        gain = std::min ({ mean, gain + (1.0f - gain) * releaseStep, required[(size_t) oldest] });
        lowest = std::min (lowest, gain);

        const float outL = delayedLeft[(size_t) oldest] * gain, outR = delayedRight[(size_t) oldest] * gain;
        delayedLeft[(size_t) position] = inL;
        delayedRight[(size_t) position] = inR;
        left[i] = outL;
        if (right != nullptr && right != left)
            right[i] = outR;
        position = (position + 1) % window;
    }

    if (lowest < 1.0f)
    {
        const float db = -20.0f * std::log10 (std::max (lowest, 1.0e-6f));
        float deepest = deepestReductionDb.load (std::memory_order_relaxed);
        while (db > deepest && ! deepestReductionDb.compare_exchange_weak (deepest, db, std::memory_order_relaxed))
        {
        }
    }
}

} // namespace quoramel
