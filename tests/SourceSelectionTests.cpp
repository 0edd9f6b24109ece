#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace quoramel;
using namespace quoramel::test;

namespace
{
// Runs one block with a tone of the given peak level on the sidechain (a square at half the
// sample rate: DC alone is not sound) and the given MIDI, on a harness with a stereo sidechain.
void runBlock (Harness& h, float sidechainLevel, juce::MidiBuffer midi = {})
{
    auto buffer = h.makeBuffer();
    if (h.totalInputChannels() > 2 && sidechainLevel > 0.0f)
        for (int c = 2; c < 4; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (c, i, i % 2 == 0 ? sidechainLevel : -sidechainLevel);
    h.process (buffer, midi);
}
} // namespace

TEST (SourceSelection, OneTimeAutomaticSwitch)
{
    struct Case
    {
        const char* name;
        int sidechainChannels;
        float sidechainLevel;
        int velocity; // -1: no note
        int expected;
    };
    const std::vector<Case> cases {
        { "silent sidechain, note", 2, 0.0f, 64, midiSource },
        { "sounding sidechain and note", 2, 0.1f, 64, sidechainSource },
        { "sounding sidechain", 2, 0.1f, -1, sidechainSource },
        { "sidechain at the threshold", 2, 0.0003f, -1, voiceSource },
        { "no sidechain, note", 0, 0.0f, 100, midiSource },
        { "no sidechain, velocity 0", 0, 0.0f, 0, voiceSource },
        { "silent sidechain, velocity 0", 2, 0.0f, 0, voiceSource },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Harness h (44100, 512, 2, 2, c.sidechainChannels);
        runBlock (h, c.sidechainLevel, c.velocity >= 0 ? noteOn (c.velocity) : juce::MidiBuffer());

        // The old source fades out within 10 ms (441 samples), so the next block runs the new one.
        runBlock (h, c.sidechainLevel);
        EXPECT_EQ (h.processor.displaySource.load(), c.expected);
        EXPECT_EQ (h.get (Param::mode), 0.0f); // written by the timer, not the audio thread

        h.processor.timerCallback();
        EXPECT_EQ ((int) h.get (Param::mode), c.expected);
        EXPECT_EQ (h.processor.getLatencySamples(), c.expected == voiceSource ? 3528 : 0);
        EXPECT_EQ (h.processor.isAutoSwitchArmed(), c.expected == voiceSource);
    }
}

TEST (SourceSelection, SwitchFadesOutWithinTenMilliseconds)
{
    Harness h (44100, 512, 2, 2, 0);
    h.set (Param::mode, midiSource);
    h.prepare();
    h.set (Param::mode, sidechainSource);

    auto buffer = h.makeBuffer();
    buffer.clear();
    juce::MidiBuffer none;
    h.process (buffer, none); // mode change seen; still MIDI, fading
    EXPECT_EQ (h.processor.displaySource.load(), midiSource);
    h.process (buffer, none);
    EXPECT_EQ (h.processor.displaySource.load(), sidechainSource);
}

TEST (SourceSelection, SwitchHappensOnlyOnce)
{
    Harness h (44100, 512, 2, 2, 2);
    runBlock (h, 0.0f, noteOn (64));
    h.runSilence (0.05);
    h.processor.timerCallback();
    ASSERT_EQ ((int) h.get (Param::mode), midiSource);

    // Sidechain sound and further notes no longer switch.
    for (int i = 0; i < 20; ++i)
        runBlock (h, 0.2f, noteOn (90));
    h.processor.timerCallback();
    EXPECT_EQ ((int) h.get (Param::mode), midiSource);
    EXPECT_EQ (h.processor.displaySource.load(), midiSource);

    // The user still changes the source freely.
    h.set (Param::mode, voiceSource);
    for (int i = 0; i < 3; ++i)
        runBlock (h, 0.2f, noteOn (90));
    h.processor.timerCallback();
    EXPECT_EQ (h.processor.displaySource.load(), voiceSource);
    EXPECT_EQ ((int) h.get (Param::mode), voiceSource);
    EXPECT_EQ (h.processor.getLatencySamples(), 3528);
}

TEST (SourceSelection, ASourceChosenByHandDisarmsTheSwitch)
{
    Harness h;
    h.processor.chooseSourceByHand (voiceSource);
    for (int i = 0; i < 5; ++i)
        runBlock (h, 0.0f, noteOn (127));
    h.processor.timerCallback();
    EXPECT_EQ (h.processor.displaySource.load(), voiceSource);
    EXPECT_EQ ((int) h.get (Param::mode), voiceSource);
}

TEST (SourceSelection, HostAutomationDoesNotDisarmTheSwitch)
{
    Harness h;
    h.set (Param::mode, sidechainSource);
    h.runSilence (0.05);
    EXPECT_EQ (h.processor.displaySource.load(), sidechainSource);
    EXPECT_TRUE (h.processor.isAutoSwitchArmed());
}

TEST (SourceSelection, ToggledModeSwitchesOnlyAfterACompletedFadeOut)
{
    struct Case
    {
        int blocksPerToggle;
        int expectedSwitches;
    };
    // 64-sample blocks; a fade-out takes 441 samples (7 blocks).
    for (auto c : { Case { 1, 0 }, Case { 4, 0 }, Case { 16, 8 } })
    {
        Harness h (44100, 64);
        h.processor.chooseSourceByHand (voiceSource);
        int switches = 0, last = voiceSource;
        for (int block = 0; block < 8 * 16 + 8; ++block)
        {
            if (block % c.blocksPerToggle == 0 && block < 8 * 16)
                h.set (Param::mode, (block / c.blocksPerToggle) % 2 == 0 ? (float) midiSource : (float) voiceSource);
            auto b = h.makeBuffer();
            h.process (b);
            const int now = h.processor.displaySource.load();
            switches += now != last ? 1 : 0;
            last = now;
        }
        EXPECT_EQ (switches, c.expectedSwitches) << c.blocksPerToggle << " blocks per toggle";
    }
}

TEST (SourceSelection, LatencyAndDryPathFollowTheSwitch)
{
    Harness h (44100, 512, 1, 1, 0);
    h.processor.chooseSourceByHand (voiceSource);
    h.set (Param::mix, 0); // output is the dry path only

    // A click before the switch sits in the dry delay line.
    auto click = h.makeBuffer();
    click.setSample (0, 100, 1.0f);
    h.process (click);

    h.set (Param::mode, midiSource);
    float peakAfterSwitch = 0.0f;
    for (int i = 0; i < 12; ++i)
    {
        auto b = h.makeBuffer();
        h.process (b);
        if (h.processor.displaySource.load() == midiSource)
            peakAfterSwitch = std::max (peakAfterSwitch, b.getMagnitude (0, 0, b.getNumSamples()));
    }
    EXPECT_EQ (h.processor.displaySource.load(), midiSource);
    EXPECT_EQ (peakAfterSwitch, 0.0f); // the delay line was cleared at the switch
    EXPECT_EQ (h.processor.getLatencySamples(), 3528); // until the timer reports it
    h.processor.timerCallback();
    EXPECT_EQ (h.processor.getLatencySamples(), 0);
}

// The timer writes `mode` before it clears the automatic switch's request: a block that runs
// while it writes (here, inside the change gesture) still plays the new source, unfaded.
TEST (SourceSelection, ABlockDuringTheTimersWriteKeepsTheSwitchedSource)
{
    Harness h (44100, 512, 2, 2, 2);
    const auto withSound = [&h] {
        auto b = h.makeBuffer();
        for (int i = 0; i < 512; ++i)
        {
            const float voice = 0.2f * (float) std::sin (0.03 * i) + 0.1f * (float) std::sin (0.11 * i);
            b.setSample (0, i, voice);
            b.setSample (1, i, voice);
            b.setSample (2, i, 0.3f * (float) (2.0 * std::fmod (i / 400.0, 1.0) - 1.0));
        }
        h.process (b);
        return b;
    };
    for (int i = 0; i < 20; ++i)
        withSound();
    ASSERT_EQ (h.processor.displaySource.load(), sidechainSource);

    struct DuringGesture : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int, bool starting) override
        {
            if (starting)
                block = run();
        }
        std::function<juce::AudioBuffer<float>()> run;
        juce::AudioBuffer<float> block;
    } listener;
    listener.run = withSound;
    auto* mode = h.processor.parameters.getParameter (paramId (Param::mode));
    mode->addListener (&listener);
    h.processor.timerCallback();
    mode->removeListener (&listener);

    ASSERT_EQ (listener.block.getNumSamples(), 512);
    EXPECT_GT (listener.block.getMagnitude (0, 462, 50), 0.3f * listener.block.getMagnitude (0, 0, 50));
    EXPECT_EQ ((int) h.get (Param::mode), sidechainSource);
    withSound();
    EXPECT_EQ (h.processor.displaySource.load(), sidechainSource);
}

