#pragma once

#include "Artwork.h"
#include "Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace quoramel
{

// The window's look: the embedded typeface for all text, the palette, and bitmap knobs and
// buttons. The editor owns one; while any exists one of them is also the process-wide
// default look (the embedded typeface is the default look's), and the window hands its own to
// the menus and tooltip windows it opens. Message thread only.
class Look : public juce::LookAndFeel_V4
{
public:
    // Installs the typeface and makes itself the default look. JUCE holds the default look
    // weakly, so a look that dies while it is the default hands the default to another living
    // look (another instance's window), and to JUCE's own only when it was the last.
    Look();
    ~Look() override;

    // A font in the embedded typeface (the default sans-serif while a Look exists).
    static juce::Font defaultFont (float height, bool bold = false);

    // Components have no mouse in previews and headless tests: one that carries this property
    // (true) draws as if hovered.
    static const juce::Identifier previewHover;

    //==============================================================================
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuBackgroundWithOptions (juce::Graphics&, int width, int height, const juce::PopupMenu::Options&) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area, const juce::String& sectionName) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    juce::Font getLabelFont (juce::Label&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
    void drawImageButton (juce::Graphics&, juce::Image*, int imageX, int imageY, int imageW, int imageH,
                          const juce::Colour& overlayColour, float imageOpacity, juce::ImageButton&) override;

    juce::Image knobImage, knobGlowImage, pillImage, pillGlowImage, roundImage, roundGlowImage,
        accentPillImage, accentPillGlowImage;

    // The bitmaps, shared by every open window.
    const Artwork& getArtwork() const { return *artwork; }

    // Height of every label's font; the editor sets it from its width.
    float labelFontHeight = 16.0f;

private:
    juce::SharedResourcePointer<Artwork> artwork; // shared by the open windows, gone with the last

    void setColours();
    void loadImages();
    void drawHoverVeil (juce::Graphics&, int w, int h);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Look)
};

} // namespace quoramel
