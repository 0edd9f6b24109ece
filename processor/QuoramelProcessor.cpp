/*
 * Sets the processor up and keeps the host informed. The constructor fixes the buses and caches
 * the parameter pointers; prepareToPlay sizes the buffers and puts gains and smoothers directly on
 * the current values. From then on timerCallback polls a few atomics and turns what it finds into
 * host calls, with -1 for no pending source or latency. chooseSourceByHand writes the same `mode`
 * parameter as the timer, so it first withdraws any request still waiting there.
 */
#include "QuoramelProcessor.h"
#include "../editor/QuoramelProcessorEditor.h"
#include "ProgramVoicings.h"

namespace quoramel
{

// The voice is input bus 0 in both plug-ins; only the effect has a carrier on bus 1.
juce::AudioProcessor::BusesProperties QuoramelProcessor::makeBuses (PluginKind kind)
{
    // The kind comes as an argument because the base class is built from this result before the
    // member `kind` is initialised.
    if (kind == PluginKind::instrument)
        return juce::AudioProcessor::BusesProperties()
            .withInput ("Voice", juce::AudioChannelSet::stereo(), true)
            .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
    return juce::AudioProcessor::BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
        .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false);
}

namespace
{
    thread_local QuoramelProcessor* constructedOnThisThread = nullptr;
}

QuoramelProcessor* QuoramelProcessor::lastConstructedOnThisThread() { return constructedOnThisThread; }

QuoramelProcessor::QuoramelProcessor (PluginKind k)
    : juce::AudioProcessor (makeBuses (k)),
      kind (k),
      parameters (*this, nullptr, "Parameters", makeParameterLayout (k))
{
    for (auto& s : parameterTable())
        rawValues[(size_t) s.param] = parameters.getRawParameterValue (s.id);

    // The instrument has nothing to switch to.
    autoSwitchDone.store (playsMidiOnly());
    startTimer (100);
    constructedOnThisThread = this;
}

QuoramelProcessor::~QuoramelProcessor()
{
    stopTimer();
    // A processor built later on this thread may have taken the slot, so it is cleared only while
    // it still names this one.
    if (constructedOnThisThread == this)
        constructedOnThisThread = nullptr;
}

static bool isMonoOrStereo (const juce::AudioChannelSet& set)
{
    return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
}

bool QuoramelProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    if (layout.outputBuses.size() != 1 || layout.inputBuses.isEmpty())
        return false;
    if (! isMonoOrStereo (layout.getMainOutputChannelSet()))
        return false;
    // A host may leave the instrument's voice unconnected: it then hears silence.
    if (playsMidiOnly())
        return layout.inputBuses.size() == 1
            && (layout.inputBuses.getReference (0).isDisabled() || isMonoOrStereo (layout.getMainInputChannelSet()));
    if (! isMonoOrStereo (layout.getMainInputChannelSet()))
        return false;
    // The sidechain may be absent, disabled, mono or stereo, and a third input bus is refused
    // below. Input and output widths are not compared, so mono in with stereo out passes.
    if (layout.inputBuses.size() >= 2)
    {
        const auto& sidechain = layout.inputBuses.getReference (1);
        if (! sidechain.isDisabled() && ! isMonoOrStereo (sidechain))
            return false;
    }
    return layout.inputBuses.size() <= 2;
}

juce::AudioProcessorEditor* QuoramelProcessor::createEditor()
{
    return new QuoramelProcessorEditor (*this, parameters);
}

//==============================================================================
static void prepareSmoother (juce::SmoothedValue<float>& smoother, double fs, float target)
{
    // A ramp of floor(0.05 fs) steps: reset takes seconds and rounds down itself.
    smoother.reset ((int) std::floor (0.05 * fs));
    // Current value and target are set together, so no ramp runs until a later target differs. At
    // 48 kHz that ramp takes 2400 steps.
    smoother.setCurrentAndTargetValue (target);
}

