#pragma once

#include "AnalysisKernels.h"
#include "DspBlocks.h"
#include "VocalFilter.h"
#include "Voicing.h"

#include <array>
#include <type_traits>

namespace quoramel
{

// What the enhancement stages read of the voice for one sample.
struct VoiceSample
{
    float y;           // the delayed voice
    float airTap;      // the voice airPassLeadMs ahead of y (or y)
    float blendTap;    // the voice 6.6 ms ahead of y (or y)
    float shaped;      // the voice the vocal filter is shaping now: analysisLeadMs ahead of y (or y)
    float shapedPower; // its 5 ms mean square
};

// The same for a run of samples, one array per field.
struct VoiceRun
{
    const float *y, *airTap, *blendTap, *shaped, *shapedPower;

    VoiceSample at (int i) const { return { y[i], airTap[i], blendTap[i], shaped[i], shapedPower[i] }; }
};

// Between the vocal filter and the loudness law: on sibilants the voice's own high band, the
// voice itself, or a darker filter takes over from the buzz of a periodic excitation; then the
// voicing's fixed filters; then the clarity enhancements: a formant-sharpening post-filter, an
// air band from the voice and a lift of sibilant moments, at the long-term level of the input.
class EnhancementStages
{
public:
    // Message thread: designs the fixed filters and clears everything.
    void prepare (double fs);
    // Any thread that owns it: every memory back to prepare's state, without allocating.
    void reset() { prepare (sampleRate); }

    // Audio thread, on a voicing change: the voicing-dependent filters.
    void configure (const Voicing& v, double fs);

    // Audio thread, once per call with the clamped clarity amounts. Returns whether the vocal
    // filter must keep its direct form for the post-filter.
    bool beginCall (float formantEmphasis, float airAmount, float sibilanceLift, float voiceBlend);

    static constexpr int maxRun = 512;

    // One sample, as the tests drive the stages: w the shaped signal, e the excitation; a the
    // vocal filter's direct form a[1 … order], held still. The engine uses the run form below.
    float process (float w, float e, const VoiceSample& voice, const Voicing& v, const float* a, int order);

    // The same in three steps for a run of up to maxRun samples, in place: the sibilant stages,
    // the fixed filters, then the clarity stages with the direct form gliding sample by sample.
    void shapeSibilants (float* w, const float* e, const VoiceRun& voice, const Voicing& v, int n);
    void filterFixed (float* w, int n, const Voicing& v);
    void addClarity (float* w, const VoiceRun& voice, GlidingDirectForm a, int n);

    // Audio thread: `samples` samples of silence went by without the engine. The followers of
    // the long-term level fade as that silence would have faded them (the shorter ones had
    // already reached nothing before it).
    void skipSilence (long samples);
    // For tests.
    float getAirSibilance() const { return airSibilance; }
    float getBlendSibilance() const { return blendSibilance; }
    float getDarkAmount() const { return darkAmount; }

private:
    void passAir (float* w, const float* e, const VoiceRun& voice, const Voicing& v, int n);
    void blendVoice (float* w, const float* e, const VoiceRun& voice, int n);
    void darkenRun (float* w, const VoiceRun& voice, const Voicing& v, int n);
    // The clarity stages' followers.
    struct Followers
    {
        float voicePower = 0, voiceHighPower = 0, liftState = 0, airRatioOut = 0, airRatioVoice = 0, holdIn = 0, holdOut = 0;
    };
    float enhance (Followers& f, float w, float M, float y, float voiceHigh, float air) const;
    void postFilter (const float* w, GlidingDirectForm a, int n);
    void filterVoice (const VoiceRun& voice, int n);
    static void runSideBySide (Biquad* const* bands, int count, const float* const* inputs, float* const* outputs, int n);
    void clearBlend();
    void clearEnhancements();

    double sampleRate = 44100.0;
    float c10 = 0, c20 = 0, c3 = 0, c40 = 0, c300 = 0;
    float B = 0, C = 0, D = 0, P = 0, lift = 0;

    Biquad sibilanceFilterA, sibilanceFilterB, sibilanceFilterC, sibilanceFilterD;
    std::array<Biquad, 2> blendFilter, airFilter, airPassFilter, steepLowPass;
    Biquad darkFilter, highPass, lowPass;
    std::array<Biquad, 3> presence;
    float darkenGain = 1.0f;
    float airPassFloorPower = 0.0f; // the voicing's sibilance floor as a mean square

    float airVoiceHigh = 0, airSibilance = 0, airBandLevel = 0, airExcitationLevel = 0;
    float blendVoiceHigh = 0, blendSibilance = 0, blendBandLevel = 0, blendExcitationLevel = 0;
    bool blendActive = false;
    float darkVoiceHigh = 0, darkAmount = 0;
    Followers followers;
    bool enhanceActive = false;

    PostFilterState post;
    std::array<double, 69> zeroWeight {}, poleWeight {}, inversePoleWeight {}; // 0.5^j, gamma^±j for this call
    double postGamma = 0.0; // the gamma the post-filter's kept outputs are scaled for
    bool postReady = false;

    // The voice through the filters that hear nothing else, a run ahead of the stages that
    // use it: for the blend and for the clarity stages, the high band their sibilance detector
    // follows and the band they mix in.
    std::array<float, maxRun> blendHigh {}, blendBand {}, clarityHigh {}, airBand {};
    std::array<float, maxRun> postFiltered {};
    std::array<float, maxRun> passHigh {}, passBand {}; // the air pass's (or darkening's) bands of the voice
};

static_assert (! std::is_polymorphic_v<EnhancementStages>);

} // namespace quoramel
