/*
 * Paints buttons, knobs, labels, menus and combo boxes for JUCE, from shared bitmaps and one
 * colour scheme. The constructor enters the look in a list of living looks, makes it JUCE's
 * default, then fills in the colours and picture handles that the draw methods use; the destructor
 * passes the default on to another living look. A button's picture follows from its proportions:
 * round when square, a pill at about 2 to 1, the accent pill at other widths greater than the
 * height. Buttons and knobs share one test for hovering, which a component property can also
 * switch on.
 */
#include "Look.h"

#include "QuoramelBinaryData.h"

#include <algorithm>
#include <vector>

namespace quoramel
{

using juce::Colour;

// Set to true in a component's properties, this has an enabled component drawn as hovered without
// the mouse over it.
const juce::Identifier Look::previewHover { "lookPreviewHover" };

namespace
{
    // Under the mouse (or being dragged) and enabled.
    bool isHovered (const juce::Component& c)
    {
        return c.isEnabled() && (c.isMouseOverOrDragging() || (bool) c.getProperties().getWithDefault (Look::previewHover, false));
    }

    // A button asks for no image background by setting this colour on itself.
    bool optsOutOfBackground (const juce::Button& button)
    {
        // The false keeps a parent's colour out of it; a button without a colour of its own still
        // gets the look's.
        return button.findColour (juce::TextButton::buttonColourId, false) == palette::noBackground;
    }

    // Wider than a pill: such a button sits on the pink accent pill (the top menu button, and the
    // Standalone's own Options and Settings buttons).
    bool isOnAccentPill (const juce::Button& button)
    {
        const int w = button.getWidth(), h = button.getHeight();
        // The pill's range is open at both ends: at height 30 widths 59 to 61 are pills, so 31 to
        // 58 count as accent pill here just as 62 and more do.
        return ! optsOutOfBackground (button) && w > h && ! (2 * h - 2 < w && w < 2 * h + 2);
    }

    // Draws the source rectangle of an image into the destination; a source that runs past the
    // image's right edge is cut there, keeping the scale the whole rectangle defines.
    void drawSlice (juce::Graphics& g, const juce::Image& image, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh)
    {
        if (image.isNull() || sw <= 0 || sh <= 0)
            return;
        // For example, 40 columns from column 80 of an image 100 wide run over by 20: a
        // destination of 60 shrinks to 30 and 20 columns are drawn. A source starting beyond the
        // edge ends up with no width and is dropped by the check below.
        if (const int over = sx + sw - image.getWidth(); over > 0)
        {
            dw = juce::roundToInt ((float) dw * (float) (sw - over) / (float) sw);
            sw -= over;
        }
        if (dw > 0 && dh > 0 && sw > 0)
            g.drawImage (image, dx, dy, dw, dh, sx, sy, sw, sh);
    }

    void drawWhole (juce::Graphics& g, const juce::Image& image, int dx, int dy, int dw, int dh)
    {
        drawSlice (g, image, dx, dy, dw, dh, 0, 0, image.getWidth(), image.getHeight());
    }