void QuoramelProcessor::prepareToPlay (double fs, int maxBlock)
{
    maxBlock = std::max (1, maxBlock);
    hostSampleRate = fs;
    preparedBlockSize = maxBlock;
    const juce::dsp::ProcessSpec mono { fs, (juce::uint32) maxBlock, 1 };

    engine.prepare (maxBlock, fs);
    keySeedRequest.store (lastKnownKey);

    for (auto* b : { &voiceBuffer, &midiSourceBuffer, &sourceBuffer, &dryBuffer, &wetBuffer })
        b->setSize (1, maxBlock, false, true, false);
    pieceMidi.ensureSize (16384);

    // The gains start at their parameter values: a fresh instance must not fade in from silence.
    outputGain.setGainDecibels (read (Param::output));
    sidechainGain.setGainDecibels (read (Param::instru));
    for (auto* gain : { &outputGain, &sidechainGain })
    {
        // The decibels set above are only a target; reset() makes them the current gain. Changing
        // the ramp time resets once more, onto the same target.
        gain->prepare (mono);
        gain->reset();
        gain->setRampDurationSeconds (0.05);
    }
    sidechainHasSignal = false;
    voiceDcBlocker.prepare (fs);
    sidechainDcBlocker.prepare (fs);

    const auto clarity = clarityTargets (read (Param::clarity));
    const float color = read (Param::color);
    prepareSmoother (micSmoother, fs, read (Param::mic));
    prepareSmoother (formantEmphasisSmoother, fs, clarity.formantEmphasis);
    prepareSmoother (airAmountSmoother, fs, clarity.airAmount);
    prepareSmoother (sibilanceLiftSmoother, fs, clarity.sibilanceLift);
    prepareSmoother (voiceBlendSmoother, fs, clarity.voiceBlend);
    prepareSmoother (colourSmoother, fs, color * 0.01f);
    sidechainColour.prepare (fs, maxBlock, color * 0.01f);

    for (auto* c : { &voiceCompressor, &sidechainCompressor })
    {
        c->prepare (fs, maxBlock);
        c->setAttack (1.0f);
        c->setRelease (100.0f);
    }
    voiceCompressor.setRatio (4.0f);
    sidechainCompressor.setRatio (8.0f);
    sidechainCompressor.setThreshold (-12.0f);
    glueCompressor.prepare (fs, maxBlock);
    glueCompressor.setThreshold (-6.0f);
    glueCompressor.setRatio (2.0f);
    glueCompressor.setAttack (5.0f);
    glueCompressor.setRelease (100.0f);

    transportWasPlaying = releasePending = false;
    stoppedSamples = 0;
    midiSynth.prepare (fs, maxBlock);
    synthWasActive = false;
    prepareFinishing (fs, maxBlock);

    // At 48 kHz the mix ramp lasts 960 samples, the program fade 720 and the source fade 480. The
    // minimum of 1 keeps the two fade steps finite at very low rates.
    mixRampLength = std::max (1, (int) (0.02 * fs));
    rampsInitialised = false;
    currentProgram = -1;
    programFade = 1.0f;
    programFadeStep = 1.0f / (float) std::max (1, (int) (0.015 * fs));

    scopeFifo.resetIndices();
    resting = false;
    quietSamples = restedSamples = restedBlocks = 0;
    tailSamples = (int) (0.5 * fs);

    dryDelay.assign ((size_t) (0.25 * fs) + 2, 0.0f);
    dryDelayWrite = 0;

    const int m = readChoice (Param::mode);
    lastModeParameter = m;
    // The instrument ignores `mode` here, so a state saved by the effect with VOICE still plays
    // MIDI. Requested and active start out equal, so no source switch is under way.
    requestedSource = activeSource = playsMidiOnly() ? midiSource : m;
    requestedLive = activeLive = isOn (read (Param::live));
    sourceFade = 1.0f;
    sourceFadeStep = 1.0f / (float) std::max (1, (int) (0.01 * fs));

    latencySamples = latencyFor (activeSource, activeLive);
    latencyOfOutput.store (latencySamples);
    // A latency still waiting for the timer dates from before this preparation and would replace
    // the one set next.
    pendingLatency.store (-1);
    setLatencySamples (latencySamples);
    valuesToAnnounce.store (true);
}

int QuoramelProcessor::latencyFor (int source, bool live) const
{
    // Only VOICE without live passes true; live VOICE, MIDI and SIDECHAIN share the other figure.
    return engine.latencyInHostSamples (source == voiceSource && ! live);
}

//==============================================================================
void QuoramelProcessor::timerCallback()
{
    // `mode` is written before the request is cleared: a block in between still finds the
    // request, never the old `mode` alone, which would undo the switch.
    if (int p = pendingSource.load(); p >= 0)
    {
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter (paramId (Param::mode))))
        {
            if (choice->getIndex() != p)
            {
                choice->beginChangeGesture();
                choice->setValueNotifyingHost (choice->convertTo0to1 ((float) p));
                choice->endChangeGesture();
            }
        }
        // Clears the request only if it still holds p; a different one stored meanwhile stays for
        // the next tick.
        pendingSource.compare_exchange_strong (p, -1);
    }

    // The exchange takes the value and empties the slot in one step, so a latency stored just
    // afterwards is kept for the next tick. Zero is a real latency, which is why -1 stands for
    // none.
    if (const int latency = pendingLatency.exchange (-1); latency >= 0 && latency != getLatencySamples())
        setLatencySamples (latency);

    announceValuesIfAsked();
}

// JUCE's LV2 wrapper sends a patch:Set for each parameter whose listeners heard of a change, and
// an LV2 host learns a value only from those. (Other formats' hosts read the values themselves,
// and a notification would look like automation to them.)
void QuoramelProcessor::announceValuesIfAsked()
{
    // The format is tested first, so outside LV2 the flag is left untouched. Several requests
    // between two ticks give one round of messages.
    if (wrapperType != wrapperType_LV2 || ! valuesToAnnounce.exchange (false))
        return;
    for (auto* p : getParameters())
        p->sendValueChangedMessageToListeners (p->getValue());
}

void QuoramelProcessor::chooseSourceByHand (int source)
{
    if (playsMidiOnly())
        source = midiSource;
    // Disarming comes before the withdrawal: in the other order, a request stored between the two
    // would survive and the timer would write it over the pick made by hand.
    autoSwitchDone.exchange (true);
    pendingSource.exchange (-1);

    auto* param = parameters.getParameter (paramId (Param::mode));
    param->beginChangeGesture();
    // The host works in 0 to 1, so source 1 of 0 to 2 is sent as 0.5.
    param->setValueNotifyingHost (param->convertTo0to1 ((float) juce::jlimit (0, 2, source)));
    param->endChangeGesture();
}

} // namespace quoramel

