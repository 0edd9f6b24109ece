#include "MidiSynth.h"

#include "../engine/AnalysisKernels.h"
#include "../engine/Noise.h"

#include <algorithm>

namespace quoramel
{

//==============================================================================
void MidiSynth::BrightnessFilter::prepare (double fs, float resonance)
{
    sampleRate = fs;
    section.R2 = (float) (1.0 / resonance);
    cutoff = -1.0f;
    setCutoffFrequency (1000.0f);
    reset();
}

void MidiSynth::BrightnessFilter::setCutoffFrequency (float hz)
{
    if (hz == cutoff)
        return; // a held note at a steady level keeps its filter
    cutoff = hz;
    section.design ((float) std::tan (juce::MathConstants<double>::pi * hz / sampleRate), section.R2);
}

//==============================================================================
MidiSynth::Voice::Voice (MidiSynth& owner) : synth (owner) {}

void MidiSynth::Voice::prepare (double sampleRate, int maximumBlockSize)
{
    juce::ignoreUnused (maximumBlockSize);
    filter.prepare (sampleRate, 0.70710677f);
    cutoffLimit = 0.45f * (float) sampleRate;
    envelope.setSampleRate (sampleRate);
    envelope.setParameters ({ 0.005f, 0.0f, 1.0f, 0.5f });
    bendCoefficient = (float) (1.0 - std::exp (-1.0 / (0.005 * sampleRate)));
    fadeStep = 1.0f / (0.005f * (float) sampleRate);
    reset();
}

void MidiSynth::Voice::reset()
{
    envelope.reset();
    filter.reset();
    phase = 0.0;
    lastPitch = -1.0f;
    targetBend = 0.0f;
    currentPitch = -1.0f;
    currentBend = 0.0f;
    fastStop = false;
    fadeGain = 1.0f;
    controlCounter = 0;
    incrementPitch = -1000.0f;
    clearCurrentNote();
}

static float bendFromWheel (int wheel)
{
    return ((float) wheel - 8192.0f) / 8192.0f * 2.0f;
}

// The pitch a silent voice starts from: the nearest last pitch of the other voices, skipping
// those started within the last 5 ms (the other notes of a chord struck together).
float MidiSynth::Voice::chooseGlideStart (int midiNoteNumber) const
{
    const juce::int64 threshold = synth.sampleCount - (juce::int64) (synth.sampleRate * 0.005);
    const Voice* nearest = nullptr;
    for (int v = 0; v < synth.allocator.getNumVoices(); ++v)
    {
        const auto* other = static_cast<const Voice*> (synth.allocator.getVoice (v));
        if (other == this || other->lastPitch < 0.0f)
            continue;
        if (other->isVoiceActive() && other->noteStartCount > threshold)
            continue;
        if (nearest == nullptr
            || std::abs (other->lastPitch - (float) midiNoteNumber) < std::abs (nearest->lastPitch - (float) midiNoteNumber))
            nearest = other;
    }
    return nearest != nullptr ? nearest->lastPitch : (float) midiNoteNumber;
}

void MidiSynth::Voice::startNote (int midiNoteNumber, float, juce::SynthesiserSound*, int currentPitchWheelPosition)
{
    targetPitch = (float) midiNoteNumber;
    targetBend = bendFromWheel (currentPitchWheelPosition);

    if (! envelope.isActive())
    {
        currentPitch = chooseGlideStart (midiNoteNumber);
        currentBend = targetBend;
        filter.reset();
        fadeGain = 1.0f;
    }
    // A voice re-used while it still sounds glides on from where it is.

    fastStop = false;
    controlCounter = 0;
    noteStartCount = synth.sampleCount;
    envelope.noteOn();
}

void MidiSynth::Voice::stopNote (float, bool allowTailOff)
{
    if (allowTailOff)
        envelope.noteOff();
    else
        fastStop = true; // fades out over 5 ms in the render, unless a new note cancels it
}

void MidiSynth::Voice::pitchWheelMoved (int newPitchWheelValue)
{
    targetBend = bendFromWheel (newPitchWheelValue);
}

void MidiSynth::Voice::updateControls (int i, float amp)
{
    const float p = currentPitch + currentBend + synth.pitchOffsets[(size_t) i];
    // exp2 where pow would do: the same curves at a fraction of the cost, ten voices every 8
    // samples; and only when the pitch moved.
    if (p != incrementPitch)
    {
        incrementPitch = p;
        phaseIncrement = std::exp2 (((double) p - 69.0) / 12.0) * 440.0 / synth.sampleRate;
    }
    // 300 Hz silent, 5 kHz at full level; below Nyquist at low rates, where the filter would go unstable.
    constexpr float log2Of006 = -4.0588937f; // log2 (0.06)
    filter.setCutoffFrequency (std::min (5000.0f * std::exp2 (log2Of006 * (1.0f - amp)), cutoffLimit));
}

void MidiSynth::Voice::endNote()
{
    lastPitch = currentPitch;
    fastStop = false;
    fadeGain = 1.0f;
    envelope.reset();
    clearCurrentNote();
}

// The voice's controls sample by sample, from `start` up to the next control update (every
// 8 samples) or the end of the note: glides, envelope, fade and the phase of each sample.
// Returns how many samples it advanced.
int MidiSynth::Voice::advanceControls (int start, int count, float* amps)
{
    // Worked on in locals, so that the stores of the run do not make every value reload.
    auto env = envelope;
    float pitch = currentPitch, bend = currentBend, fade = fadeGain;
    double ph = phase;
    int counter = controlCounter;
    const float glide = synth.glideCoefficient;
    int n = 0;
    while (n < count && (n == 0 || counter % 8 != 0))
    {
        pitch += glide * (targetPitch - pitch);
        bend += bendCoefficient * (targetBend - bend);
        const float level = env.getNextSample();

        if (fastStop)
            fade -= fadeStep;
        else if (fade < 1.0f)
            fade = std::min (fade + fadeStep, 1.0f);
        const float amp = level * (fade < 1.0f ? std::max (fade, 0.0f) : 1.0f);
        amps[n] = amp;

        if (counter++ % 8 == 0)
        {
            currentPitch = pitch;
            currentBend = bend;
            updateControls (start + n, amp);
        }

        ph += phaseIncrement;
        if (ph >= 1.0)
            ph -= 1.0;
        phases[(size_t) n++] = ph;

        if (! env.isActive() || (fastStop && fade <= 0.0f))
        {
            noteEnds = true;
            break;
        }
    }
    envelope = env;
    currentPitch = pitch;
    currentBend = bend;
    fadeGain = fade;
    phase = ph;
    controlCounter = counter;
    return n;
}

// A run of samples between control updates shares one increment and one filter: the
// controls advance first, then the oscillator makes the run's samples side by side.
void MidiSynth::Voice::renderNextBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples)
{
    if (! isVoiceActive())
        return;

    float* audio = output.getWritePointer (0);
    float* amplitude = output.getWritePointer (1);
    std::array<float, 8> amps, waves;
    noteEnds = false;
    for (int i = startSample; i < startSample + numSamples;)
    {
        const int run = advanceControls (i, std::min (startSample + numSamples - i, 8), amps.data());
        oscillatorWaves (phases.data(), phaseIncrement, synth.shape, waves.data(), run);
        auto runFilter = filter; // in registers: the output cannot be written through it
        for (int n = 0; n < run; ++n)
        {
            const float y = runFilter.processSample (waves[(size_t) n] * 1.732f);
            const float amp = amps[(size_t) n];
            audio[i + n] += y * amp * amp * std::sqrt (amp);
            amplitude[i + n] += amp;
        }
        filter = runFilter;
        i += run;
        if (noteEnds)
        {
            endNote();
            return;
        }
    }
    lastPitch = currentPitch;
}

