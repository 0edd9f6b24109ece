/*
 * Compresses one channel in place: process() runs the envelope over the whole block, then turns it
 * into gains and multiplies. The setters keep the derived values ready for it, and the envelope's
 * last value carries over to the next block.
 */
#include "PeakCompressor.h"

#include "../engine/AnalysisKernels.h"

#include <cmath>

namespace quoramel
{

void PeakCompressor::prepare (double rate, int maxBlockSize)
{
    sampleRate = rate;
    envelopes.assign ((size_t) std::max (1, maxBlockSize), 0.0f);
    gains.assign (envelopes.size(), 1.0f);
    // The poles depend on the sample rate, so the stored times go through the setters again.
    setAttack (attackMs);
    setRelease (releaseMs);
    reset();
}

void PeakCompressor::setThreshold (float decibels)
{
    if (decibels == thresholdDb && threshold != 0.0f)
        return;
    thresholdDb = decibels;
    threshold = decibels > -200.0f ? std::pow (10.0f, decibels * 0.05f) : 0.0f; // as juce::Decibels
    thresholdInverse = 1.0f / threshold;
}

void PeakCompressor::setRatio (float newRatio)
{
    ratio = newRatio;
    ratioInverse = 1.0f / ratio;
}

// JUCE's ballistics: exp (-2 pi 1000 / (fs t)), none under a microsecond.
float PeakCompressor::poleFor (float milliseconds) const
{
    const double expFactor = -2.0 * 3.141592653589793 * 1000.0 / sampleRate;
    return milliseconds < 1.0e-3f ? 0.0f : (float) std::exp (expFactor / milliseconds);
}

void PeakCompressor::setAttack (float milliseconds)
{
    attackMs = milliseconds;
    attackPole = poleFor (milliseconds);
}

void PeakCompressor::setRelease (float milliseconds)
{
    releaseMs = milliseconds;
    releasePole = poleFor (milliseconds);
}

void PeakCompressor::process (float* samples, int n)
{
    n = std::min (n, (int) envelopes.size());
    float y = envelope;
    for (int i = 0; i < n; ++i)
    {
        const float level = std::abs (samples[i]);
        // At 48 kHz a 1 ms attack has a pole of about 0.877, so a jump from 0 to 1 lifts the
        // envelope to about 0.123 on the first sample.
        const float pole = level > y ? attackPole : releasePole;
        y = level + pole * (y - level);
        envelopes[(size_t) i] = y;
    }
    envelope = y;
    // At ratio 4 the exponent is -0.75: an envelope at twice the threshold gets a gain of about
    // 0.59.
    compressorGains (envelopes.data(), threshold, thresholdInverse, ratioInverse - 1.0f, n, gains.data());
    for (int i = 0; i < n; ++i)
        samples[i] *= gains[(size_t) i];
}

} // namespace quoramel
