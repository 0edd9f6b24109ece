#pragma once

#include "DspBlocks.h"
#include "Enhancement.h"
#include "Excitation.h"
#include "KeyDetector.h"
#include "PitchTracking.h"
#include "RateAdapter.h"
#include "VocalFilter.h"
#include "Voicing.h"

#include <array>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace quoramel
{

// The talk box: conditions the voice, measures its level and detects vowels and consonants,
// makes the excitation, shapes it with the vocal filter, imposes the voice's loudness and gate
// and runs the output chain. Everything runs on the audio thread except prepare.
class VoiceEngine
{
public:
    // Message thread. Sets the rates (host rate / 1, 2 or 4), sizes every buffer, designs the
    // fixed filters and resets all state.
    void prepare (int maxBlockSize, double hostSampleRate);
    // Audio thread. Back to the state prepare leaves, for the same rate and block size, without
    // allocating: the restart after a runaway.
    void reset();

    // Audio thread. Processes numSamples engine-rate samples of the voice in place; the caller
    // may cut a block into chunks of any size.
    void process (float* samples, int numSamples, const Voicing& voicing);

    // Audio thread. Processes `count` host-rate samples in place, through the rate adapter when
    // the engine runs below the host rate. `voicing.source`, if set, points at host-rate samples.
    void processHostRate (float* samples, int count, const Voicing& voicing);

    // Audio thread. Starts the key detector from a known key (tonic + 12 when minor).
    void seedKey (int keyIndex);

    // Audio thread. Clears the look-ahead line, as a source switch needs.
    void clearDelayLines();

    // Audio thread. The engine was not run for `samples` engine samples (`calls` calls) of
    // silence, after it had heard enough of it to empty its look-ahead line and its analysis
    // windows: it holds still then but for what silence keeps moving (the activity's fade, the
    // long followers, the analyses' places, the noise, the oscillator), which moves on as those
    // samples would have moved it: here, and the internal exciter at the next call.
    void skipSilence (long samples, long calls);

    // How far the engine divides a host rate: by 2 above 50 kHz, by 4 above 100 kHz, where its
    // analyses would otherwise cost more for nothing a voice holds.
    static int decimationFor (double hostSampleRate);
    int getDecimationFactor() const { return decimationFactor; }

    // VOICE's look-ahead, in engine samples: what Voicing.delaySamples is set to when the voice is
    // delayed so that the oscillator's pitch is known at each onset (80 ms).
    int lookAheadSamples() const { return lookAhead; }
    // The output's delay in host samples behind the input, with the look-ahead or without it:
    // the rate adapter's path, when the engine runs below the host rate, and the look-ahead.
    int latencyInHostSamples (bool withLookAhead) const
    {
        return (withLookAhead ? decimationFactor * lookAhead : 0) + rateAdapter.latency();
    }
    double getSampleRate() const { return sampleRate; }
    long getDesignCount() const { return designCount; } // voicing refreshes since construction

    // Published after each call, read by the processor.
    int currentNote = 48;
    float soundingNote = 48.0f; // the internal oscillator's note as it glides (MIDI, fractional)
    float pitchNote = 48.0f;
    bool voiced = false;
    bool gateOpen = false;
    uint16_t autoScaleMask = 0xFFF;
    int keyTonic = 0;
    bool keyIsMinor = false;
    bool keyKnown = false;

    // Detector state, readable for tests.
    bool consonant = false, vowel = false;
    float activity = 0.0f;
    float gateGain = 0.0f;
    float outputGain = 1.0f;

private:
    struct Compressor
    {
        float envelope = 0.0f, attack = 0.0f, release = 0.0f;
        float process (float x, float thresholdDb, float ratio, float kneeDb, float makeupDb);
    };

    struct PerCall
    {
        float inputGain, finalGain, gateRelease, slowFollower, threshold, sourceGateLevel, glide, activityUp;
        float gateOpenPower, gateClosePower, presentPower, fullyPresentPower, thresholdPower, consonantFloorPower;
        int analysisLead, airPassLead, blendLead, aboveLimit;
    };

    // What the first pass over a sample leaves for the vocal filter and the stages after it.
    struct Pending
    {
        static constexpr int capacity = EnhancementStages::maxRun;
        std::array<float, capacity> excitation, shaped, y, airTap, blendTap, analysisTap, shapedPower, fastPower, phrasePower,
            gateGain, hiss;
        // The loudness law's targets, and a run's level-match followers and gains, worked out in
        // vector lanes.
        std::array<float, capacity> loudness, excitationPower, outputPower, gains;
    };

    void refreshVoicing (const Voicing& v);
    static Voicing analysedAs (const Voicing& v);
    PerCall beginCall (const Voicing& v);
    void processChunk (float* samples, const float* source, int n, const Voicing& v, const PerCall& c);
    void beginSample (float input, const float* source, int i, const Voicing& v, const PerCall& c);
    void finishSamples (float* samples, int from, int to, const Voicing& v, const PerCall& c);
    void matchLevels (float* shaped, int from, int to, const Voicing& v);
    float finishSample (int i, const Voicing& v, const PerCall& c);
    VoiceRun voiceFrom (int i) const;

    float conditionInput (float x, const Voicing& v, const PerCall& c);
    float delayVoice (float x, int delay, int lead, float& analysisTap);
    void followLevels (float y, const PerCall& c);
    float followShapedVoice (float analysisTap, bool leads);
    void updateGate (const Voicing& v, const PerCall& c);
    void detectVowelsAndConsonants (float y, const Voicing& v, const PerCall& c);
    float followVoiceAhead (float x, bool delayed);
    float followPhrase();
    void updateActivity (float aheadPower, const PerCall& c);
    float excitation (const float* source, int i, const Voicing& v, const PerCall& c);
    float internalExcitation (const Voicing& v, const PerCall& c);
    double exciterIncrementNow();
    void trackPitch (float undelayedVoice);
    void followLiveNote();
    void catchUpWithSilence (const Voicing& v, const PerCall& c);
    void publish();

    float voiceAhead (int delay, int lead) const;

    float conditionExternalSource (float s, const Voicing& v, const PerCall& c);
    float applyLoudness (float w, float target, float gate, const Voicing& v);
    float finish (float w, float hiss, const Voicing& v, const PerCall& c);
    void shapeTone (float* samples, int n, const Voicing& v);

    int decimationFactor = 1, decimationStages = 0, lookAhead = 0;
    double sampleRate = 44100.0;
    Voicing cachedVoicing;
    bool voicingValid = false;
    long designCount = 0;

    Biquad rumbleFilter, hissFilter;
    std::array<Biquad, 2> lowBand;
    std::array<Biquad, 12> toneBands;
    Compressor inputCompressor, outputCompressor;

    std::vector<float> voiceDelay;
    int voiceDelayWrite = 0;

    double onePole1ms = 0.0, onePole5ms = 0.0, onePole3ms = 0.0, onePole10ms = 0.0, onePole20ms = 0.0;
    float fastLevel = 0.0f, slowLevel = 0.0f, shapedLevel = 0.0f, aheadLevel = 0.0f;
    float phraseLevel = 0.0f, phraseFall = 1.0f; // the phrase level (followPhrase) and its fall a sample
    float lowBandLevel = 0.0f, lowBandPeakDb = -140.0f;
    int belowCount = 0, aboveCount = 0;
    bool activityHeld = true;
    float activityUp = 0.0f, liveActivityUp = 0.0f, activityDown = 0.0f;
    int belowLimit = 0, aboveLimit = 0, liveAboveLimit = 0;
    float loudnessRise = 0.0f;

    Pending pending;
    VocalFilter vocalFilter;
    LevelMatch levelMatch;
    EnhancementStages enhancement;
    float levelMatchCoefficient = 0.0f;

    int lastAutoKeyMode = 0;
    long silenceToCatchUp = 0;   // skipped samples the noise and the exciter have yet to pass
    float activityAtRest = 0.0f; // the activity when they began
    float sourcePeak = 0.0f, sourceGateGain = 0.0f;
    bool sourceGateOpen = false;

    uint32_t noiseState = 0x12345678u;
    float engineGain = 1.0f, hissLevel = 0.0f;

    RateAdapter rateAdapter;

    PitchDetector pitchDetector;
    NoteTracker noteTracker;
    KeyDetector keyDetector;

    // Internal exciter
    static constexpr float exciterLevel = 0.848f;
    double phase = 0.0, exciterIncrement = 0.0;
    float glideNote = 48.0f, incrementNote = -1.0f; // the note exciterIncrement belongs to
    // Played live, the oscillator's note: the scale note nearest the sung pitch (followLiveNote).
    int liveNote = 48, liveNoteAge = 0; // frames since it changed, up to 10
    bool liveHeardVoice = false, liveJump = false; // the last frame was voiced; the next note starts a phrase
    ColourStage colourStage;
    Biquad exciterFilter;
    int exciterCounter = 0;
};

static_assert (! std::is_polymorphic_v<VoiceEngine>);

} // namespace quoramel
