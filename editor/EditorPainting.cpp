// The window's own painting: background, control panel, bezel, logo and the two activity lamps.
#include "QuoramelProcessorEditor.h"

#include "../processor/QuoramelProcessor.h"

namespace quoramel
{

namespace
{
    float peakDb (float peak) { return peak > 0.0f ? std::max (20.0f * std::log10 (peak), -100.0f) : -100.0f; }

    // A lamp falls by 0.05 per tick unless the level holds it up; clipping holds for 30 ticks.
    void advanceClip (bool clipping, bool& clip, int& hold)
    {
        // Each clipping tick restarts the hold, so the lamp leaves red on the 30th tick after the
        // last one.
        if (clipping)
        {
            clip = true;
            hold = 30;
        }
        else if (hold > 0 && --hold == 0)
        {
            clip = false;
        }
    }
} // namespace

// Works from the window's size, frameBounds and the two sliders' bounds, so these must be set
// first, and it must run again when they change: paint and the lamp ticks use the stored results.
void QuoramelProcessorEditor::layOutPainting (double u)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    backgroundGradient = { palette::accentPink, 0.25f * W, 0.06f * H, palette::deepPurple, 0.85f * W, 0.99f * H, true };
    panelGradient = { palette::panelHighlight, 0.3f * W, 0.15f * H, palette::nearBlack, 0.75f * W, 1.1f * H, true };

    const int a = (int) (u * 0.13);
    const float x0 = (float) (frameBounds.getX() - 3 * frameMargin);
    // Centres a lamp halfway between the panel's left edge (x0) and a point 31/300 into the knob,
    // 0.4 of the knob's width below its top. With x0 = 20, a = 13 and a knob 150 wide at x = 100,
    // the point is 115, the centre 67.5 and the lamp's left edge 62.
    const auto lampBeside = [a, x0] (const juce::Component& knob) {
        const auto b = knob.getBounds();
        const int x = juce::roundToInt (((float) b.getX() + (float) (b.getWidth() * 31 / 300) + x0) * 0.5f) - a / 2;
        const int y = (int) (0.4 * b.getWidth()) + b.getY() - a / 2;
        return juce::Rectangle<int> (x, y, a, a);
    };
    inputLedBounds = lampBeside (micSlider);
    sourceLedBounds = lampBeside (sidechainSlider);
}

//==============================================================================
void QuoramelProcessorEditor::paint (juce::Graphics& g)
{
    // MouthScreen also calls this paint directly and keeps the picture until its bounds or scale
    // change, so anything animated that reached under the display would stand still there.
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.setGradientFill (backgroundGradient);
    g.fillAll();

    const float m = (float) frameMargin;
    // Three margins beyond the frame at each side, two above and one below.
    const juce::Rectangle<float> panel ((float) frameBounds.getX() - 3.0f * m, (float) frameBounds.getY() - 2.0f * m,
                                        (float) frameBounds.getWidth() + 6.0f * m, (float) frameBounds.getHeight() + 3.0f * m);
    g.setGradientFill (panelGradient);
    g.fillRoundedRectangle (panel, 25.0f);

    // Only the left and top edges move in by 3 px; the right and bottom ones stay on the panel's.
    const juce::Rectangle<float> inner (panel.getX() + 3.0f, panel.getY() + 3.0f, panel.getWidth() - 3.0f, panel.getHeight() - 3.0f);
    g.setTiledImageFill (panelTexture, 0, 0, 0.5f);
    g.fillRoundedRectangle (inner, 25.0f);
    g.setColour (palette::darkGrey);
    g.drawRoundedRectangle (inner, 25.0f, 3.0f);
    g.setColour (palette::nearBlack);
    g.drawRoundedRectangle (panel.translated (1.0f, 1.0f), 25.0f, 2.0f);

    // The bezel frames the mouth display, which paints over its inner disc.
    const float side = (float) screenArea.getHeight() * 1.046f / 0.87f;
    g.drawImage (bezelImage, juce::Rectangle<float> (side, side).withCentre (screenArea.getCentre().toFloat()),
                 juce::RectanglePlacement::stretchToFit);

    paintLamp (g, inputLedBounds, inputLevel, inputClip, false);
    paintLamp (g, sourceLedBounds, sourceLevel, sourceClip, true);

    // The logo's visible part, fitted to the panel's left edge and centred on the menu button.
    if (logoCrop.getHeight() > 0)
    {
        const float height = (float) onButton.getHeight() * 0.732f, scale = height / (float) logoCrop.getHeight();
        // The crop's corner goes to the origin before scaling; otherwise its offset would not be
        // scaled with the logo.
        g.drawImageTransformed (logo, juce::AffineTransform::translation ((float) -logoCrop.getX(), (float) -logoCrop.getY())
                                          .scaled (scale)
                                          .translated (panel.getX(), (float) menuButton.getBounds().getCentreY() - 0.5f * height));
    }
}

