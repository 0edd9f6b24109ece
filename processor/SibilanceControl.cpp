#include "SibilanceControl.h"

#include "BandPass.h"

namespace quoramel
{

static float thresholdFor (bool active, float storedThreshold)
{
    return active ? storedThreshold : 40.0f; // above any level the signal can reach
}

void SibilanceControl::prepare (double fs, int maxBlockSize, float clarityPercent)
{
    sampleRate = fs;
    for (auto* b : { &lowBand, &highBand, &detectorBand })
        b->setSize (2, maxBlockSize, false, true, false);
    const juce::dsp::ProcessSpec stereo { fs, (juce::uint32) maxBlockSize, 2 };
    lowPass.prepare (stereo);
    lowPass.setType (juce::dsp::LinkwitzRileyFilterType::lowpass);
    highPass.prepare (stereo);
    highPass.setType (juce::dsp::LinkwitzRileyFilterType::highpass);

    crossoverHz.store (6500.0f);
    detectorHz.store (8000.0f);
    lastCrossoverHz = lastDetectorHz = -1.0f;
    designIfChanged();
    for (auto& channel : detectorFilters)
        for (auto& f : channel)
        {
            f.prepare ({ fs, (juce::uint32) maxBlockSize, 1 }); // sizes the state for the band-pass
            f.reset();
        }

    attackCoefficient = (float) std::exp (-1.0 / (0.0001 * fs));
    releaseCoefficient = (float) std::exp (-1.0 / (0.03 * fs));
    envelope = 0.0f;
    active = clarityPercent > 0.5f;
    if (active)
        storedThreshold = -70.0f * std::min (clarityPercent / 100.0f, 1.0f);
    threshold.reset ((int) std::floor (0.03 * fs));
    threshold.setCurrentAndTargetValue (thresholdFor (active, storedThreshold));
}

void SibilanceControl::designIfChanged()
{
    const float crossover = crossoverHz.load(), detector = detectorHz.load();
    if (crossover != lastCrossoverHz)
    {
        const float cutoff = std::min (0.45f * (float) sampleRate, crossover);
        lowPass.setCutoffFrequency (cutoff);
        highPass.setCutoffFrequency (cutoff);
        lastCrossoverHz = crossover;
    }
    if (detector != lastDetectorHz)
    {
        // Not per sample: only when the detector frequency was changed (in preparation).
        const auto coefficients = makeBandPass (sampleRate, detector);
        for (auto& channel : detectorFilters)
            for (auto& f : channel)
                *f.coefficients = *coefficients;
        lastDetectorHz = detector;
    }
}

void SibilanceControl::process (float* samples, int n, float clarityPercent)
{
    active = clarityPercent > 0.5f;
    if (active)
        storedThreshold = -70.0f * std::min (clarityPercent / 100.0f, 1.0f);
    designIfChanged();
    threshold.setTargetValue (thresholdFor (active, storedThreshold));

    for (auto* b : { &lowBand, &highBand, &detectorBand })
        b->copyFrom (0, 0, samples, n);

    juce::dsp::AudioBlock<float> low (lowBand.getArrayOfWritePointers(), 1, 0, (size_t) n);
    juce::dsp::AudioBlock<float> high (highBand.getArrayOfWritePointers(), 1, 0, (size_t) n);
    lowPass.process (juce::dsp::ProcessContextReplacing<float> (low));
    highPass.process (juce::dsp::ProcessContextReplacing<float> (high));

    float* detector = detectorBand.getWritePointer (0);
    float* highSamples = highBand.getWritePointer (0);
    const float* lowSamples = lowBand.getReadPointer (0);
    for (int i = 0; i < n; ++i)
    {
        const float d = detectorFilters[0][1].processSample (detectorFilters[0][0].processSample (detector[i]));
        const float peak = std::abs (d);
        envelope = peak + (peak > envelope ? attackCoefficient : releaseCoefficient) * (envelope - peak);
        // 20 log10 and 10^(dB/20), through the natural logarithm and exp.
        const float level = envelope > 0.0f ? std::max (8.6858896f * std::log (envelope), -100.0f) : -100.0f;
        const float reductionDb = juce::jlimit (-16.0f, 0.0f, (threshold.getNextValue() - level) * 0.9f);
        if (reductionDb < 0.0f)
            highSamples[i] *= std::exp (reductionDb * 0.11512925f);
        samples[i] = lowSamples[i] + highSamples[i];
        lastReductionDb = reductionDb;
    }
}

} // namespace quoramel
