#include "VoiceEngine.h"

#include "AnalysisKernels.h"
#include "Noise.h"

#include <algorithm>
#include <cmath>

namespace quoramel
{

// The first pass's stages, built into the loop that calls them once a sample.
#define QUORAMEL_INLINED __attribute__ ((always_inline)) inline

// Every field the derived coefficients are computed from: all but the per-block values, and `live`,
// which changes the analysis window.
// clang-format off
#define QUORAMEL_DESIGN_FIELDS(X) \
    X(lpcOrder) X(formantShift) X(preEmphasis) X(windowMs) X(lagWindowHz) X(hopMs) X(windowRise) \
    X(analysisLeadMs) X(consonantDropDb) X(invertOutput) X(highPassHz) X(highPassQ) X(lowPassHz) \
    X(steepLowPassHz) X(presenceFreqHz) X(presenceGainDb) X(presenceQ) X(levelThresholdDb) X(upwardRatio) \
    X(expansionSlope) X(outputTrimDb) X(levelMatchMs) X(levelMatchAmount) X(gateEnabled) X(gateOpenDb) \
    X(gateCloseDb) X(gateReleaseMs) X(levelFollowMs) X(airPassEnabled) X(sibilanceRatio) X(sibilanceFloorDb) \
    X(airPassAmount) X(airPassHz) X(airPassLeadMs) X(darkenAmount) X(darkenLowPassHz) X(darkenGainDb) \
    X(noiseMix) X(glideMs) X(exciterOpenHz) X(exciterClosedHz) X(hissDb) X(detectorThresholdDb) X(sourceGateDb) \
    X(inputCompressorEnabled) X(inThresholdDb) X(inRatio) X(inKneeDb) X(inAttackMs) X(inReleaseMs) X(inMakeupDb) \
    X(outputAttackMs) X(outputCompressorEnabled) X(outThresholdDb) X(outRatio) X(outKneeDb) X(outAttackMs) \
    X(outReleaseMs) X(outMakeupDb) X(engineGainDb) X(toneFreqHz) X(toneGainDb) X(toneQ) X(finalGainDb) \
    X(colourCurveDb) X(live)
// clang-format on

static bool sameDesign (const Voicing& a, const Voicing& b)
{
#define QUORAMEL_SAME(field) &&a.field == b.field
    return true QUORAMEL_DESIGN_FIELDS (QUORAMEL_SAME);
#undef QUORAMEL_SAME
}

// 10 log10 (mean square + 1e-14), through the natural logarithm.
static float powerDb (float meanSquare)
{
    return 4.3429448190325175f * std::log (meanSquare + 1e-14f);
}

// The mean square + 1e-14 that powerDb turns into `db`: a level that only meets a threshold is
// compared as a power, without a logarithm per sample.
static float powerAtDb (float db)
{
    return std::exp (db / 4.3429448190325175f);
}

//==============================================================================
int VoiceEngine::decimationFor (double hostSampleRate)
{
    return hostSampleRate > 100000.0 ? 4 : hostSampleRate > 50000.0 ? 2 : 1;
}

void VoiceEngine::prepare (int maxBlockSize, double hostSampleRate)
{
    decimationFactor = decimationFor (hostSampleRate);
    decimationStages = decimationFactor == 4 ? 2 : decimationFactor == 2 ? 1 : 0;
    sampleRate = hostSampleRate / decimationFactor;
    const double fs = sampleRate;
    lookAhead = (int) std::lround (0.08 * fs);

    vocalFilter.prepare (fs);
    enhancement.prepare (fs);
    pitchDetector.prepare (fs);
    colourStage.prepare (fs);
    rateAdapter.prepare (decimationFactor, maxBlockSize);

    designFirstOrderHighPass (rumbleFilter, fs, 60.0);
    designLowPass (lowBand[0], fs, 1000.0, butterworthQ1);
    designLowPass (lowBand[1], fs, 1000.0, butterworthQ2);
    designHighPass (hissFilter, fs, 1500.0, 0.707);
    voiceDelay.assign ((std::size_t) (long) (0.25 * fs) + 2, 0.0f);

    onePole1ms = onePole (1.0, fs);
    onePole3ms = onePole (3.0, fs);
    onePole5ms = onePole (5.0, fs);
    onePole10ms = onePole (10.0, fs);
    onePole20ms = onePole (20.0, fs);
    phraseFall = (float) std::pow (10.0, -6.0 / fs); // 60 dB a second, in power

    reset();
}

void VoiceEngine::reset()
{
    vocalFilter.reset();
    levelMatch.reset();
    enhancement.reset();
    pitchDetector.reset();
    noteTracker.reset();
    keyDetector.reset();
    colourStage.reset();
    rateAdapter.reset();
    phase = 0.0;
    glideNote = 48.0f;
    incrementNote = -1.0f;
    liveNote = 48;
    liveNoteAge = 0;
    liveHeardVoice = liveJump = false;
    exciterFilter = Biquad();
    exciterCounter = 0;

    for (auto* f : { &rumbleFilter, &lowBand[0], &lowBand[1], &hissFilter })
        f->reset();
    toneBands = {};
    clearDelayLines();

    inputCompressor.envelope = outputCompressor.envelope = 0.0f;
    fastLevel = slowLevel = lowBandLevel = shapedLevel = aheadLevel = phraseLevel = 0.0f;
    lowBandPeakDb = powerDb (0.0f);
    gateOpen = false;
    gateGain = 0.0f;
    consonant = vowel = false;
    belowCount = aboveCount = 0;
    activityHeld = true;
    activity = 0.0f;
    silenceToCatchUp = 0;
    outputGain = 1.0f;
    sourcePeak = sourceGateGain = 0.0f;
    sourceGateOpen = false;

    publish();
    voicingValid = false;
}

void VoiceEngine::refreshVoicing (const Voicing& v)
{
    const double fs = sampleRate;
    inputCompressor.attack = (float) onePole (std::max (v.inAttackMs, 0.01f), fs);
    inputCompressor.release = (float) onePole (std::max (v.inReleaseMs, 1.0f), fs);
    outputCompressor.attack = (float) onePole (std::max (v.outAttackMs, 0.01f), fs);
    outputCompressor.release = (float) onePole (std::max (v.outReleaseMs, 1.0f), fs);
    loudnessRise = (float) (1.0 - onePole (std::max (v.outputAttackMs, 1.0f), fs));

    for (size_t b = 0; b < toneBands.size(); ++b)
        if (v.toneFreqHz[b] > 0.0f)
            designPeak (toneBands[b], fs, v.toneFreqHz[b], v.toneQ[b], v.toneGainDb[b]);
    engineGain = dbToGain (v.engineGainDb);
    // Hiss under -150 dB lies below any output's own rounding (24 bits reach -144 dBFS): none.
    hissLevel = v.hissDb > -150.0f ? dbToGain (v.hissDb) * 1.732f : 0.0f;

    vocalFilter.configure (analysedAs (v), fs);
    enhancement.configure (v, fs);
    colourStage.curveChanged();
    levelMatchCoefficient = v.levelMatchMs > 0.0f ? (float) onePole (v.levelMatchMs, fs) : 0.0f;
    if (v.consonantDropDb <= 0.0f)
    {
        lowBand[0].reset();
        lowBand[1].reset();
        lowBandLevel = 0.0f;
        lowBandPeakDb = powerDb (0.0f);
        consonant = vowel = false;
    }

    if (v.expansionSlope >= 1.0f)
        phraseLevel = 0.0f; // not followed: a later gentle expansion starts from the voice's own level
    activityUp = (float) (1.0 / (0.03 * fs));
    liveActivityUp = (float) (1.0 / (0.003 * fs));
    activityDown = (float) (1.0 / (1.5 * fs));
    belowLimit = (int) (0.15 * fs);
    aboveLimit = (int) (0.03 * fs);
    liveAboveLimit = (int) (0.001 * fs);

    cachedVoicing = v;
    voicingValid = true;
    ++designCount;
}

// With a look-ahead the filter analyses the voice 18 ms ahead of the voice it shapes. Played live
// there is nothing ahead to analyse: a window a fifth shorter, weighted more to its newest sound,
// keeps the filter up with the voice instead (measured on the spoken sets: the words lost come
// within a few points of the look-ahead's).
Voicing VoiceEngine::analysedAs (const Voicing& v)
{
    Voicing a = v;
    if (v.live)
    {
        a.windowMs = 0.8f * v.windowMs;
        a.windowRise = std::max (v.windowRise, 0.9f);
    }
    return a;
}

VoiceEngine::PerCall VoiceEngine::beginCall (const Voicing& v)
{
    if (! voicingValid || ! sameDesign (v, cachedVoicing))
        refreshVoicing (v);
    lastAutoKeyMode = v.autoKeyMode;
    if (v.autoKeyMode > 0)
        keyDetector.step (v.autoKeyMode);

    // The note tracker quantises to the detected key's scale in the automatic modes.
    const uint16_t mask = v.autoKeyMode > 0 ? keyDetector.autoScaleMask : v.scaleMask;
    noteTracker.scaleMask = (mask & 0xFFF) == 0 ? (uint16_t) 0xFFF : mask;

    vocalFilter.postFilterEnabled = enhancement.beginCall (std::clamp (v.formantEmphasis, 0.0f, 1.3f),
                                                           std::clamp (v.airAmount, 0.0f, 1.0f),
                                                           std::clamp (v.sibilanceLift, 0.0f, 1.0f),
                                                           std::clamp (v.voiceBlend, 0.0f, 1.5f));

    PerCall c;
    c.inputGain = dbToGain (v.inputGainDb);
    c.finalGain = dbToGain (v.finalGainDb);
    c.gateRelease = (float) onePole (std::max (v.gateReleaseMs, 1.0f), sampleRate);
    c.slowFollower = (float) onePole (std::max (v.levelFollowMs, 0.5f), sampleRate);
    c.gateOpenPower = powerAtDb (v.gateOpenDb);
    c.gateClosePower = powerAtDb (v.gateCloseDb);
    c.threshold = v.detectorThresholdDb > 0.0f ? v.levelThresholdDb : v.detectorThresholdDb;
    c.presentPower = powerAtDb (c.threshold + 12.0f);
    c.fullyPresentPower = powerAtDb (c.threshold + 18.0f);
    c.thresholdPower = powerAtDb (c.threshold);
    c.consonantFloorPower = powerAtDb (c.threshold - 20.0f);
    c.sourceGateLevel = dbToGain (v.sourceGateDb);
    c.analysisLead = v.analysisLeadMs > 0.0f ? (int) (v.analysisLeadMs * 0.001 * sampleRate) : 0;
    c.airPassLead = v.airPassLeadMs > 0.0f ? (int) (v.airPassLeadMs * 0.001 * sampleRate) : 0;
    c.blendLead = (int) (0.0066 * sampleRate);
    c.glide = smoothingStep (std::max (v.glideMs, 0.1f), sampleRate);
    // With a look-ahead the 30 ms the voice must hold before the exciter restarts, and its 30 ms
    // swell, are over before the voice reaches the filter; played live nothing hides them, and
    // the exciter must sound with the voice's first periods.
    c.activityUp = v.live ? liveActivityUp : activityUp;
    c.aboveLimit = v.live ? liveAboveLimit : aboveLimit;
    return c;
}

void VoiceEngine::process (float* samples, int numSamples, const Voicing& v)
{
    const PerCall c = beginCall (v);
    if (silenceToCatchUp > 0)
        catchUpWithSilence (v, c);
    for (int done = 0; done < numSamples; done += Pending::capacity)
        processChunk (samples + done, v.source != nullptr ? v.source + done : nullptr,
                      std::min (numSamples - done, (int) Pending::capacity), v, c);
    shapeTone (samples, numSamples, v);
    publish();
}

// Two passes. The first conditions the voice, follows its levels, tracks its pitch and makes
// the excitation, sample by sample; nothing in it hears the vocal filter's output. The vocal
// filter then shapes the excitation a whole run of samples at once, a run ending where the next
// analysis changes the filter's glide, and the second pass finishes the run sample by sample.
void VoiceEngine::processChunk (float* samples, const float* source, int n, const Voicing& v, const PerCall& c)
{
    int start = 0;
    for (int i = 0; i < n; ++i)
    {
        beginSample (samples[i], source, i, v, c);
        if (vocalFilter.pushAnalysisInput (pending.analysisTap[(size_t) i]))
        {
            finishSamples (samples, start, i, v, c);
            start = i;
            vocalFilter.followPitch (noteTracker.voiced ? (float) (440.0 * std::exp2 ((noteTracker.pitchNote - 69.0) / 12.0)) : 0.0f);
            vocalFilter.analyse (consonant, vowel);
        }
    }
    finishSamples (samples, start, n, v, c);
}

void VoiceEngine::finishSamples (float* samples, int from, int to, const Voicing& v, const PerCall& c)
{
    const int n = to - from;
    float* shaped = pending.shaped.data() + from;
    vocalFilter.shape (pending.excitation.data() + from, shaped, n);
    matchLevels (shaped, from, to, v);
    const VoiceRun voice = voiceFrom (from);
    enhancement.shapeSibilants (shaped, pending.excitation.data() + from, voice, v, n);
    enhancement.filterFixed (shaped, n, v);
    enhancement.addClarity (shaped, voice, vocalFilter.glidingDirectForm(), n);
    const LoudnessLaw law { v.levelThresholdDb, std::max (v.upwardRatio, 1.0f), v.expansionSlope, v.outputTrimDb };
    loudnessTargets (pending.fastPower.data() + from, pending.phrasePower.data() + from, law, n, pending.loudness.data() + from);
    for (int i = from; i < to; ++i)
        samples[i] = finishSample (i, v, c);
}

VoiceRun VoiceEngine::voiceFrom (int i) const
{
    const auto at = (size_t) i;
    return { pending.y.data() + at, pending.airTap.data() + at, pending.blendTap.data() + at,
             pending.analysisTap.data() + at, pending.shapedPower.data() + at };
}

void VoiceEngine::publish()
{
    currentNote = noteTracker.currentNote;
    soundingNote = glideNote;
    pitchNote = noteTracker.pitchNote;
    voiced = noteTracker.voiced;
    autoScaleMask = keyDetector.autoScaleMask;
    keyTonic = keyDetector.keyTonic;
    keyIsMinor = keyDetector.keyIsMinor;
    keyKnown = keyDetector.keyKnown;
}

QUORAMEL_INLINED void VoiceEngine::trackPitch (float undelayedVoice)
{
    if (pitchDetector.push (undelayedVoice))
    {
        noteTracker.onFrame (pitchDetector, keyDetector);
        followLiveNote();
    }
}

// Played live there is no time to wait for the note tracker's agreeing frames. The oscillator's
// note moves to the scale note nearest the newest voiced frame as soon as that frame agrees with
// the one before it (within a semitone: a lone octave error does not) and is clearly nearer the
// new note. Clearly: by the tracker's hysteresis while a note is held, which keeps a vibrato on
// it; by less while the note is young (under 80 ms) or the pitch is moving toward the new one, so
// that a step or a scoop reaches its note in time with the voice. Never against the pitch's
// motion: a voice scooping up to the note it holds stays on it. Unvoiced frames hold the note,
// and the first note after them is sung at once, where a note within a phrase glides.
void VoiceEngine::followLiveNote()
{
    constexpr int youngFrames = 10;
    constexpr float moving = 0.05f; // semitones a frame
    const bool voicedNow = noteTracker.voiced;
    if (voicedNow)
    {
        const float p = noteTracker.latestPitch, motion = p - noteTracker.previousPitch;
        const int candidate = nearestScaleNote (noteTracker.scaleMask, p);
        const bool up = candidate > liveNote;
        const bool toward = up ? motion > moving : motion < -moving;
        const bool against = up ? motion < -moving : motion > moving;
        const float hysteresis = liveNoteAge < youngFrames || toward ? 0.1f : NoteTracker::switchHysteresis;
        if (candidate != liveNote && std::abs (motion) < 1.0f && ! against
            && std::abs (p - (float) candidate) + hysteresis < std::abs (p - (float) liveNote))
        {
            liveNote = candidate;
            liveNoteAge = 0;
            liveJump = ! liveHeardVoice; // a phrase's first note does not slide in from the last one
        }
    }
    liveNoteAge = std::min (liveNoteAge + 1, youngFrames);
    liveHeardVoice = voicedNow;
}

void VoiceEngine::processHostRate (float* samples, int count, const Voicing& voicing)
{
    if (decimationFactor == 1)
    {
        process (samples, count, voicing);
        return;
    }
    rateAdapter.process (samples, voicing.source, count, [this, &voicing] (float* voice, const float* source, int n) {
        Voicing atEngineRate = voicing;
        atEngineRate.source = source;
        process (voice, n, atEngineRate);
    });
}

//==============================================================================
QUORAMEL_INLINED void VoiceEngine::beginSample (float input, const float* source, int i, const Voicing& v, const PerCall& c)
{
    const auto at = (size_t) i;
    const float x = conditionInput (input, v, c);

    float analysisTap = 0.0f;
    const float y = delayVoice (x, v.delaySamples, c.analysisLead, analysisTap);

    followLevels (y, c);
    detectVowelsAndConsonants (y, v, c);
    // Played live the voice is its own undelayed voice: a quiet voiced opening starts the exciter as
    // it does ahead of a look-ahead.
    updateActivity (followVoiceAhead (x, v.delaySamples > 0 || v.live), c);

    // The pitch detector hears x, the undelayed voice, so the note is known before the voice
    // it belongs to reaches the filter.
    trackPitch (x);
    pending.excitation[at] = excitation (source, i, v, c);
    pending.hiss[at] = hissLevel > 0.0f ? hissFilter.process (nextNoise (noiseState)) * hissLevel : 0.0f;

    const int d = v.delaySamples;
    pending.y[at] = y;
    pending.airTap[at] = d > 0 && c.airPassLead > 0 ? voiceAhead (d, c.airPassLead) : y;
    pending.blendTap[at] = d > 0 ? voiceAhead (d, c.blendLead) : y;
    pending.analysisTap[at] = analysisTap;
    pending.shapedPower[at] = followShapedVoice (analysisTap, d > 0 && c.analysisLead > 0);
    pending.fastPower[at] = fastLevel;
    if (v.expansionSlope < 1.0f) // only a gentle expansion reads the phrase level
        pending.phrasePower[at] = followPhrase();
    pending.gateGain[at] = gateGain;
}

// The lattice's output at the filter's gain, level-matched: the followers sample by sample, their
// ratio's power in vector lanes.
void VoiceEngine::matchLevels (float* shaped, int from, int to, const Voicing& v)
{
    const int n = to - from;
    if (v.levelMatchMs <= 0.0f)
    {
        for (int i = 0; i < n; ++i)
            shaped[i] *= vocalFilter.nextGain();
        return;
    }
    const float* e = pending.excitation.data() + from;
    float* excitationPower = pending.excitationPower.data();
    float* outputPower = pending.outputPower.data();
    for (int i = 0; i < n; ++i)
    {
        shaped[i] *= vocalFilter.nextGain();
        levelMatch.follow (e[i], shaped[i], levelMatchCoefficient);
        excitationPower[i] = levelMatch.excitationPower;
        outputPower[i] = levelMatch.outputPower;
    }
    float* gains = pending.gains.data();
    levelMatchGains (excitationPower, outputPower, 0.5f * v.levelMatchAmount, n, gains);
    for (int i = 0; i < n; ++i)
        shaped[i] *= gains[i];
}

// After the clarity stages: loudness and the output chain.
float VoiceEngine::finishSample (int i, const Voicing& v, const PerCall& c)
{
    const auto at = (size_t) i;
    const float w = applyLoudness (pending.shaped[at], pending.loudness[at], pending.gateGain[at], v);
    return finish (w, pending.hiss[at], v, c);
}

QUORAMEL_INLINED float VoiceEngine::conditionInput (float x, const Voicing& v, const PerCall& c)
{
    x = rumbleFilter.process (x * c.inputGain);
    if (v.inputCompressorEnabled)
        x = inputCompressor.process (x, v.inThresholdDb, v.inRatio, v.inKneeDb, v.inMakeupDb);
    return x;
}

// Writes x into the look-ahead line and returns the voice `delay` samples ago; the analysis
// tap may run `lead` samples ahead of it.
QUORAMEL_INLINED float VoiceEngine::delayVoice (float x, int delay, int lead, float& analysisTap)
{
    if (delay <= 0)
    {
        analysisTap = x;
        return x;
    }
    const int length = (int) voiceDelay.size();
    const int d = std::min (delay, length - 1);
    voiceDelay[(std::size_t) voiceDelayWrite] = x;
    const float y = voiceDelay[(std::size_t) ((voiceDelayWrite + length - d) % length)];
    const int tapDelay = d - std::min (d, lead);
    analysisTap = voiceDelay[(std::size_t) ((voiceDelayWrite + length - tapDelay) % length)];
    if (++voiceDelayWrite == length)
        voiceDelayWrite = 0;
    return y;
}

// The voice written (delay - min (delay, lead)) samples before the newest: `lead` samples ahead
// of the delayed voice y.
QUORAMEL_INLINED float VoiceEngine::voiceAhead (int delay, int lead) const
{
    const int length = (int) voiceDelay.size();
    const int d = std::min (delay, length - 1);
    const int back = d - std::min (d, lead);
    const int newest = voiceDelayWrite == 0 ? length - 1 : voiceDelayWrite - 1;
    return voiceDelay[(std::size_t) ((newest + length - back) % length)];
}

// Levels are compared as powers (the thresholds made powers once a call); only the loudness
// law, later and in vector lanes, turns the fast one into dB.
QUORAMEL_INLINED void VoiceEngine::followLevels (float y, const PerCall& c)
{
    const float y2 = y * y;
    fastLevel = y2 + (fastLevel - y2) * (float) onePole5ms;
    slowLevel = y2 + (slowLevel - y2) * c.slowFollower;
}

// The voice's phrase level: the 5 ms mean square's peak, falling 60 dB a second (6 dB over a 100 ms
// gap between two sounds); the loudness law's expansion lifts it, not the gaps under it.
QUORAMEL_INLINED float VoiceEngine::followPhrase()
{
    phraseLevel = std::max (fastLevel, phraseLevel * phraseFall);
    return phraseLevel;
}

// The 5 ms mean square (+ 1e-14) of the undelayed voice, when there is a look-ahead; else 0.
QUORAMEL_INLINED float VoiceEngine::followVoiceAhead (float x, bool delayed)
{
    if (! delayed)
        return 0.0f;
    const float x2 = x * x;
    aheadLevel = x2 + (aheadLevel - x2) * (float) onePole5ms;
    return aheadLevel + 1e-14f;
}

// The 5 ms mean square of the voice the vocal filter analyses; when it does not lead, y's.
QUORAMEL_INLINED float VoiceEngine::followShapedVoice (float analysisTap, bool leads)
{
    if (! leads)
        return shapedLevel = fastLevel;
    const float a2 = analysisTap * analysisTap;
    shapedLevel = a2 + (shapedLevel - a2) * (float) onePole5ms;
    return shapedLevel;
}

QUORAMEL_INLINED void VoiceEngine::updateGate (const Voicing& v, const PerCall& c)
{
    const float slowPower = slowLevel + 1e-14f;
    if (! gateOpen && slowPower > c.gateOpenPower)
        gateOpen = true;
    else if (gateOpen && slowPower < c.gateClosePower)
        gateOpen = false;
    const float target = gateOpen || ! v.gateEnabled ? 1.0f : 0.0f;
    const float k = target > gateGain ? (float) onePole1ms : c.gateRelease;
    gateGain = target + (gateGain - target) * k;
}

// A consonant: the voice is present but its low band fell well below its recent peak (a
// fricative or plosive). A vowel: loud, with the low band near its peak. The vocal filter reads
// the vowel only to glide back to it on a consonant: with no consonant detector (a drop of 0 or
// less) neither is worked out, and the low band rests cleared.
QUORAMEL_INLINED void VoiceEngine::detectVowelsAndConsonants (float y, const Voicing& v, const PerCall& c)
{
    updateGate (v, c);
    if (v.consonantDropDb <= 0.0f)
        return;

    const float u = lowBand[1].process (lowBand[0].process (y));
    lowBandLevel = u * u + (lowBandLevel - u * u) * (float) onePole5ms;
    const float lowDb = powerDb (lowBandLevel);
    lowBandPeakDb = std::max (lowBandPeakDb - 30.0f / (float) sampleRate, lowDb);

    const float fastPower = fastLevel + 1e-14f;
    consonant = lowDb < lowBandPeakDb - v.consonantDropDb && fastPower > c.consonantFloorPower;
    vowel = fastPower > c.thresholdPower && lowDb > lowBandPeakDb - 3.0f;
}

// Rises to 1 within 30 ms of singing; after 150 ms below X + 12 dB starts a 1.5 s fade that
// lasts until the voice has been above X + 18 dB for 30 ms. The voice is heard at both ends of
// the look-ahead, the undelayed voice (`aheadPower`) and the delayed one: the internal exciter
// this drives is at full strength when the first syllable reaches the vocal filter, however
// long the look-ahead, and fades only after the delayed voice has ended. The undelayed voice
// starts the activity from X + 12 dB, the level that keeps it going: a phrase that opens on a
// quiet voiced consonant ("the ...") then sounds from the consonant on, not from the vowel,
// while the look-ahead still leaves the 30 ms and the ramp before it reaches the filter.
QUORAMEL_INLINED void VoiceEngine::updateActivity (float aheadPower, const PerCall& c)
{
    const float fastPower = fastLevel + 1e-14f;
    const bool present = fastPower > c.presentPower || aheadPower > c.presentPower;
    const bool fullyPresent = fastPower > c.fullyPresentPower || aheadPower > c.presentPower;
    belowCount = present ? 0 : belowCount + 1;
    aboveCount = fullyPresent ? aboveCount + 1 : 0;

    const auto rampDown = [this] { activity = std::max (activity - activityDown, 0.0f); };
    if (activityHeld && aboveCount < c.aboveLimit)
    {
        rampDown();
        return;
    }
    activityHeld = false;
    if (belowCount < belowLimit)
        activity = std::min (activity + c.activityUp, 1.0f);
    else
    {
        activityHeld = true;
        rampDown();
    }
}

QUORAMEL_INLINED float VoiceEngine::excitation (const float* source, int i, const Voicing& v, const PerCall& c)
{
    if (source != nullptr)
        return conditionExternalSource (source[i], v, c);
    return internalExcitation (v, c);
}

// The oscillator's phase increment for the gliding note; a held note keeps its increment.
double VoiceEngine::exciterIncrementNow()
{
    if (glideNote != incrementNote)
    {
        incrementNote = glideNote;
        exciterIncrement = std::clamp (440.0 * std::exp2 ((glideNote - 69.0) / 12.0) / sampleRate, 1e-6, 0.49);
    }
    return exciterIncrement;
}

// The oscillator sings the tracked note with portamento; its low-pass closes and its level
// falls as the voice's activity fades.
float VoiceEngine::internalExcitation (const Voicing& v, const PerCall& c)
{
    const float target = v.followFreely ? (noteTracker.voiced ? noteTracker.pitchNote : glideNote)
                                        : (float) (v.live ? liveNote : noteTracker.currentNote);
    glideNote = liveJump && v.live ? target : glideNote + (target - glideNote) * c.glide;
    liveJump = false;
    const double increment = exciterIncrementNow();

    const float o = sourceOscillator (phase, increment, v.colour) * 1.732f;
    const float coloured = colourStage.process (o, v, noiseState, v.colour);
    const float r = nextNoise (noiseState);

    if (exciterCounter >= 31)
    {
        exciterCounter = 0;
        const float q = std::max (0.0f, 1.0f - 3.0f * (1.0f - activity));
        const double fc = v.exciterOpenHz * std::pow ((double) v.exciterClosedHz / v.exciterOpenHz, 1.0 - q);
        designLowPass (exciterFilter, sampleRate, fc, 0.7071);
    }
    else
    {
        ++exciterCounter;
    }

    const float m = std::clamp (v.noiseMix, 0.0f, 1.0f);
    const float mixed = exciterFilter.process (coloured * std::sqrt (1.0f - m) + r * 1.732f * std::sqrt (m));
    return exciterLevel * activity * activity * std::sqrt (activity) * mixed;
}

// An external source (MIDI synthesiser or sidechain) is lifted by 21 dB and gated on its own
// peak, so that its noise floor does not speak through the filter between phrases.
float VoiceEngine::conditionExternalSource (float in, const Voicing& v, const PerCall& c)
{
    float s = in * 11.2f;
    if (v.sourceGateDb > -150.0f)
    {
        const float open = c.sourceGateLevel;
        sourcePeak = std::max (sourcePeak * (float) onePole20ms, std::abs (in));
        if (sourcePeak > open)
            sourceGateOpen = true;
        else if (sourcePeak < 0.708f * open)
            sourceGateOpen = false;
        const float target = sourceGateOpen ? 1.0f : 0.0f;
        const float k = target > sourceGateGain ? (float) onePole1ms : (float) onePole10ms;
        sourceGateGain = target + (sourceGateGain - target) * k;
        s *= sourceGateGain;
    }
    return s;
}

// The vocal filter delivers the excitation's level; this gives the output the voice's
// loudness, compressed above the threshold and expanded below it, and applies the gate.
// `target` is the law's gain for this sample's level (loudnessTargets).
float VoiceEngine::applyLoudness (float w, float target, float gate, const Voicing& v)
{
    const float alpha = target > outputGain && v.outputAttackMs > 0.0f ? loudnessRise : 1.0f - (float) onePole3ms;
    outputGain += (target - outputGain) * alpha;
    return w * outputGain * gate;
}

float VoiceEngine::finish (float w, float hiss, const Voicing& v, const PerCall& c)
{
    float out = (0.1f * w + hiss) * c.finalGain;
    if (v.outputCompressorEnabled)
        out = outputCompressor.process (out, v.outThresholdDb, v.outRatio, v.outKneeDb, v.outMakeupDb);
    out *= engineGain;
    return v.invertOutput ? -out : out;
}

// The tone bands are the chain's last, fixed filters: they run over the whole block at once.
void VoiceEngine::shapeTone (float* samples, int n, const Voicing& v)
{
    std::array<Biquad, 12> active;
    std::array<size_t, 12> from {};
    int count = 0;
    for (size_t b = 0; b < toneBands.size(); ++b)
        if (v.toneFreqHz[b] > 0.0f)
        {
            from[(size_t) count] = b;
            active[(size_t) count++] = toneBands[b];
        }
    biquadCascade (samples, n, active.data(), count);
    for (int i = 0; i < count; ++i)
        toneBands[from[(size_t) i]] = active[(size_t) i];
}

float VoiceEngine::Compressor::process (float x, float thresholdDb, float ratio, float kneeDb, float makeupDb)
{
    const float levelDb = 20.0f * std::log10 (std::max (std::abs (x) + 1e-9f, 1e-9f));
    const float wanted = softKneeGain (levelDb, thresholdDb, ratio, kneeDb);
    const float k = envelope > wanted ? attack : release;
    envelope = k * envelope + (1.0f - k) * wanted;
    return x * dbToGain (envelope + makeupDb);
}

//==============================================================================
void VoiceEngine::seedKey (int keyIndex)
{
    if (keyIndex < 0 || keyIndex > 23)
        return;
    keyDetector.seedKey (keyIndex);
    publish();
}

void VoiceEngine::skipSilence (long samples, long calls)
{
    if (samples <= 0)
        return;
    if (silenceToCatchUp == 0)
        activityAtRest = activity;
    silenceToCatchUp += samples;
    vocalFilter.skipSilence (samples);
    pitchDetector.skipSilence (samples);
    if (lastAutoKeyMode > 0)
        keyDetector.skipCalls (calls);

    // Silence holds the activity (its 150 ms below the line are long past) and fades it.
    belowCount = (int) std::min<long> ((long) belowCount + samples, 1L << 30);
    aboveCount = 0;
    activity = std::max (activityAtRest - (float) silenceToCatchUp * activityDown, 0.0f);
    lowBandPeakDb = std::max (lowBandPeakDb - 30.0f * (float) ((double) samples / sampleRate), powerDb (0.0f));

    phraseLevel = decayedBy (phraseLevel, phraseFall, samples);
    // The compressors release towards no reduction.
    inputCompressor.envelope = decayedBy (inputCompressor.envelope, inputCompressor.release, samples);
    outputCompressor.envelope = decayedBy (outputCompressor.envelope, outputCompressor.release, samples);
    enhancement.skipSilence (samples);
}

// The skipped samples, caught up at the first call after them, which knows what excites the
// filter. A hiss draws one noise a sample; the internal exciter one or two more, and its
// oscillator, colour stage and low-pass ran on through the silence. It runs its last few
// milliseconds again, as they ran (the activity fading as it did), so that its filters hold what
// they would have held; before them only its phase and the noise move on.
void VoiceEngine::catchUpWithSilence (const Voicing& v, const PerCall& c)
{
    const long skipped = silenceToCatchUp;
    silenceToCatchUp = 0;
    const int hissDraws = hissLevel > 0.0f ? 1 : 0;
    if (v.source != nullptr)
    {
        noiseState = noiseAfter (noiseState, (uint64_t) (skipped * hissDraws));
        return;
    }

    // The low-pass settles within a few milliseconds; the colour stage's 15 Hz DC blocker, when
    // the colour uses it, within some 50.
    const long again = std::min (skipped, (long) ((v.colour == 0.5f ? 0.01 : 0.05) * sampleRate));
    const long before = skipped - again;
    const int drawsPerSample = hissDraws + 1 + (v.colour > 0.75f ? 1 : 0); // the exciter's, the colour stage's breath
    noiseState = noiseAfter (noiseState, (uint64_t) before * (uint64_t) drawsPerSample);
    phase += (double) before * exciterIncrementNow();
    phase -= std::floor (phase);
    exciterCounter = (int) ((exciterCounter + before) % 32);

    const float fadedTo = activity;
    for (long i = before + 1; i <= skipped; ++i)
    {
        activity = std::max (activityAtRest - (float) i * activityDown, 0.0f);
        internalExcitation (v, c);
        if (hissDraws > 0)
            nextNoise (noiseState);
    }
    activity = fadedTo;
}

void VoiceEngine::clearDelayLines()
{
    std::fill (voiceDelay.begin(), voiceDelay.end(), 0.0f);
    voiceDelayWrite = 0;
}

} // namespace quoramel
