#pragma once

#include "../engine/Excitation.h"
#include "../engine/Voicing.h"
#include "../engine/kernels/SynthVoices.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace quoramel
{

// The MIDI-played source: ten voices of a band-limited oscillator with a loudness-following
// low-pass, played through JUCE's synthesiser with pitch bend, vibrato from the modulation
// wheel or channel pressure, pedals and a short glide between notes. Its sum is normalised by
// the voices' summed amplitudes and coloured like the internal oscillator.
class MidiSynth
{
public:
    static constexpr int numVoices = 10;

    struct Sound : juce::SynthesiserSound
    {
        bool appliesToNote (int) override { return true; }
        bool appliesToChannel (int) override { return true; }
    };

    // The voice's brightness low-pass: a TPT state-variable low-pass with the arithmetic of
    // juce::dsp::StateVariableTPTFilter, inline and for one channel.
    struct BrightnessFilter
    {
        double sampleRate = 44100.0;
        StateVariableSection section;
        float cutoff = -1.0f;

        void prepare (double fs, float resonance);
        void setCutoffFrequency (float hz);
        void reset() { section.s1 = section.s2 = 0.0f; }
        float processSample (float x)
        {
            float low;
            section.process (x, low);
            return low;
        }
    };

    // juce::ADSR as the voices use it (a 5 ms attack, no decay, full sustain, a 0.5 s release),
    // its arithmetic kept and its state in view, so that the voices can render side by side.
    struct Envelope
    {
        int state = 0; // 0 idle, 1 attack, 2 sustain, 3 release
        float value = 0.0f, attackRate = -1.0f, releaseRate = 0.0f, releaseSeconds = 0.5f;
        double sampleRate = 44100.0;

        void prepare (double fs, float attackSeconds, float releaseTimeSeconds);
        bool isActive() const noexcept { return state != 0; }
        void reset() noexcept { value = 0.0f, state = 0; }
        void noteOn() noexcept;
        void noteOff() noexcept;
    };

    class Voice : public juce::SynthesiserVoice
    {
    public:
        explicit Voice (MidiSynth& owner);

        // Message thread (or the audio thread when the synthesiser resets), never during a render.
        void prepare (double sampleRate, int maximumBlockSize);
        void reset();

        bool canPlaySound (juce::SynthesiserSound*) override { return true; }
        void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*, int currentPitchWheelPosition) override;
        void stopNote (float velocity, bool allowTailOff) override;
        void pitchWheelMoved (int newPitchWheelValue) override;
        void controllerMoved (int, int) override {}
        void renderNextBlock (juce::AudioBuffer<float>&, int startSample, int numSamples) override;
        using juce::SynthesiserVoice::renderNextBlock;

        // The voice's state as a lane of the side-by-side render (with the settings every voice
        // shares), and back from it afterwards.
        void toLane (VoiceLanes& lanes, int lane) const;
        void fromLane (const VoiceLanes& lanes, int lane);

        // For inspection and tests.
        float getPitch() const { return currentPitch; }
        float getBend() const { return currentBend; }
        float getFadeGain() const { return fadeGain; }

        float lastPitch = -1.0f;       // note units; -1: none since the last reset
        juce::int64 noteStartCount = 0; // owner's sample count when the note started

    private:
        float chooseGlideStart (int midiNoteNumber) const;
        void endNote();

        MidiSynth& synth;
        double phase = 0.0;
        BrightnessFilter filter;
        float cutoffLimit = 5000.0f;
        Envelope envelope;
        float targetPitch = 60.0f, currentPitch = -1.0f;
        float currentBend = 0.0f, targetBend = 0.0f, bendCoefficient = 0.0f;
        float fadeGain = 1.0f, fadeStep = 0.0f;
        double phaseIncrement = 0.0;
        float incrementPitch = -1000.0f; // the pitch phaseIncrement was computed for
        int controlCounter = 0;
        bool fastStop = false;
    };

    class VoiceAllocator : public juce::Synthesiser
    {
    public:
        // Recentres the wheel of all sixteen channels, under the synthesiser's lock: the value
        // remembered for the next note too, so that it starts unbent.
        void centrePitchWheels()
        {
            const juce::ScopedLock sl (lock);
            for (int channel = 1; channel <= 16; ++channel)
            {
                lastPitchWheelValues[channel - 1] = 8192;
                handlePitchWheel (channel, 8192);
            }
        }

        int getRememberedPitchWheel (int channel) const { return lastPitchWheelValues[channel - 1]; }

        MidiSynth* owner = nullptr;

    protected:
        // Every sounding voice at once, side by side (renderVoiceLanes), in place of one after another.
        void renderVoices (juce::AudioBuffer<float>&, int startSample, int numSamples) override;
        using juce::Synthesiser::renderVoices;

        // Prefers a voice still ringing out, nearest in pitch, so that legato notes glide.
        juce::SynthesiserVoice* findFreeVoice (juce::SynthesiserSound*, int midiChannel, int midiNoteNumber,
                                               bool stealIfNoneAvailable) const override;
    };

    MidiSynth();

    // Message thread, from the processor's preparation.
    void prepare (double sampleRate, int samplesPerBlock);

    // Audio thread: silence every voice and forget controllers, bends and glide history.
    void reset();
    void resetPitchWheels();

    // Audio thread. Renders numSamples of the source into destination.
    void renderSource (const juce::MidiBuffer& midi, int numSamples, const Voicing& voicing, float colour,
                       float* destination);

    // Audio thread: no voice sounds, not even a release.
    bool isSilent() const;

    // Audio thread: n samples went by with no event and no voice sounding, unrendered: the
    // clock and the vibrato move on as rendering them would have moved them.
    void skipSilence (long n);

    // Audio thread: the host transport stopped.
    void clearVibratoInputs() { modWheel = channelPressure = 0.0f; }
    void releaseAllNotes() { allocator.allNotesOff (0, true); }

    VoiceAllocator allocator;
    Voice& voice (int index) { return *static_cast<Voice*> (allocator.getVoice (index)); }
    const Voice& voice (int index) const { return *static_cast<const Voice*> (allocator.getVoice (index)); }

    // Read by the voices while they render.
    double sampleRate = 44100.0;
    float shape = 0.5f;
    float glideCoefficient = 0.1f;
    std::vector<float> pitchOffsets;
    juce::int64 sampleCount = 0;

private:
    void scanControllers (const juce::MidiBuffer& midi);
    const juce::MidiBuffer& withoutSysEx (const juce::MidiBuffer& midi);
    void computeVibrato (int n);

    void renderSideBySide (juce::AudioBuffer<float>&, int startSample, int numSamples, Voice* only);

    std::array<Voice*, numVoices> voices {}; // owned by the allocator
    VoiceLanes lanes;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer playable; // the block's events without SysEx, reserved in prepare
    ColourStage colourStage;
    std::array<float, 9> colourCurve {}; // the voicing's curve the colour stage's gains were made for
    uint32_t noiseState = 0x12345678u;
    double vibratoPhase = 0.0;
    float modWheel = 0.0f, channelPressure = 0.0f, vibratoDepth = 0.0f;

    JUCE_DECLARE_NON_COPYABLE (MidiSynth)
};

} // namespace quoramel
