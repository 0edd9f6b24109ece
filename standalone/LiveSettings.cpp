#include "LiveSettings.h"

namespace quoramel
{

namespace
{
    juce::PropertiesFile::Options optionsFor()
    {
        juce::PropertiesFile::Options o;
        o.storageFormat = juce::PropertiesFile::storeAsXML;
        o.millisecondsBeforeSaving = -1; // written by save() only
        return o;
    }
} // namespace

LiveSettings::LiveSettings (const juce::File& file) : properties (file, optionsFor()) {}

juce::File LiveSettings::defaultFile()
{
   #if JUCE_LINUX || JUCE_BSD
    // The desktop's settings folder ($XDG_CONFIG_HOME, else ~/.config), not JUCE's ~/Quoramel.
    const auto xdg = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    const auto base = juce::File::isAbsolutePath (xdg) ? juce::File (xdg)
                                                        : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
    return base.getChildFile ("Quoramel").getChildFile ("Quoramel.settings");
   #else
    juce::PropertiesFile::Options o;
    o.applicationName = "Quoramel";
    o.folderName = "Quoramel";
    o.filenameSuffix = ".settings";
    o.osxLibrarySubFolder = "Application Support";
    return o.getDefaultFile();
   #endif
}

std::unique_ptr<juce::XmlElement> LiveSettings::getDeviceSetup() const
{
    auto xml = properties.getXmlValue ("audioSetup");
    return xml != nullptr && xml->hasTagName ("DEVICESETUP") ? std::move (xml) : nullptr;
}

LiveRouting LiveSettings::getRouting() const { return LiveRouting::fromString (properties.getValue ("routing")); }

namespace
{
    // "Off" only when the file says so plainly, as save() writes it.
    bool saysOff (const juce::String& entry)
    {
        const auto value = entry.trim();
        return value == "0" || value.equalsIgnoreCase ("false");
    }
} // namespace

// Unmuted and unlimited only when the file says so plainly: anything else (a missing or damaged
// entry) keeps the microphone muted and the ceiling on, the safe side against feedback and clipping.
bool LiveSettings::isInputMuted() const { return ! saysOff (properties.getValue ("inputMuted")); }
bool LiveSettings::isCeilingOn() const { return ! saysOff (properties.getValue ("outputCeiling")); }

juce::MemoryBlock LiveSettings::getPluginState() const
{
    juce::MemoryBlock state;
    if (! state.fromBase64Encoding (properties.getValue ("pluginState")))
        return {};
    return state;
}

void LiveSettings::setDeviceSetup (const juce::XmlElement* xml)
{
    if (xml != nullptr)
        properties.setValue ("audioSetup", xml);
}

void LiveSettings::setRouting (const LiveRouting& r) { properties.setValue ("routing", r.toString()); }
void LiveSettings::setInputMuted (bool muted) { properties.setValue ("inputMuted", muted); }
void LiveSettings::setCeilingOn (bool on) { properties.setValue ("outputCeiling", on); }
void LiveSettings::setPluginState (const juce::MemoryBlock& state) { properties.setValue ("pluginState", state.toBase64Encoding()); }

bool LiveSettings::save() { return properties.saveIfNeeded(); }

} // namespace quoramel
