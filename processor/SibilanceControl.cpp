#include "SibilanceControl.h"

#include "BandPass.h"
#include "../engine/AnalysisKernels.h"

#include <algorithm>

namespace quoramel
{

void SibilanceControl::Crossover::design (double fs, float cutoffHz)
{
    g = (float) std::tan (juce::MathConstants<double>::pi * cutoffHz / fs);
    R2 = (float) std::sqrt (2.0);
    h = (float) (1.0 / (1.0 + R2 * g + g * g));
}

static float thresholdFor (bool active, float storedThreshold)
{
    return active ? storedThreshold : 40.0f; // above any level the signal can reach
}

void SibilanceControl::prepare (double fs, int maxBlockSize, float clarityPercent)
{
    sampleRate = fs;
    crossover.reset();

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

    for (auto* run : { &detected, &lowBand, &highBand, &gains })
        run->assign ((std::size_t) std::max (1, maxBlockSize), 0.0f);
    attackCoefficient = (float) onePole (0.1, fs);
    releaseCoefficient = (float) onePole (30.0, fs);
    envelope = 0.0f;
    active = clarityPercent > 0.5f;
    if (active)
        storedThreshold = -70.0f * std::min (clarityPercent / 100.0f, 1.0f);
    threshold.reset ((int) std::floor (0.03 * fs));
    threshold.setCurrentAndTargetValue (thresholdFor (active, storedThreshold));
    resting = false;
}

void SibilanceControl::designIfChanged()
{
    const float split = crossoverHz.load(), detector = detectorHz.load();
    if (split != lastCrossoverHz)
    {
        crossover.design (sampleRate, std::min (0.45f * (float) sampleRate, split));
        lastCrossoverHz = split;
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

// A detector woken from rest starts afresh; the threshold is still on its way down from +40 dB
// then, so it has settled before it can turn anything down.
void SibilanceControl::wakeDetector()
{
    for (auto& f : detectorFilters[0])
        f.reset();
    envelope = 0.0f;
    resting = false;
}

void SibilanceControl::process (float* samples, int n, float clarityPercent)
{
    active = clarityPercent > 0.5f;
    if (active)
        storedThreshold = -70.0f * std::min (clarityPercent / 100.0f, 1.0f);
    designIfChanged();
    threshold.setTargetValue (thresholdFor (active, storedThreshold));

    if (! active && ! threshold.isSmoothing())
    {
        auto c = crossover; // in registers for the block
        for (int i = 0; i < n; ++i)
            samples[i] = c.allPass (samples[i]);
        crossover = c;
        resting = true;
        lastReductionDb = 0.0f;
        return;
    }
    if (resting)
        wakeDetector();

    for (int done = 0; done < n;)
    {
        const int m = std::min (n - done, (int) detected.size());
        detectBand (samples + done, m);
        reduceSibilance (samples + done, m);
        done += m;
    }
}

// The detector's band of the next m samples into `detected`, each filter over the whole run:
// JUCE's run does each sample's arithmetic as its one-sample call does, and only clears a state
// below 1e-8 (-160 dB) at the run's end, which no level near a threshold can hear.
void SibilanceControl::detectBand (const float* samples, int m)
{
    std::copy_n (samples, m, detected.data());
    float* channels[] = { detected.data() };
    juce::dsp::AudioBlock<float> block (channels, 1, (size_t) m);
    const juce::dsp::ProcessContextReplacing<float> context (block);
    detectorFilters[0][0].process (context);
    detectorFilters[0][1].process (context);
}

// Sample by sample only what carries from one sample to the next (the crossover, the envelope
// and the threshold's ramp); then the gains over the run at once.
void SibilanceControl::reduceSibilance (float* samples, int m)
{
    float* low = lowBand.data();
    float* high = highBand.data();
    float* thresholds = gains.data();
    for (int i = 0; i < m; ++i)
    {
        crossover.split (samples[i], low[i], high[i]);
        const float peak = std::abs (detected[(std::size_t) i]);
        envelope = peak + (peak > envelope ? attackCoefficient : releaseCoefficient) * (envelope - peak);
        detected[(std::size_t) i] = envelope;
        thresholds[i] = threshold.getNextValue();
    }
    lastReductionDb = reductionDb (envelope, thresholds[m - 1]);
    sibilanceGains (detected.data(), thresholds, m, gains.data());
    for (int i = 0; i < m; ++i)
        samples[i] = low[i] + high[i] * gains[(std::size_t) i];
}

// The same turn-down in dB for one sample, from the library's logarithm, for the meter.
float SibilanceControl::reductionDb (float envelopeNow, float thresholdDb)
{
    // 20 log10 through the natural logarithm.
    const float level = envelopeNow > 0.0f ? std::max (8.6858896f * std::log (envelopeNow), -100.0f) : -100.0f;
    return juce::jlimit (-16.0f, 0.0f, (thresholdDb - level) * 0.9f);
}

} // namespace quoramel
