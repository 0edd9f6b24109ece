// quoramel-sibilance-report: how much of a voice's high band (above 3 kHz) comes through a
// render during its sibilants, and the render's level against the voice's.
// Sibilant frames (20 ms) are those where the voice is above -45 dBFS and more than 40 % of its
// energy lies above 3 kHz. Both files must be aligned (quoramel-render --align).
#include "MonoFile.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <iostream>

namespace
{
using quoramel::measure::readMono;

// Total and above-3-kHz energy of one frame.
std::pair<double, double> bands (const float* x, int n, double rate, juce::dsp::FFT& fft)
{
    std::vector<float> data ((size_t) (2 * fft.getSize()), 0.0f);
    for (int i = 0; i < n; ++i)
        data[(size_t) i] = x[i] * (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / n));
    fft.performFrequencyOnlyForwardTransform (data.data());
    double total = 0.0, high = 0.0;
    const int split = (int) (3000.0 * fft.getSize() / rate);
    for (int k = 1; k < fft.getSize() / 2; ++k)
    {
        const double p = (double) data[(size_t) k] * data[(size_t) k];
        total += p;
        high += k >= split ? p : 0.0;
    }
    return { total, high };
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 3)
    {
        std::cerr << "usage: quoramel-sibilance-report VOICE.wav RENDER.wav\n";
        return 2;
    }
    try
    {
        const auto cwd = juce::File::getCurrentWorkingDirectory();
        double rate = 0, renderRate = 0;
        const auto voice = readMono (cwd.getChildFile (argv[1]), rate);
        const auto render = readMono (cwd.getChildFile (argv[2]), renderRate);
        if (rate != renderRate)
            throw std::runtime_error ("the files have different sample rates");

        juce::dsp::FFT fft (11);
        const int frame = std::min (fft.getSize(), (int) (0.02 * rate));
        double voiceHigh = 0, renderHigh = 0, voicePower = 0, renderPower = 0;
        int sibilant = 0, sounding = 0;
        const int length = std::min (voice.getNumSamples(), render.getNumSamples());
        for (int start = 0; start + frame <= length; start += frame)
        {
            const auto [vTotal, vHigh] = bands (voice.getReadPointer (0, start), frame, rate, fft);
            const auto [rTotal, rHigh] = bands (render.getReadPointer (0, start), frame, rate, fft);
            double squares = 0.0;
            for (int i = 0; i < frame; ++i)
                squares += (double) voice.getSample (0, start + i) * voice.getSample (0, start + i);
            if (10.0 * std::log10 (squares / frame + 1e-20) < -45.0)
                continue;
            ++sounding;
            voicePower += vTotal;
            renderPower += rTotal;
            if (vHigh > 0.4 * vTotal)
            {
                ++sibilant;
                voiceHigh += vHigh;
                renderHigh += rHigh;
            }
        }
        const double levelDb = 10.0 * std::log10 (renderPower / voicePower);
        const double highDb = sibilant > 0 ? 10.0 * std::log10 (renderHigh / voiceHigh) : 0.0;
        std::cout << "sibilant frames " << sibilant << " of " << sounding << "; high band during sibilants "
                  << juce::String (highDb, 1) << " dB against the voice (" << juce::String (highDb - levelDb, 1)
                  << " dB beside the overall level); output level " << juce::String (levelDb, 1) << " dB against the input\n";
    }
    catch (const std::exception& e)
    {
        std::cerr << "quoramel-sibilance-report: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
