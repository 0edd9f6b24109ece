#include "Enhancement.h"

#include "AnalysisKernels.h"

#include <algorithm>
#include <cmath>

namespace quoramel
{

namespace
{
    // The sibilance detectors move their yes/no answer this far per sample (about 6 ms at 44.1 kHz).
    constexpr float sibilanceSmoothing = 0.004f;

    inline void follow (float& meanSquare, float x, float c) { meanSquare = x * x + (meanSquare - x * x) * c; }
    inline void approach (float& state, float target) { state += (target - state) * sibilanceSmoothing; }

    // The mean square whose level, 10 log10 (p + 1e-14), is `db`: levels compare as powers.
    inline float powerAt (float db) { return std::pow (10.0f, db * 0.1f) - 1e-14f; }

    // The blend and the darkening wait for a voice above -55 and -60 dB.
    const float blendFloorPower = powerAt (-55.0f), darkenFloorPower = powerAt (-60.0f);
} // namespace

void EnhancementStages::prepare (double fs)
{
    // Every filter memory, follower and history back to its initial state, so that nothing a
    // runaway left behind survives the engine's reset.
    *this = EnhancementStages {};

    sampleRate = fs;
    c10 = (float) onePole (10.0, fs);
    c20 = (float) onePole (20.0, fs);
    c3 = (float) onePole (3.0, fs);
    c40 = (float) onePole (40.0, fs);
    c300 = (float) onePole (300.0, fs);

    for (auto* f : { &sibilanceFilterA, &sibilanceFilterB, &sibilanceFilterC, &sibilanceFilterD })
        designHighPass (*f, fs, 3000.0, 0.707);
    for (auto& f : blendFilter)
        designHighPass (f, fs, 400.0, 0.707);
    designHighPass (airFilter[0], fs, 4500.0, butterworthQ1);
    designHighPass (airFilter[1], fs, 4500.0, butterworthQ2);
}

void EnhancementStages::configure (const Voicing& v, double fs)
{
    for (auto& f : airPassFilter)
        designHighPass (f, fs, v.airPassHz, 0.707);
    designFirstOrderLowPass (darkFilter, fs, v.darkenLowPassHz);
    darkenGain = dbToGain (v.darkenGainDb);
    airPassFloorPower = powerAt (v.sibilanceFloorDb);
    if (v.highPassHz > 0.0f)
    {
        if (v.highPassQ > 0.0f)
            designHighPass (highPass, fs, v.highPassHz, v.highPassQ);
        else
            designFirstOrderHighPass (highPass, fs, v.highPassHz);
    }
    if (v.lowPassHz > 0.0f)
        designLowPass (lowPass, fs, v.lowPassHz, 0.707);
    if (v.steepLowPassHz > 0.0f)
    {
        designLowPass (steepLowPass[0], fs, v.steepLowPassHz, butterworthQ1);
        designLowPass (steepLowPass[1], fs, v.steepLowPassHz, butterworthQ2);
    }
    for (std::size_t b = 0; b < presence.size(); ++b)
        if (v.presenceFreqHz[b] > 0.0f)
            designPeak (presence[b], fs, v.presenceFreqHz[b], v.presenceQ[b], v.presenceGainDb[b]);
}

bool EnhancementStages::beginCall (float formantEmphasis, float airAmount, float sibilanceLift, float voiceBlend)
{
    B = formantEmphasis;
    C = airAmount;
    D = sibilanceLift;
    P = voiceBlend;
    if (B <= 0.0f)
        postReady = false;
    if (P <= 0.0f && blendActive)
        clearBlend();
    if (B <= 0.0f && C <= 0.0f && D <= 0.0f && enhanceActive)
        clearEnhancements();
    lift = dbToGain (9.0f * D) - 1.0f;
    if (B > 0.0f)
    {
        const double gamma = 0.5 + 0.38 * B;
        if (postReady && gamma != postGamma)
            changePostFilterGamma (post, postGamma, gamma);
        postGamma = gamma;
        zeroWeight[0] = poleWeight[0] = inversePoleWeight[0] = 1.0;
        for (std::size_t j = 1; j < zeroWeight.size(); ++j)
        {
            zeroWeight[j] = zeroWeight[j - 1] * 0.5;
            poleWeight[j] = poleWeight[j - 1] * gamma;
            inversePoleWeight[j] = inversePoleWeight[j - 1] / gamma;
        }
    }
    return B > 0.0f;
}

void EnhancementStages::clearBlend()
{
    for (auto& f : blendFilter)
        f.reset();
    sibilanceFilterC.reset();
    blendVoiceHigh = blendSibilance = blendBandLevel = blendExcitationLevel = 0;
    blendActive = false;
}

void EnhancementStages::clearEnhancements()
{
    sibilanceFilterD.reset();
    for (auto& f : airFilter)
        f.reset();
    followers = {};
    postReady = false;
    enhanceActive = false;
}

float EnhancementStages::process (float w, float e, const VoiceSample& voice, const Voicing& v, const float* a, int order)
{
    const VoiceRun run { &voice.y, &voice.airTap, &voice.blendTap, &voice.shaped, &voice.shapedPower };
    std::array<float, 66> still {};
    std::copy_n (a, std::min (order + 1, (int) still.size()), still.begin());
    shapeSibilants (&w, &e, run, v, 1);
    filterFixed (&w, 1, v);
    addClarity (&w, run, { still.data(), nullptr, order }, 1);
    return w;
}

void EnhancementStages::shapeSibilants (float* w, const float* e, const VoiceRun& voice, const Voicing& v, int n)
{
    filterVoice (voice, n);
    if (v.airPassEnabled)
        passAir (w, e, voice, v, n);
    if (P > 0.0f)
        blendVoice (w, e, voice, n);
    if (v.darkenAmount > 0.0f)
        darkenRun (w, voice, v, n);
}

// The filters of the blend and of the clarity stages in use hear only the voice: a run ahead,
// side by side, the first of each pair of bands in series in one pass and the second in another.
void EnhancementStages::filterVoice (const VoiceRun& voice, int n)
{
    std::array<Biquad*, 4> bands {};
    std::array<const float*, 4> inputs {};
    std::array<float*, 4> outputs {};
    int count = 0;
    const auto add = [&] (Biquad& band, const float* in, float* out) {
        bands[(size_t) count] = &band;
        inputs[(size_t) count] = in;
        outputs[(size_t) count++] = out;
    };
    if (P > 0.0f)
        add (sibilanceFilterC, voice.shaped, blendHigh.data());
    if (B > 0.0f || C > 0.0f || D > 0.0f)
        add (sibilanceFilterD, voice.y, clarityHigh.data());
    if (P > 0.0f)
        add (blendFilter[0], voice.blendTap, blendBand.data());
    if (C > 0.0f)
        add (airFilter[0], voice.y, airBand.data());
    runSideBySide (bands.data(), count, inputs.data(), outputs.data(), n);

    // The second of each pair, on what the first made.
    count = 0;
    if (P > 0.0f)
        add (blendFilter[1], blendBand.data(), blendBand.data());
    if (C > 0.0f)
        add (airFilter[1], airBand.data(), airBand.data());
    runSideBySide (bands.data(), count, inputs.data(), outputs.data(), n);
}

void EnhancementStages::runSideBySide (Biquad* const* bands, int count, const float* const* inputs, float* const* outputs, int n)
{
    if (count == 0)
        return;
    std::array<Biquad, 4> side;
    for (int b = 0; b < count; ++b)
        side[(size_t) b] = *bands[b];
    biquadsSideBySide (side.data(), count, inputs, outputs, n);
    for (int b = 0; b < count; ++b)
        *bands[b] = side[(size_t) b];
}

void EnhancementStages::addClarity (float* __restrict w, const VoiceRun& voice, GlidingDirectForm a, int n)
{
    if (B <= 0.0f && C <= 0.0f && D <= 0.0f)
        return;
    if (B > 0.0f)
        postFilter (w, a, n);
    enhanceActive = true;
    Followers f = followers; // in registers meanwhile, as in blendVoice
    for (int i = 0; i < n; ++i)
        w[i] = enhance (f, w[i], B > 0.0f ? postFiltered[(size_t) i] : w[i], voice.y[i], clarityHigh[(size_t) i],
                        airBand[(size_t) i]);
    followers = f;
}

// The sibilance detectors judge the voice the vocal filter is shaping at this moment, not the
// delayed voice y: with look-ahead the filter already shapes a vowel while y is still in the
// sibilant before it, and a detector listening to y would darken or replace that vowel's onset.

// The voice's own sibilant, at the excitation's level, replaces the buzz.
// The air pass over a run: its bands hear only the voice, so they run first, side by side; then
// the followers and the mix sample by sample, as airPass does one sample.
void EnhancementStages::passAir (float* __restrict w, const float* e, const VoiceRun& voice, const Voicing& v, int n)
{
    float* high = passHigh.data();
    float* band = passBand.data();
    const std::array<Biquad*, 2> first { &sibilanceFilterA, &airPassFilter[0] };
    const std::array<const float*, 2> inputs { voice.shaped, voice.airTap };
    const std::array<float*, 2> outputs { high, band };
    runSideBySide (first.data(), 2, inputs.data(), outputs.data(), n);
    Biquad* second = &airPassFilter[1];
    runSideBySide (&second, 1, &band, &band, n);

    float voiceHigh = airVoiceHigh, sibilance = airSibilance, bandLevel = airBandLevel, excitationLevel = airExcitationLevel;
    const float ratio = v.sibilanceRatio, amount = v.airPassAmount;
    for (int i = 0; i < n; ++i)
    {
        const float power = voice.shapedPower[i], h = band[i];
        follow (voiceHigh, high[i], c10);
        approach (sibilance, ratio * power < voiceHigh && power > airPassFloorPower ? 1.0f : 0.0f);
        follow (bandLevel, h, c20);
        follow (excitationLevel, e[i], c10);
        w[i] = w[i] * (1.0f - sibilance) + h * std::sqrt (excitationLevel / (bandLevel + 1e-10f)) * sibilance * amount;
    }
    airVoiceHigh = voiceHigh;
    airSibilance = sibilance;
    airBandLevel = bandLevel;
    airExcitationLevel = excitationLevel;
}

void EnhancementStages::blendVoice (float* __restrict w, const float* e, const VoiceRun& voice, int n)
{
    blendActive = true;
    const float keep = std::min (P, 1.0f);
    // The followers in locals meanwhile: the samples could alias them, as far as the compiler knows.
    float voiceHigh = blendVoiceHigh, sibilance = blendSibilance, bandLevel = blendBandLevel,
          excitationLevel = blendExcitationLevel;
    for (int i = 0; i < n; ++i)
    {
        const float power = voice.shapedPower[i], h = blendBand[(size_t) i];
        follow (voiceHigh, blendHigh[(size_t) i], c10);
        approach (sibilance, 0.4f * power < voiceHigh && power > blendFloorPower ? 1.0f : 0.0f);
        follow (bandLevel, h, c20);
        follow (excitationLevel, e[i], c10);
        w[i] = w[i] * (1.0f - sibilance * keep) + std::sqrt (excitationLevel / (bandLevel + 1e-10f)) * h * sibilance * P * 0.6f;
    }
    blendVoiceHigh = voiceHigh;
    blendSibilance = sibilance;
    blendBandLevel = bandLevel;
    blendExcitationLevel = excitationLevel;
}

// Darkening over a run: the sibilance band of the voice first, then sample by sample the
// detector and the low-pass blend, with the state in locals.
void EnhancementStages::darkenRun (float* __restrict w, const VoiceRun& voice, const Voicing& v, int n)
{
    float* high = passHigh.data();
    Biquad* band = &sibilanceFilterB;
    runSideBySide (&band, 1, &voice.shaped, &high, n);

    float voiceHigh = darkVoiceHigh, amount = darkAmount;
    Biquad low = darkFilter;
    const float ratio = v.sibilanceRatio, full = v.darkenAmount, gain = darkenGain;
    for (int i = 0; i < n; ++i)
    {
        const float power = voice.shapedPower[i];
        follow (voiceHigh, high[i], c10);
        approach (amount, ratio * power < voiceHigh && power > darkenFloorPower ? full : 0.0f);
        const float lp = low.process (w[i]);
        w[i] = w[i] + (gain * lp - w[i]) * amount;
    }
    darkVoiceHigh = voiceHigh;
    darkAmount = amount;
    darkFilter = low;
}

// The voicing's filters in series, those in use side by side over the run.
void EnhancementStages::filterFixed (float* w, int n, const Voicing& v)
{
    std::array<Biquad*, 7> inUse {};
    int count = 0;
    if (v.highPassHz > 0.0f)
        inUse[(std::size_t) count++] = &highPass;
    if (v.lowPassHz > 0.0f)
        inUse[(std::size_t) count++] = &lowPass;
    if (v.steepLowPassHz > 0.0f)
    {
        inUse[(std::size_t) count++] = &steepLowPass[0];
        inUse[(std::size_t) count++] = &steepLowPass[1];
    }
    for (std::size_t b = 0; b < presence.size(); ++b)
        if (v.presenceFreqHz[b] > 0.0f)
            inUse[(std::size_t) count++] = &presence[b];

    std::array<Biquad, 7> bands;
    for (int b = 0; b < count; ++b)
        bands[(std::size_t) b] = *inUse[(std::size_t) b];
    biquadCascade (w, n, bands.data(), count);
    for (int b = 0; b < count; ++b)
        *inUse[(std::size_t) b] = bands[(std::size_t) b];
}

void EnhancementStages::skipSilence (long samples)
{
    if (! enhanceActive)
        return;
    auto& f = followers;
    for (auto [value, pole] : { std::pair { &f.voicePower, c10 }, std::pair { &f.voiceHighPower, c10 },
                                std::pair { &f.airRatioOut, c20 }, std::pair { &f.airRatioVoice, c20 },
                                std::pair { &f.liftState, c40 }, std::pair { &f.holdIn, c300 },
                                std::pair { &f.holdOut, c300 } })
        *value = decayedBy (*value, pole, samples);
}

// H(z) = A(z/0.5) / A(z/gamma): the poles move toward the formant peaks more than the zeros, so
// the formants sharpen as B grows. It hears only w, so it runs over the run first.
void EnhancementStages::postFilter (const float* w, GlidingDirectForm a, int n)
{
    if (! postReady)
    {
        post = PostFilterState {};
        postReady = true;
    }
    const PostFilterSettings settings { a.a, a.step, a.order, zeroWeight.data(), poleWeight.data(), inversePoleWeight.data(),
                                        0.38f * B, c20 };
    postFilterRun (post, settings, w, postFiltered.data(), n);
}

// w the shaped signal, M the post-filter's output (or w), y the delayed voice, voiceHigh its band
// above 3 kHz, air its band above 4.5 kHz. Inlined into the run's loop, where the stages' state
// can stay in registers.
__attribute__ ((always_inline)) inline float EnhancementStages::enhance (Followers& f, float w, float M, float y,
                                                                        float voiceHigh, float air) const
{
    follow (f.voicePower, y, c10);
    follow (f.voiceHighPower, voiceHigh, c10);

    // Air: the voice above 4.5 kHz, scaled by how loud the output is relative to the voice.
    follow (f.airRatioOut, M, c20);
    follow (f.airRatioVoice, y, c20);
    if (C > 0.0f)
    {
        const float r = std::sqrt ((f.airRatioOut + 1e-14f) / (f.airRatioVoice + 1e-10f));
        M += air * r * C * 2.0f;
    }

    // Sibilance lift: up to +9 dB x D while the voice is sibilant.
    if (D > 0.0f)
    {
        const float target = 0.4f * f.voicePower < f.voiceHighPower && f.voicePower > 1e-6f ? 1.0f : 0.0f;
        f.liftState = target + (f.liftState - target) * (target > f.liftState ? c3 : c40);
        M *= 1.0f + f.liftState * lift;
    }

    // The enhancements keep the long-term level within +6 / -12 dB.
    follow (f.holdIn, w, c300);
    follow (f.holdOut, M, c300);
    return M * std::clamp (std::sqrt ((f.holdIn + 1e-14f) / (f.holdOut + 1e-14f)), 0.25f, 2.0f);
}

} // namespace quoramel
