#pragma once

#include "Parameters.h"
#include "Scales.h"
#include "ScopeFifo.h"
#include "DcBlocker.h"
#include "LowCut.h"
#include "PeakCompressor.h"
#include "SibilanceControl.h"
#include "SidechainColour.h"
#include "WindowSize.h"
#include "../engine/VoiceEngine.h"
#include "../synth/MidiSynth.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>
#include <vector>

namespace quoramel
{

struct BusChannels;

class QuoramelProcessor : public juce::AudioProcessor,
                          public juce::VST3ClientExtensions,
                          public juce::Timer
{
public:
    explicit QuoramelProcessor (PluginKind = PluginKind::effect);
    ~QuoramelProcessor() override;

    // The instrument plays MIDI mode only: its voice arrives on its one input, a sidechain.
    const PluginKind kind;
    bool playsMidiOnly() const { return kind == PluginKind::instrument; }

    //==============================================================================
    const juce::String getName() const override { return playsMidiOnly() ? "Quoramel Keys" : "Quoramel"; }
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    bool isBusesLayoutSupported (const BusesLayout&) const override;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    // The instrument's one input, the voice, is a VST3 auxiliary bus: hosts route it as a sidechain.
    bool getPluginHasMainInput() const override { return ! playsMidiOnly(); }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    // One program, which hosts list by name (an LV2 preset takes it as its label): it carries the
    // plug-in's, since an empty name reads as a fault to hosts and validators.
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return getName(); }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock&) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // Message thread, every 100 ms: hands the audio thread's decisions to the host.
    void timerCallback() override;

    //==============================================================================
    // Message thread. A source picked by hand: disarms the one-time automatic switch for
    // good, then writes `mode` inside a change gesture so the host records it.
    void chooseSourceByHand (int source);

    // Host samples of latency that source s carries at the prepared rate; VOICE played live
    // has no look-ahead, so it carries what the other sources do.
    int latencyFor (int source, bool live = false) const;

    // The latency of the audio the last block wrote, read on the audio thread right after it (the
    // LV2 latency port reports it in the same run; the host hears of it through the timer too).
    int getLatencyOfLastBlock() const { return latencyOfOutput.load (std::memory_order_relaxed); }

    // The processor most recently constructed on the calling thread, or null: how the LV2 entry
    // point finds the processor JUCE's wrapper made inside its instantiate.
    static QuoramelProcessor* lastConstructedOnThisThread();

    bool isAutoSwitchArmed() const { return ! autoSwitchDone.load(); }

    // For inspection and tests.
    const MidiSynth& getMidiSynth() const { return midiSynth; }

    // Blocks silenced because the engine ran away, since construction.
    int getRunawayCount() const { return runawayCount; }

    // Tests only: the engine's output sample `index` of the next block becomes `value`, to prove
    // the runaway guard in an optimised build.
    void injectEngineOutput (float value, int index)
    {
        faultInjection.value.store (value);
        faultInjection.index.store (index);
    }

    // Engine calls in the last block: 1 while no user value ramps, one per 32 samples while one
    // does, 0 while the processor rests.
    int getEngineCallsInLastBlock() const { return engineCallsInLastBlock; }

    // Whether the last block rested: long silent, it did no work and wrote exact zeros.
    bool isResting() const { return lastBlockRested; }
    // Tests only: whether the processor may rest (it may by default).
    void allowRest (bool allowed) { restAllowed = allowed; }

    juce::AudioProcessorValueTreeState parameters;

    int editorWidth = windowSize::newWidth;

    // Message thread. What the window decodes on its first opening (its bitmaps), kept until
    // this instance goes so that reopening the window is quick; the processor never looks inside.
    std::shared_ptr<void> windowResources;

    // Published for the editor. The peaks and the event count are taken by exchange with 0.
    std::atomic<float> inputPeak { 0.0f }, sidechainPeak { 0.0f };
    std::atomic<int> midiEventCount { 0 };
    std::atomic<bool> sidechainConnected { false };
    std::atomic<int> displaySource { voiceSource };
    std::atomic<int> displayKey { 0 };
    std::atomic<uint16_t> displayScaleMask { 0 };
    std::atomic<bool> displayGateOpen { false };
    ScopeFifo scopeFifo;

