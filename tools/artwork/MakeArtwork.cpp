// quoramel-artwork: draws every bitmap the look and the window use, with JUCE's Graphics, and
// writes them as PNG (the panel texture as JPEG) into the folder given. Run it through
// tools/make-artwork.sh, which writes resources/images/.
#include "look/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <iostream>

namespace
{
using namespace quoramel::palette;
using juce::Colour;

constexpr float pi = juce::MathConstants<float>::pi;

// A soft shadow or glow of a path: the path blurred by `radius`, in `colour`, moved by `offset`.
void blurUnder (juce::Graphics& g, const juce::Path& path, Colour colour, int radius, juce::Point<int> offset = {})
{
    juce::DropShadow (colour, radius, offset).drawForPath (g, path);
}

// A glow built of several blurred layers: wide and faint outside, close and bright near the edge.
void glow (juce::Graphics& g, const juce::Path& path, Colour colour, float strength = 1.0f)
{
    blurUnder (g, path, colour.withMultipliedAlpha (0.35f * strength), 44);
    blurUnder (g, path, colour.withMultipliedAlpha (0.55f * strength), 24);
    blurUnder (g, path, colour.withMultipliedAlpha (0.8f * strength), 10);
}

// A dark body of the design: a vertical gradient, a brighter lip along its top edge and a
// darker one along its bottom, so it reads as raised from the panel.
void darkBody (juce::Graphics& g, const juce::Path& body, juce::Rectangle<float> bounds, Colour top, Colour bottom)
{
    g.setGradientFill ({ top, bounds.getX(), bounds.getY(), bottom, bounds.getX(), bounds.getBottom(), false });
    g.fillPath (body);

    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (body);
    g.setGradientFill ({ Colour (0x38ffffff), bounds.getX(), bounds.getY(), Colour (0x00ffffff), bounds.getX(),
                         bounds.getY() + 0.35f * bounds.getHeight(), false });
    g.strokePath (body, juce::PathStrokeType (0.06f * bounds.getHeight()));
    g.setGradientFill ({ Colour (0x00000000), bounds.getX(), bounds.getY() + 0.6f * bounds.getHeight(),
                         Colour (0x66000000), bounds.getX(), bounds.getBottom(), false });
    g.strokePath (body, juce::PathStrokeType (0.08f * bounds.getHeight()));
}

void outline (juce::Graphics& g, const juce::Path& body, Colour colour, float thickness)
{
    g.setColour (colour);
    g.strokePath (body, juce::PathStrokeType (thickness));
}

juce::Image blank (int w, int h) { return juce::Image (juce::Image::ARGB, w, h, true); }

//==============================================================================
// Pills are 400 x 200: two half circles centred at x = 100 and x = 300 joined by a straight
// middle, so that the look can cut them into ends and a stretchable middle.
juce::Path pillPath (float inset)
{
    const float r = 100.0f - inset;
    juce::Path p;
    p.addRoundedRectangle (100.0f - r, 100.0f - r, 200.0f + 2.0f * r, 2.0f * r, r);
    return p;
}

juce::Path roundPath (float inset)
{
    juce::Path p;
    p.addEllipse (inset, inset, 200.0f - 2.0f * inset, 200.0f - 2.0f * inset);
    return p;
}

enum class Lit
{
    off,
    on
};

juce::Image darkButton (const juce::Path& body, int w, int h, Lit lit)
{
    auto image = blank (w, h);
    juce::Graphics g (image);
    const auto bounds = body.getBounds();
    if (lit == Lit::on)
        glow (g, body, accentPink, 1.5f);
    else
        blurUnder (g, body, Colour (0xd0000000), 22, { 0, 6 });
    darkBody (g, body, bounds, Colour (0xff3b3c3d), Colour (0xff202121));
    outline (g, body, lit == Lit::on ? accentPink.withAlpha (0.75f) : Colour (0xff111212), lit == Lit::on ? 3.0f : 2.5f);
    return image;
}

juce::Image accentPill (Lit lit)
{
    auto image = blank (400, 200);
    juce::Graphics g (image);
    const auto body = pillPath (30.0f);
    const auto bounds = body.getBounds();
    if (lit == Lit::on)
    {
        glow (g, body, accentPink, 1.5f);
        darkBody (g, body, bounds, Colour (0xff6a1a73), Colour (0xff3a0942));
        outline (g, body, accentPink.withAlpha (0.85f), 3.0f);
    }
    else
    {
        blurUnder (g, body, Colour (0xb0000000), 20, { 0, 6 });
        darkBody (g, body, bounds, Colour (0xffeea3f5), Colour (0xffc165cc));
        outline (g, body, Colour (0xff8a3f93), 2.0f);
    }
    return image;
}

//==============================================================================
// The knob: a dark body with a scalloped, raised centre. Its centre sits at (150, 150), so that
// the look, which draws it a tenth of its width above the slider's area, centres it on the pointer.
juce::Image knob()
{
    auto image = blank (300, 300);
    juce::Graphics g (image);
    const juce::Point<float> c (150.0f, 150.0f);

    juce::Path rim;
    rim.addEllipse (c.x - 118.0f, c.y - 118.0f, 236.0f, 236.0f);
    blurUnder (g, rim, Colour (0xe0000000), 26, { 0, 12 });
    darkBody (g, rim, rim.getBounds(), Colour (0xff343536), Colour (0xff161717));
    outline (g, rim, Colour (0xff0d0e0e), 3.0f);

    // Fine ridges around the rim, as a machined edge.
    for (int i = 0; i < 72; ++i)
    {
        const float a = 2.0f * pi * (float) i / 72.0f;
        const float s = std::sin (a), co = std::cos (a);
        g.setColour (Colour (0x1effffff).withMultipliedAlpha (0.5f + 0.5f * -co));
        g.drawLine (c.x + 104.0f * s, c.y - 104.0f * co, c.x + 116.0f * s, c.y - 116.0f * co, 1.5f);
    }

    juce::Path scallop;
    const int lobes = 14;
    for (int i = 0; i <= 360; ++i)
    {
        const float a = 2.0f * pi * (float) i / 360.0f;
        const float r = 86.0f + 5.0f * std::cos ((float) lobes * a);
        const juce::Point<float> p (c.x + r * std::sin (a), c.y - r * std::cos (a));
        if (i == 0)
            scallop.startNewSubPath (p);
        else
            scallop.lineTo (p);
    }
    scallop.closeSubPath();
    blurUnder (g, scallop, Colour (0xc0000000), 14, { 0, 7 });
    darkBody (g, scallop, scallop.getBounds(), Colour (0xff4a4b4c), Colour (0xff222323));
    outline (g, scallop, Colour (0xff121313), 2.0f);

    // A soft sheen on the raised centre, light from above.
    juce::Path cap;
    cap.addEllipse (c.x - 66.0f, c.y - 66.0f, 132.0f, 132.0f);
    g.setGradientFill ({ Colour (0x22ffffff), c.x, c.y - 66.0f, Colour (0x00ffffff), c.x, c.y + 20.0f, false });
    g.fillPath (cap);
    return image;
}

// Laid over a hovered knob: glowing pink-purple rings around the body, the centre left open.
juce::Image knobGlow()
{
    auto image = blank (300, 300);
    juce::Graphics g (image);
    const juce::Point<float> c (150.0f, 150.0f);
    for (auto [radius, width, alpha] : { std::tuple { 124.0f, 3.0f, 0.9f }, std::tuple { 133.0f, 2.0f, 0.5f },
                                         std::tuple { 141.0f, 1.5f, 0.25f } })
    {
        juce::Path ring;
        ring.addEllipse (c.x - radius, c.y - radius, 2.0f * radius, 2.0f * radius);
        juce::Path stroke;
        juce::PathStrokeType (width).createStrokedPath (stroke, ring);
        blurUnder (g, stroke, accentPink.withAlpha (alpha), 12);
        g.setColour (accentPink.withAlpha (alpha));
        g.fillPath (stroke);
    }
    return image;
}

//==============================================================================
// The window's artwork.
juce::Image logo (const juce::Typeface::Ptr& typeface)
{
    auto image = blank (4000, 850);
    juce::Graphics g (image);
    juce::Font font (typeface);
    font.setHeight (620.0f);
    font.setExtraKerningFactor (0.12f);

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, "QUORAMEL", 0.0f, 0.0f);
    juce::Path text;
    glyphs.createPath (text);
    // Fitted into 3400 x 560 in the middle, leaving transparent margins for the glow.
    const auto b = text.getBounds();
    const float scale = std::min (3400.0f / b.getWidth(), 560.0f / b.getHeight());
    text.applyTransform (juce::AffineTransform::translation (-b.getCentreX(), -b.getCentreY())
                             .scaled (scale)
                             .translated (2000.0f, 425.0f));
    const auto t = text.getBounds();

