#pragma once

#include <array>
#include <cstdint>

namespace quoramel
{

// The settings of one engine call: the program's voicing plus the block's user values.
// The engine copies what it caches; it never keeps a pointer to the record.
struct Voicing
{
    int32_t lpcOrder = 45;         // prediction order at a 31 250 Hz reference rate
    float formantShift = 0.0f;     // semitones
    float preEmphasis = 0.98f;     // 0 … 1
    float windowMs = 25.0f;        // analysis window
    float lagWindowHz = 100.0f;    // Gaussian lag-window width
    float hopMs = 4.0f;            // analysis hop
    float windowRise = 0.75f;      // rising fraction of the window
    float analysisLeadMs = 18.0f;  // the filter analyses the voice this much less delayed than y
    float consonantDropDb = 0.0f;  // low-band drop that marks a consonant; <= 0 disables
    bool invertOutput = true;

    float highPassHz = 700.0f, highPassQ = 0.0f; // Q <= 0 selects first order
    float lowPassHz = 7000.0f;                   // 0 = off
    float steepLowPassHz = 11500.0f;             // fourth order, 0 = off
    std::array<float, 3> presenceFreqHz {}, presenceGainDb {}, presenceQ { 1.0f, 1.0f, 1.0f };

    float levelThresholdDb = -22.0f; // loudness law
    float upwardRatio = 20.0f;
    float expansionSlope = 1.0f;
    float outputTrimDb = 4.2f;
    float levelMatchMs = 10.0f, levelMatchAmount = 0.8f;

    bool gateEnabled = true;
    float gateOpenDb = -60.0f, gateCloseDb = -72.0f;
    float gateReleaseMs = 16.0f;
    float levelFollowMs = 5.0f;

    bool airPassEnabled = false;
    float sibilanceRatio = 0.5f, sibilanceFloorDb = -38.0f;
    float airPassAmount = 0.5f, airPassHz = 2500.0f, airPassLeadMs = 0.0f;
    float darkenAmount = 1.0f, darkenLowPassHz = 1000.0f, darkenGainDb = 12.0f;

    float noiseMix = 0.0f;
    float glideMs = 6.0f;
    float exciterOpenHz = 5000.0f, exciterClosedHz = 300.0f;
    float hissDb = -200.0f;
    float detectorThresholdDb = -50.0f; // > 0 selects levelThresholdDb
    float sourceGateDb = -50.0f;        // <= -150 = no gate on an external source

    bool inputCompressorEnabled = false;
    float inThresholdDb = -24.0f, inRatio = 2.0f, inKneeDb = 6.0f, inAttackMs = 5.0f, inReleaseMs = 100.0f,
          inMakeupDb = 0.0f;
    float outputAttackMs = 0.0f; // 0 = 3 ms
    bool outputCompressorEnabled = false;
    float outThresholdDb = -24.0f, outRatio = 3.0f, outKneeDb = 6.0f, outAttackMs = 1.0f, outReleaseMs = 80.0f,
          outMakeupDb = 0.0f;
    float engineGainDb = 0.0f;

    std::array<float, 12> toneFreqHz {}, toneGainDb {}, toneQ {}; // frequency 0 = band off
    float finalGainDb = 0.0f;
    std::array<float, 9> colourCurveDb {};

    // Per-block values
    uint16_t scaleMask = 0xFFF;    // allowed pitch classes, bit k = pitch class k (C = bit 0)
    int32_t autoKeyMode = 0;       // 0 fixed scale, 1 AUTO, 2 AUTO PENTA
    bool followFreely = false;     // oscillator follows the sung pitch unquantised
    float inputGainDb = 0.0f;      // the mic gain
    const float* source = nullptr; // external excitation for this call; null = internal oscillator
    int32_t delaySamples = 0;      // look-ahead of the voice in engine samples
    bool live = false;             // VOICE played live: no look-ahead, the oscillator finds its note as it sings
    float formantEmphasis = 0.0f;  // 0 … 1.3
    float airAmount = 0.0f;        // 0 … 1
    float sibilanceLift = 0.0f;    // 0 … 1
    float voiceBlend = 0.0f;       // 0 … 1.5
    float colour = 0.5f;           // 0 … 1
};

} // namespace quoramel
