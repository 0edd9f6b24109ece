// quoramel-onset-report: how loud a render gets where a vowel begins, against its steady vowels.
// The voice is cut into 5 ms frames. A vowel frame is above -40 dBFS with less than 20 % of its
// energy above 3 kHz; an onset is a vowel frame after at least 20 ms without one (after a
// sibilant, a plosive, an aspiration or a pause), and its window runs from 30 ms before it (the
// talk box may shape the vowel ahead of the voice it comes from) to 40 ms after it. A
// steady vowel frame has had 60 ms of vowel before it. The render's short-term peak is the
// largest magnitude in a frame. Both files must be aligned (quoramel-render --align).
#include "HighBand.h"
#include "MonoFile.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <iostream>

namespace
{
using quoramel::measure::energyAndHighBand;
using quoramel::measure::readVoiceAndRender;

constexpr int onsetGapFrames = 4, onsetLeadFrames = 6, onsetWindowFrames = 8, steadyAfterFrames = 12;

// Whether the 10 ms of voice ending at `end` is a vowel: loud, and mostly below 3 kHz.
bool isVowel (const float* voice, int end, double rate, juce::dsp::FFT& fft)
{
    const int n = std::min (fft.getSize(), (int) (0.01 * rate));
    if (end - n < 0)
        return false;
    double squares = 0.0;
    for (int i = 0; i < n; ++i)
        squares += (double) voice[end - n + i] * voice[end - n + i];
    if (10.0 * std::log10 (squares / n + 1e-20) < -40.0)
        return false;
    const auto [total, high] = energyAndHighBand (voice + end - n, n, rate, fft);
    return high < 0.2 * total;
}

double db (double x) { return 20.0 * std::log10 (x + 1e-12); }
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 3)
    {
        std::cerr << "usage: quoramel-onset-report VOICE.wav RENDER.wav\n";
        return 2;
    }
    try
    {
        double rate = 0;
        const auto [voice, render] = readVoiceAndRender (argv[1], argv[2], rate);

        juce::dsp::FFT fft (10);
        const int hop = (int) (0.005 * rate);
        const int length = std::min (voice.getNumSamples(), render.getNumSamples());
        std::vector<bool> vowel;
        std::vector<float> peak;
        for (int start = 0; start + hop <= length; start += hop)
        {
            vowel.push_back (isVowel (voice.getReadPointer (0), start + hop, rate, fft));
            peak.push_back (render.getMagnitude (0, start, hop));
        }

        std::vector<float> steady;
        float onsetPeak = 0.0f;
        int onsets = 0, run = 0, gap = onsetGapFrames;
        for (size_t f = 0; f < vowel.size(); ++f)
        {
            if (! vowel[f])
            {
                ++gap;
                run = 0;
                continue;
            }
            if (gap >= onsetGapFrames)
            {
                ++onsets;
                for (size_t g = f - std::min (f, (size_t) onsetLeadFrames); g < std::min (vowel.size(), f + onsetWindowFrames); ++g)
                    onsetPeak = std::max (onsetPeak, peak[g]);
            }
            gap = 0;
            if (++run > steadyAfterFrames)
                steady.push_back (peak[f]);
        }
        if (onsets == 0 || steady.empty())
            throw std::runtime_error ("the voice has no vowel onsets or no steady vowels");

        std::sort (steady.begin(), steady.end());
        const float steadyHighest = steady.back(), steadyMedian = steady[steady.size() / 2];
        std::cout << onsets << " vowel onsets, " << steady.size() << " steady vowel frames; highest onset peak "
                  << juce::String (db (onsetPeak) - db (steadyHighest), 1) << " dB against the highest steady vowel ("
                  << juce::String (db (onsetPeak) - db (steadyMedian), 1) << " dB against the median); peaks: onset "
                  << juce::String (db (onsetPeak), 1) << " dBFS, steady vowels " << juce::String (db (steadyHighest), 1)
                  << " dBFS, whole render " << juce::String (db (render.getMagnitude (0, 0, length)), 1) << " dBFS\n";
    }
    catch (const std::exception& e)
    {
        std::cerr << "quoramel-onset-report: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
