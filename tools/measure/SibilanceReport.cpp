// quoramel-sibilance-report: how much of a voice's high band (above 3 kHz) comes through a
// render during its sibilants, and the render's level against the voice's.
// Sibilant frames (20 ms) are those where the voice is above -45 dBFS and more than 40 % of its
// energy lies above 3 kHz. Both files must be aligned (quoramel-render --align).
#include "HighBand.h"
#include "MonoFile.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <iostream>

using quoramel::measure::energyAndHighBand;
using quoramel::measure::readVoiceAndRender;

int main (int argc, char* argv[])
{
    if (argc != 3)
    {
        std::cerr << "usage: quoramel-sibilance-report VOICE.wav RENDER.wav\n";
        return 2;
    }
    try
    {
        double rate = 0;
        const auto [voice, render] = readVoiceAndRender (argv[1], argv[2], rate);

        juce::dsp::FFT fft (11);
        const int frame = std::min (fft.getSize(), (int) (0.02 * rate));
        double voiceHigh = 0, renderHigh = 0, voicePower = 0, renderPower = 0;
        int sibilant = 0, sounding = 0;
        const int length = std::min (voice.getNumSamples(), render.getNumSamples());
        for (int start = 0; start + frame <= length; start += frame)
        {
            const auto [vTotal, vHigh] = energyAndHighBand (voice.getReadPointer (0, start), frame, rate, fft);
            const auto [rTotal, rHigh] = energyAndHighBand (render.getReadPointer (0, start), frame, rate, fft);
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
