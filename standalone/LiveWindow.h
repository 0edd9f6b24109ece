#pragma once

#include "LiveDeviceKeeper.h"
#include "LivePlayer.h"
#include "LiveSettings.h"

#include <juce_audio_utils/juce_audio_utils.h>

namespace quoramel
{

// The plug-in's parameter with this ID, or null.
juce::RangedAudioParameter* findParameter (juce::AudioProcessor&, const juce::String& id);

// On stage nothing makes up for VOICE's look-ahead: a first start plays it live (a saved state
// restored afterwards says otherwise if the performer turned LIVE off).
void playLiveOnFirstStart (juce::AudioProcessor&);

// The Standalone's window: a thin strip above the plug-in's own window that says where the voice
// and the carrier come in, what the round trip costs (the device's and the plug-in's own), or
// which device it waits for, how deep the output ceiling is reducing the gain, and, while the
// input is muted against feedback, what to do about it; its LIVE button plays VOICE without the
// look-ahead. The plug-in's window below is the one hosts show.
class LiveWindowContent : public juce::Component,
                          private juce::ChangeListener,
                          private juce::Timer
{
public:
    LiveWindowContent (juce::AudioProcessor&, juce::AudioDeviceManager&, LivePlayer&, LiveSettings&, LiveDeviceKeeper&);
    ~LiveWindowContent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void childBoundsChanged (juce::Component*) override;

    // What the strip says, for tests and the README's picture.
    juce::String describeRouting() const;
    juce::String describeLatency() const;
    juce::String describeCeiling() const;
    juce::String describeRoundTrip() const; // with a running device

    // Applies a routing: the device stops calling the player, the buses change, it calls again.
    void applyRouting (const LiveRouting&);
    void setInputMuted (bool);
    bool isInputMuted() const { return player.isInputMuted(); }
    void setCeilingOn (bool);
    bool isCeilingOn() const { return player.isCeilingOn(); }
    void showSettings();
    LiveDeviceKeeper& getKeeper() { return keeper; }

    static constexpr int stripHeight = 30;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;
    void refresh();
    bool showRoutingAndLatency();
    juce::String describeShortly() const;
    bool isNarrow() const;
    static int widthOf (const juce::Label&, const juce::String& text);

    juce::AudioProcessor& processor;
    juce::AudioDeviceManager& devices;
    LivePlayer& player;
    LiveSettings& settings;
    LiveDeviceKeeper& keeper;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    // The strip is as high at every window size, so its text keeps one size too: the window's
    // look sizes labels to the window, this one leaves each label its own font.
    struct StripLook : juce::LookAndFeel_V4
    {
        juce::Font getLabelFont (juce::Label& label) override { return label.getFont(); }
    } stripLook;
    juce::Label routingLabel, mutedLabel, ceilingLabel;
    float shownReductionDb = 0.0f; // held and let fall, so that a short peak stays readable
    juce::TextButton settingsButton { "SETTINGS" }, listenButton { "LISTEN" }, liveButton { "LIVE" };
    std::unique_ptr<juce::ParameterAttachment> liveAttachment;
    bool live = false;
    void showLive (bool on);
};

// The settings screen: the device (type, inputs, outputs, rate, buffer size, MIDI inputs) and which
// inputs carry the voice and the carrier.
class LiveSettingsPanel : public juce::Component,
                          private juce::ChangeListener
{
public:
    LiveSettingsPanel (juce::AudioDeviceManager&, LiveWindowContent&, const LiveRouting&);
    // While it is open the performer is choosing the device: what runs is kept as their choice.
    ~LiveSettingsPanel() override;
    void resized() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void fillRoutingChoices();
    LiveRouting chosenRouting() const;

    juce::AudioDeviceManager& devices;
    LiveWindowContent& owner;
    LiveRouting routing;
    juce::AudioDeviceSelectorComponent selector;
    juce::Label voiceLabel { {}, "Voice input" }, carrierLabel { {}, "Carrier input (SIDECHAIN)" };
    juce::ComboBox voiceChoice, carrierChoice;
    juce::ToggleButton mutedToggle { "Mute the inputs (speakers near the microphone)" };
    juce::ToggleButton ceilingToggle { "Output ceiling: never past -1 dBFS (a limiter, 1.5 ms)" };
    std::vector<std::pair<int, int>> voiceOptions, carrierOptions; // first channel, count
};

} // namespace quoramel
