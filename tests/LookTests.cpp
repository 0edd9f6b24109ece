// The look, drawn headless into images and checked pixel by pixel.

#include "look/Look.h"

#include "QuoramelBinaryData.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quoramel;

namespace
{
juce::Image canvas (int w, int h) { return juce::Image (juce::Image::ARGB, w, h, true); }

juce::Image drawButton (Look& look, juce::TextButton& button, bool hovered = false)
{
    button.getProperties().set (Look::previewHover, hovered);
    auto image = canvas (button.getWidth(), button.getHeight());
    juce::Graphics g (image);
    look.drawButtonBackground (g, button, {}, false, false);
    look.drawButtonText (g, button, false, false);
    return image;
}

int opaquePixels (const juce::Image& image, juce::Rectangle<int> area)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
    return count;
}

bool near (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}

// How far two same-sized drawings differ: the mean absolute difference of their alpha, 0…255.
double difference (const juce::Image& a, const juce::Image& b)
{
    double sum = 0.0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            sum += std::abs (a.getPixelAt (x, y).getAlpha() - b.getPixelAt (x, y).getAlpha());
    return sum / (a.getWidth() * a.getHeight());
}

juce::Image textIn (const juce::Font& font)
{
    auto image = canvas (600, 80);
    juce::Graphics g (image);
    g.setColour (juce::Colours::white);
    g.setFont (font);
    g.drawText ("QUORAMEL talks 0123", image.getBounds(), juce::Justification::centredLeft);
    return image;
}
} // namespace

//==============================================================================
// The default typeface is the embedded League Spartan: text drawn in it matches text drawn
// straight from the font file, and differs clearly from a system font's.
TEST (Look, TextIsDrawnInTheEmbeddedTypeface)
{
    Look look;
    const auto spartan = juce::Typeface::createSystemTypefaceFor (QuoramelBinary::LeagueSpartanMedium_otf,
                                                                  (size_t) QuoramelBinary::LeagueSpartanMedium_otfSize);
    ASSERT_NE (spartan, nullptr);
    EXPECT_TRUE (spartan->getName().containsIgnoreCase ("Spartan")) << spartan->getName();

    const auto byDefault = textIn (Look::defaultFont (40.0f));
    const auto fromFile = textIn (juce::Font (spartan).withHeight (40.0f));
    const auto system = textIn (juce::Font ("DejaVu Sans", 40.0f, juce::Font::plain));
    EXPECT_GT (opaquePixels (byDefault, byDefault.getBounds()), 2000);
    EXPECT_LT (difference (byDefault, fromFile), 0.5);
    EXPECT_GT (difference (byDefault, system), 8.0);
}

// A button that sets the transparent colour on itself draws its text only: no image, no veil.
TEST (Look, TransparentButtonColourDrawsOnlyTheText)
{
    Look look;
    juce::TextButton button ("X");
    button.setSize (100, 50);
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000));
    const auto image = drawButton (look, button, true);
    EXPECT_EQ (opaquePixels (image, { 0, 0, 35, 50 }), 0);  // left of the text
    EXPECT_EQ (opaquePixels (image, { 65, 0, 35, 50 }), 0); // right of it
    EXPECT_GT (opaquePixels (image, { 35, 10, 30, 30 }), 10);
}

// The accent pill is cut into two ends at their own proportions and a stretched middle, so a
// wide or a medium button keeps round ends: the body starts 15 % of the height in from each end
// and the middle is the same from column to column.
TEST (Look, WideAndMediumButtonsKeepRoundEnds)
{
    Look look;
    const auto& art = look.accentPillImage;
    const int bodyStart = 30; // the pill's body starts 30 pixels into the 400 x 200 image
    ASSERT_EQ (art.getHeight(), 200);
    ASSERT_EQ (art.getPixelAt (bodyStart - 12, 100).getAlpha() < 200, true);
    ASSERT_EQ (art.getPixelAt (bodyStart + 6, 100).getAlpha(), 255);

    struct Case
    {
        int w;
        std::vector<int> middleColumns;
    };
    for (const auto& c : { Case { 300, { 60, 150, 240 } }, Case { 70, { 28, 35, 42 } } })
    {
        for (bool on : { false, true })
        {
            juce::TextButton button;
            button.setSize (c.w, 50);
            button.setToggleState (on, juce::dontSendNotification);
            const auto image = drawButton (look, button);
            const int edge = bodyStart * 50 / 200; // 7.5 pixels at this height
            EXPECT_LT (image.getPixelAt (edge - 5, 25).getAlpha(), 200) << c.w << (on ? " on" : " off");
            EXPECT_EQ (image.getPixelAt (edge + 3, 25).getAlpha(), 255) << c.w << (on ? " on" : " off");
            EXPECT_LT (image.getPixelAt (c.w - edge + 4, 25).getAlpha(), 200) << c.w << (on ? " on" : " off");
            EXPECT_EQ (image.getPixelAt (c.w - edge - 4, 25).getAlpha(), 255) << c.w << (on ? " on" : " off");
            for (int y : { 10, 25, 40 })
                for (int x : c.middleColumns)
                    EXPECT_TRUE (near (image.getPixelAt (x, y), image.getPixelAt (c.middleColumns[0], y), 2)) << c.w << " at " << x << ", " << y;
        }
    }

    // A 100 x 50 button is the dark pill, whole; square ones the round button.
    juce::TextButton pill, round;
    pill.setSize (100, 50);
    round.setSize (50, 50);
    const auto pillImage = drawButton (look, pill), roundImage = drawButton (look, round);
    EXPECT_TRUE (near (pillImage.getPixelAt (50, 25), look.pillImage.getPixelAt (200, 100), 6));
    EXPECT_TRUE (near (roundImage.getPixelAt (25, 25), look.roundImage.getPixelAt (100, 100), 6));
}

