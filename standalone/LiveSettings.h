#pragma once

#include "LiveRouting.h"

#include <juce_data_structures/juce_data_structures.h>

namespace quoramel
{

// What the Standalone keeps between starts, in one settings file: the audio device's setup (the
// device, its channels, rate, buffer size and MIDI inputs, as JUCE's device manager writes it),
// the input routing, whether the input is muted against feedback, whether the output ceiling is
// on, and the plug-in's state. A file that is missing or damaged gives the first start's choices:
// the default device, the voice on input 1, no carrier, the input muted, the ceiling on.
class LiveSettings
{
public:
    explicit LiveSettings (const juce::File& file);

    // The settings file the Standalone uses: Quoramel/Quoramel.settings in the user's settings folder.
    static juce::File defaultFile();

    std::unique_ptr<juce::XmlElement> getDeviceSetup() const;
    LiveRouting getRouting() const;
    bool isInputMuted() const;
    bool isCeilingOn() const;
    juce::MemoryBlock getPluginState() const;

    void setDeviceSetup (const juce::XmlElement*);
    void setRouting (const LiveRouting&);
    void setInputMuted (bool);
    void setCeilingOn (bool);
    void setPluginState (const juce::MemoryBlock&);

    // Writes the file; false (and the file as it was) when it cannot.
    bool save();

private:
    juce::PropertiesFile properties;
};

} // namespace quoramel
