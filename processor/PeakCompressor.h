#pragma once

#include <vector>

namespace quoramel
{

// JUCE's dsp::Compressor as the processor uses it (one channel, peak level, hard knee), with its
// arithmetic kept: the envelope follows |x| with the attack's or the release's pole, and above
// the threshold the gain is (envelope / threshold)^(1 / ratio - 1). The envelope runs sample by
// sample; the gains, the power that JUCE takes once a sample, a run at a time in vector lanes.
class PeakCompressor
{
public:
    // Message thread. Sizes the gains for blocks of up to maxBlockSize and clears the envelope.
    void prepare (double sampleRate, int maxBlockSize);
    void reset() { envelope = 0.0f; }

    // Any thread between blocks.
    void setThreshold (float decibels);
    void setRatio (float ratio);
    void setAttack (float milliseconds);
    void setRelease (float milliseconds);

    // Audio thread. n samples in place, n up to the prepared block size.
    void process (float* samples, int n);

private:
    float poleFor (float milliseconds) const;

    double sampleRate = 44100.0;
    float thresholdDb = 0.0f, ratio = 1.0f, attackMs = 1.0f, releaseMs = 100.0f;
    float threshold = 1.0f, thresholdInverse = 1.0f, ratioInverse = 1.0f, attackPole = 0.0f, releasePole = 0.0f;
    float envelope = 0.0f;
    std::vector<float> envelopes, gains;
};

} // namespace quoramel
