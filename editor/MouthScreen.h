#pragma once

#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace quoramel
{

class QuoramelProcessor;

// The round display in the middle of the window: lips that open and close with the output.
// Every 16 ms it drains the processor's output ring, analyses the newest 2048 samples with an
// FFT into 32 log-spaced bands, and repaints itself when the lips have moved. It is opaque: what
// the window paints beneath it is kept as a picture, so its 60 repaints a second never make the
// window repaint its panel and bezel. Message thread only.
class MouthScreen : public juce::Component,
                    private juce::Timer
{
public:
    explicit MouthScreen (QuoramelProcessor&);
    ~MouthScreen() override { stopTimer(); }

    void paint (juce::Graphics&) override;
    void resized() override { beneath = {}; }
    void moved() override { beneath = {}; }

    // One analysis tick; the timer calls it every 16 ms (public for tests and benchmarks).
    void timerCallback() override;

    // How many ticks asked for a repaint (for tests and benchmarks).
    int getRepaintRequests() const { return repaintRequests; }

    static constexpr int numBands = 32;
    using Levels = std::array<float, numBands>;

    // The FFT bins band i reads at sample rate sr: lo … hi inclusive.
    static std::pair<int, int> bandBins (int band, double sampleRate);

    // Three passes of a 5-tap triangular blur, so neighbouring bands blend along the lips.
    static Levels smoothBands (const Levels&);

    const Levels& getBands() const { return bands; }
    float getActivity() const { return activity; }
    float getOpenness() const { return openness; }

private:
    int drainOutput();
    void analyse();
    bool movedSincePainted() const;
    void paintBeneath (juce::Graphics&);
    juce::Path lipContour (const Levels&, float halfWidth, float base, float amount) const;
    juce::Path lipRing (const Levels&, float amount) const;

    QuoramelProcessor& processor;
    juce::dsp::FFT fft { 11 };
    juce::dsp::WindowingFunction<float> window { 2048, juce::dsp::WindowingFunction<float>::hann, true };
    std::array<float, 2048> history {};
    int historyWrite = 0;
    Levels bands {}, slowBands {};
    Levels bandDb {}; // the newest analysis, kept until new samples arrive
    bool analysed = false;
    juce::Path mouthPath;
    float activity = 1.0f, openness = 0.0f;

    // What the last repaint showed, and the window beneath the display at the paint's scale.
    Levels paintedBands {}, paintedSlowBands {};
    float paintedActivity = -1.0f, paintedOpenness = -1.0f;
    int repaintRequests = 0;
    juce::Image beneath;
    float beneathScale = 0.0f;
    juce::Point<float> centre;
    float radius = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MouthScreen)
};

} // namespace quoramel
