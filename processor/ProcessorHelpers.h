#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <cmath>

namespace quoramel
{

// The channels of one bus inside the host's buffer: a view that owns nothing. (A juce::AudioBuffer
// made to refer to them would do, but its destructor still calls free, on the audio thread.)
struct BusChannels
{
    float* const* channels;
    int count;
};

// A host that hands over fewer channels than the layout promises gets the channels that exist,
// never a read past the end.
inline BusChannels busChannels (const juce::AudioProcessor& processor, juce::AudioBuffer<float>& buffer, bool isInput,
                                int busIndex)
{
    const auto* bus = processor.getBus (isInput, busIndex);
    if (bus == nullptr || ! bus->isEnabled())
        return { buffer.getArrayOfWritePointers(), 0 };
    const int first = processor.getChannelIndexInProcessBlockBuffer (isInput, busIndex, 0);
    const int count = juce::jlimit (0, std::max (0, buffer.getNumChannels() - first), bus->getNumberOfChannels());
    return { buffer.getArrayOfWritePointers() + (count > 0 ? first : 0), count };
}

// Mixes a bus's channels to one, their average, into the first n samples of `mono`.
inline void mixToMono (BusChannels bus, float* mono, int n)
{
    juce::FloatVectorOperations::clear (mono, n);
    const float gain = 1.0f / (float) std::max (1, bus.count);
    for (int c = 0; c < bus.count; ++c)
        juce::FloatVectorOperations::addWithMultiply (mono, bus.channels[c], gain, n);
}

// Raises a published running peak; a concurrent reset to 0 by the reader is never lost.
inline void raisePeak (std::atomic<float>& peak, float value)
{
    float current = peak.load (std::memory_order_relaxed);
    while (value > current && ! peak.compare_exchange_weak (current, value, std::memory_order_relaxed))
    {
    }
}

// One step of a linear fade; lands exactly on the target.
inline float stepToward (float value, float target, float step)
{
    return value < target ? std::min (value + step, target) : std::max (value - step, target);
}

// Anything that is not audio (not a number, infinite, or of magnitude 32 or more: far beyond
// any real signal, the same line the runaway guard draws at the engine's output) becomes
// silence before a filter or level follower can keep it.
inline void replaceNonAudio (float* samples, int n)
{
    for (int i = 0; i < n; ++i)
        samples[i] = std::abs (samples[i]) < 32.0f ? samples[i] : 0.0f;
}

// Runs a mono juce::dsp processor over the first n samples of a one-channel buffer.
template <typename Processor>
void processInPlace (Processor& processor, juce::AudioBuffer<float>& buffer, int n)
{
    juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), 1, 0, (size_t) n);
    processor.process (juce::dsp::ProcessContextReplacing<float> (block));
}

} // namespace quoramel
