#pragma once

#include "LiveJackDevice.h"
#include "LiveRouting.h"
#include "OutputCeiling.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

namespace quoramel
{

// Plays the plug-in from an audio device as a host would, with the device's inputs routed to the
// plug-in's buses: the voice to the main input, the carrier (if any) to the sidechain, which is
// enabled only then, so the plug-in's own switch reaches SIDECHAIN as it does in a host. MIDI
// from the enabled MIDI inputs, and from the JACK device's MIDI port, plays MIDI mode. The
// routing is fixed while the device runs: the owner sets it, then restarts the callback (the bus
// layout changes with it). Routed input N is the device's input N, whichever of its inputs the
// device has active (a device hands the callback its active inputs only, packed together). The
// output passes the ceiling (OutputCeiling) unless it is switched off.
class LivePlayer : public juce::AudioIODeviceCallback,
                   public juce::MidiInputCallback,
                   public CycleMidiReceiver
{
public:
    explicit LivePlayer (juce::AudioProcessor& p) : processor (p) {}

    // Message thread, with the callback removed from the device.
    void setRouting (const LiveRouting& r) { routing = r; }
    const LiveRouting& getRouting() const { return routing; }

    // While muted (the feedback guard) the plug-in hears silence on every input.
    void setInputMuted (bool muted) { inputMuted.store (muted); }
    bool isInputMuted() const { return inputMuted.load(); }

    // The output ceiling, on unless switched off; its gain reduction for the strip.
    void setCeilingOn (bool on) { ceilingOn.store (on); }
    bool isCeilingOn() const { return ceilingOn.load(); }
    float takeCeilingReductionDb() { return ceiling.takeGainReductionDb(); }
    int getCeilingLatencySamples() const { return isCeilingOn() ? ceiling.latencySamples() : 0; }

    // Prepares the plug-in for the device's rate and block size, with the buses the routing asks
    // for (the device's start calls it; tests call it directly, with every input active).
    void prepare (double sampleRate, int blockSize);
    // Which of the device's inputs it hands the callback, in order (the device's start sets it).
    void setActiveInputs (const juce::BigInteger& deviceInputs);

    void audioDeviceAboutToStart (juce::AudioIODevice*) override;
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceStopped() override;
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override;
    void receiveCycleMidi (const juce::MidiBuffer&) override;

private:
    void prepareBuses();
    void routeInputs (const float* const* inputs, int numInputs, int offset, int n);
    void collectMidi (int offset, int n);
    void processChunk (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs, int offset, int n);
    const float* deviceInput (const float* const* inputs, int numInputs, int channel) const;

    juce::AudioProcessor& processor;
    LiveRouting routing;
    std::atomic<bool> inputMuted { true }, ceilingOn { true };
    OutputCeiling ceiling;
    bool ceilingWasOn = true;
    // For each of the device's inputs, its place among the channels the callback gets, or -1.
    static constexpr int maxDeviceInputs = 256;
    std::array<int, maxDeviceInputs> callbackChannelOf {};
    const juce::MidiBuffer* cycleMidi = nullptr; // the JACK port's events for the callback to come
    juce::MidiMessageCollector midiCollector;
    juce::AudioBuffer<float> buffer, chunk;
    juce::MidiBuffer midi;
    int maxBlock = 0;
    bool prepared = false;
};

} // namespace quoramel