//==============================================================================
juce::SynthesiserVoice* MidiSynth::VoiceAllocator::findFreeVoice (juce::SynthesiserSound* sound, int midiChannel,
                                                                  int midiNoteNumber, bool stealIfNoneAvailable) const
{
    const juce::ScopedLock sl (lock);
    juce::SynthesiserVoice* best = nullptr;
    for (auto* voice : voices)
    {
        if (! voice->canPlaySound (sound))
            continue;
        const bool sameNote = voice->getCurrentlyPlayingNote() == midiNoteNumber && voice->isPlayingChannel (midiChannel);
        if (! voice->isPlayingButReleased() && ! sameNote)
            continue;
        if (best == nullptr
            || std::abs (voice->getCurrentlyPlayingNote() - midiNoteNumber) < std::abs (best->getCurrentlyPlayingNote() - midiNoteNumber))
            best = voice;
    }
    if (best != nullptr)
        return best;
    return juce::Synthesiser::findFreeVoice (sound, midiChannel, midiNoteNumber, stealIfNoneAvailable);
}

//==============================================================================
MidiSynth::MidiSynth()
{
    for (int i = 0; i < numVoices; ++i)
        voices[(size_t) i] = static_cast<Voice*> (allocator.addVoice (new Voice (*this)));
    allocator.addSound (new Sound());
    allocator.setMinimumRenderingSubdivisionSize (1, false);
}

void MidiSynth::prepare (double rate, int samplesPerBlock)
{
    sampleRate = rate;
    allocator.setCurrentPlaybackSampleRate (rate);
    buffer.setSize (2, samplesPerBlock);
    pitchOffsets.assign ((size_t) std::max (samplesPerBlock, 0), 0.0f);
    for (int v = 0; v < allocator.getNumVoices(); ++v)
        static_cast<Voice*> (allocator.getVoice (v))->prepare (rate, samplesPerBlock);
    colourStage.prepare (rate);
    playable.ensureSize (8192);
    reset();
}

