#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>

namespace quoramel
{

// An eighth-order Butterworth high-pass (four state-variable sections) whose cutoff follows a
// 50 ms ramp. While the cutoff moves the sections are redesigned every sample, never below 1 Hz;
// at rest a block ends with JUCE's clearing of states within 1e-8 of zero, as its block
// processing does. A cutoff of 0 is no filter at all.
class LowCut
{
public:
    // Message thread.
    void prepare (double fs, int maxBlockSize, float cutoffHz);

    // Audio thread: n samples of one channel in place, the cutoff ramping toward targetHz.
    void process (juce::AudioBuffer<float>& buffer, int n, float targetHz);

    float getLastCutoffHz() const { return lastCutoffHz; }

private:
    // One section: juce::dsp::StateVariableTPTFilter's high-pass, its arithmetic kept, for one
    // channel and inline, so that the four run in one pass with their states in registers.
    struct Section
    {
        float g = 0.0f, h = 1.0f, R2 = 1.0f, s1 = 0.0f, s2 = 0.0f;

        void design (float gain, float resonance)
        {
            g = gain;
            R2 = (float) (1.0 / resonance);
            h = (float) (1.0 / (1.0 + R2 * g + g * g));
        }
        float process (float x)
        {
            const float yHP = h * (x - s1 * (g + R2) - s2);
            const float yBP = yHP * g + s1;
            s1 = yHP * g + yBP;
            const float yLP = yBP * g + s2;
            s2 = yBP * g + yLP;
            return yHP;
        }
    };

    void activate();
    void design (float cutoffHz);

    std::array<Section, 4> sections;
    double sampleRate = 44100.0;
    juce::SmoothedValue<float> cutoff;
    float limit = 19845.0f, lastCutoffHz = 0.0f;
    bool active = false;
};

} // namespace quoramel