    // Dark letters with a light edge above and a soft shadow below: the window behind the logo
    // is pink, so the name reads as pressed into it.
    blurUnder (g, text, Colour (0x90000000), 24, { 0, 14 });
    {
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (0, -5);
        g.setColour (Colour (0x70ffffff));
        g.fillPath (text);
    }
    g.setGradientFill ({ Colour (0xff2b2c2d), t.getX(), t.getY(), Colour (0xff15161a), t.getX(), t.getBottom(), false });
    g.fillPath (text);
    g.setGradientFill ({ Colour (0x00000000), t.getX(), t.getY(), deepPurple.withAlpha (0.45f), t.getX(), t.getBottom(), false });
    g.fillPath (text);
    return image;
}

// A dark, fine-grained panel surface that tiles without seams.
juce::Image panelTexture()
{
    juce::Image image (juce::Image::RGB, 200, 200, false);
    juce::Random random (20261216);
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    std::array<float, 200> streak {};
    for (auto& s : streak)
        s = random.nextFloat() * 4.0f - 2.0f; // faint horizontal brushing, one value per row
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
        {
            const float v = 27.0f + streak[(size_t) y] + (random.nextFloat() - 0.5f) * 9.0f;
            const auto level = (juce::uint8) juce::jlimit (0.0f, 255.0f, v);
            pixels.setPixelColour (x, y, Colour (level, level, (juce::uint8) juce::jmin (255, level + 1)));
        }
    return image;
}