    // Every look alive, oldest first (message thread).
    std::vector<Look*>& livingLooks()
    {
        // Made on first use, so it exists before the first look enters itself. The pointers own
        // nothing: constructor and destructor keep the list in step with the objects.
        static std::vector<Look*> looks;
        return looks;
    }

} // namespace

//==============================================================================
Look::Look()
{
    livingLooks().push_back (this);
    // JUCE 7 has no FontOptions: the typeface becomes the default sans-serif, which every font
    // made by defaultFont () names.
    juce::MemoryBlock font (QuoramelBinary::LeagueSpartanMedium_otf, (size_t) QuoramelBinary::LeagueSpartanMedium_otfSize);
    // The look answers for the default sans-serif name with this typeface, and JUCE asks the
    // default look, so the next call is needed for the font to show.
    setDefaultSansSerifTypeface (juce::Typeface::createSystemTypefaceFor (font.getData(), font.getSize()));
    juce::LookAndFeel::setDefaultLookAndFeel (this);
    setColours();
    loadImages();
}

Look::~Look()
{
    auto& looks = livingLooks();
    // This look leaves the list first, so that back() below can't be the one being destroyed.
    looks.erase (std::remove (looks.begin(), looks.end(), this), looks.end());
    // With looks A and B made in that order, destroying B makes A the default, while destroying A
    // leaves B in place. After the last one, nullptr sends JUCE back to its built-in look.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == this)
        juce::LookAndFeel::setDefaultLookAndFeel (looks.empty() ? nullptr : looks.back());
}

juce::Font Look::defaultFont (float height, bool bold)
{
    // The name is a placeholder rather than a real font, so the text takes its typeface from
    // whichever look is the default when it is resolved.
    return juce::Font (juce::Font::getDefaultSansSerifFontName(), height, bold ? juce::Font::bold : juce::Font::plain);
}

void Look::setColours()
{
    using namespace juce;
    // These are fallbacks: a colour set on a component itself wins. TextButton::buttonColourId
    // must not become palette::noBackground here, or each button without a colour of its own would
    // pass optsOutOfBackground and lose its background.
    const std::initializer_list<std::pair<int, Colour>> scheme {
        { Label::textColourId, palette::lightGrey },
        { PopupMenu::textColourId, palette::lightGrey },
        { PopupMenu::backgroundColourId, palette::menuPanel },
        { PopupMenu::headerTextColourId, palette::accentPink },
        { PopupMenu::highlightedTextColourId, palette::brightText },
        { PopupMenu::highlightedBackgroundColourId, palette::buttonOn },
        { ProgressBar::backgroundColourId, palette::accentPink },
        { ProgressBar::foregroundColourId, palette::brightText },
        { AlertWindow::backgroundColourId, palette::midGrey },
        { AlertWindow::textColourId, palette::brightText },
        { AlertWindow::outlineColourId, palette::brightText },
        { TextButton::buttonColourId, palette::brightText },
        { TextButton::buttonOnColourId, palette::buttonOn },
        { TextButton::textColourOffId, palette::offButtonText },
        { TextButton::textColourOnId, palette::accentPink },
        { ComboBox::outlineColourId, palette::paleOutline },
        { ScrollBar::backgroundColourId, palette::accentPink },
        { ScrollBar::thumbColourId, palette::brightText },
        { ScrollBar::trackColourId, palette::accentPink },
        { TextEditor::backgroundColourId, palette::charcoal },
        { TextEditor::textColourId, palette::brightText },
        { TextEditor::highlightColourId, palette::accentPink },
        { TextEditor::outlineColourId, palette::lightGrey },
        { TextEditor::focusedOutlineColourId, palette::focusedOutline },
        { TextEditor::shadowColourId, palette::darkGrey },
        { ListBox::backgroundColourId, palette::darkGrey },
        { ListBox::outlineColourId, palette::brightText },
        { TableHeaderComponent::textColourId, palette::brightText },
        { TableHeaderComponent::backgroundColourId, palette::darkGrey },
        { TableHeaderComponent::outlineColourId, palette::darkGrey },
        { TableHeaderComponent::highlightColourId, palette::darkGrey },
        { FileChooserDialogBox::titleTextColourId, palette::brightText },
        { TooltipWindow::backgroundColourId, palette::darkGrey },
        { TooltipWindow::textColourId, palette::brightText },
        { TooltipWindow::outlineColourId, palette::midGrey },
        { FileBrowserComponent::currentPathBoxTextColourId, palette::brightText },
        { FileBrowserComponent::currentPathBoxArrowColourId, palette::brightText },
        { FileBrowserComponent::filenameBoxBackgroundColourId, palette::darkGrey },
        { FileBrowserComponent::filenameBoxTextColourId, palette::brightText },
        { Slider::textBoxOutlineColourId, palette::noBackground },
    };
    for (const auto& [id, colour] : scheme)
        setColour (id, colour);
}

void Look::loadImages()
{
    // Assigning a juce::Image shares the pixels by reference count, so these are handles and no
    // bitmap is copied. The artwork must be in place before the constructor's body runs.
    knobImage = artwork->knob;
    knobGlowImage = artwork->knobGlow;
    pillImage = artwork->pill;
    pillGlowImage = artwork->pillGlow;
    roundImage = artwork->round;
    roundGlowImage = artwork->roundGlow;
    accentPillImage = artwork->accentPill;
    accentPillGlowImage = artwork->accentPillGlow;
}

//==============================================================================
void Look::drawHoverVeil (juce::Graphics& g, int w, int h)
{
    g.setColour (palette::hoverVeil);
    if (w == h)
    {
        // JUCE limits a corner to half the side, so this is a circle: at width 40 it spans 4 to
        // 36, and the radius of 20 is cut to 16.
        g.fillRoundedRectangle (0.1f * (float) w, 0.1f * (float) w, 0.8f * (float) w, 0.8f * (float) w, 0.5f * (float) w);
        return;
    }
    // A wide button takes a smaller share as side margin, because the same share would grow to
    // more pixels. At height 30, a width of 60 is covered from 3 to 57 and a width of 200 from 6
    // to 194.
    const bool narrow = w < 2 * h + 3;
    g.fillRoundedRectangle ((narrow ? 0.05f : 0.03f) * (float) w, 0.15f * (float) h, (narrow ? 0.9f : 0.94f) * (float) w,
                            0.7f * (float) h, 0.5f * (float) h);
}

void Look::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool, bool)
{
    // Returning here leaves out the hover veil too, not only the picture.
    if (optsOutOfBackground (button))
        return;
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    const int w = button.getWidth(), h = button.getHeight();
    const bool on = button.getToggleState();
    // The shapes are told apart by size alone, so resizing a button can change its picture. The
    // toggle state only picks between the plain and the glowing version.
    if (w == h)
    {
        drawWhole (g, on ? roundGlowImage : roundImage, 0, 0, w, w);
    }
    else if (2 * h - 2 < w && w < 2 * h + 2)
    {
        drawWhole (g, on ? pillGlowImage : pillImage, 0, 0, w, h);
    }
    else if (isOnAccentPill (button))
    {
        // Ends at their own proportions and a stretched middle, so any width keeps round ends.
        const auto& a = on ? accentPillGlowImage : accentPillImage;
        const int W = a.getWidth(), H = a.getHeight();
        if (w >= 2 * h + 2)
        {
            // Both ends map an H by H square onto h by h, one scale both ways, and only the middle
            // stretches. At 200 by 30 the ends take 30 pixels each and the middle 140.
            drawSlice (g, a, 0, 0, h, h, 0, 0, H, H);
            drawSlice (g, a, w - h, 0, h, h, W - H, 0, H, H);
            drawSlice (g, a, h, 0, w - 2 * h, h, H, 0, H / 2, H);
        }
        else
        {
            // Too narrow for two full ends, the button gets half-width ones: at 45 by 30 the ends
            // and the middle are 15 pixels each.
            drawSlice (g, a, 0, 0, (int) (0.5f * (float) h), h, 0, 0, (int) (0.5f * (float) H), H);
            // This asks for twice the columns that are left and relies on drawSlice to cut it:
            // with a picture of 300 by 100 the source starts at 250, 50 of its 100 columns run
            // over, and the destination shrinks from 30 to 15.
            drawSlice (g, a, (int) ((float) w - 0.5f * (float) h), 0, h, h, (int) ((float) W - 0.5f * (float) H), 0, H, H);
            drawSlice (g, a, (int) (0.5f * (float) h), 0, w - h, h, (int) (0.5f * (float) H), 0, (int) (0.6f * (float) H), H);
        }
    }

    if (isHovered (button))
        drawHoverVeil (g, w, h);
}

