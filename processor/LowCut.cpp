/*
 * Filters one channel through four high-pass sections in series, whose differing resonances
 * together give the Butterworth response. A moving cutoff takes a per-sample path and a resting
 * one a block path; both use the same section state, so passing from one to the other does not
 * restart the filter.
 */
#include "LowCut.h"

namespace quoramel
{

// The four pole pairs of an eighth-order Butterworth high-pass.
static constexpr float resonances[4] { 0.5098f, 0.6013f, 0.9f, 2.5629f };

void LowCut::prepare (double fs, int maxBlockSize, float cutoffHz)
{
    for (size_t i = 0; i < filters.size(); ++i)
    {
        filters[i].prepare ({ fs, (juce::uint32) maxBlockSize, 2 });
        filters[i].setType (juce::dsp::StateVariableTPTFilterType::highpass);
        filters[i].setResonance (resonances[i]);
    }
    cutoff.reset ((int) std::floor (0.05 * fs));
    cutoff.setCurrentAndTargetValue (cutoffHz);
    limit = 0.45f * (float) fs;
    active = false;
}

void LowCut::activate()
{
    for (auto& f : filters)
        f.reset();
    active = true;
}

void LowCut::process (juce::AudioBuffer<float>& buffer, int n, float targetHz)
{
    cutoff.setTargetValue (targetHz);
    if (cutoff.isSmoothing())
    {
        if (! active)
            activate();
        float* samples = buffer.getWritePointer (0);
        for (int i = 0; i < n; ++i)
        {
            const float v = cutoff.getNextValue();
            // A ramp up from 0 begins below 1 Hz and is held at 1 until it passes that.
            lastCutoffHz = v < 1.0f ? 1.0f : std::min (v, limit);
            float x = samples[i];
            for (auto& f : filters)
            {
                f.setCutoffFrequency (lastCutoffHz);
                x = f.processSample (0, x);
            }
            samples[i] = x;
        }
        return;
    }

    const float v = cutoff.getCurrentValue();
    // Settled at 0, the samples pass untouched. Clearing active makes the next rise in cutoff
    // start from reset sections instead of state left from earlier audio.
    if (v <= 0.0f)
    {
        active = false;
        lastCutoffHz = 0.0f;
        return;
    }
    if (! active)
        activate();
    lastCutoffHz = std::min (v, limit);
    juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), 1, 0, (size_t) n);
    for (auto& f : filters)
    {
        f.setCutoffFrequency (lastCutoffHz);
        f.process (juce::dsp::ProcessContextReplacing<float> (block));
    }
}

} // namespace quoramel