// The display's frame: a dark disc in a purple ring.
juce::Image bezel()
{
    auto image = blank (1000, 1000);
    juce::Graphics g (image);
    const juce::Point<float> c (500.0f, 500.0f);
    juce::Path outer, inner;
    outer.addEllipse (c.x - 470.0f, c.y - 470.0f, 940.0f, 940.0f);
    inner.addEllipse (c.x - 420.0f, c.y - 420.0f, 840.0f, 840.0f);

    blurUnder (g, outer, Colour (0xe0000000), 40, { 0, 14 });
    glow (g, outer, accentPink, 0.45f);
    g.setGradientFill ({ accentPink, c.x, c.y - 470.0f, deepPurple, c.x, c.y + 470.0f, false });
    g.fillPath (outer);
    g.setColour (Colour (0x50ffffff));
    g.strokePath (outer, juce::PathStrokeType (3.0f));
    juce::Path middle; // a fine groove along the middle of the ring
    middle.addEllipse (c.x - 446.0f, c.y - 446.0f, 892.0f, 892.0f);
    g.setGradientFill ({ Colour (0x60ffffff), c.x, c.y - 446.0f, Colour (0x10ffffff), c.x, c.y + 446.0f, false });
    g.strokePath (middle, juce::PathStrokeType (2.0f));

    g.setGradientFill ({ Colour (0xff1b1c1d), c.x, c.y, Colour (0xff08090a), c.x, c.y + 420.0f, true });
    g.fillPath (inner);
    {
        // The disc sits below the ring: a shadow along its upper inside edge.
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (inner);
        juce::Path edge;
        edge.addEllipse (c.x - 440.0f, c.y - 450.0f, 880.0f, 880.0f);
        juce::Path stroke;
        juce::PathStrokeType (40.0f).createStrokedPath (stroke, edge);
        blurUnder (g, stroke, Colour (0xd0000000), 30);
    }
    g.setColour (Colour (0xff2a0830));
    g.strokePath (inner, juce::PathStrokeType (4.0f));
    return image;
}

