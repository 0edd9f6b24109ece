#include "LivePlayer.h"

namespace quoramel
{

void LivePlayer::prepareBuses()
{
    auto layout = processor.getBusesLayout();
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::canonicalChannelSet (routing.voiceCount);
    if (layout.inputBuses.size() > 1)
        layout.inputBuses.getReference (1) = routing.hasCarrier() ? juce::AudioChannelSet::canonicalChannelSet (routing.carrierCount)
                                                                  : juce::AudioChannelSet::disabled();
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    processor.setBusesLayout (layout);
}

void LivePlayer::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    prepare (device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples());
}

void LivePlayer::prepare (double rate, int blockSize)
{
    maxBlock = std::max (1, blockSize);
    if (prepared)
        processor.releaseResources();
    prepareBuses();
    processor.setRateAndBufferSizeDetails (rate, maxBlock);
    processor.prepareToPlay (rate, maxBlock);
    prepared = true;
    buffer.setSize (std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), maxBlock);
    midi.ensureSize (2048);
    midiCollector.reset (rate);
}

void LivePlayer::audioDeviceStopped()
{
    if (prepared)
        processor.releaseResources();
    prepared = false;
}

void LivePlayer::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& m)
{
    midiCollector.addMessageToQueue (m);
}

// The voice into the main input's channels and the carrier into the sidechain's; a one-channel
// input bus gets the one channel, a channel the device lacks reads silence.
void LivePlayer::routeInputs (const float* const* inputs, int numInputs, int offset, int n)
{
    const bool muted = inputMuted.load (std::memory_order_relaxed);
    const auto fill = [&] (int busIndex, int first, int count) {
        auto* bus = processor.getBus (true, busIndex);
        if (bus == nullptr || ! bus->isEnabled())
            return;
        const int start = bus->getChannelIndexInProcessBlockBuffer (0);
        for (int c = 0; c < bus->getNumberOfChannels(); ++c)
        {
            const int source = first + std::min (c, count - 1);
            if (muted || source >= numInputs || inputs[source] == nullptr)
                buffer.clear (start + c, 0, n);
            else
                buffer.copyFrom (start + c, 0, inputs[source] + offset, n);
        }
    };
    fill (0, routing.voiceFirst, routing.voiceCount);
    if (routing.hasCarrier())
        fill (1, routing.carrierFirst, routing.carrierCount);
}

void LivePlayer::processChunk (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs, int offset, int n)
{
    // A view of the first n samples (a buffer made here would free on the audio thread).
    auto& block = chunk;
    block.setDataToReferTo (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), n);
    block.clear();
    routeInputs (inputs, numInputs, offset, n);
    midi.clear();
    midiCollector.removeNextBlockOfMessages (midi, n);
    {
        const juce::ScopedLock lock (processor.getCallbackLock());
        if (processor.isSuspended())
            block.clear();
        else
            processor.processBlock (block, midi);
    }
    // The plug-in's stereo output on the device's first two outputs; any others stay silent.
    for (int c = 0; c < numOutputs; ++c)
        if (outputs[c] != nullptr)
        {
            if (c < 2)
                juce::FloatVectorOperations::copy (outputs[c] + offset, block.getReadPointer (c), n);
            else
                juce::FloatVectorOperations::clear (outputs[c] + offset, n);
        }
}

void LivePlayer::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                                   int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    if (! prepared)
    {
        for (int c = 0; c < numOutputs; ++c)
            if (outputs[c] != nullptr)
                juce::FloatVectorOperations::clear (outputs[c], numSamples);
        return;
    }
    // Some devices deliver more than the block size they announced: cut to it.
    for (int offset = 0; offset < numSamples; offset += maxBlock)
        processChunk (inputs, numInputs, outputs, numOutputs, offset, std::min (maxBlock, numSamples - offset));
}

} // namespace quoramel
