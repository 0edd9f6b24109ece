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
inline const juce::Colour offButtonText { 0xffaaacb1 };
inline const juce::Colour midGrey { 0xff414242 };      // dialogs, tooltip outlines
inline const juce::Colour slate { 0xff494a4a };        // top of a combo box
inline const juce::Colour charcoal { 0xff323333 };     // text fields, bottom of a combo box
inline const juce::Colour paleOutline { 0xffe6e7e7 };  // combo boxes' own outline colour
inline const juce::Colour focusedOutline { 0xff57345a };
inline const juce::Colour menuPanel { 0xd91a1a1a };    // the menus' translucent panel
inline const juce::Colour menuSeparator { 0x99e6e6e6 };
inline const juce::Colour menuRowRule { 0x4ce6e6e6 };  // the short rule above each menu row
inline const juce::Colour hoverVeil { 0x33e6e6e6 };    // laid over a hovered button
inline const juce::Colour valueFrame { 0x4c000000 };   // the frame of a knob's value box
inline const juce::Colour hoveredValueFrame { 0x33ed94e8 };
inline const juce::Colour valueBox { 0x66121213 };
inline const juce::Colour stripBlack { 0xff1a1a1a };   // the Standalone's window and its strip
inline const juce::Colour hotOrange { 0xfffa9660 };    // a hot level lamp, a warning
inline const juce::Colour clipRed { 0xffee3a68 };      // a level lamp after a clip
inline const juce::Colour levelGreen { 0xff70d6a0 };   // a level lamp at an ordinary level
inline const juce::Colour panelHighlight { 0xffa5b4bc }; // the light the panel's gradient starts from

// The text colour a menu row carries to mark the current choice; never drawn as a colour.
inline const juce::Colour selectionSentinel { 0xff010203 };

// The colour a button sets on itself to ask for no image background.
inline const juce::Colour noBackground { 0x00000000 };

} // namespace quoramel::palette