void Look::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const int w = button.getWidth(), h = button.getHeight();
    // Below 6 pixels the indents come out as 0 and the text would have no room anyway.
    if (h < 6)
        return;

    // The window's own buttons set their text colours. Others on the pink accent pill (the
    // Standalone's Options and Settings, a fraction of the window's size) would get the look's grey,
    // which vanishes there: they get dark text, as large as JUCE's own look draws it.
    const auto id = button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId;
    // The colour checked is the one for the current toggle state, so a button that sets only its
    // off colour counts as foreign while it is on. At height 30 the font is 18 high for a foreign
    // button and 9 otherwise.
    const bool foreign = isOnAccentPill (button) && ! button.isColourSpecified (id);
    g.setFont (defaultFont ((foreign ? 0.6f : 0.3f) * (float) h));
    const auto colour = foreign ? palette::nearBlack : button.findColour (id);
    g.setColour (colour.withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));

    // This is a divisor below, so it must not be 0; the height check above ensures that, since a
    // height of 6 already gives 1.
    const int yIndent = juce::roundToInt (0.1f * (float) h);
    const int cornerSize = std::min (w, h) / 2;
    // At 100 by 30 the corner is 15 and the vertical indent 3, which gives a side indent of 5, or
    // 2 on a side joined to another button.
    const int leftIndent = cornerSize / (button.isConnectedOnLeft() ? yIndent * 2 : yIndent);
    const int rightIndent = cornerSize / (button.isConnectedOnRight() ? yIndent * 2 : yIndent);
    const int textWidth = w - leftIndent - rightIndent;
    if (textWidth > 0)
        g.drawFittedText (button.getButtonText(), leftIndent, yIndent + 1, textWidth, h - 2 * yIndent,
                          juce::Justification::centred, 2, 0.5f);
}

