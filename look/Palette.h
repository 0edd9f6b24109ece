#pragma once

#include <juce_graphics/juce_graphics.h>

namespace quoramel::palette
{

// The design's colours, by the names the window and the look share.
inline const juce::Colour accentPink { 0xffe78df0 };   // header text, highlights, hovered pointer and fill
inline const juce::Colour deepPurple { 0xff5b1064 };   // end of the hovered slider fill
inline const juce::Colour lightGrey { 0xffd2d3d3 };    // label and menu text, idle pointer
inline const juce::Colour darkGrey { 0xff282929 };     // outlines of combo boxes and slider tracks
inline const juce::Colour nearBlack { 0xff191a1a };    // the panel
inline const juce::Colour brightText { 0xfffafbfb };
inline const juce::Colour buttonOn { 0xff89508e };     // highlighted menu row, button on colour
inline const juce::Colour hoveredValueText { 0xffca75d2 };
inline const juce::Colour idleValueText { 0xff969798 };

// The text colour a menu row carries to mark the current choice; never drawn as a colour.
inline const juce::Colour selectionSentinel { 0xff010203 };

// The colour a button sets on itself to ask for no image background.
inline const juce::Colour noBackground { 0x00000000 };

} // namespace quoramel::palette
