// quoramel-phrase-timing: how much later than the voice a render starts and ends. Each file's
// envelope is the RMS in 5 ms frames of its sound below 1 kHz, where voiced sound lies and
// bursts and hiss do not (a phrase that begins "kick" starts with its vowel: the internal
// oscillator has no "k" to play); it starts at the first frame and ends after the last frame
// within 20 dB of its own loudest, so the two are judged each on its own scale (a talk box
// leaves out what is much quieter than the vowels: its gate and loudness law close on it). Prints
// the render's start and end, in ms, minus the voice's. Both files must be aligned
// (quoramel-render --align).
#include "MonoFile.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>

namespace
{
struct Span
{
    double start = 0.0, end = 0.0; // seconds
};

Span soundingSpan (juce::AudioBuffer<float> x, double rate, const char* name)
{
    for (int pass = 0; pass < 2; ++pass) // fourth order, Butterworth
    {
        juce::dsp::IIR::Filter<float> lowPass (juce::dsp::IIR::Coefficients<float>::makeLowPass (rate, 1000.0f));
        for (int i = 0; i < x.getNumSamples(); ++i)
            x.setSample (0, i, lowPass.processSample (x.getSample (0, i)));
    }
    const int frame = (int) (0.005 * rate), frames = x.getNumSamples() / frame;
    if (frames == 0)
        throw std::runtime_error ("'" + std::string (name) + "' is shorter than 5 ms");
    std::vector<double> db ((size_t) frames);
    for (int f = 0; f < frames; ++f)
        db[(size_t) f] = 20.0 * std::log10 ((double) x.getRMSLevel (0, f * frame, frame) + 1e-12);
    const double threshold = *std::max_element (db.begin(), db.end()) - 20.0;
    const auto first = std::find_if (db.begin(), db.end(), [=] (double d) { return d > threshold; }) - db.begin();
    const auto last = std::find_if (db.rbegin(), db.rend(), [=] (double d) { return d > threshold; }) - db.rbegin();
    return { (double) first * frame / rate, (double) (frames - last) * frame / rate };
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 3)
    {
        std::cerr << "usage: quoramel-phrase-timing VOICE.wav RENDER.wav\n";
        return 2;
    }
    try
    {
        double rate = 0;
        const auto [voice, render] = quoramel::measure::readVoiceAndRender (argv[1], argv[2], rate);
        const auto v = soundingSpan (voice, rate, argv[1]), r = soundingSpan (render, rate, argv[2]);
        std::printf ("onset %+.1f ms, end %+.1f ms\n", 1000.0 * (r.start - v.start), 1000.0 * (r.end - v.end));
        return 0;
    }
    catch (const std::exception& e)
    {
        std::cerr << "quoramel-phrase-timing: " << e.what() << "\n";
        return 1;
    }
}
