#pragma once

#include "processor/QuoramelProcessor.h"

#include <functional>

namespace quoramel::render
{

struct RenderInput
{
    const juce::AudioBuffer<float>* voice = nullptr;     // main input, 1 or 2 channels
    const juce::AudioBuffer<float>* sidechain = nullptr; // optional, 1 or 2 channels
    const juce::MidiMessageSequence* midi = nullptr;     // optional, timestamps in seconds
    double sampleRate = 44100.0;
    int blockSize = 512;
    bool alignToInput = false; // drop the reported latency from the start
};

struct RenderResult
{
    juce::AudioBuffer<float> output; // as long as the voice
    int latencyAtStart = 0;          // reported after preparation
    int latencyAtEnd = 0;            // reported when the render finished; this one is dropped when aligning
    juce::String error;              // set when the processor refused the layout
};

// Hosts the processor the way a DAW does: buses enabled from the inputs, prepareToPlay at the
// voice's rate, fixed-size blocks, MIDI at its sample positions, a play head that plays while
// the voice lasts and stops after it, and the processor's timer run every 100 ms of audio.
// Parameters should be set before the call; `progress` gets the fraction done now and then.
RenderResult renderOffline (QuoramelProcessor& processor, const RenderInput& input,
                            const std::function<void (double)>& progress = {});

} // namespace quoramel::render
