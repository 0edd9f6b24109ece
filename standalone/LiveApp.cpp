// The Standalone app: the plug-in played live from an audio interface, the voice and the carrier
// on inputs of their own (LivePlayer), its setup kept between starts (LiveSettings), its window
// the plug-in's own under a strip that says how it is wired (LiveWindowContent).
#include "LiveWindow.h"

namespace quoramel
{
namespace
{
// The window keeps the plug-in window's 900:350 shape, and its limits, under the strip.
class StripConstrainer : public juce::ComponentBoundsConstrainer
{
public:
    explicit StripConstrainer (juce::ResizableWindow& w) : window (w) {}

    void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>&, const juce::Rectangle<int>&, bool, bool, bool, bool) override
    {
        const auto border = window.getContentComponentBorder();
        const int width = juce::jlimit (450, 1800, bounds.getWidth() - border.getLeftAndRight());
        bounds.setSize (width + border.getLeftAndRight(), width * 350 / 900 + LiveWindowContent::stripHeight + border.getTopAndBottom());
    }

private:
    juce::ResizableWindow& window;
};

class LiveMainWindow : public juce::DocumentWindow
{
public:
    explicit LiveMainWindow (LiveWindowContent& content)
        : juce::DocumentWindow (JucePlugin_Name, juce::Colour (0xff1a1a1a), juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton)
    {
        setUsingNativeTitleBar (false);
        setContentNonOwned (&content, true);
        setResizable (true, false);
        setConstrainer (&constrainer);
        centreWithSize (getWidth(), getHeight());
        setVisible (true);
    }

    void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }

private:
    StripConstrainer constrainer { *this };
};

class LiveApp : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
        processor.reset (createPluginFilter());
        settings = std::make_unique<LiveSettings> (LiveSettings::defaultFile());
        if (const auto state = settings->getPluginState(); state.getSize() > 0)
            processor->setStateInformation (state.getData(), (int) state.getSize());

        player = std::make_unique<LivePlayer> (*processor);
        player->setRouting (settings->getRouting());
        player->setInputMuted (settings->isInputMuted());

        const auto setup = settings->getDeviceSetup();
        devices.initialise (8, 2, setup.get(), true);
        if (setup == nullptr) // the first start: every MIDI input plays
            for (const auto& input : juce::MidiInput::getAvailableDevices())
                devices.setMidiInputDeviceEnabled (input.identifier, true);
        devices.addAudioCallback (player.get());
        devices.addMidiInputDeviceCallback ({}, player.get());

        content = std::make_unique<LiveWindowContent> (*processor, devices, *player, *settings);
        window = std::make_unique<LiveMainWindow> (*content);
    }

    void shutdown() override
    {
        if (processor != nullptr)
        {
            juce::MemoryBlock state;
            processor->getStateInformation (state);
            settings->setPluginState (state);
            if (auto xml = devices.createStateXml())
                settings->setDeviceSetup (xml.get());
            settings->save();
        }
        window.reset();
        content.reset();
        devices.removeMidiInputDeviceCallback ({}, player.get());
        devices.removeAudioCallback (player.get());
        devices.closeAudioDevice();
        player.reset();
        processor.reset();
    }

    void systemRequestedQuit() override { quit(); }

private:
    std::unique_ptr<juce::AudioProcessor> processor;
    std::unique_ptr<LiveSettings> settings;
    std::unique_ptr<LivePlayer> player;
    juce::AudioDeviceManager devices;
    std::unique_ptr<LiveWindowContent> content;
    std::unique_ptr<LiveMainWindow> window;
};
} // namespace
} // namespace quoramel

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new quoramel::LiveApp(); }
