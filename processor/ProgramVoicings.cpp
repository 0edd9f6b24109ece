/*
 * Builds the complete Voicing record for a program number from two parts: settings shared by the
 * programs, and one of three constant tables. programVoicing runs writeCommonValues and then
 * writeVoicingValues on a local record and returns it by value, with no state kept between calls.
 * The two writers set different fields, so a setting belongs in one of them, not both.
 */
#include "ProgramVoicings.h"

#include "Parameters.h"

#include <algorithm>

namespace quoramel
{

namespace
{
// The tables below fill this by position, so field order is part of their meaning: two floats
// swapped here or there still compile and reach the wrong setting. Each table's first row holds
// lpcOrder and the four values after it.
struct VoicingValues
{
    int lpcOrder;
    float formantShift, preEmphasis, windowMs, windowRise;
    float levelThresholdDb, expansionSlope, outputTrimDb, levelMatchAmount;
    bool airPassEnabled;
    float sibilanceRatio, sibilanceFloorDb, airPassAmount, airPassHz, airPassLeadMs;
    float darkenAmount, darkenLowPassHz, darkenGainDb;
    float engineGainDb;
    std::array<float, 11> toneGainDb;
    std::array<float, 9> colourCurveDb;
};

// clang-format off
constexpr VoicingValues pure {
    45, 0.0f, 0.95f, 15.0f, 0.75f,
    -22.0f, 1.0f, 0.8f, 0.6f,
    true, 0.4f, -55.0f, 0.6f, 400.0f, 6.6f,
    0.0f, 800.0f, 0.0f,
    -1.36f,
    { 9.7f, 3.4f, 2.9f, 1.7f, 1.7f, 1.5f, 1.1f, 0.4f, 0.2f, -4.1f, 23.5f },
    { 2.35f, 1.84f, 1.27f, 0.64f, 0.0f, -0.02f, 0.0f, 0.32f, 1.03f },
};

// Shared by TALK, RETRO and ROBO, so an edit here changes three programs. The air-pass numbers are
// given although airPassEnabled is false, because the fields after them are filled by position.
constexpr VoicingValues talk {
    45, -1.85f, 0.98f, 25.0f, 0.75f,
    -22.0f, 1.0f, 4.2f, 0.8f,
    false, 0.5f, -38.0f, 0.5f, 2500.0f, 0.0f,
    1.0f, 1000.0f, 12.0f,
    -1.25f,
    { 0.0f, -0.1f, 2.2f, 0.1f, 1.4f, 1.9f, 1.7f, 0.7f, -4.2f, -13.9f, 26.0f },
    { 3.75f, 2.62f, 1.66f, 0.81f, 0.0f, -0.04f, 0.0f, 0.45f, 1.36f },
};

constexpr VoicingValues shine {
    35, 2.1f, 0.98f, 15.0f, 0.9f,
    -34.0f, 0.3f, -7.1f, 0.6f,
    false, 0.5f, -38.0f, 0.5f, 2500.0f, 0.0f,
    0.0f, 800.0f, 0.0f,
    7.56f,
    { 10.5f, 2.9f, 3.6f, 0.2f, 0.4f, -1.4f, -0.5f, -0.3f, -3.2f, -0.7f, 8.7f },
    { 1.7f, 1.4f, 1.0f, 0.52f, 0.0f, -0.02f, 0.0f, 0.23f, 0.72f },
};
// clang-format on

constexpr std::array<float, 11> toneBandHz { 125, 200, 315, 500, 800, 1250, 2000, 3150, 5000, 8000, 12500 };

void writeCommonValues (Voicing& v)
{
    v.hopMs = 4.0f;
    // The vocal filter analyses the same delayed voice whose loudness it imposes: an analysis
    // running ahead of it shapes each syllable with the next one's envelope, and costs words.
    // (It only matters with a look-ahead, that is in VOICE mode.)
    v.analysisLeadMs = 0.0f;
    v.consonantDropDb = 0.0f;
    v.invertOutput = true;
    v.lagWindowHz = 100.0f;
    v.highPassHz = 700.0f;
    v.highPassQ = 0.0f;
    v.lowPassHz = 7000.0f;
    v.steepLowPassHz = 11500.0f;
    v.presenceFreqHz = { 0.0f, 0.0f, 0.0f };
    v.presenceGainDb = { 0.0f, 0.0f, 0.0f };
    v.presenceQ = { 1.0f, 1.0f, 1.0f };
    v.upwardRatio = 20.0f;
    v.levelMatchMs = 10.0f;
    v.gateEnabled = true;
    v.gateOpenDb = -60.0f;
    v.gateCloseDb = -72.0f;
    v.gateReleaseMs = 16.0f;
    v.levelFollowMs = 5.0f;
    v.noiseMix = 0.0f;
    v.glideMs = 6.0f;
    v.exciterOpenHz = 5000.0f;
    v.exciterClosedHz = 300.0f;
    // As an amplitude, -200 dB is a factor of 1e-10.
    v.hissDb = -200.0f;
    v.detectorThresholdDb = -50.0f;
    v.sourceGateDb = -50.0f;
    v.inputCompressorEnabled = false;
    v.inThresholdDb = -24.0f;
    v.inRatio = 2.0f;
    v.inKneeDb = 6.0f;
    v.inAttackMs = 5.0f;
    v.inReleaseMs = 100.0f;
    v.inMakeupDb = 0.0f;
    v.outputAttackMs = 0.0f;
    v.outputCompressorEnabled = false;
    v.outThresholdDb = -24.0f;
    v.outRatio = 3.0f;
    v.outKneeDb = 6.0f;
    v.outAttackMs = 1.0f;
    v.outReleaseMs = 80.0f;
    v.outMakeupDb = 0.0f;
    // The band loop in writeVoicingValues ends at index 10, so the twelfth slot is set to zero
    // here.
    v.toneFreqHz[11] = v.toneGainDb[11] = v.toneQ[11] = 0.0f;
    v.finalGainDb = 0.0f;
}

void writeVoicingValues (Voicing& v, const VoicingValues& s)
{
    v.lpcOrder = s.lpcOrder;
    v.formantShift = s.formantShift;
    v.preEmphasis = s.preEmphasis;
    v.windowMs = s.windowMs;
    v.windowRise = s.windowRise;
    v.levelThresholdDb = s.levelThresholdDb;
    v.expansionSlope = s.expansionSlope;
    v.outputTrimDb = s.outputTrimDb;
    v.levelMatchAmount = s.levelMatchAmount;
    v.airPassEnabled = s.airPassEnabled;
    v.sibilanceRatio = s.sibilanceRatio;
    v.sibilanceFloorDb = s.sibilanceFloorDb;
    v.airPassAmount = s.airPassAmount;
    v.airPassHz = s.airPassHz;
    v.airPassLeadMs = s.airPassLeadMs;
    v.darkenAmount = s.darkenAmount;
    v.darkenLowPassHz = s.darkenLowPassHz;
    v.darkenGainDb = s.darkenGainDb;
    v.engineGainDb = s.engineGainDb;
    // Pairs each shared frequency with the program's gain at the same index: band 5 is 1250 Hz,
    // which PURE sets to 1.5 dB. Both arrays hold 11 values, so a new band means extending both,
    // and index 11 is already written by writeCommonValues.
    for (size_t b = 0; b < toneBandHz.size(); ++b)
    {
        v.toneFreqHz[b] = toneBandHz[b];
        v.toneGainDb[b] = s.toneGainDb[b];
        v.toneQ[b] = 1.4f;
    }
    v.colourCurveDb = s.colourCurveDb;
}
} // namespace

Voicing programVoicing (int program)
{
    Voicing v;
    writeCommonValues (v);
    // Numbers out of range go to the nearest end: -1 gives PURE, and 9 becomes 4, which has no
    // case of its own and takes TALK's values through the default.
    switch (std::clamp (program, 0, 4))
    {
        case pureProgram: writeVoicingValues (v, pure); break;
        case shineProgram: writeVoicingValues (v, shine); break;
        default: writeVoicingValues (v, talk); break; // TALK, RETRO, ROBO
    }
    return v;
}

} // namespace quoramel
