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
    setActiveInputs (device->getActiveInputChannels());
}

void LivePlayer::setActiveInputs (const juce::BigInteger& deviceInputs)
{
    int next = 0;
    for (int i = 0; i < maxDeviceInputs; ++i)
        callbackChannelOf[(size_t) i] = deviceInputs[i] ? next++ : -1;
}

void LivePlayer::prepare (double rate, int blockSize)
{
    juce::BigInteger all;
    all.setRange (0, maxDeviceInputs, true);
    setActiveInputs (all);
    ceiling.prepare (rate);
    maxBlock = std::max (1, blockSize);
    if (prepared)
        processor.releaseResources();
    prepareBuses();
    processor.setRateAndBufferSizeDetails (rate, maxBlock);
    processor.prepareToPlay (rate, maxBlock);
    prepared = true;
    buffer.setSize (std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), maxBlock);
    midi.ensureSize (8192);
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

void LivePlayer::receiveCycleMidi (const juce::MidiBuffer& events)
{
    cycleMidi = &events;
}

// The device's input `channel` (from 0) as the callback has it: null when the device does not
// hand that input over.
const float* LivePlayer::deviceInput (const float* const* inputs, int numInputs, int channel) const
{
    if (channel < 0 || channel >= maxDeviceInputs)
        return nullptr;
    const int slot = callbackChannelOf[(size_t) channel];
    return slot >= 0 && slot < numInputs ? inputs[slot] : nullptr;
}

// The voice into the main input's channels and the carrier into the sidechain's; a one-channel
// input bus gets the one channel, a channel the device lacks or does not hand over reads silence.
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
            const float* source = deviceInput (inputs, numInputs, first + std::min (c, count - 1));
            if (muted || source == nullptr)
                buffer.clear (start + c, 0, n);
            else
                buffer.copyFrom (start + c, 0, source + offset, n);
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
    collectMidi (offset, n);
    {
        const juce::ScopedLock lock (processor.getCallbackLock());
        if (processor.isSuspended())
            block.clear();
        else
            processor.processBlock (block, midi);
    }
    // Switched on again, the ceiling starts from silence, not from what it held when it went off.
    const bool limit = ceilingOn.load (std::memory_order_relaxed);
    if (limit && ! ceilingWasOn)
        ceiling.reset();
    ceilingWasOn = limit;
    if (limit)
        ceiling.process (block.getWritePointer (0), block.getNumChannels() > 1 ? block.getWritePointer (1) : nullptr, n);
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
        cycleMidi = nullptr;
        return;
    }
    // Some devices deliver more than the block size they announced: cut to it.
    for (int offset = 0; offset < numSamples; offset += maxBlock)
        processChunk (inputs, numInputs, outputs, numOutputs, offset, std::min (maxBlock, numSamples - offset));
    cycleMidi = nullptr;
}

// The MIDI inputs' messages, and the JACK port's events of this piece of the cycle at their frames.
void LivePlayer::collectMidi (int offset, int n)
{
    midi.clear();
    midiCollector.removeNextBlockOfMessages (midi, n);
    if (cycleMidi == nullptr)
        return;
    for (const auto event : *cycleMidi)
        if (event.samplePosition >= offset && event.samplePosition < offset + n)
            midi.addEvent (event.data, event.numBytes, event.samplePosition - offset);
}

} // namespace quoramel