void Look::drawImageButton (juce::Graphics& g, juce::Image* image, int imageX, int imageY, int imageW, int imageH,
                            const juce::Colour& overlayColour, float imageOpacity, juce::ImageButton& button)
{
    // The icon goes together with the background: a button that opts out is left entirely
    // unpainted.
    if (optsOutOfBackground (button))
        return;
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    const int w = button.getWidth(), h = button.getHeight();
    const bool on = button.getToggleState();
    // Unlike drawButtonBackground, this has just two shapes: whatever isn't square gets the pill
    // stretched to its size.
    if (w == h)
        drawWhole (g, on ? roundGlowImage : roundImage, 0, 0, w, w);
    else
        drawWhole (g, on ? pillGlowImage : pillImage, 0, 0, w, h);

    // The scaling works from the button's origin and so has to come before the shift. An icon
    // rectangle filling a button 50 wide shrinks to 0 to 20 and then moves to 15 to 35, centred
    // because 0.3 + 0.4 + 0.3 makes 1.
    if (image != nullptr && image->isValid())
    {
        // The icon at 40 % of its area, offset by 30 % of the button.
        const auto t = juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit)
                           .getTransformToFit (image->getBounds().toFloat(),
                                               juce::Rectangle<int> (imageX, imageY, imageW, imageH).toFloat())
                           .scaled (0.4f)
                           .translated (0.3f * (float) w, 0.3f * (float) h);
        // An opaque overlay would hide the icon's own colours, so they are skipped. Being disabled
        // dims this pass, not the overlay.
        if (! overlayColour.isOpaque())
        {
            g.setOpacity (imageOpacity * (button.isEnabled() ? 1.0f : 0.3f));
            g.drawImageTransformed (*image, t, false);
        }
        // The last argument uses the icon's alpha as a mask for the overlay colour, so the tint
        // keeps the icon's outline. A half-transparent overlay gets both passes.
        if (! overlayColour.isTransparent())
        {
            g.setColour (overlayColour);
            g.drawImageTransformed (*image, t, true);
        }
    }

    if (isHovered (button))
        drawHoverVeil (g, w, h);
}

juce::Font Look::getLabelFont (juce::Label& label)
{
    // The font is stored in the label itself, replacing one set on it before. Label::setFont
    // repaints only on a change, so asking again while painting doesn't keep the label repainting.
    label.setFont (defaultFont (labelFontHeight));
    return label.getFont();
}

