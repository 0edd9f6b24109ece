#include "VoiceEngine.h"

#include <algorithm>

namespace quoramel
{

void VoiceEngine::DelayLine::clear()
{
    std::fill (samples.begin(), samples.end(), 0.0f);
    write = 0;
}

float VoiceEngine::DelayLine::push (float x, int delay)
{
    const int length = (int) samples.size();
    samples[(std::size_t) write] = x;
    const int d = std::min (delay, length - 1);
    const float y = samples[(std::size_t) ((write + length - d) % length)];
    write = (write + 1) % length;
    return y;
}

// The delay of the half-band rate adapter above 50 kHz (one halving stage: 62 + 2,
// two stages: 186 + 4 host samples).
static int rateAdapterDelayFor (int decimation)
{
    return decimation == 4 ? 190 : decimation == 2 ? 64 : 0;
}

void VoiceEngine::prepare (int /*maxBlockSize*/, double hostSampleRate)
{
    decimationFactor = hostSampleRate > 100000.0 ? 4 : hostSampleRate > 50000.0 ? 2 : 1;
    sampleRate = hostSampleRate / decimationFactor;

    // Until the rate adapter runs the engine at its own rate, the engine is called at the
    // host rate and stands in for the adapter's delay, so the output keeps the latency the
    // host is told.
    hostDelayPerEngineSample = decimationFactor;
    rateAdapterDelay = rateAdapterDelayFor (decimationFactor);

    const auto length = (std::size_t) (0.25 * hostSampleRate) + 2;
    voiceDelay.resize (length);
    sourceDelay.resize (length);

    currentNote = pitchNote = -1;
    voiced = gateOpen = false;
    autoScaleMask = 0xFFF;
    keyTonic = 0;
    keyIsMinor = keyKnown = false;
}

void VoiceEngine::process (float* samples, int numSamples, const Voicing& voicing)
{
    const int delay = std::max (0, voicing.delaySamples) * hostDelayPerEngineSample + rateAdapterDelay;
    for (int i = 0; i < numSamples; ++i)
        samples[i] = voiceDelay.push (samples[i], delay);
}

void VoiceEngine::seedKey (int keyIndex)
{
    if (keyIndex < 0 || keyIndex > 23)
        return;
    keyTonic = keyIndex % 12;
    keyIsMinor = keyIndex >= 12;
}

void VoiceEngine::clearDelayLines()
{
    voiceDelay.clear();
    sourceDelay.clear();
}

} // namespace quoramel
