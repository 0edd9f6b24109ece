/*
 * Removes low frequencies by running the samples through four second-order sections in series.
 * process picks one of three paths per block: a moving cutoff, no filter at rest on 0, or a fixed
 * cutoff. The active flag links them, so that filtering resumes from cleared states after a pause.
 */
#include "LowCut.h"

namespace quoramel
{

// The four pole pairs of an eighth-order Butterworth high-pass, and their dampings 1 / resonance.
static constexpr float resonances[4] { 0.5098f, 0.6013f, 0.9f, 2.5629f };
static constexpr float dampings[4] { (float) (1.0 / resonances[0]), (float) (1.0 / resonances[1]),
                                     (float) (1.0 / resonances[2]), (float) (1.0 / resonances[3]) };

void LowCut::prepare (double fs, int, float cutoffHz)
{
    sampleRate = fs;
    // The ramp is counted in samples: 2205 at 44.1 kHz.
    cutoff.reset ((int) std::floor (0.05 * fs));
    cutoff.setCurrentAndTargetValue (cutoffHz);
    limit = 0.45f * (float) fs;
    active = false;
}

void LowCut::activate()
{
    for (auto& s : sections)
        s.s1 = s.s2 = 0.0f;
    active = true;
}

void LowCut::design (float cutoffHz)
{
    // The tangent grows without bound toward half the sample rate, so callers clamp the cutoff to
    // limit first.
    const auto g = (float) std::tan (juce::MathConstants<double>::pi * cutoffHz / sampleRate);
    for (size_t i = 0; i < sections.size(); ++i)
        sections[i].design (g, dampings[i]);
}

void LowCut::process (juce::AudioBuffer<float>& buffer, int n, float targetHz)
{
    cutoff.setTargetValue (targetHz);
    float* samples = buffer.getWritePointer (0);
    if (cutoff.isSmoothing())
    {
        if (! active)
            activate();
        auto run = sections; // in registers for the block
        for (int i = 0; i < n; ++i)
        {
            const float v = cutoff.getNextValue();
            // A ramp to or from 0 passes through 1 Hz, so the filter stays defined until the block
            // after the ramp bypasses it.
            lastCutoffHz = v < 1.0f ? 1.0f : std::min (v, limit);
            const auto g = (float) std::tan (juce::MathConstants<double>::pi * lastCutoffHz / sampleRate);
            float x = samples[i];
            for (size_t s = 0; s < run.size(); ++s)
            {
                run[s].design (g, dampings[s]);
                float low;
                x = run[s].process (x, low);
            }
            samples[i] = x;
        }
        sections = run;
        return;
    }

    const float v = cutoff.getCurrentValue();
    if (v <= 0.0f)
    {
        active = false;
        lastCutoffHz = 0.0f;
        return;
    }
    if (! active)
        activate();
    lastCutoffHz = std::min (v, limit);
    design (lastCutoffHz);
    auto run = sections;
    for (int i = 0; i < n; ++i)
    {
        float x = samples[i];
        float low;
        for (auto& s : run)
            x = s.process (x, low);
        samples[i] = x;
    }
    // The negated test is also true for NaN, so a NaN state is cleared too.
    for (auto& s : run)
        for (float* state : { &s.s1, &s.s2 })
            if (! (*state < -1.0e-8f || *state > 1.0e-8f))
                *state = 0.0f;
    sections = run;
}

} // namespace quoramel
