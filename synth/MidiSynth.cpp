/*
 * Renders MIDI notes into a mono signal. renderSource reads the controllers, fills pitchOffsets
 * with the vibrato and sets glide and shape, then lets JUCE's synthesiser split the block at its
 * events; each stretch comes back through renderVoices to renderSideBySide. That copies the
 * sounding voices into lanes, renders them together and copies their state back. The lanes leave
 * audio in channel 0 of a buffer and an amplitude in channel 1, from which renderSource works out
 * level, colour and noise. prepare has to come first, as it sizes the buffers and sets the rate.
 */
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
    // No real cutoff is negative, so the call below does design the filter, even if it stood at
    // 1000 Hz under another sample rate.
    cutoff = -1.0f;
    setCutoffFrequency (1000.0f);
    reset();
}

void MidiSynth::BrightnessFilter::setCutoffFrequency (float hz)
{
    if (hz == cutoff)
        return; // a held note at a steady level keeps its filter
    cutoff = hz;
    // hz has to stay below half the sample rate, where the tangent runs off to infinity. 1000 Hz
    // at 48 kHz gives about 0.0655.
    section.design ((float) std::tan (juce::MathConstants<double>::pi * hz / sampleRate), section.R2);
}

//==============================================================================
MidiSynth::Voice::Voice (MidiSynth& owner) : synth (owner) {}

void MidiSynth::Voice::prepare (double sampleRate, int maximumBlockSize)
{
    juce::ignoreUnused (maximumBlockSize);
    filter.prepare (sampleRate, 0.70710677f);
    cutoffLimit = 0.45f * (float) sampleRate;
    envelope.prepare (sampleRate, 0.005f, 0.5f);
    bendCoefficient = smoothingStep (5.0, sampleRate);
    // The step that takes a gain from 1 to 0 in 5 ms: 1/240 per sample at 48 kHz.
    fadeStep = 1.0f / (0.005f * (float) sampleRate);
    reset();
}

void MidiSynth::Voice::reset()
{
    envelope.reset();
    filter.reset();
    phase = 0.0;
    // A negative pitch marks a voice that has not sounded since the reset; chooseGlideStart passes
    // over it.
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
    // The wheel's 0 gives -2, its centre 8192 gives 0 and its top 16383 just under 2, on the same
    // scale as the note numbers.
    return ((float) wheel - 8192.0f) / 8192.0f * 2.0f;
}

// The pitch a silent voice starts from: the nearest last pitch of the other voices, skipping
// those started within the last 5 ms (the other notes of a chord struck together).
float MidiSynth::Voice::chooseGlideStart (int midiNoteNumber) const
{
    // sampleCount stands still while a block is rendered, so notes of one block share a start
    // count. At 48 kHz the limit is 240 samples: with blocks of 512, a note from the block before
    // lies 512 back and may be glided from.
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
    // With no other pitch to start from, the note begins on its own and does not glide. Of two
    // equally near voices the first one found is kept.
    return nearest != nullptr ? nearest->lastPitch : (float) midiNoteNumber;
}

void MidiSynth::Voice::startNote (int midiNoteNumber, float, juce::SynthesiserSound*, int currentPitchWheelPosition)
{
    targetPitch = (float) midiNoteNumber;
    targetBend = bendFromWheel (currentPitchWheelPosition);

    // Only a silent voice may jump to another pitch, clear its filter and restore its gain; in a
    // sounding one these jumps would be heard as a click.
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
    // JUCE stops a voice it steals without a tail just before it calls startNote, which clears
    // fastStop again, so the voice carries on into the new note. Otherwise it stays active, and is
    // still rendered, until endNote clears the note.
    if (allowTailOff)
        envelope.noteOff();
    else
        fastStop = true; // fades out over 5 ms in the render, unless a new note cancels it
}

void MidiSynth::Voice::pitchWheelMoved (int newPitchWheelValue)
{
    targetBend = bendFromWheel (newPitchWheelValue);
}

void MidiSynth::Voice::endNote()
{
    // Outlives the note, so that later notes on other voices can glide from it.
    lastPitch = currentPitch;
    fastStop = false;
    fadeGain = 1.0f;
    envelope.reset();
    clearCurrentNote();
}

