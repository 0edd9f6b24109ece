#pragma once

#include "../engine/Excitation.h"

#include <juce_dsp/juce_dsp.h>

namespace quoramel
{

// The colour stage of the sidechain: from 0 to 50 % the sidechain is driven ever harder (up to
// 30 dB) through the engine's waveshaper and brought back to its own level; a gain curve lifts
// it by up to 1.39 dB; above 50 % white breath noise at the signal's level joins in (5 % of the
// power at 100 %). At 0 the stage is off.
class SidechainColour
{
public:
    static constexpr float curveDb[9] { 0.0f, 0.0f, 0.05f, 0.43f, 1.18f, 1.21f, 1.26f, 1.31f, 1.39f };

    // Message thread. Jumps the colour to `colour` (0 … 1).
    void prepare (double fs, int maxBlockSize, float colour);

    // Audio thread. Colours n samples in place, with the colour ramping toward `targetColour`.
    void process (float* samples, int n, float targetColour);

    // Audio thread. The sidechain is gone: only the colour's ramp moves on.
    void skip (int n, float targetColour);

    // Audio thread. n samples of silence went by unprocessed: the level followers fade as they
    // would have.
    void skipSilence (long n);

private:
    // x and what the waveshaper made of it.
    float colourSample (float x, float driven, float c, float curveGain);
    // m <= Run::length samples at a colour that holds still.
    void colourRun (float* x, int m, float c, SaturationGains gains, float curveGain);
    float breathe (float o, float a);

    struct Run
    {
        static constexpr int length = 64;
        float z[length], dry[length], coloured[length];
    } run;

    juce::SmoothedValue<float> colourSmoother;
    // juce::dsp::FirstOrderTPTFilter's 15 Hz high-pass, inline: G = g / (1 + g), one state.
    struct FirstOrderHighPass
    {
        float G = 0.0f, s = 0.0f;
        float process (float x)
        {
            const float v = G * (x - s);
            const float y = v + s;
            s = y + v;
            return x - y;
        }
    } colourDcBlocker;
    float dryPower = 0.0f, colouredPower = 0.0f, powerSmoothing = 0.0f;
    float breathPower = 0.0f, breathSmoothing = 0.0f;
    juce::Random breathNoise { 12345 };
};

} // namespace quoramel