juce::Image powerIcon (Colour colour, bool lit)
{
    auto image = blank (100, 100);
    juce::Graphics g (image);
    juce::Path arc;
    arc.addCentredArc (50.0f, 53.0f, 30.0f, 30.0f, 0.0f, 0.2f * pi, 1.8f * pi, true);
    juce::Path symbol;
    juce::PathStrokeType (9.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath (symbol, arc);
    juce::Path bar;
    bar.addRoundedRectangle (45.5f, 12.0f, 9.0f, 40.0f, 4.5f);
    symbol.addPath (bar);
    if (lit)
        glow (g, symbol, colour, 0.8f);
    g.setColour (colour);
    g.fillPath (symbol);
    return image;
}

//==============================================================================
bool write (const juce::Image& image, const juce::File& file)
{
    std::unique_ptr<juce::ImageFileFormat> format;
    if (file.hasFileExtension ("jpg"))
    {
        auto jpeg = std::make_unique<juce::JPEGImageFormat>();
        jpeg->setQuality (0.92f);
        format = std::move (jpeg);
    }
    else
    {
        format = std::make_unique<juce::PNGImageFormat>();
    }
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && format->writeImageToStream (image, out);
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 3)
    {
        std::cerr << "usage: quoramel-artwork FONT.otf OUTPUT_FOLDER\n";
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto fontFile = cwd.getChildFile (argv[1]);
    const auto folder = cwd.getChildFile (argv[2]);

    juce::MemoryBlock fontData;
    if (! fontFile.loadFileAsData (fontData) || fontData.isEmpty())
    {
        std::cerr << "quoramel-artwork: cannot read the font '" << fontFile.getFullPathName() << "'\n";
        return 1;
    }
    const auto typeface = juce::Typeface::createSystemTypefaceFor (fontData.getData(), fontData.getSize());
    if (typeface == nullptr || ! folder.createDirectory())
    {
        std::cerr << "quoramel-artwork: cannot use the font or the folder '" << folder.getFullPathName() << "'\n";
        return 1;
    }

    const std::vector<std::pair<const char*, std::function<juce::Image()>>> images {
        { "knob.png", knob },
        { "knob-glow.png", knobGlow },
        { "pill.png", [] { return darkButton (pillPath (30.0f), 400, 200, Lit::off); } },
        { "pill-glow.png", [] { return darkButton (pillPath (30.0f), 400, 200, Lit::on); } },
        { "round.png", [] { return darkButton (roundPath (30.0f), 200, 200, Lit::off); } },
        { "round-glow.png", [] { return darkButton (roundPath (30.0f), 200, 200, Lit::on); } },
        { "accent-pill.png", [] { return accentPill (Lit::off); } },
        { "accent-pill-glow.png", [] { return accentPill (Lit::on); } },
        { "logo.png", [&typeface] { return logo (typeface); } },
        { "panel.jpg", panelTexture },
        { "bezel.png", bezel },
        { "power-off.png", [] { return powerIcon (Colour (0xff8e8f90), false); } },
        { "power-on.png", [] { return powerIcon (accentPink, true); } },
    };
    for (const auto& [name, make] : images)
    {
        const auto file = folder.getChildFile (name);
        if (! write (make(), file))
        {
            std::cerr << "quoramel-artwork: cannot write '" << file.getFullPathName() << "'\n";
            return 1;
        }
        std::cout << file.getFullPathName() << "\n";
    }
    return 0;
}