// The values without an index are shared by the lanes and written again by each voice, which works
// because prepare gives all voices the same rate and settings. State that the render changes must
// be listed both here and in fromLane, or it is lost between stretches.
void MidiSynth::Voice::toLane (VoiceLanes& v, int l) const
{
    v.bendCoefficient = bendCoefficient;
    v.fadeStep = fadeStep;
    v.cutoffLimit = cutoffLimit;
    v.R2 = filter.section.R2;
    v.sampleRate = filter.sampleRate;
    v.pitch[l] = currentPitch;
    v.targetPitch[l] = targetPitch;
    v.bend[l] = currentBend;
    v.targetBend[l] = targetBend;
    v.envelopeState[l] = envelope.state;
    v.envelope[l] = envelope.value;
    v.attackRate[l] = envelope.attackRate;
    v.releaseRate[l] = envelope.releaseRate;
    v.fade[l] = fadeGain;
    v.fastStop[l] = fastStop;
    v.counter[l] = controlCounter;
    v.phase[l] = phase;
    v.increment[l] = phaseIncrement;
    v.incrementPitch[l] = incrementPitch;
    v.g[l] = filter.section.g;
    v.h[l] = filter.section.h;
    v.s1[l] = filter.section.s1;
    v.s2[l] = filter.section.s2;
    v.cutoff[l] = filter.cutoff;
}

// Targets, envelope rates and fastStop are not taken back: the voice's own copies stay in force.
void MidiSynth::Voice::fromLane (const VoiceLanes& v, int l)
{
    currentPitch = v.pitch[l];
    currentBend = v.bend[l];
    envelope.state = v.envelopeState[l];
    envelope.value = v.envelope[l];
    fadeGain = v.fade[l];
    controlCounter = v.counter[l];
    phase = v.phase[l];
    phaseIncrement = v.increment[l];
    incrementPitch = v.incrementPitch[l];
    filter.section.g = v.g[l];
    filter.section.h = v.h[l];
    filter.section.s1 = v.s1[l];
    filter.section.s2 = v.s2[l];
    filter.cutoff = v.cutoff[l];
    // endNote has to follow the copies, as it takes lastPitch from currentPitch and resets the
    // envelope just written. A voice that sounds on updates lastPitch too, so another note can
    // start from a pitch reached in the middle of a glide.
    if (v.endedAt[l] >= 0)
        endNote();
    else
        lastPitch = currentPitch;
}

// A voice alone (the synthesiser renders them all at once, see renderVoices).
void MidiSynth::Voice::renderNextBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples)
{
    synth.renderSideBySide (output, startSample, numSamples, this);
}

void MidiSynth::Envelope::prepare (double fs, float attackSeconds, float releaseTimeSeconds)
{
    sampleRate = fs;
    releaseSeconds = releaseTimeSeconds;
    // A rate of -1 stands for no attack, which noteOn turns into full level at once.
    attackRate = attackSeconds > 0.0f ? (float) (1.0f / (attackSeconds * fs)) : -1.0f;
}

// The states are 0 for idle, 1 for attack, 2 for held and 3 for release. With an attack, value is
// left alone, so a voice re-used while it sounds climbs from its present level instead of dropping
// to zero.
void MidiSynth::Envelope::noteOn() noexcept
{
    if (attackRate > 0.0f)
        state = 1;
    else
    {
        value = 1.0f;
        state = 2;
    }
}

void MidiSynth::Envelope::noteOff() noexcept
{
    if (state == 0)
        return;
    if (releaseSeconds > 0.0f)
    {
        // Scaled by the present value, so the release takes the same time from any level. At 48
        // kHz and 0.5 s, a value of 1 falls by 1/24000 per sample and a value of 0.5 by 1/48000.
        releaseRate = (float) (value / (releaseSeconds * sampleRate));
        state = 3;
    }
    else
        reset();
}

void MidiSynth::VoiceAllocator::renderVoices (juce::AudioBuffer<float>& output, int startSample, int numSamples)
{
    owner->renderSideBySide (output, startSample, numSamples, nullptr);
}