TEST (Look, HoveredButtonsGetALightVeil)
{
    Look look;
    juce::TextButton button;
    button.setSize (100, 50);
    const auto idle = drawButton (look, button), hovered = drawButton (look, button, true);
    EXPECT_GT (hovered.getPixelAt (50, 25).getBrightness(), idle.getPixelAt (50, 25).getBrightness() + 0.05f);
    EXPECT_TRUE (near (hovered.getPixelAt (50, 3), idle.getPixelAt (50, 3), 1)); // above the veil
}

// Below 6 pixels the text indent would divide by zero: no text, no crash.
TEST (Look, ButtonsLowerThanSixPixelsDrawNoText)
{
    Look look;
    juce::TextButton tiny ("TEXT");
    tiny.setSize (60, 5);
    tiny.setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000));
    EXPECT_EQ (opaquePixels (drawButton (look, tiny), { 0, 0, 60, 5 }), 0);
    tiny.setSize (60, 6);
    EXPECT_GT (opaquePixels (drawButton (look, tiny), { 0, 0, 60, 6 }), 0);
}

//==============================================================================
namespace
{
// Draws a 100 x 100 knob area of a 100 x 130 slider and returns the image.
juce::Image drawKnob (Look& look, juce::Slider& knob, float position, bool hovered)
{
    knob.getProperties().set (Look::previewHover, hovered);
    auto image = canvas (100, 130);
    juce::Graphics g (image);
    look.drawRotarySlider (g, 0, 0, 100, 100, position, -2.4f, 2.4f, knob);
    return image;
}

// The angle of the pointer's pixels (of the given colour) about (50, 49), clockwise from up.
double pointerAngle (const juce::Image& image, juce::Colour colour)
{
    double sx = 0.0, sy = 0.0;
    int n = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
        {
            const double r = std::hypot (x + 0.5 - 50.0, y + 0.5 - 49.0);
            if (r > 15.0 && r < 28.0 && near (image.getPixelAt (x, y), colour, 10))
            {
                sx += x + 0.5 - 50.0;
                sy += y + 0.5 - 49.0;
                ++n;
            }
        }
    return n < 10 ? 99.0 : std::atan2 (sx, -sy);
}
} // namespace

TEST (Look, KnobPointerFollowsThePositionAndLightsUpWhenHovered)
{
    Look look;
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    knob.setSize (100, 130);
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, true, 60, 30);

    for (float position : { 0.0f, 0.25f, 0.5f, 1.0f })
        EXPECT_NEAR (pointerAngle (drawKnob (look, knob, position, false), palette::lightGrey), -2.4 + position * 4.8, 0.05)
            << position;
    EXPECT_EQ (knob.findColour (juce::Slider::textBoxTextColourId), juce::Colour (0xff969798));

    const auto hovered = drawKnob (look, knob, 0.5f, true);
    EXPECT_NEAR (pointerAngle (hovered, palette::accentPink), 0.0, 0.05);
    EXPECT_EQ (knob.findColour (juce::Slider::textBoxTextColourId), juce::Colour (0xffca75d2));
    EXPECT_GT (opaquePixels (hovered, { 0, 0, 3, 100 }), opaquePixels (drawKnob (look, knob, 0.5f, false), { 0, 0, 3, 100 }))
        << "the glow rings reach beyond the body";

    knob.setEnabled (false); // a disabled knob never glows
    EXPECT_NEAR (pointerAngle (drawKnob (look, knob, 0.5f, true), palette::lightGrey), 0.0, 0.05);
    EXPECT_EQ (knob.findColour (juce::Slider::textBoxTextColourId), juce::Colour (0xff969798));
}

