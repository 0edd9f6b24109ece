#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

namespace quoramel
{

// Where the JACK device's MIDI port delivers: called on the audio thread just before each cycle's
// audio callback, with that cycle's events at their frames.
class CycleMidiReceiver
{
public:
    virtual ~CycleMidiReceiver() = default;
    virtual void receiveCycleMidi (const juce::MidiBuffer&) = 0;
};

// JACK as a performer's rig needs it, in place of JUCE's own JACK device type (same name, so a
// saved setup opens it). The app's ports are fixed: `in_N` is always the callback's input N-1
// and `out_N` its output N-1, whatever is connected; the channels chosen in the setup are the
// ones the callback gets, and the capture and playback ports they name are connected on opening
// (nothing else is connected or disconnected). A `midi_in` port plays MIDI, sample-accurately.
// Connections change nothing: not the channels, not the saved setup, not the latency shown (the
// interface's own capture and playback latency). When the server goes away the device says so
// (isOpen() turns false) and keeps quiet; opening again works once a server is back.
//
// libjack is loaded when the type is first scanned; without it the type lists no devices.
class LiveJackDeviceType : public juce::AudioIODeviceType
{
public:
    explicit LiveJackDeviceType (CycleMidiReceiver* midiReceiver);
    ~LiveJackDeviceType() override;

    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice*, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

private:
    CycleMidiReceiver* midiReceiver;
    juce::StringArray inputNames, outputNames;
};

// A device manager whose JACK type is the one above.
class LiveDeviceManager : public juce::AudioDeviceManager
{
public:
    explicit LiveDeviceManager (CycleMidiReceiver* receiver) : midiReceiver (receiver) {}

protected:
    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>&) override;

private:
    CycleMidiReceiver* midiReceiver;
};

} // namespace quoramel
