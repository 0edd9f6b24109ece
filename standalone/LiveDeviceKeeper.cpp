/*
 * Opens the audio device from the saved setup and, once a second, tries that setup again whenever
 * it is not running. The setup in force is a state XML held in memory and mirrored to the
 * settings. It is replaced only from a device that is running, so a failed attempt cannot
 * overwrite it.
 */
#include "LiveDeviceKeeper.h"

namespace quoramel
{

namespace
{
    constexpr int inputsWanted = 8, outputsWanted = 2;
}

LiveDeviceKeeper::LiveDeviceKeeper (juce::AudioDeviceManager& d, LiveSettings& s) : devices (d), settings (s) {}

void LiveDeviceKeeper::open()
{
    chosen = settings.getDeviceSetup();
    if (chosen != nullptr)
    {
        devices.initialise (inputsWanted, outputsWanted, chosen.get(), false);
    }
    else
    {
        devices.initialise (inputsWanted, outputsWanted, nullptr, true);
        for (const auto& input : juce::MidiInput::getAvailableDevices())
            devices.setMidiInputDeviceEnabled (input.identifier, true);
        if (isDeviceRunning())
            keepCurrent();
    }
    startTimer (1000);
}

void LiveDeviceKeeper::setChoosing (bool isChoosing) { choosing = isChoosing; }

void LiveDeviceKeeper::deviceChangedByChoice()
{
    if (choosing && isDeviceRunning())
        keepCurrent();
}

void LiveDeviceKeeper::keepCurrent()
{
    auto current = devices.createStateXml();
    // With no state to take, the earlier choice stays and nothing is saved.
    if (current == nullptr)
        return;
    chosen = std::move (current);
    settings.setDeviceSetup (chosen.get());
    settings.save();
}

bool LiveDeviceKeeper::isDeviceRunning() const
{
    auto* device = devices.getCurrentAudioDevice();
    // An open device with no callback started does not count as running.
    return device != nullptr && device->isOpen() && device->isPlaying();
}

juce::String LiveDeviceKeeper::waitingFor() const
{
    if (isDeviceRunning() || chosen == nullptr)
        return {};
    return chosen->getStringAttribute ("deviceType");
}

void LiveDeviceKeeper::poll()
{
    // While the performer is choosing, a retry would pull the device back to the old setup under
    // their hands.
    if (choosing || chosen == nullptr || isDeviceRunning())
        return;
    // The stopped device is released before its type is scanned and the setup opened anew.
    devices.closeAudioDevice();
    // A server or an interface that came back since the last look is listed only after a scan.
    for (auto* type : devices.getAvailableDeviceTypes())
        if (type->getTypeName() == chosen->getStringAttribute ("deviceType"))
            type->scanForDevices();
    devices.initialise (inputsWanted, outputsWanted, chosen.get(), false);
}

} // namespace quoramel