void QuoramelProcessorEditor::paintLamp (juce::Graphics& g, juce::Rectangle<int> bounds, float level, bool clip, bool isSource) const
{
    auto colour = clip ? palette::clipRed : level > 0.75f ? palette::hotOrange : palette::levelGreen;
    // advanceSourceLamp copies the flash into the level when it is the largest, so exact equality
    // means MIDI sets the lamp, and pink then replaces even red. One event in silence is pink for
    // one tick: next the flash is 0.92 but the level 0.95.
    if (isSource && midiFlash > 0.0f && level == midiFlash)
        colour = palette::accentPink;
    // The floor of 0.15 keeps an idle lamp faintly visible; full strength comes from a level of
    // about 0.77.
    const float f = clip ? 1.0f : juce::jlimit (0.15f, 1.0f, level * 1.3f);
    const auto r = bounds.toFloat();
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();

    g.setColour (palette::nearBlack);
    g.fillEllipse (x - 2.0f, y - 2.0f, std::max (0.0f, w + 4.0f), std::max (0.0f, h + 4.0f));
    g.setGradientFill ({ colour.withAlpha (f).brighter (0.5f), x + 0.5f * w, y + 0.3f * h, colour.withAlpha (f).darker (0.6f),
                         x + 0.5f * w, y + h, true });
    g.fillEllipse (r);
    if (f > 0.3f)
    {
        // The halo fades to nothing at 1.5 lamp widths from the centre, within the area the lamp
        // ticks repaint. A wider one needs a larger repaint area, or it leaves stale edges.
        g.setGradientFill ({ colour.withAlpha (0.35f * f), x + 0.5f * w, y + 0.5f * h, colour.withAlpha (0.0f), x + 0.5f * w,
                             y + 0.5f * h + 1.5f * w, true });
        g.fillEllipse (x - w, y - w, 3.0f * w, 2.0f * w + h);
    }
}

//==============================================================================
// A lamp is repainted only when what it shows changed: a dark lamp costs nothing while idle.
void QuoramelProcessorEditor::advanceInputLamp()
{
    const auto shown = std::make_pair (inputLevel, inputClip);
    // The exchange takes the peak gathered since the last tick and starts a new one. The mic value
    // is added in dB, so the knob moves the lamp too.
    const float x = peakDb (processorRef.inputPeak.exchange (0.0f)) + parameters.getRawParameterValue (paramId (Param::mic))->load();
    // -40 dB is dark and -3 dB full, so -20 dB gives 0.54. The level rises at once and takes about
    // 20 ticks to fall from full.
    inputLevel = std::max (inputLevel - 0.05f, juce::jlimit (0.0f, 1.0f, (x + 40.0f) / 37.0f));
    advanceClip (x > -1.0f, inputClip, inputClipHold);
    if (shown != std::make_pair (inputLevel, inputClip))
        repaint (inputLedBounds.expanded (inputLedBounds.getWidth()));
}

void QuoramelProcessorEditor::advanceSourceLamp()
{
    const auto shown = std::make_tuple (sourceLevel, sourceClip, midiFlash);
    const float db = peakDb (processorRef.sidechainPeak.exchange (0.0f));
    const float target = juce::jlimit (0.0f, 1.0f, (db + 40.0f) / 37.0f);
    midiFlash = processorRef.midiEventCount.exchange (0) > 0 ? 1.0f : std::max (midiFlash - 0.08f, 0.0f);
    sourceLevel = std::max ({ midiFlash, sourceLevel - 0.05f, target });
    advanceClip (db > -1.0f, sourceClip, sourceClipHold);
    // The flash is compared too because it picks the colour: with loud audio holding the level at
    // 1, its fall from 1 to 0.92 changes only the colour.
    if (shown != std::make_tuple (sourceLevel, sourceClip, midiFlash))
        repaint (sourceLedBounds.expanded (sourceLedBounds.getWidth()));
}

} // namespace quoramel
