#include "MouthScreen.h"

#include "../look/Palette.h"
#include "../processor/QuoramelProcessor.h"

namespace quoramel
{

namespace
{
    constexpr float pi = juce::MathConstants<float>::pi;
    constexpr int fftSize = 2048, usedBins = 1023;

    // 32 bands evenly spaced in log frequency from 70 Hz to 12 kHz.
    double bandEdge (int i) { return 70.0 * std::pow (171.42857142857142, i / 32.0); }
} // namespace

MouthScreen::MouthScreen (QuoramelProcessor& p) : processor (p)
{
    setInterceptsMouseClicks (false, false);
    setOpaque (true);
    startTimer (16);
}

std::pair<int, int> MouthScreen::bandBins (int band, double sr)
{
    int lo = std::min ((int) (bandEdge (band) / sr * fftSize), usedBins);
    if (lo < 2)
        lo = 1;
    const int hiRaw = (int) (bandEdge (band + 1) / sr * fftSize);
    const int hi = lo > hiRaw ? lo : std::min (hiRaw, usedBins);
    return { lo, hi };
}

// The output ring holds up to 8191 samples: take them all, keeping the newest 2048. Returns how
// many arrived.
int MouthScreen::drainOutput()
{
    std::array<float, 4096> buffer;
    int total = 0;
    for (int n; (n = processor.scopeFifo.pop (buffer.data(), (int) buffer.size())) > 0; total += n)
        for (int i = 0; i < n; ++i)
        {
            history[(size_t) historyWrite] = buffer[(size_t) i];
            historyWrite = (historyWrite + 1) % fftSize;
        }
    return total;
}

// The level of each band, in dB, of the newest 2048 samples.
void MouthScreen::analyse()
{
    std::array<float, 2 * fftSize> frame {};
    for (int i = 0; i < fftSize; ++i)
        frame[(size_t) i] = history[(size_t) ((historyWrite + i) % fftSize)];
    window.multiplyWithWindowingTable (frame.data(), fftSize);
    fft.performFrequencyOnlyForwardTransform (frame.data());

    const double sr = processor.getSampleRate() > 0.0 ? processor.getSampleRate() : 44100.0;
    for (int i = 0; i < numBands; ++i)
    {
        const auto [lo, hi] = bandBins (i, sr);
        float peak = 0.0f;
        for (int bin = lo; bin <= hi; ++bin)
            peak = std::max (peak, frame[(size_t) bin]);
        const float x = peak / 512.0f;
        bandDb[(size_t) i] = x > 0.0f ? std::max (20.0f * std::log10 (x), -100.0f) : -100.0f;
    }
}

void MouthScreen::timerCallback()
{
    // The same samples give the same spectrum: only new ones are analysed.
    if (drainOutput() > 0 || ! analysed)
    {
        analyse();
        analysed = true;
    }
    const bool on = processor.parameters.getRawParameterValue (paramId (Param::on))->load() > 0.5f;

    float average = 0.0f;
    for (int i = 0; i < numBands; ++i)
    {
        // A tilt of 3 dB per octave around 300 Hz: -66 dB at 300 Hz is closed, -6 dB fully open.
        const float db = bandDb[(size_t) i];
        const float target = on ? juce::jlimit (0.0f, 1.0f, (3.0f * (float) std::log2 (bandEdge (i) / 300.0) + db + 66.0f) / 60.0f) : 0.0f;
        bands[(size_t) i] += (target - bands[(size_t) i]) * (target > bands[(size_t) i] ? 0.6f : 0.12f);
        slowBands[(size_t) i] += (bands[(size_t) i] - slowBands[(size_t) i]) * 0.05f;
        average += bands[(size_t) i] / (float) numBands;
    }

    const float gate = on && processor.displayGateOpen.load (std::memory_order_relaxed) ? 1.0f : 0.0f;
    activity += (gate - activity) * 0.1f;
    const float target = juce::jlimit (0.0f, 1.0f, (average - 0.15f) / 0.45f) * activity;
    openness += (target - openness) * (target > openness ? 0.5f : 0.15f);

    if (movedSincePainted())
    {
        paintedBands = bands;
        paintedSlowBands = slowBands;
        paintedActivity = activity;
        paintedOpenness = openness;
        ++repaintRequests;
        repaint();
    }
}

// Whether anything moved by more than a fraction of a pixel (at 1800 px, 0.002 of a band is
// under half a pixel of lip) since the last repaint: closed, silent lips settle and stop painting.
bool MouthScreen::movedSincePainted() const
{
    constexpr float still = 0.002f;
    const auto near = [] (float a, float b) { return std::abs (a - b) < still; };
    if (! near (activity, paintedActivity) || ! near (openness, paintedOpenness))
        return true;
    for (size_t i = 0; i < (size_t) numBands; ++i)
        if (! near (bands[i], paintedBands[i]) || ! near (slowBands[i], paintedSlowBands[i]))
            return true;
    return false;
}

MouthScreen::Levels MouthScreen::smoothBands (const Levels& input)
{
    Levels values = input;
    for (int pass = 0; pass < 3; ++pass)
    {
        const Levels previous = values;
        for (int j = 0; j < numBands; ++j)
        {
            float sum = 0.0f;
            for (int d = -2; d <= 2; ++d)
                sum += (float) (3 - std::abs (d)) * previous[(size_t) juce::jlimit (0, numBands - 1, j + d)];
            values[(size_t) j] = sum / 9.0f;
        }
    }
    return values;
}

// The mouth's outline: the middle of each edge follows the low bands, the corners the high ones.
juce::Path MouthScreen::lipContour (const Levels& levels, float halfWidth, float base, float amount) const
{
    const float xL = centre.x - halfWidth, xR = centre.x + halfWidth;
    const auto level = [&levels] (float t) {
        const float p = std::abs (2.0f * t - 1.0f) * 24.0f + 7.0f;
        const int n = std::min ((int) p, numBands - 2);
        return juce::jlimit (0.0f, 1.0f, levels[(size_t) n] + (p - (float) n) * (levels[(size_t) n + 1] - levels[(size_t) n]));
    };

    juce::Path path;
    path.startNewSubPath (xL, centre.y);
    for (int j = 0; j < 64; ++j)
    {
        const float t = ((float) j + 0.5f) / 64.0f;
        path.lineTo (xL + (xR - xL) * t, centre.y - (base + amount * level (t)) * std::sin (pi * t));
    }
    path.lineTo (xR, centre.y);
    for (int j = 63; j >= 0; --j)
    {
        const float t = ((float) j + 0.5f) / 64.0f;
        path.lineTo (xL + (xR - xL) * t, centre.y + (base + amount * level (t)) * std::sin (pi * t));
    }
    path.closeSubPath();
    return path.createPathWithRoundedCorners (0.06f * radius);
}

// Lips around the mouth: the opening is a hole in them.
juce::Path MouthScreen::lipRing (const Levels& levels, float amount) const
{
    auto ring = lipContour (levels, 0.72f * radius, 0.07f * radius, amount);
    ring.addPath (mouthPath);
    ring.setUsingNonZeroWinding (false);
    return ring;
}

// The window's own painting beneath the display (the bezel's disc and the panel around it),
// drawn from the parent once per size and scale and kept.
void MouthScreen::paintBeneath (juce::Graphics& g)
{
    auto* parent = getParentComponent();
    if (parent == nullptr)
    {
        g.fillAll (juce::Colours::black);
        return;
    }
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (beneath.isNull() || scale != beneathScale)
    {
        // The parent's paint alone: a snapshot of it would paint this display again.
        beneath = juce::Image (juce::Image::RGB, juce::roundToInt (scale * (float) getWidth()),
                               juce::roundToInt (scale * (float) getHeight()), true);
        juce::Graphics under (beneath);
        under.addTransform (juce::AffineTransform::scale (scale));
        under.setOrigin (-getPosition());
        parent->paint (under);
        beneathScale = scale;
    }
    g.drawImage (beneath, getLocalBounds().toFloat());
}

void MouthScreen::paint (juce::Graphics& g)
{
    paintBeneath (g);
    const float w = (float) getWidth(), h = (float) getHeight();
    centre = { 0.5f * w, 0.5f * h };
    radius = 0.5f * std::min (w, h);
    const float glow = 0.5f + 0.5f * activity;

    juce::Graphics::ScopedSaveState state (g);
    juce::Path clip;
    clip.addEllipse (centre.x - 0.9f * radius, centre.y - 0.9f * radius, 1.8f * radius, 1.8f * radius);
    g.reduceClipRegion (clip);

    const auto fast = smoothBands (bands), slow = smoothBands (slowBands);
    const float a = (0.2f * openness + 0.07f) * radius;
    mouthPath = lipContour (fast, 0.56f * radius, 0.012f * radius, a);
    const float b = a - 0.06f * radius;

    g.setColour (palette::deepPurple.withAlpha (0.55f * glow));
    g.fillPath (lipRing (slow, 0.54f * radius + 0.5f * b));
    g.setColour (palette::accentPink.withAlpha (0.92f * glow));
    g.fillPath (lipRing (fast, 0.52f * radius + 0.5f * b));

    // The inner lips darken from the mouth line outwards, up and down.
    const auto shading = lipRing (fast, 0.3f * radius + 0.6f * b);
    for (const float sigma : { -1.0f, 1.0f })
    {
        juce::Graphics::ScopedSaveState half (g);
        g.reduceClipRegion (juce::Rectangle<float> (0.0f, sigma < 0.0f ? 0.0f : centre.y, w, 0.5f * h).toNearestInt());
        juce::ColourGradient gradient (juce::Colour (0xff1e0422).withAlpha (glow), centre.x, centre.y,
                                       palette::deepPurple.withAlpha (0.0f), centre.x,
                                       centre.y + sigma * (0.32f * radius + 0.6f * b), false);
        gradient.addColour (0.55, palette::deepPurple.withAlpha (0.85f * glow));
        g.setGradientFill (gradient);
        g.fillPath (shading);
    }

    g.setColour (juce::Colours::black);
    g.fillPath (mouthPath);
}

} // namespace quoramel
