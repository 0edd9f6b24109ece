/*
 * Decodes the pictures embedded in the binary data and measures the visible part of the logo. All
 * of it happens in the constructor, the measuring last because it reads the decoded logo; nothing
 * here changes the pictures afterwards.
 */
#include "Artwork.h"

#include "QuoramelBinaryData.h"

namespace quoramel
{

namespace
{
    juce::Image decode (const char* data, int size) { return juce::ImageFileFormat::loadFrom (data, (size_t) size); }
} // namespace

Artwork::Artwork()
{
    using namespace QuoramelBinary;
    knob = decode (knob_png, knob_pngSize);
    knobGlow = decode (knobglow_png, knobglow_pngSize);
    pill = decode (pill_png, pill_pngSize);
    pillGlow = decode (pillglow_png, pillglow_pngSize);
    round = decode (round_png, round_pngSize);
    roundGlow = decode (roundglow_png, roundglow_pngSize);
    accentPill = decode (accentpill_png, accentpill_pngSize);
    accentPillGlow = decode (accentpillglow_png, accentpillglow_pngSize);
    logo = decode (logo_png, logo_pngSize);
    panel = decode (panel_jpg, panel_jpgSize);
    bezel = decode (bezel_png, bezel_pngSize);
    powerOff = decode (poweroff_png, poweroff_pngSize);
    powerOn = decode (poweron_png, poweron_pngSize);
    logoVisibleArea = visibleArea (logo);
}

void Artwork::dressPowerButton (juce::ImageButton& button) const
{
    // The empty hover picture makes ImageButton fall back on the unlit one, and the alpha
    // threshold of 0 lets clicks on transparent pixels count.
    button.setImages (false, true, true, powerOff, 1.0f, {}, {}, 1.0f, {}, powerOn, 1.0f, {}, 0.0f);
}

juce::Rectangle<int> Artwork::visibleArea (const juce::Image& image)
{
    if (! image.isValid())
        return {};
    // The rows are read as PixelARGB below, which holds only in this format.
    const juce::Image argb = image.convertedToFormat (juce::Image::ARGB);
    const juce::Image::BitmapData pixels (argb, juce::Image::BitmapData::readOnly);
    // The edges start inside out, so the first visible pixel sets all four; right still at -1
    // means none was found.
    int left = image.getWidth(), top = image.getHeight(), right = -1, bottom = -1;
    for (int y = 0; y < image.getHeight(); ++y)
    {
        const auto* row = reinterpret_cast<const juce::PixelARGB*> (pixels.getLinePointer (y));
        for (int x = 0; x < image.getWidth(); ++x)
            if (row[x].getAlpha() >= 41)
            {
                left = std::min (left, x);
                right = std::max (right, x);
                top = std::min (top, y);
                bottom = std::max (bottom, y);
            }
    }
    if (right < 0)
        return image.getBounds();
    // The edges are inclusive, hence the + 1: columns 3 to 7 are 5 wide.
    return { left, top, right - left + 1, bottom - top + 1 };
}

} // namespace quoramel