//==============================================================================
namespace
{
juce::Image drawMenuRow (Look& look, bool highlighted, bool active, const juce::Colour* textColour)
{
    auto image = canvas (200, 30);
    juce::Graphics g (image);
    look.drawPopupMenuItem (g, { 0, 0, 200, 30 }, false, active, highlighted, false, false, "MINOR", {}, nullptr, textColour);
    return image;
}
} // namespace

TEST (Look, MenuRowsMarkTheCurrentChoiceHighlightAndDimInactiveOnes)
{
    Look look;
    const auto marker = palette::selectionSentinel;
    const auto plain = drawMenuRow (look, false, true, nullptr);
    EXPECT_EQ (plain.getPixelAt (5, 15).getAlpha(), 0); // no background

    const auto chosen = drawMenuRow (look, false, true, &marker);
    EXPECT_TRUE (near (chosen.getPixelAt (5, 15), palette::accentPink.withAlpha ((juce::uint8) 0x47), 2));

    const auto highlighted = drawMenuRow (look, true, true, &marker);
    EXPECT_TRUE (near (highlighted.getPixelAt (5, 15), juce::Colour (0xff89508e), 2)) << "the highlight covers the marker";

    // An inactive row's text is drawn at 30 % opacity.
    const juce::Colour white (0xffffffff);
    const auto active = drawMenuRow (look, false, true, &white), inactive = drawMenuRow (look, false, false, &white);
    int strongest = 0, strongestInactive = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 200; ++x)
        {
            strongest = std::max (strongest, (int) active.getPixelAt (x, y).getAlpha());
            strongestInactive = std::max (strongestInactive, (int) inactive.getPixelAt (x, y).getAlpha());
        }
    EXPECT_EQ (strongest, 255);
    EXPECT_NEAR (strongestInactive, 0.3 * 255, 3);

    auto separator = canvas (200, 10);
    {
        juce::Graphics g (separator);
        look.drawPopupMenuItem (g, { 0, 0, 200, 10 }, true, true, false, false, false, {}, {}, nullptr, nullptr);
    }
    EXPECT_EQ (opaquePixels (separator, { 0, 0, 200, 9 }), 0) << "a separator is only its line";

    auto background = canvas (100, 60);
    {
        juce::Graphics g (background);
        look.drawPopupMenuBackground (g, 100, 60);
    }
    EXPECT_TRUE (near (background.getPixelAt (50, 30), juce::Colour (0xd91a1a1a), 2));
    EXPECT_LT (background.getPixelAt (0, 0).getAlpha(), 0xd9 / 2) << "rounded corners";
}

//==============================================================================
// Hosts load and unload plug-ins many times in one process: looks come and go, two may live at
// once and die in either order, and nothing may leak (the leak detector fails the test run).
TEST (Look, ManyLooksComeAndGoInAnyOrder)
{
    for (int round = 0; round < 20; ++round)
    {
        auto first = std::make_unique<Look>();
        auto second = std::make_unique<Look>();
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), second.get());
        juce::TextButton button ("A");
        button.setSize (100, 50);
        drawButton (*first, button);
        drawButton (*second, button);
        if (round % 2 == 0)
            first.reset();
        second.reset();
        first.reset();
        EXPECT_EQ (dynamic_cast<Look*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
    }
}

// The power button, dressed as the window and the controls picture both dress it, shows the
// unlit icon when off (hovered too) and the lit one only when on or held down.
TEST (Look, PowerButtonIsLitOnlyWhenOn)
{
    Look look;
    const auto& art = look.getArtwork();
    ASSERT_TRUE (art.powerOff.isValid() && art.powerOn.isValid());
    juce::ImageButton button;
    art.dressPowerButton (button);
    EXPECT_TRUE (button.getNormalImage() == art.powerOff);
    EXPECT_TRUE (button.getOverImage() == art.powerOff);
    EXPECT_TRUE (button.getDownImage() == art.powerOn);

    button.setSize (70, 70);
    const auto brightness = [&button] {
        const auto shown = button.createComponentSnapshot (button.getLocalBounds());
        double sum = 0.0;
        for (int y = 0; y < shown.getHeight(); ++y)
            for (int x = 0; x < shown.getWidth(); ++x)
                sum += shown.getPixelAt (x, y).getBrightness() * shown.getPixelAt (x, y).getFloatAlpha();
        return sum;
    };
    const double off = brightness();
    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_GT (brightness(), off * 1.05) << "lit when on";
}
