#pragma once

#include "Knob.h"
#include "MouthScreen.h"
#include "PressableButton.h"
#include "../look/Look.h"
#include "../processor/Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

namespace quoramel
{

class QuoramelProcessor;

// The plug-in window: six knobs, five program buttons, the power button, the top menu, two
// activity lamps and the mouth display on a painted panel. A thin view over the processor:
// controls are bound to parameters through attachments, and a 33 ms timer pulls what the audio
// thread publishes. Message thread only.
class QuoramelProcessorEditor : public juce::AudioProcessorEditor,
                                private juce::Timer
{
public:
    QuoramelProcessorEditor (QuoramelProcessor&, juce::AudioProcessorValueTreeState&);
    ~QuoramelProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // The 33 ms refresh: program buttons, menu text, lamps, source label, sidechain knob.
    void timerCallback() override;

    // Opens the top menu below its button, with the asynchronous result handler.
    void showMenu (juce::PopupMenu&);

    // A row of the top menu that draws its selected state from the live parameter values.
    class MenuEntry;
    enum EntryKind
    {
        keyEntry = 0,
        scaleEntry = 1,
        sourceEntry = 2
    };

    // The top menu as a click builds it, and what the menu button reads.
    juce::PopupMenu buildMenu();
    juce::String menuButtonText() const;
    void handleMenuResult (int result);

    // Closes the menus this window opened, and no other instance's.
    void closeOwnMenus();

    // For tests and pictures.
    struct LampState
    {
        float level = 0.0f;
        bool clip = false;
        int clipHold = 0;
    };
    LampState getInputLamp() const { return { inputLevel, inputClip, inputClipHold }; }
    LampState getSourceLamp() const { return { sourceLevel, sourceClip, sourceClipHold }; }
    float getMidiFlash() const { return midiFlash; }
    juce::TextButton& getMenuButton() { return menuButton; }
    juce::TextButton& getProgramButton (int i) { return programButtons[(size_t) i]; }
    juce::Slider& getSidechainSlider() { return sidechainSlider; }
    juce::ImageButton& getPowerButton() { return onButton; }
    Knob& getKnob (Param); // CLARITY for a parameter without a knob
    juce::Label& getSourceLabel() { return sourceLabel; }
    MouthScreen& getMouthScreen() { return mouthScreen; }
    const juce::TooltipWindow* getMenuTooltipWindow() const { return menuTooltipWindow.get(); }
    juce::Rectangle<int> getInputLedBounds() const { return inputLedBounds; }
    juce::Rectangle<int> getSourceLedBounds() const { return sourceLedBounds; }
    juce::Rectangle<int> getScreenArea() const { return screenArea; }
    juce::Rectangle<int> getLogoCrop() const { return logoCrop; }
    Look& getLook() { return look; }

private:
    static void setChoice (juce::AudioProcessorValueTreeState&, const juce::String& id, int index);
    static void setToggle (juce::AudioProcessorValueTreeState&, const juce::String& id, bool on);
    bool playsLive() const;
    int rawChoice (Param) const;
    void addKnob (Knob&, juce::Label&, const juce::String& name, const juce::String& suffix,
                  std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>&, Param);
    void setUpKeyboardAndScreenReaders();

    void layOutPainting (double u);
    void advanceInputLamp();
    void advanceSourceLamp();
    void refreshSource();
    void paintLamp (juce::Graphics&, juce::Rectangle<int>, float level, bool clip, bool isSource) const;

    juce::AudioProcessorValueTreeState& parameters;
    QuoramelProcessor& processorRef;
    Look look;
    juce::Image logo;
    juce::Rectangle<int> logoCrop;
    juce::ColourGradient backgroundGradient, panelGradient;

    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> onAttachment;
    Knob micSlider;
    juce::Label micLabel;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> micAttachment;
    Knob outputSlider;
    juce::Label outputLabel;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> outputAttachment;
    Knob sidechainSlider;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> sidechainAttachment;
    Knob colorSlider;
    juce::Label colorLabel;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> colorAttachment;
    Knob mixSlider;
    juce::Label mixLabel;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> mixAttachment;
    Knob claritySlider;
    juce::Label clarityLabel;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> clarityAttachment;

    PressableButton<juce::ImageButton> onButton;
    PressableButton<juce::TextButton> menuButton;
    juce::TooltipWindow tooltipWindow { this, 500 };
    std::unique_ptr<juce::TooltipWindow> menuTooltipWindow;
    std::array<PressableButton<juce::TextButton>, 5> programButtons;
    juce::Label sourceLabel;

    juce::Rectangle<int> inputLedBounds, sourceLedBounds, frameBounds;
    int frameMargin = 9;
    float inputLevel = 0.0f;
    bool inputClip = false;
    int inputClipHold = 0;
    float sourceLevel = 0.0f;
    bool sourceClip = false;
    int sourceClipHold = 0;
    float midiFlash = 0.0f;
    int shownSource = -1;
    juce::Rectangle<int> screenArea;
    MouthScreen mouthScreen;
    juce::Image panelTexture;
    juce::Image bezelImage; // held by the window (and the shared artwork), never by a static

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuoramelProcessorEditor)
};

} // namespace quoramel