void MidiSynth::reset()
{
    allocator.allNotesOff (0, false);
    resetPitchWheels();
    for (int v = 0; v < allocator.getNumVoices(); ++v)
        static_cast<Voice*> (allocator.getVoice (v))->reset();
    colourStage.reset();
    sampleCount = 0;
    vibratoPhase = 0.0;
    modWheel = channelPressure = vibratoDepth = 0.0f;
}

void MidiSynth::resetPitchWheels()
{
    allocator.centrePitchWheels();
}

// Controllers found anywhere in the block apply to the whole block.
void MidiSynth::scanControllers (const juce::MidiBuffer& midi)
{
    for (const auto event : midi)
    {
        if (event.numBytes < 2)
            continue;
        const int status = event.data[0] & 0xF0, d1 = event.data[1], d2 = event.numBytes > 2 ? event.data[2] : 0;
        if (status == 0xB0 && d1 == 1)
            modWheel = (float) d2 / 127.0f;
        else if (status == 0xB0 && d1 == 121)
            modWheel = channelPressure = 0.0f;
        else if (status == 0xD0)
            channelPressure = (float) d1 / 127.0f;
    }
}

// The synthesiser's getVoice takes its lock: the voices are read from our own list.
bool MidiSynth::isSilent() const
{
    return std::none_of (voices.begin(), voices.end(), [] (const Voice* v) { return v->isVoiceActive(); });
}

void MidiSynth::skipSilence (long n)
{
    sampleCount += n;
    const double phase = vibratoPhase + (double) n * (5.5 / sampleRate);
    vibratoPhase = phase - std::floor (phase);
    const float depthTarget = std::max (channelPressure, modWheel) * 0.5f;
    vibratoDepth = depthTarget + decayedBy (vibratoDepth - depthTarget, std::exp (-1.0 / (0.02 * sampleRate)), n);
}

// 5.5 Hz vibrato whose depth follows the larger of the wheel and the pressure (up to half a
// semitone) with a 20 ms smoothing.
void MidiSynth::computeVibrato (int n)
{
    const float depthTarget = std::max (channelPressure, modWheel) * 0.5f;
    const float k = (float) (1.0 - std::exp (-1.0 / (0.02 * sampleRate)));
    const double increment = 5.5 / sampleRate;
    for (int i = 0; i < n; ++i)
    {
        vibratoDepth += (depthTarget - vibratoDepth) * k;
        vibratoPhase += increment;
        if (vibratoPhase >= 1.0)
            vibratoPhase -= 1.0;
        // Without vibrato the offset is 0 whatever the sine: it is not worked out.
        pitchOffsets[(size_t) i] = vibratoDepth == 0.0f
                                     ? 0.0f
                                     : (float) std::sin (2.0 * juce::MathConstants<double>::pi * vibratoPhase) * vibratoDepth;
    }
}

// JUCE's synthesiser copies every event it dispatches into a MidiMessage, which allocates for
// more than a few bytes. It has no use for SysEx: those events stay out of its way.
const juce::MidiBuffer& MidiSynth::withoutSysEx (const juce::MidiBuffer& midi)
{
    const auto isSysEx = [] (const juce::MidiMessageMetadata& e) { return e.numBytes > 0 && e.data[0] == 0xF0; };
    if (std::none_of (midi.begin(), midi.end(), isSysEx))
        return midi;

    playable.clear();
    for (const auto event : midi)
        if (! isSysEx (event))
            playable.addEvent (event.data, event.numBytes, event.samplePosition);
    return playable;
}

void MidiSynth::renderSource (const juce::MidiBuffer& midi, int numSamples, const Voicing& voicing, float colour,
                              float* destination)
{
    scanControllers (midi);
    const int n = std::min (buffer.getNumSamples(), numSamples);
    computeVibrato (n);
    shape = colour;
    glideCoefficient = (float) (1.0 - std::exp (-1.0 / (sampleRate * std::max ((double) voicing.glideMs, 0.1) * 0.001)));

    if (voicing.colourCurveDb != colourCurve)
    {
        colourCurve = voicing.colourCurveDb;
        colourStage.curveChanged();
    }

    buffer.clear (0, n);
    allocator.renderNextBlock (buffer, withoutSysEx (midi), 0, n);
    sampleCount += n;

    const float* audio = buffer.getReadPointer (0);
    const float* amplitude = buffer.getReadPointer (1);
    const float m = juce::jlimit (0.0f, 1.0f, voicing.noiseMix);
    for (int i = 0; i < n; ++i)
    {
        // k fully sounding voices are scaled by 1 / sqrt (k).
        const float x = audio[i] / std::sqrt (std::max (amplitude[i], 1.0f));
        const float y = colourStage.process (x, voicing, noiseState, colour);
        const float out = m > 0.0f ? y * std::sqrt (1.0f - m) + nextNoise (noiseState) * 1.732f * std::sqrt (m) * amplitude[i] : y;
        destination[i] = out * 0.07632f;
    }
}

} // namespace quoramel