// The instrument: MIDI whatever reaches `mode` (automation, the host's own controls, an effect's
// saved state), which its timer puts back for the host to show; nothing switches it, and its one
// input bus, the voice, may be mono, stereo or left unconnected.
TEST (SourceSelection, TheInstrumentPlaysMidiWhateverItsSourceSays)
{
    Harness h (44100.0, 512, 2, 2, 0, PluginKind::instrument);
    EXPECT_FALSE (h.processor.isAutoSwitchArmed());
    EXPECT_EQ ((int) h.get (Param::mode), midiSource);

    for (int voice : { 0, 1, 2 })
        EXPECT_TRUE (h.processor.checkBusesLayoutSupported ({ { channelSet (voice) }, { channelSet (2) } })) << voice;
    EXPECT_FALSE (h.processor.checkBusesLayoutSupported ({ { channelSet (2), channelSet (2) }, { channelSet (2) } }));

    for (int source : { voiceSource, sidechainSource })
    {
        h.set (Param::mode, (float) source);
        auto b = h.makeBuffer();
        fillNoise (b, 0, 2, 0.3f, 7);
        auto midi = noteOn (100);
        h.process (b, midi);
        EXPECT_EQ (h.processor.displaySource.load(), midiSource) << source;
        h.processor.timerCallback();
        EXPECT_EQ ((int) h.get (Param::mode), midiSource) << source;
        EXPECT_EQ (h.processor.getLatencySamples(), 0) << source;
    }

    h.processor.chooseSourceByHand (voiceSource);
    EXPECT_EQ ((int) h.get (Param::mode), midiSource);
}
