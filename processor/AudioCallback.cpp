/*
 * Turns the host's audio and MIDI into the talk-box sound, block by block, on the audio thread.
 * Both callbacks cut the block into pieces that fit the prepared buffers, then run either the full
 * chain or the bypass path on each piece. The chain works in mono: the voice is shaped in
 * voiceBuffer, copied to wetBuffer, faded and mixed there with dryBuffer, and finally written to
 * the outputs. Inputs must be read before writeOutputs, which overwrites the same host buffer.
 * Fades, smoothers and transport counters are members, so they carry on across pieces and blocks.
 */
#include "ProcessorHelpers.h"
#include "ProgramVoicings.h"
#include "QuoramelProcessor.h"

namespace quoramel
{

void QuoramelProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    inPreparedPieces (buffer, midi, [this] (auto& part, auto& partMidi) { processPiece (part, partMidi); });
}

// Host bypass sounds like the `on` switch: the dry voice, delayed by the reported latency, on
// every output channel; the synthesiser keeps following its notes, so none hangs afterwards.
void QuoramelProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    inPreparedPieces (buffer, midi, [this] (auto& part, auto& partMidi) { bypassPiece (part, partMidi); });
}

// A host may hand over more samples than it prepared for: such a block runs in pieces of the
// prepared size, each with its own MIDI, as if the host had cut it.
template <typename Step>
void QuoramelProcessor::inPreparedPieces (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, Step&& step)
{
    const int n = buffer.getNumSamples();
    if (preparedBlockSize <= 0)
        return; // never prepared: nothing is sized to run
    if (n == 0)
        return; // an empty block holds no time, for sound or for events
    if (n <= preparedBlockSize)
    {
        step (buffer, midi);
        return;
    }
    // With 512 samples prepared, a block of 1200 runs as pieces of 512, 512 and 176.
    for (int start = 0; start < n; start += preparedBlockSize)
    {
        const int length = std::min (preparedBlockSize, n - start);
        // The piece points into the host's own memory, so what a step writes lands directly in the
        // block.
        pieceBuffer.setDataToReferTo (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
        pieceMidi.clear();
        // Shifting by -start makes positions relative to the piece: an event at sample 600 arrives
        // at 88 in the second piece of 512.
        pieceMidi.addEvents (midi, start, length, -start);
        step (pieceBuffer, pieceMidi);
    }
}

void QuoramelProcessor::processPiece (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();

    // Judged now, while the buffer still holds the input, and used again at the end to decide on
    // resting.
    const bool heardNothing = hearsNothing (buffer, midi, n);
    if (resting && heardNothing)
    {
        rest (buffer, n);
        return;
    }
    wake();

    seedKeyIfRequested();
    mixVoiceToMono (busChannels (*this, buffer, true, 0), n);
    conditionSidechain (buffer, n);
    colourSidechain (n);

    // During a program change the voicing still belongs to the old program, and the target is 0
    // until its sound has faded out.
    const float programTarget = chooseProgram();
    Voicing voicing = programVoicing (currentProgram);

    handleTransport (n);
    countMidiEvents (midi);
    decideSource (hasNoteOn (midi));
    updateSmootherTargets();
    applyScale (voicing);
    displaySource.store (activeSource, std::memory_order_relaxed);
    colourSmoother.setTargetValue (read (Param::color) * 0.01f);

    // Only the voice source outside live mode asks for the engine's look-ahead; the other cases
    // run with a delay of 0.
    voicing.live = activeSource == voiceSource && activeLive;
    voicing.delaySamples = activeSource == voiceSource && ! voicing.live ? engine.lookAheadSamples() : 0;
    delayDryVoice (n);
    compressVoice (n);
    runMidiSynth (midi, voicing, n);
    routeSource (n);
    runEngine (voicing, n);
    glueCompress (n);
    guardAgainstRunaway (n);
    cutLows (n);
    controlSibilance (n);
    applyOutputGain (n);

    // From here on the stages work on wetBuffer. The program fade comes before the mix, so it dips
    // the wet sound alone; the source fade comes after it and dips the dry share too.
    wetBuffer.copyFrom (0, 0, voiceBuffer, 0, 0, n);
    fadeProgram (programTarget, n);
    mixDryAndWet (n);
    fadeSource (n);
    writeOutputs (buffer, n);

    publishEngineValues (voicing);
    scopeFifo.push (wetBuffer.getReadPointer (0), n);
    mayRestAfter (heardNothing, n);
}

void QuoramelProcessor::bypassPiece (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();

    // The dry voice now fills the delay: nothing may rest until it has gone again.
    wake();
    quietSamples = 0;

    mixVoiceToMono (busChannels (*this, buffer, true, 0), n);
    handleTransport (n);
    countMidiEvents (midi);
    delayDryVoice (n);
    // Before the first full piece no program has been chosen (-1), so the parameter is read
    // directly, without settling currentProgram here.
    runMidiSynth (midi, programVoicing (currentProgram < 0 ? readChoice (Param::program) : currentProgram), n);

    wetBuffer.copyFrom (0, 0, dryBuffer, 0, 0, n);
    writeOutputs (buffer, n);

    // The mouth shows a bypassed talk box as one switched off: silence, and the gate closed, so
    // that the lips fall shut instead of holding the last sound.
    displayGateOpen.store (false, std::memory_order_relaxed);
    // voiceBuffer serves as a block of zeros for the scope; the output has already been written
    // from wetBuffer.
    voiceBuffer.clear (0, 0, n);
    scopeFifo.push (voiceBuffer.getReadPointer (0), n);
}

//==============================================================================
void QuoramelProcessor::seedKeyIfRequested()
{
    // The exchange takes a request and clears it in one step, so each is served once; -1 means
    // none is waiting.
    if (const int k = keySeedRequest.exchange (-1); k >= 0)
        engine.seedKey (k);
}

void QuoramelProcessor::mixVoiceToMono (BusChannels mainInput, int n)
{
    mixToMono (mainInput, voiceBuffer.getWritePointer (0), n);
    replaceNonAudio (voiceBuffer.getWritePointer (0), n);

    raisePeak (inputPeak, voiceBuffer.getMagnitude (0, 0, n));
}

// Returns the target for fadeProgram and switches only at silence. Going from program 2 to 5
// returns 0 while 2 fades out; the first piece that starts with the fade at 0 adopts 5 and returns
// 1. Returning to 2 before then just fades back up. The very first call adopts the parameter with
// no fade.
float QuoramelProcessor::chooseProgram()
{
    const int p = readChoice (Param::program);
    if (currentProgram < 0)
        currentProgram = p;
    else if (p != currentProgram && programFade <= 0.0f)
        currentProgram = p;
    return p == currentProgram ? 1.0f : 0.0f;
}

// When the transport stops, bends recentre and vibrato inputs clear at once; notes still held
// are released 0.3 s later, once, unless the transport has started again.
void QuoramelProcessor::handleTransport (int n)
{
    // A host without a play head, or without a position, counts as stopped.
    bool isPlaying = false;
    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            isPlaying = position->getIsPlaying();

    if (transportWasPlaying && ! isPlaying)
    {
        midiSynth.resetPitchWheels();
        midiSynth.clearVibratoInputs();
        transportWasPlaying = false;
        stoppedSamples += n;
    }
    else
    {
        transportWasPlaying = isPlaying;
        stoppedSamples = isPlaying ? 0 : stoppedSamples + n;
    }

    // The piece in which the stop is noticed counts as well. At 48 kHz the threshold is 14400
    // samples, reached in the 29th stopped piece of 512.
    if (releasePending && stoppedSamples >= (int) (hostSampleRate * 0.3))
    {
        midiSynth.releaseAllNotes();
        releasePending = false;
    }
    // Only a playing transport arms the release, so once it has fired, notes played while stopped
    // are left alone.
    if (isPlaying)
        releasePending = true;
}

void QuoramelProcessor::runMidiSynth (const juce::MidiBuffer& midi, const Voicing& voicing, int n)
{
    // A requested MIDI source already renders while the old source is still active, so the
    // synthesiser has followed the notes by the time it takes over.
    if (activeSource == midiSource || requestedSource == midiSource)
    {
        midiSynth.renderSource (midi, n, voicing, colourSmoother.getCurrentValue(), midiSourceBuffer.getWritePointer (0));
        synthWasActive = true;
        return;
    }
    // Once neither condition holds, the synthesiser gets no more events, note-offs included. One
    // reset on leaving keeps old notes from sounding when it returns.
    if (synthWasActive)
        midiSynth.reset();
    synthWasActive = false;
}

void QuoramelProcessor::countMidiEvents (const juce::MidiBuffer& midi)
{
    if (const int events = midi.getNumEvents(); events > 0)
        midiEventCount.fetch_add (events, std::memory_order_relaxed);
}

void QuoramelProcessor::updateSmootherTargets()
{
    // One clarity value sets four targets; runEngine advances the ramps.
    const auto clarity = clarityTargets (read (Param::clarity));
    micSmoother.setTargetValue (read (Param::mic));
    formantEmphasisSmoother.setTargetValue (clarity.formantEmphasis);
    airAmountSmoother.setTargetValue (clarity.airAmount);
    sibilanceLiftSmoother.setTargetValue (clarity.sibilanceLift);
    voiceBlendSmoother.setTargetValue (clarity.voiceBlend);
}

void QuoramelProcessor::applyScale (Voicing& voicing)
{
    const int s = readChoice (Param::scale);
    // Choices 0 to 12 are fixed scales on the chosen key. Above that all twelve notes are allowed
    // and a flag selects the behaviour: 14, for example, gives mask 0xFFF and autoKeyMode 2.
    voicing.scaleMask = s <= 12 ? scaleMask (s, readChoice (Param::key)) : (uint16_t) 0xFFF;
    voicing.autoKeyMode = s == 13 ? 1 : s == 14 ? 2 : 0;
    voicing.followFreely = s == 15;
}

void QuoramelProcessor::routeSource (int n)
{
    // Must follow runMidiSynth, whose output it copies. A connected sidechain keeps what
    // sourceBuffer already holds, and the voice source needs nothing, since runEngine then passes
    // a null source.
    if (activeSource == sidechainSource && ! sidechainConnected.load (std::memory_order_relaxed))
        sourceBuffer.clear (0, 0, n);
    else if (activeSource == midiSource)
        sourceBuffer.copyFrom (0, 0, midiSourceBuffer, 0, 0, n);
}

bool QuoramelProcessor::anySmootherRamping() const
{
    return micSmoother.isSmoothing() || formantEmphasisSmoother.isSmoothing() || airAmountSmoother.isSmoothing()
        || sibilanceLiftSmoother.isSmoothing() || voiceBlendSmoother.isSmoothing() || colourSmoother.isSmoothing();
}

void QuoramelProcessor::runEngine (Voicing& voicing, int n)
{
    // While a user value ramps, the engine sees it move every 32 samples.
    const int chunk = anySmootherRamping() ? 32 : std::max (1, n);
    float* voice = voiceBuffer.getWritePointer (0);
    const float* source = sourceBuffer.getReadPointer (0);

    engineCallsInLastBlock = 0;
    for (int s = 0; s < n; s += chunk)
    {
        // A piece of 100 samples takes four calls while ramping (32, 32, 32 and 4) and one at
        // rest. Each skip returns the value its ramp has reached at the end of the chunk.
        ++engineCallsInLastBlock;
        const int m = std::min (chunk, n - s);
        voicing.inputGainDb = micSmoother.skip (m);
        voicing.formantEmphasis = formantEmphasisSmoother.skip (m);
        voicing.airAmount = airAmountSmoother.skip (m);
        voicing.sibilanceLift = sibilanceLiftSmoother.skip (m);
        voicing.voiceBlend = voiceBlendSmoother.skip (m);
        voicing.colour = colourSmoother.skip (m);
        voicing.source = activeSource != voiceSource ? source + s : nullptr;
        engine.processHostRate (voice + s, m, voicing);
    }
}

void QuoramelProcessor::applyOutputGain (int n)
{
    outputGain.setGainDecibels (read (Param::output));
    processInPlace (outputGain, voiceBuffer, n);
}

//==============================================================================
void QuoramelProcessor::fadeProgram (float target, int n)
{
    // At rest at full level there is nothing to scale. The exact comparison relies on stepToward
    // landing on its target.
    if (programFade == 1.0f && target == 1.0f)
        return;
    float* wet = wetBuffer.getWritePointer (0);
    for (int i = 0; i < n; ++i)
    {
        programFade = stepToward (programFade, target, programFadeStep);
        wet[i] *= programFade;
    }
}

void QuoramelProcessor::mixDryAndWet (int n)
{
    const float onTarget = isOn (read (Param::on)) ? 1.0f : 0.0f;
    const float mixTarget = read (Param::mix) * 0.01f;

    // The first piece starts at the current settings instead of ramping to them from arbitrary
    // gains.
    if (! rampsInitialised)
    {
        onGain = onTarget;
        mixGain = mixTarget;
        rampsInitialised = true;
    }

    // Fully on, fully wet and no longer ramping, the wet signal passes unchanged.
    if (onTarget == 1.0f && onGain == onTarget && mixTarget >= 1.0f && mixGain == mixTarget)
        return;

    const float step = 1.0f / (float) mixRampLength;
    // The wet sound already carries the output gain, so the dry share of the mix gets it here. The
    // switched-off voice does not.
    const float g = juce::Decibels::decibelsToGain (read (Param::output), -100.0f);
    const float* dry = dryBuffer.getReadPointer (0);
    float* wet = wetBuffer.getWritePointer (0);

    for (int i = 0; i < n; ++i)
    {
        onGain = stepToward (onGain, onTarget, step);
        // The mix moves at 0.4 of the switch's speed, so a full sweep takes 2.5 times
        // mixRampLength.
        mixGain = stepToward (mixGain, mixTarget, 0.4f * step);
        const float d = dry[i];
        // With the switch on, a mix of 0.25 and g at 0.5, the result is 0.25 wet + 0.375 dry; with
        // the switch off it is the dry voice alone.
        wet[i] = (1.0f - onGain) * d + onGain * (mixGain * wet[i] + (1.0f - mixGain) * g * d);
    }
}

void QuoramelProcessor::fadeSource (int n)
{
    const bool same = runsRequestedRoute();
    if (sourceFade == 1.0f && same)
        return;
    const float target = same ? 1.0f : 0.0f;
    float* wet = wetBuffer.getWritePointer (0);
    for (int i = 0; i < n; ++i)
    {
        sourceFade = stepToward (sourceFade, target, sourceFadeStep);
        wet[i] *= sourceFade;
    }
}

void QuoramelProcessor::writeOutputs (juce::AudioBuffer<float>& buffer, int n)
{
    const auto mainOutput = busChannels (*this, buffer, false, 0);
    for (int c = 0; c < mainOutput.count; ++c)
        juce::FloatVectorOperations::copy (mainOutput.channels[c], wetBuffer.getReadPointer (0), n);

    // Channels beyond the main output may still hold input, such as a sidechain, and would
    // otherwise leak out.
    for (int c = mainOutput.count; c < buffer.getNumChannels(); ++c)
        buffer.clear (c, 0, n);
}

void QuoramelProcessor::publishEngineValues (const Voicing& voicing)
{
    displayGateOpen.store (engine.gateOpen, std::memory_order_relaxed);
    displayScaleMask.store (voicing.autoKeyMode > 0 ? engine.autoScaleMask : (uint16_t) 0, std::memory_order_relaxed);
    // Major keys are 0 to 11 and minor keys 12 higher, so tonic 9 in minor is 21. lastKnownKey
    // keeps its value while the key is unknown.
    const int key = engine.keyTonic + (engine.keyIsMinor ? 12 : 0);
    displayKey.store (key, std::memory_order_relaxed);
    if (engine.keyKnown)
        lastKnownKey = key;
}

} // namespace quoramel
