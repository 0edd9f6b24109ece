#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quoramel
{

// Every bitmap of the look and the window, decoded once while any window is open and released
// with the last one (hold it through juce::SharedResourcePointer). Not JUCE's image cache: that
// is a singleton whose timer outlives the windows and trips at JUCE's shutdown when a host
// unloads the plug-in.
struct Artwork
{
    Artwork();

    juce::Image knob, knobGlow, pill, pillGlow, round, roundGlow, accentPill, accentPillGlow;
    juce::Image logo, panel, bezel, powerOff, powerOn;
    juce::Rectangle<int> logoVisibleArea;

    // The visible area of a logo: pixels of alpha 41 or more; the whole image when none is.
    static juce::Rectangle<int> visibleArea (const juce::Image&);

    // The power button's pictures: unlit when off (hovered too), lit when on or held down.
    void dressPowerButton (juce::ImageButton&) const;
};

} // namespace quoramel