// The sounding voices (or `only` that one) as lanes, in the synthesiser's order, rendered
// together and taken back.
void MidiSynth::renderSideBySide (juce::AudioBuffer<float>& output, int startSample, int numSamples, Voice* only)
{
    // Remembers which voice filled which lane, so that each gets its own state back after the
    // render.
    std::array<Voice*, numVoices> sounding {};
    int count = 0;
    for (auto* v : voices)
        if ((only == nullptr || v == only) && v->isVoiceActive())
        {
            v->toLane (lanes, count);
            sounding[(size_t) count++] = v;
        }
    if (count == 0)
        return;
    lanes.count = count;
    lanes.glide = glideCoefficient;
    lanes.shape = shape;
    // startSample counts from the start of the block in the buffer and in pitchOffsets alike, so
    // the vibrato runs on unbroken across the stretches cut at events.
    renderVoiceLanes (lanes, pitchOffsets.data() + startSample, numSamples, output.getWritePointer (0) + startSample,
                      output.getWritePointer (1) + startSample);
    for (int l = 0; l < count; ++l)
        sounding[(size_t) l]->fromLane (lanes, l);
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
        // A released voice that still rings, or one already on this note, is preferred to an idle
        // one, so the new note takes over its sound and glides on from it. With tails on 60 and
        // 67, a new 65 takes the 67, two away instead of five. Keys still held are left to JUCE's
        // own choice.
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
    // The allocator owns the voices; this list only points at them, so they must not be removed
    // from the allocator.
    for (int i = 0; i < numVoices; ++i)
        voices[(size_t) i] = static_cast<Voice*> (allocator.addVoice (new Voice (*this)));
    allocator.owner = this;
    allocator.addSound (new Sound());
    // Lets JUCE cut the block at any sample, so a note starts exactly where its event lies.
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
    // Room set aside here lets withoutSysEx fill the buffer later without allocating for usual
    // amounts of MIDI.
    playable.ensureSize (8192);
    reset();
}

void MidiSynth::reset()
{
    // This only marks the sounding voices for a fast fade, which needs a render to finish. The
    // reset of each voice below silences them at once, so it has to come after.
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
    // Channels are not told apart, and the last event of a kind in the block wins. Controller 1 is
    // the modulation wheel, 121 resets the controllers, and status 0xD0 is channel pressure; a
    // wheel value of 64 gives about 0.504.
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

// Moves the clock and the vibrato on as if n samples had been rendered, but not the voices, so it
// suits only a stretch in which isSilent holds.
void MidiSynth::skipSilence (long n)
{
    sampleCount += n;
    const double phase = vibratoPhase + (double) n * (5.5 / sampleRate);
    // n may span several vibrato cycles, so the whole part is dropped, where computeVibrato needs
    // just one subtraction. From phase 0, 9600 samples at 48 kHz make 1.1 cycles and leave 0.1.
    vibratoPhase = phase - std::floor (phase);
    const float depthTarget = std::max (channelPressure, modWheel) * 0.5f;
    vibratoDepth = depthTarget + decayedBy (vibratoDepth - depthTarget, onePole (20.0, sampleRate), n);
}

// 5.5 Hz vibrato whose depth follows the larger of the wheel and the pressure (up to half a
// semitone) with a 20 ms smoothing.
void MidiSynth::computeVibrato (int n)
{
    const float depthTarget = std::max (channelPressure, modWheel) * 0.5f;
    const float k = smoothingStep (20.0, sampleRate);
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
    // Refers to a member, so the result holds only until the next call that has SysEx to take out.
    return playable;
}

void MidiSynth::renderSource (const juce::MidiBuffer& midi, int numSamples, const Voicing& voicing, float colour,
                              float* destination)
{
    scanControllers (midi);
    // No more than the prepared size is rendered; samples of destination past n are left as they
    // were. Controllers are read before the vibrato, whose depth they set, and the vibrato, shape
    // and glide must be ready before the allocator runs.
    const int n = std::min (buffer.getNumSamples(), numSamples);
    computeVibrato (n);
    shape = colour;
    glideCoefficient = smoothingStep (std::max ((double) voicing.glideMs, 0.1), sampleRate);

    if (voicing.colourCurveDb != colourCurve)
    {
        colourCurve = voicing.colourCurveDb;
        colourStage.curveChanged();
    }

    // renderSideBySide returns without writing when no voice sounds, so this clear is what makes
    // such a stretch silent.
    buffer.clear (0, n);
    allocator.renderNextBlock (buffer, withoutSysEx (midi), 0, n);
    // Counted only after the render, so chooseGlideStart measures from the start of the block.
    sampleCount += n;

    const float* audio = buffer.getReadPointer (0);
    const float* amplitude = buffer.getReadPointer (1);
    const float m = juce::jlimit (0.0f, 1.0f, voicing.noiseMix);
    for (int i = 0; i < n; ++i)
    {
        // k fully sounding voices are scaled by 1 / sqrt (k).
        const float x = audio[i] / std::sqrt (std::max (amplitude[i], 1.0f));
        const float y = colourStage.process (x, voicing, noiseState, colour);
        // The square roots keep the power of the mix steady: at m = 0.25 the tone is scaled by
        // 0.866 and the noise by 0.5, whose squares add up to 1. The noise also follows the
        // amplitude, so it dies away with the voices.
        const float out = m > 0.0f ? y * std::sqrt (1.0f - m) + nextNoise (noiseState) * 1.732f * std::sqrt (m) * amplitude[i] : y;
        destination[i] = out * 0.07632f;
    }
}

} // namespace quoramel