//==============================================================================
void Look::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                             float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const bool hovered = isHovered (slider);
    const int radius = std::min (width / 2, height / 2);
    // The pointer's reach: in an area of 80 by 80 the radius is 40 and this is 40 - 17.6 = 22.4.
    const float r0 = (float) radius - 0.22f * (float) width;
    // The knob's picture is a square as wide as the area, raised by a tenth of the width: 8 pixels
    // at width 80.
    const int bodyY = -(int) (0.1f * (float) width);

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    drawWhole (g, knobImage, 0, bodyY, width, width);

    juce::Path pointer;
    // The pointer is built pointing straight up from the origin, where JUCE's rotary angles are 0,
    // so the slider's angle can be used as it is. It is turned about the origin first and only
    // then moved to the centre.
    pointer.addRectangle (-2.0f, -1.0f - r0, 4.0f, 0.55f * r0 + 1.0f);
    const float angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    pointer.applyTransform (juce::AffineTransform::rotation (angle).translated ((float) x + 0.5f * (float) width,
                                                                               (float) y + 0.5f * (float) height - 1.0f));
    g.setColour (hovered ? palette::accentPink : palette::lightGrey);
    g.fillPath (pointer);

    // The glow goes over body and pointer, in the same place as the body.
    if (hovered)
        drawWhole (g, knobGlowImage, 0, bodyY, width, width);
    // Only a changed colour has an effect, so this acts when the hover state flips, not at each
    // paint. The slider then makes its text box anew through createSliderTextBox.
    slider.setColour (juce::Slider::textBoxTextColourId, hovered ? palette::hoveredValueText : palette::idleValueText);

    // The frame of the value box below the knob.
    const float cx = (float) x + 0.5f * (float) width;
    const float boxW = (float) slider.getTextBoxWidth(), boxH = (float) slider.getTextBoxHeight();
    const float corner = 0.05f * (float) height;
    g.setColour (hovered ? palette::hoveredValueFrame : palette::valueFrame);
    // The height is that of the knob's area, so this lies beneath it: a box of 60 by 24 under an
    // area of 80 by 80 is framed from 10 to 70 across and 83 to 101 down.
    g.drawRoundedRectangle (cx - 0.5f * boxW, (float) height + 3.0f, boxW, boxH - 6.0f, corner, 2.0f);
    g.setColour (palette::valueBox);
    // Filled after the frame and shifted one pixel up and left, this covers the left and top
    // strokes and leaves the right and bottom ones clear.
    g.fillRoundedRectangle (cx - 0.5f * boxW - 1.0f, (float) height + 2.0f, boxW - 1.0f, boxH - 6.0f, corner);
}

juce::Label* Look::createSliderTextBox (juce::Slider& slider)
{
    auto* box = juce::LookAndFeel_V2::createSliderTextBox (slider);
    // The new box has to start in the colour for the present hover state, as it is also made in
    // answer to the colour change in drawRotarySlider. The slider takes ownership of it.
    box->setColour (juce::Label::textColourId, slider.isMouseOverOrDragging() ? palette::hoveredValueText : palette::idleValueText);
    return box;
}

void Look::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.setColour (findColour (juce::PopupMenu::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 6.0f);
}

// Without a compositing window manager JUCE makes the menu window opaque and paints it white
// first, which would show through the translucent background as a washed-out grey: there the
// background starts from its own colour, made opaque.
void Look::drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height, const juce::PopupMenu::Options&)
{
    if (! juce::Desktop::canUseSemiTransparentWindows())
        g.fillAll (findColour (juce::PopupMenu::backgroundColourId).withAlpha (1.0f));
    // Over its own opaque colour the translucent fill makes no difference, so the panel comes out
    // even, the corners outside the rounding included.
    drawPopupMenuBackground (g, width, height);
}

