#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <vector>

namespace quoramel
{

// A split-band de-esser: the band above 6.5 kHz (Linkwitz-Riley) is turned down by 0.9 dB for
// every dB that the 8 kHz band's level exceeds the threshold, by at most 16 dB. `clarity` sets
// the threshold (-70 dB at 100 %); at 0 % the threshold sits at +40 dB and nothing happens.
// The two bands always add up to the crossover's all-pass: while nothing can be turned down the
// de-esser runs only that all-pass, and its detector rests.
class SibilanceControl
{
public:
    // Message thread.
    void prepare (double fs, int maxBlockSize, float clarityPercent);

    // Audio thread. Processes n samples of one channel in place.
    void process (float* samples, int n, float clarityPercent);

    std::atomic<float> crossoverHz { 6500.0f }, detectorHz { 8000.0f };

    // For tests: the reduction applied to the last sample, in dB (0 or negative).
    float getLastReductionDb() const { return lastReductionDb; }

private:
    // juce::dsp::LinkwitzRileyFilter's arithmetic, inline and for one channel: its all-pass
    // (the two bands' sum) and its two bands.
    struct Crossover
    {
        float g = 0.0f, R2 = 0.0f, h = 1.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f, s4 = 0.0f;

        void design (double fs, float cutoffHz);
        void reset() { s1 = s2 = s3 = s4 = 0.0f; }
        // The first section's lows, bands and highs.
        void firstSection (float x, float& yL, float& yB, float& yH)
        {
            yH = (x - (R2 + g) * s1 - s2) * h;
            yB = g * yH + s1;
            s1 = g * yH + yB;
            yL = g * yB + s2;
            s2 = g * yB + yL;
        }
        float allPass (float x)
        {
            float yL, yB, yH;
            firstSection (x, yL, yB, yH);
            return yL - R2 * yB + yH;
        }
        void split (float x, float& low, float& high)
        {
            float yL, yB, yH;
            firstSection (x, yL, yB, yH);
            const float yH2 = (yL - (R2 + g) * s3 - s4) * h;
            const float yB2 = g * yH2 + s3;
            s3 = g * yH2 + yB2;
            const float yL2 = g * yB2 + s4;
            s4 = g * yB2 + yL2;
            low = yL2;
            high = yL - R2 * yB + yH - yL2;
        }
    };

    void designIfChanged();
    void wakeDetector();
    void detectBand (const float* samples, int m);
    void reduceSibilance (float* samples, int m);
    static float reductionDb (float envelopeNow, float thresholdDb);

    double sampleRate = 44100.0;
    bool active = false, resting = false;
    juce::SmoothedValue<float> threshold;
    float storedThreshold = 0.0f;
    float envelope = 0.0f, attackCoefficient = 0.0f, releaseCoefficient = 0.0f;
    float lastCrossoverHz = -1.0f, lastDetectorHz = -1.0f;
    Crossover crossover; // its all-pass output is the two bands' sum
    std::array<std::array<juce::dsp::IIR::Filter<float>, 2>, 2> detectorFilters; // per channel, two in series
    // The current run, sized in prepare: the detector's band (then its envelope), the two bands
    // of the crossover, and the thresholds (then the gains).
    std::vector<float> detected, lowBand, highBand, gains;
    float lastReductionDb = 0.0f;
};

} // namespace quoramel
