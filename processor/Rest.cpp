#include "QuoramelProcessor.h"

namespace quoramel
{

// Rest. A talk box left on a silent track would otherwise spend a whole block's work on zeros:
// once nothing has been heard for longer than every tail the processor keeps (the dry delay and
// the look-ahead empty, then half a second more, in which every follower, release and fade of
// the chain has died away), and the last block came out silent, blocks that hear nothing are
// not worked at all: the outputs get exact zeros. The first block that hears anything (a
// sample above -120 dBFS on any input, a MIDI event, a parameter that moved) runs in full from
// its first sample, so no onset moves; before it, whatever silence keeps moving (the engine's
// activity fade, its long followers, the places of its analyses, the synth's clock) moves on
// as the unworked samples would have moved it.

// Below -120 dBFS an input is silence: what the chain makes of it lies far under any output
// the loudness law or a closed gate lets through.
static constexpr float silentLevel = 1.0e-6f;

static bool channelsSilent (const juce::AudioBuffer<float>& buffer, int channels, int n)
{
    for (int c = 0; c < channels; ++c)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (buffer.getReadPointer (c), n);
        if (! (range.getStart() >= -silentLevel && range.getEnd() <= silentLevel)) // NaN is heard
            return false;
    }
    return true;
}

bool QuoramelProcessor::hearsNothing (const juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, int n)
{
    bool moved = false;
    for (size_t p = 0; p < rawValues.size(); ++p)
    {
        const float value = rawValues[p]->load (std::memory_order_relaxed);
        moved |= value != parametersHeard[p];
        parametersHeard[p] = value;
    }
    // A rested block must leave the rate adapter's phase where a worked one would.
    const bool wholeEngineSamples = n % engine.getDecimationFactor() == 0;
    return ! moved && midi.isEmpty() && wholeEngineSamples && faultInjection.index.load() < 0
        && channelsSilent (buffer, std::min (getTotalNumInputChannels(), buffer.getNumChannels()), n);
}

void QuoramelProcessor::rest (juce::AudioBuffer<float>& buffer, int n)
{
    seedKeyIfRequested();
    handleTransport (n);
    wetBuffer.clear (0, 0, n);
    writeOutputs (buffer, n);
    scopeFifo.push (wetBuffer.getReadPointer (0), n);
    engineCallsInLastBlock = 0;
    lastBlockRested = true;
    restedSamples += n;
    ++restedBlocks;
}

void QuoramelProcessor::wake()
{
    lastBlockRested = false;
    if (! resting)
        return;
    // The engine is called once a block while nothing ramps, and rested blocks are whole engine
    // samples long.
    engine.skipSilence (restedSamples / engine.getDecimationFactor(), restedBlocks);
    midiSynth.skipSilence (restedSamples);
    sidechainColour.skipSilence (restedSamples);
    resting = false;
    restedSamples = restedBlocks = 0;
}

// After a worked block: rest from the next one once the silence is longer than the tails and
// the output has gone silent with nothing left to fade.
void QuoramelProcessor::mayRestAfter (bool blockHeardNothing, int n)
{
    quietSamples = blockHeardNothing ? quietSamples + n : 0;
    const bool settled = programFade == 1.0f && sourceFade == 1.0f && runsRequestedRoute()
                      && ! anySmootherRamping() && midiSynth.isSilent();
    resting = restAllowed && quietSamples > (long) latencySamples + tailSamples && settled
           && wetBuffer.getMagnitude (0, 0, n) <= silentLevel;
}

} // namespace quoramel
