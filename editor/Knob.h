#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace quoramel
{

// A rotary knob bound to one parameter that a keyboard and a host can reach too: with focus, the
// arrow keys turn it by a hundredth of its travel (Page Up / Page Down by a tenth, Home / End to
// its ends), each press a whole gesture for the host's automation; a right-click opens the
// host's own menu for its parameter where the host offers one, and never moves it. Message
// thread only.
class Knob : public juce::Slider
{
public:
    Knob();

    // The parameter the knob's attachment drives, for its gestures and the host's menu.
    void setParameter (juce::AudioProcessorParameter* p) { parameter = p; }

    bool keyPressed (const juce::KeyPress&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    // Opens the host's menu for the parameter where the click was; false when the host has none.
    bool showHostMenu (const juce::MouseEvent& click);

private:
    void turnTo (double proportion);

    juce::AudioProcessorParameter* parameter = nullptr;
    bool popupClick = false;
};

} // namespace quoramel
