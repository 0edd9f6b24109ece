#include "ProcessorHelpers.h"
#include "QuoramelProcessor.h"

namespace quoramel
{

// The sidechain carries sound once its mono peak goes above about -70 dBFS.
static constexpr float sidechainSoundThreshold = 0.0003f;

// The peak of a block measured from its mean: a DC offset alone is not sound.
static float peakAroundMean (const float* x, int n)
{
    if (n <= 0)
        return 0.0f;
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += x[i];
    const float mean = (float) (sum / n);
    // Rounding keeps the order of differences from one mean, so the largest lies at an end.
    const auto range = juce::FloatVectorOperations::findMinAndMax (x, n);
    return std::max (range.getEnd() - mean, mean - range.getStart());
}

void QuoramelProcessor::conditionSidechain (juce::AudioBuffer<float>& buffer, int n)
{
    const auto* bus = getBusCount (true) >= 2 ? getBus (true, 1) : nullptr;
    const bool connected = bus != nullptr && bus->isEnabled() && bus->getNumberOfChannels() > 0;
    sidechainConnected.store (connected, std::memory_order_relaxed);
    if (! connected)
    {
        sidechainHasSignal = false;
        return;
    }

    mixToMono (busChannels (*this, buffer, true, 1), sourceBuffer.getWritePointer (0), n);
    replaceNonAudio (sourceBuffer.getWritePointer (0), n);

    if (peakAroundMean (sourceBuffer.getReadPointer (0), n) > sidechainSoundThreshold)
        sidechainHasSignal = true;

    sidechainGain.setGainDecibels (read (Param::instru));
    processInPlace (sidechainGain, sourceBuffer, n);
    raisePeak (sidechainPeak, sourceBuffer.getMagnitude (0, 0, n));
    sidechainDcBlocker.process (sourceBuffer.getWritePointer (0), n);
    sidechainCompressor.process (sourceBuffer.getWritePointer (0), n);
}

void QuoramelProcessor::colourSidechain (int n)
{
    const float colour = read (Param::color) * 0.01f;
    if (sidechainConnected.load (std::memory_order_relaxed))
        sidechainColour.process (sourceBuffer.getWritePointer (0), n, colour);
    else
        sidechainColour.skip (n, colour);
}

} // namespace quoramel
