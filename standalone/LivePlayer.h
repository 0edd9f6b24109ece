#pragma once

#include "LiveRouting.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace quoramel
{

// Plays the plug-in from an audio device as a host would, with the device's inputs routed to the
// plug-in's buses: the voice to the main input, the carrier (if any) to the sidechain, which is
// enabled only then, so the plug-in's own switch reaches SIDECHAIN as it does in a host. MIDI
// from the enabled MIDI inputs plays MIDI mode. The routing is fixed while the device runs: the
// owner sets it, then restarts the callback (the bus layout changes with it).
class LivePlayer : public juce::AudioIODeviceCallback,
                   public juce::MidiInputCallback
{
public:
    explicit LivePlayer (juce::AudioProcessor& p) : processor (p) {}

    // Message thread, with the callback removed from the device.
    void setRouting (const LiveRouting& r) { routing = r; }
    const LiveRouting& getRouting() const { return routing; }

    // While muted (the feedback guard) the plug-in hears silence on every input.
    void setInputMuted (bool muted) { inputMuted.store (muted); }
    bool isInputMuted() const { return inputMuted.load(); }

    // Prepares the plug-in for the device's rate and block size, with the buses the routing asks
    // for (the device's start calls it; tests call it directly).
    void prepare (double sampleRate, int blockSize);

    void audioDeviceAboutToStart (juce::AudioIODevice*) override;
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceStopped() override;
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override;

private:
    void prepareBuses();
    void routeInputs (const float* const* inputs, int numInputs, int offset, int n);
    void processChunk (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs, int offset, int n);

    juce::AudioProcessor& processor;
    LiveRouting routing;
    std::atomic<bool> inputMuted { true };
    juce::MidiMessageCollector midiCollector;
    juce::AudioBuffer<float> buffer, chunk;
    juce::MidiBuffer midi;
    int maxBlock = 0;
    bool prepared = false;
};

} // namespace quoramel
