#pragma once

#include "../engine/DspBlocks.h"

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
    void activate();
    void design (float cutoffHz);

    std::array<StateVariableSection, 4> sections; // the high-pass outputs
    double sampleRate = 44100.0;
    juce::SmoothedValue<float> cutoff;
    float limit = 19845.0f, lastCutoffHz = 0.0f;
    bool active = false;
};

} // namespace quoramel
