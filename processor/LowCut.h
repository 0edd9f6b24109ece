#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>

namespace quoramel
{

// An eighth-order Butterworth high-pass (four state-variable sections) whose cutoff follows a
// 50 ms ramp. At rest the sections run block-wise; while the cutoff moves they are redesigned
// every sample, never below 1 Hz. A cutoff of 0 is no filter at all.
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

    std::array<juce::dsp::StateVariableTPTFilter<float>, 4> filters;
    juce::SmoothedValue<float> cutoff;
    float limit = 19845.0f, lastCutoffHz = 0.0f;
    bool active = false;
};

} // namespace quoramel
