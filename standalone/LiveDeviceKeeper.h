#pragma once

#include "LiveSettings.h"

#include <juce_audio_devices/juce_audio_devices.h>

namespace quoramel
{

// Keeps the audio device the performer chose, and brings it back. The chosen setup is the one
// saved; it changes only when the performer changes the device on the settings screen, never
// because a device failed or JACK's connections changed. When the device is not running (JACK's
// server went away, or was not there yet, or an interface was unplugged) the keeper tries the
// chosen setup again every second, and it is back within a second of the server or interface,
// with nothing to click. It never falls back to another device behind the performer's back (a
// fallback would take the interface that a restarting JACK server needs), except on the very
// first start, which has nothing chosen yet and takes the default device.
class LiveDeviceKeeper : private juce::Timer
{
public:
    LiveDeviceKeeper (juce::AudioDeviceManager&, LiveSettings&);

    // Opens the chosen device (the first start: the default one, every MIDI input enabled).
    void open();

    // The settings screen is open: the performer is choosing, and what runs is their choice.
    void setChoosing (bool);
    // The device changed while the performer was choosing: if it runs, it is the new choice.
    void deviceChangedByChoice();

    bool isDeviceRunning() const;
    // The device type the keeper is waiting for while no device runs ("JACK"), else empty.
    juce::String waitingFor() const;
    // The chosen setup, as saved (null before anything was chosen).
    const juce::XmlElement* getChosenSetup() const { return chosen.get(); }

    // Message thread (the timer calls it): reopens the chosen device if it is not running.
    void poll();

private:
    void timerCallback() override { poll(); }
    void keepCurrent();

    juce::AudioDeviceManager& devices;
    LiveSettings& settings;
    std::unique_ptr<juce::XmlElement> chosen;
    bool choosing = false;
};

} // namespace quoramel