private:
    void announceValuesIfAsked();
    static BusesProperties makeBuses (PluginKind);

    //==============================================================================
    template <typename Step>
    void inPreparedPieces (juce::AudioBuffer<float>&, juce::MidiBuffer&, Step&&);
    void processPiece (juce::AudioBuffer<float>&, juce::MidiBuffer&);
    void bypassPiece (juce::AudioBuffer<float>&, juce::MidiBuffer&);

    // Rest: a block that hears nothing, after a silence longer than every tail, is not worked.
    bool hearsNothing (const juce::AudioBuffer<float>&, const juce::MidiBuffer&, int n);
    void rest (juce::AudioBuffer<float>&, int n);
    void wake();
    void mayRestAfter (bool blockHeardNothing, int n);

    // The audio callback's steps, in the order they run.
    void seedKeyIfRequested();
    void mixVoiceToMono (BusChannels mainInput, int n);
    void conditionSidechain (juce::AudioBuffer<float>& buffer, int n);
    void colourSidechain (int n);
    float chooseProgram();
    void handleTransport (int n);
    void countMidiEvents (const juce::MidiBuffer&);
    static bool hasNoteOn (const juce::MidiBuffer&);
    void decideSource (bool blockHasNoteOn);
    void updateSmootherTargets();
    void applyScale (Voicing&);
    void delayDryVoice (int n);
    void compressVoice (int n);
    void runMidiSynth (const juce::MidiBuffer&, const Voicing&, int n);
    void routeSource (int n);
    void runEngine (Voicing&, int n);
    void glueCompress (int n);
    void guardAgainstRunaway (int n);
    void cutLows (int n);
    void controlSibilance (int n);
    void applyOutputGain (int n);
    void fadeProgram (float programTarget, int n);
    void mixDryAndWet (int n);
    void fadeSource (int n);
    void writeOutputs (juce::AudioBuffer<float>& buffer, int n);
    void publishEngineValues (const Voicing&);

    // prepareToPlay's share for two finishing steps: the low cut and the de-esser.
    void prepareFinishing (double fs, int maxBlock);

    // Steps of the source decision.
    int nextAutomaticSource (bool blockHasNoteOn) const;
    void switchActiveSource();

    float read (Param p) const { return rawValues[(size_t) p]->load (std::memory_order_relaxed); }
    int readChoice (Param p) const { return choiceIndex (read (p), (int) spec (p).end); }
    bool anySmootherRamping() const;

    //==============================================================================
    std::array<std::atomic<float>*, numParameters> rawValues {};

    VoiceEngine engine;

    double hostSampleRate = 44100.0;
    int preparedBlockSize = 0;
    int engineCallsInLastBlock = 0;

    juce::AudioBuffer<float> voiceBuffer, midiSourceBuffer, sourceBuffer, dryBuffer, wetBuffer;
    // A piece of a block longer than prepared: a view of the host's channels, and its events.
    juce::AudioBuffer<float> pieceBuffer;
    juce::MidiBuffer pieceMidi;

    // Mix stage
    float onGain = 1.0f, mixGain = 1.0f;
    int mixRampLength = 882;
    bool rampsInitialised = false;

    // Program in use and its cross-fade
    int currentProgram = -1;
    float programFade = 1.0f;
    float programFadeStep = 0.001f;

    // User-value smoothers, 50 ms linear ramps
    juce::SmoothedValue<float> micSmoother, formantEmphasisSmoother, airAmountSmoother,
        sibilanceLiftSmoother, voiceBlendSmoother, colourSmoother;

    // Source selection and latency
    int activeSource = voiceSource, requestedSource = voiceSource, lastModeParameter = -1;
    bool activeLive = false, requestedLive = false; // VOICE without its look-ahead
    // The engine runs what was asked for: the source, and for VOICE whether it plays live.
    bool runsRequestedRoute() const
    {
        return requestedSource == activeSource && (activeSource != voiceSource || requestedLive == activeLive);
    }
    float sourceFade = 1.0f, sourceFadeStep = 0.002f;
    std::atomic<bool> autoSwitchDone { false };
    // LV2 hosts show a parameter's value only once the plug-in has sent it: the timer announces
    // every value after preparation and after a restored state.
    std::atomic<bool> valuesToAnnounce { false };
    std::atomic<int> pendingSource { -1 }, pendingLatency { -1 };
    std::atomic<int> latencyOfOutput { 0 };
    int latencySamples = 0;
    std::vector<float> dryDelay;
    int dryDelayWrite = 0;

    // Key memory across re-preparations and engine resets
    int lastKnownKey = -1;
    std::atomic<int> keySeedRequest { -1 };

    // Sidechain conditioning
    DcBlocker voiceDcBlocker, sidechainDcBlocker;
    bool sidechainHasSignal = false;
    juce::dsp::Gain<float> sidechainGain;
    PeakCompressor sidechainCompressor;
    SidechainColour sidechainColour;

    // MIDI synthesiser and the transport it follows
    MidiSynth midiSynth;
    bool transportWasPlaying = false, releasePending = false, synthWasActive = false;
    int stoppedSamples = 0;

    // Voice conditioning and finishing
    PeakCompressor voiceCompressor, glueCompressor;
    LowCut lowCut;
    SibilanceControl deEsser;
    juce::dsp::Gain<float> outputGain;
    int runawayCount = 0;

    // Rest
    std::array<float, numParameters> parametersHeard {};
    long quietSamples = 0, restedSamples = 0, restedBlocks = 0;
    int tailSamples = 0;
    bool resting = false, lastBlockRested = false, restAllowed = true;

    struct
    {
        std::atomic<int> index { -1 };
        std::atomic<float> value { 0.0f };
    } faultInjection;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuoramelProcessor)
};

} // namespace quoramel
