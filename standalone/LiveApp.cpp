// The Standalone app: the plug-in played live from an audio interface, the voice and the carrier
// on inputs of their own (LivePlayer), its setup kept between starts (LiveSettings), its window
// the plug-in's own under a strip that says how it is wired (LiveWindowContent).
#include "LiveWindow.h"
#include "../look/Palette.h"
#include "../processor/WindowSize.h"
#include "TerminationRequest.h"

namespace quoramel
{
namespace
{
// The window keeps the plug-in window's 900:350 shape, and its limits, under the strip.
class StripConstrainer : public juce::ComponentBoundsConstrainer
{
public:
    explicit StripConstrainer (juce::ResizableWindow& w) : window (w) {}

    // The width decides: the proposed height is overwritten, so dragging only the top or bottom
    // edge cannot change the shape.
    void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>&, const juce::Rectangle<int>&, bool, bool, bool, bool) override
    {
        const auto border = window.getContentComponentBorder();
        // The limits apply to the content, so the border comes off before clamping and goes back
        // on after. A content width of 2000 becomes 1800 and gives a height of 700; 1000 gives
        // 388, rounded down. The strip and the border are added to that.
        const int width = windowSize::clamped (bounds.getWidth() - border.getLeftAndRight());
        bounds.setSize (width + border.getLeftAndRight(),
                        windowSize::heightFor (width) + LiveWindowContent::stripHeight + border.getTopAndBottom());
    }

private:
    juce::ResizableWindow& window;
};

class LiveMainWindow : public juce::DocumentWindow
{
public:
    explicit LiveMainWindow (LiveWindowContent& content)
        : juce::DocumentWindow (JucePlugin_Name, palette::stripBlack, juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton)
    {
        setUsingNativeTitleBar (false);
        // The window takes its size from the content but does not own it, so LiveApp must keep the
        // content alive until the window is gone.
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
        // Set before the processor is created, so that code in its constructor that asks JUCE for
        // the wrapper type already gets Standalone.
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
        termination = std::make_unique<TerminationRequest> ([this] { systemRequestedQuit(); });
        processor.reset (createPluginFilter());
        // Comes before the saved state is restored, so a restored state is applied on top of it.
        playLiveOnFirstStart (*processor);
        settings = std::make_unique<LiveSettings> (LiveSettings::defaultFile());
        if (const auto state = settings->getPluginState(); state.getSize() > 0)
            processor->setStateInformation (state.getData(), (int) state.getSize());

        // The player gets its saved routing, mute and ceiling before it is registered as a
        // callback, so the first audio block already runs with them.
        player = std::make_unique<LivePlayer> (*processor);
        player->setRouting (settings->getRouting());
        player->setInputMuted (settings->isInputMuted());
        player->setCeilingOn (settings->isCeilingOn());

        devices = std::make_unique<LiveDeviceManager> (player.get());
        keeper = std::make_unique<LiveDeviceKeeper> (*devices, *settings);
        keeper->open();
        // If no device is running yet, the registration stays in place and the player starts when
        // the keeper opens one later.
        devices->addAudioCallback (player.get());
        // An empty identifier means every enabled MIDI input; shutdown() must pass the same pair
        // to remove it.
        devices->addMidiInputDeviceCallback ({}, player.get());

        content = std::make_unique<LiveWindowContent> (*processor, *devices, *player, *settings, *keeper);
        window = std::make_unique<LiveMainWindow> (*content);
    }

    // Saves first, while processor and keeper still exist, then takes things down from user to
    // used: the window shows the content, the content and keeper refer to the devices, the devices
    // call the player, and the player refers to the processor.
    void shutdown() override
    {
        termination.reset();
        if (processor != nullptr)
        {
            juce::MemoryBlock state;
            processor->getStateInformation (state);
            settings->setPluginState (state);
            // The device the performer chose, whatever runs now (JACK may be away).
            settings->setDeviceSetup (keeper->getChosenSetup());
            settings->save();
        }
        window.reset();
        content.reset();
        keeper.reset();
        if (devices != nullptr)
        {
            // Both callbacks are unregistered before the player is destroyed, as the device
            // manager holds only a plain pointer to it.
            devices->removeMidiInputDeviceCallback ({}, player.get());
            devices->removeAudioCallback (player.get());
            devices->closeAudioDevice();
        }
        devices.reset();
        player.reset();
        processor.reset();
    }

    // The close button and the termination request end here too; quit() ends the message loop,
    // after which JUCE calls shutdown().
    void systemRequestedQuit() override { quit(); }

private:
    std::unique_ptr<TerminationRequest> termination;
    std::unique_ptr<juce::AudioProcessor> processor;
    std::unique_ptr<LiveSettings> settings;
    std::unique_ptr<LivePlayer> player;
    std::unique_ptr<LiveDeviceManager> devices;
    std::unique_ptr<LiveDeviceKeeper> keeper;
    std::unique_ptr<LiveWindowContent> content;
    std::unique_ptr<LiveMainWindow> window;
};
} // namespace
} // namespace quoramel

// JUCE's start-up code calls this function by name and owns the object it returns, so it stays
// outside the namespaces.
juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new quoramel::LiveApp(); }