void Look::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                              bool isHighlighted, bool, bool hasSubMenu, const juce::String& text,
                              const juce::String& shortcutKeyText, const juce::Drawable*, const juce::Colour* textColour)
{
    const float w = (float) area.getWidth(), h = (float) area.getHeight();
    if (isSeparator)
    {
        // This line and the rule below are placed from 0 rather than from the area's position, so
        // the area has to start at the origin.
        g.setColour (palette::menuSeparator);
        g.drawLine (0.0f, h, w, h, 1.0f);
        return;
    }

    g.setColour (palette::menuRowRule);
    g.drawLine (0.4f * w, 0.0f, 0.6f * w, 0.0f, 1.0f);

    auto colour = findColour (juce::PopupMenu::textColourId);
    auto r = area;
    if (textColour != nullptr)
    {
        // This colour is a marker, not a text colour: the item gets a pink band at alpha 71 of 255
        // and keeps the usual text colour. An item can't therefore have it as its real colour.
        if (*textColour == palette::selectionSentinel)
        {
            g.setColour (palette::accentPink.withAlpha ((juce::uint8) 0x47));
            g.fillRect (r);
        }
        else
        {
            colour = *textColour;
        }
    }
    // Coming after the item's own colour and band, the highlight wins over both.
    if (isHighlighted)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect (r);
        colour = findColour (juce::PopupMenu::highlightedTextColourId);
    }

    g.setColour (colour);
    // This must follow setColour, which would reset the opacity. No colour is set after it, so the
    // arrow and the shortcut text are faded as well.
    if (! isActive)
        g.setOpacity (0.3f);

    auto font = getPopupMenuFont();
    font.setHeight (0.64f * h);
    font.setBold (false);
    g.setFont (font);

    if (hasSubMenu)
    {
        // The arrow is sized by the menu font, not by the row's scaled one: an ascent of 20 gives
        // a strip 12 wide and a triangle 12 high and 7.2 wide. Taking the strip off r centres the
        // text in what is left.
        const float a = 0.6f * getPopupMenuFont().getAscent();
        const auto strip = r.removeFromRight ((int) a);
        const float cy = (float) (strip.getY() + strip.getHeight() / 2), sx = (float) strip.getX();
        juce::Path arrow;
        arrow.addTriangle (sx, cy - 0.5f * a, sx, cy + 0.5f * a, sx + 0.6f * a, cy);
        g.fillPath (arrow);
    }

    g.drawFittedText (text, r, juce::Justification::centred, 1);

    if (shortcutKeyText.isNotEmpty())
    {
        g.setFont (font.withHeight (0.75f * font.getHeight()).withHorizontalScale (0.95f));
        g.drawText (shortcutKeyText, r, juce::Justification::centred, true);
    }
}

void Look::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area, const juce::String& sectionName)
{
    g.setFont (getPopupMenuFont().boldened());
    g.setColour (findColour (juce::PopupMenu::headerTextColourId));
    g.drawFittedText (sectionName, area, juce::Justification::centred, 1);
}

void Look::drawComboBox (juce::Graphics& g, int width, int height, bool, int buttonX, int buttonY, int buttonW,
                         int buttonH, juce::ComboBox&)
{
    // The inset of 2 leaves room for the outline, whose stroke reaches 1 pixel beyond the box.
    const juce::Rectangle<float> box (2.0f, 2.0f, (float) width - 4.0f, (float) height - 4.0f);
    // The gradient runs from top to bottom with a slight lean: at width 200 from x 96 to 102.
    g.setGradientFill ({ palette::slate, 0.48f * (float) width, 0.0f, palette::charcoal, 0.51f * (float) width,
                         (float) height, false });
    g.fillRoundedRectangle (box, 0.4f * (float) height);
    g.setColour (palette::darkGrey);
    g.drawRoundedRectangle (box, 0.4f * (float) height, 2.0f);

    g.setColour (palette::brightText);
    // A colon stands in for the usual arrow, with the button's width as its font height.
    g.setFont (g.getCurrentFont().withHeight ((float) buttonW));
    g.drawText (":", buttonX, buttonY, buttonW, buttonH, juce::Justification::left, true);
}

} // namespace quoramel
