#pragma once

#include <atomic>
#include <vector>

namespace quoramel
{

// The live output's ceiling: a look-ahead peak limiter that never lets a sample of either
// channel past -1 dBFS, so that a loud phrase reaches the PA clean instead of clipping the
// interface. It looks 1.5 ms ahead (its whole latency) and lowers the gain over that time, a
// linear fade that ends at the sample that needs it; the gain comes back over about 100 ms.
// Below the ceiling it passes the sound untouched, only delayed. Both channels share one gain,
// so the image stays where it is.
class OutputCeiling
{
public:
    static constexpr float ceilingDb = -1.0f;
    static constexpr double lookAheadSeconds = 0.0015, releaseSeconds = 0.1;

    // Message thread, with the audio stopped.
    void prepare (double sampleRate);
    void reset();
    int latencySamples() const { return lookAhead; }

    // Audio thread: n samples of two channels in place (right may be left: a mono output).
    void process (float* left, float* right, int n);

    // The deepest gain reduction since the last call, in dB (0 or more); the strip shows it.
    float takeGainReductionDb() { return deepestReductionDb.exchange (0.0f); }

private:
    float requiredGain (float l, float r) const;
    float windowMinimumWith (float requiredNow);

    float ceiling = 1.0f, releaseStep = 0.0f;
    int lookAhead = 0, position = 0;
    // Rings of lookAhead + 1: the delayed samples, each sample's own required gain, and the
    // minimum over each window of them that the averaging step reads.
    std::vector<float> delayedLeft, delayedRight, required, windowMinimum;
    double minimumSum = 0.0;
    // The running minimum of the last W required gains: the gains that can still be the minimum,
    // rising from front to back, with the sample each belongs to (a ring of at most W).
    std::vector<float> candidateGain;
    std::vector<long long> candidateAt;
    int candidateFront = 0, candidateCount = 0;
    long long sampleCount = 0;
    float gain = 1.0f;
    std::atomic<float> deepestReductionDb { 0.0f };
};

} // namespace quoramel
