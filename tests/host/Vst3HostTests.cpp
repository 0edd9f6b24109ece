// Loads the built VST3 through JUCE's own VST3 hosting, as a DAW would.
#include <juce_audio_processors/juce_audio_processors.h>

#include "BinaryChecks.h"

#include <gtest/gtest.h>

using namespace quoramel::test;

namespace
{
// The bundle folder, Quoramel.vst3, holds Contents/<arch>/Quoramel.so.
const juce::String vst3Bundle =
    juce::File (QUORAMEL_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory().getFullPathName();

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (juce::String& error)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, vst3Bundle);
    if (types.size() != 1)
    {
        error = "found " + juce::String (types.size()) + " plug-ins in " + vst3Bundle;
        return {};
    }
    return format.createInstanceFromDescription (*types[0], 44100.0, 512, error);
}

void processNoise (juce::AudioPluginInstance& plugin, int blocks, juce::MidiBuffer midi = {})
{
    juce::AudioBuffer<float> buffer (juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()), 512);
    juce::Random random (1);
    for (int b = 0; b < blocks; ++b)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i, random.nextFloat() * 0.2f - 0.1f);
        plugin.processBlock (buffer, midi);
        midi.clear();
    }
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < 512; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (c, i)));
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (100) == name)
            return p;
    return nullptr;
}
} // namespace

TEST (Vst3Host, DescribesTheEffectWithItsParametersInOrder)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, vst3Bundle);
    ASSERT_EQ (types.size(), 1);
    EXPECT_EQ (types[0]->name, "Quoramel");
    EXPECT_FALSE (types[0]->isInstrument);

    juce::String error;
    auto plugin = loadPlugin (error);
    ASSERT_NE (plugin, nullptr) << error;
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());

    const juce::StringArray names { "Program", "Mic", "Output", "Source", "Mix", "Clarity",
                                    "Sidechain", "Color", "Key", "Scale", "On" };
    const auto& params = plugin->getParameters();
    ASSERT_GE (params.size(), names.size());
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ (params[i]->getName (100), names[i]);
    EXPECT_EQ (params[0]->getCurrentValueAsText(), "TALK");
    EXPECT_EQ (params[9]->getCurrentValueAsText(), "AUTO");
}

TEST (Vst3Host, ProcessesBlocksAndReportsItsLatency)
{
    juce::String error;
    auto plugin = loadPlugin (error);
    ASSERT_NE (plugin, nullptr) << error;
    plugin->enableAllBuses();
    plugin->prepareToPlay (44100.0, 512);

    // The plug-in reports its latency from its own message thread; the host hears of it through
    // its message loop, as a DAW would.
    for (int i = 0; i < 3000 && plugin->getLatencySamples() != 3528; ++i) // 30 s at most
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_EQ (plugin->getLatencySamples(), 3528);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 0);
    processNoise (*plugin, 20, midi);
    plugin->releaseResources();
}

TEST (Vst3Host, StateSavedFromOneInstanceRestoresIntoAnother)
{
    juce::String error;
    auto a = loadPlugin (error);
    auto b = loadPlugin (error);
    ASSERT_NE (a, nullptr) << error;
    ASSERT_NE (b, nullptr) << error;

    const std::vector<std::pair<const char*, float>> changes { { "Mix", 0.37f }, { "Program", 1.0f }, { "Scale", 0.0f }, { "Mic", 0.25f } };
    for (auto [name, value] : changes)
    {
        auto* p = findParameter (*a, name);
        ASSERT_NE (p, nullptr) << name;
        p->setValueNotifyingHost (value);
    }

    juce::MemoryBlock state;
    a->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);
    b->setStateInformation (state.getData(), (int) state.getSize());

    for (auto [name, value] : changes)
        EXPECT_EQ (findParameter (*b, name)->getCurrentValueAsText(), findParameter (*a, name)->getCurrentValueAsText()) << name;
    EXPECT_EQ (findParameter (*b, "Program")->getCurrentValueAsText(), "ROBO");
    EXPECT_EQ (findParameter (*b, "Mix")->getCurrentValueAsText(), "37");
}

// VST3 hosts deliver controllers as parameters; the plug-in must turn them back into MIDI so
// the modulation wheel still reaches the synthesiser. Two instances play the same note over the
// same voice; the one given the wheel must sound different (its vibrato).
TEST (Vst3Host, ModulationWheelReachesTheSynthesiser)
{
    auto render = [] (bool withWheel) {
        juce::String error;
        auto plugin = loadPlugin (error);
        EXPECT_NE (plugin, nullptr) << error;
        if (plugin == nullptr)
            return std::vector<float> {};
        plugin->prepareToPlay (44100.0, 512);
        findParameter (*plugin, "Source")->setValueNotifyingHost (0.5f); // MIDI

        juce::AudioBuffer<float> buffer (juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()), 512);
        std::vector<float> out;
        for (int block = 0; block < 120; ++block)
        {
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int i = 0; i < 512; ++i)
                {
                    const double t = (block * 512 + i) / 44100.0;
                    buffer.setSample (c, i, (float) (0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * 150.0 * t)
                                                     + 0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * 450.0 * t)));
                }
            juce::MidiBuffer midi;
            if (block == 2)
                midi.addEvent (juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100), 0);
            if (block == 4 && withWheel)
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 127), 0);
            plugin->processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
        }
        plugin->releaseResources();
        return out;
    };

    const auto plain = render (false), wheel = render (true);
    ASSERT_EQ (plain.size(), wheel.size());
    double difference = 0.0, level = 0.0;
    for (size_t i = 0; i < plain.size(); ++i)
    {
        difference += std::abs (plain[i] - wheel[i]);
        level += std::abs (plain[i]);
    }
    EXPECT_GT (level, 1.0); // the synthesiser sounds
    EXPECT_GT (difference, 0.05 * level);
}

namespace
{
// The plug-in reports latency from its message thread; the host learns of it through its loop.
int settledLatency (juce::AudioPluginInstance& plugin, int expected)
{
    for (int i = 0; i < 3000 && plugin.getLatencySamples() != expected; ++i) // 30 s at most
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return plugin.getLatencySamples();
}

// The plug-in's own parameters, without the MIDI controller stand-ins JUCE adds for VST3 hosts.
std::vector<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& plugin)
{
    std::vector<juce::AudioProcessorParameter*> own;
    for (auto* p : plugin.getParameters())
        if (! p->getName (100).startsWith ("MIDI CC"))
            own.push_back (p);
    return own;
}

// Plays `seconds` of the vowel on the main input (the sidechain silent) from sample `first`.
std::vector<float> playVowel (juce::AudioPluginInstance& plugin, double rate, int block, double seconds, long first = 0)
{
    juce::AudioBuffer<float> buffer (juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()), block);
    std::vector<float> out;
    const int mainChannels = plugin.getChannelCountOfBus (true, 0);
    for (long n = first; n < first + (long) (seconds * rate); n += block)
    {
        buffer.clear();
        for (int c = 0; c < mainChannels; ++c)
            for (int i = 0; i < block; ++i)
                buffer.setSample (c, i, sungVowel (n + i, rate));
        juce::MidiBuffer midi;
        plugin.processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
    }
    return out;
}
} // namespace

// The binary at a few of the rates and block sizes the library is tested at: switched off, it
// passes the voice exactly as late as it tells the host; switched on, it sounds and stays finite.
TEST (Vst3Host, RatesAndBlockSizesKeepTheReportedLatencyExact)
{
    for (const auto& c : rateCases)
    {
        SCOPED_TRACE (::testing::Message() << c);
        juce::String error;
        auto plugin = loadPlugin (error);
        ASSERT_NE (plugin, nullptr) << error;
        plugin->enableAllBuses();
        findParameter (*plugin, "Source")->setValueNotifyingHost (c.voiceMode ? 0.0f : 1.0f);
        findParameter (*plugin, "On")->setValueNotifyingHost (0.0f);
        plugin->setRateAndBufferSizeDetails (c.rate, c.block);
        plugin->prepareToPlay (c.rate, c.block);

        const int latency = settledLatency (*plugin, expectedLatency (c.rate, c.voiceMode));
        EXPECT_EQ (latency, expectedLatency (c.rate, c.voiceMode));
        const auto dry = playVowel (*plugin, c.rate, c.block, 0.3);
        expectDryVoiceDelayedBy (dry, latency, c.rate);

        findParameter (*plugin, "On")->setValueNotifyingHost (1.0f);
        expectFiniteAndSounding (playVowel (*plugin, c.rate, c.block, 0.5, (long) dry.size()), c.voiceMode);
        plugin->releaseResources();
    }
}

// The source changed while the plug-in runs, as a user does from the host's controls: the host
// learns each new latency through the VST3 interfaces (VOICE's look-ahead, then none, then the
// look-ahead again), and the voice stays exactly as late as the latency the host last heard.
TEST (Vst3Host, ALatencyChangeWhileRunningReachesTheHost)
{
    juce::String error;
    auto plugin = loadPlugin (error);
    ASSERT_NE (plugin, nullptr) << error;
    plugin->enableAllBuses();
    findParameter (*plugin, "On")->setValueNotifyingHost (0.0f);
    plugin->setRateAndBufferSizeDetails (44100.0, 512);
    plugin->prepareToPlay (44100.0, 512);
    ASSERT_EQ (settledLatency (*plugin, 3528), 3528);

    long played = 0;
    for (bool voice : { false, true })
    {
        SCOPED_TRACE (voice ? "back to VOICE" : "to SIDECHAIN");
        findParameter (*plugin, "Source")->setValueNotifyingHost (voice ? 0.0f : 1.0f);
        // Blocks go on while the host waits: the change reaches the plug-in in one of them.
        for (int i = 0; i < 3000 && plugin->getLatencySamples() != expectedLatency (44100.0, voice); ++i)
        {
            played += (long) playVowel (*plugin, 44100.0, 512, 512 / 44100.0, played).size();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }
        const int latency = plugin->getLatencySamples();
        EXPECT_EQ (latency, expectedLatency (44100.0, voice));
        // After the 10 ms source fade, the dry voice comes out exactly as late as reported.
        played += (long) playVowel (*plugin, 44100.0, 512, 0.05, played).size();
        const auto dry = playVowel (*plugin, 44100.0, 512, 0.2, played);
        for (size_t i = 0; i < dry.size(); ++i)
            ASSERT_NEAR (dry[i], sungVowel (played + (long) i - latency, 44100.0), 1e-6f) << "sample " << i;
        played += (long) dry.size();
    }
    plugin->releaseResources();
}

// Random values on every parameter survive the binary's state: the same bytes come back from a
// restored instance, and it plays the same samples.
TEST (Vst3Host, RandomStateRoundTripsToTheSameBytesAndSound)
{
    juce::Random random (1216);
    for (int round = 0; round < 3; ++round)
    {
        juce::String error;
        auto a = loadPlugin (error), b = loadPlugin (error);
        ASSERT_NE (a, nullptr) << error;
        ASSERT_NE (b, nullptr) << error;
        for (auto* p : ownParameters (*a))
            p->setValueNotifyingHost (random.nextFloat());
        // The binary takes the host's values at its next block.
        a->prepareToPlay (44100.0, 512);
        playVowel (*a, 44100.0, 512, 0.02);
        a->releaseResources();

        juce::MemoryBlock state;
        a->getStateInformation (state);
        b->setStateInformation (state.getData(), (int) state.getSize());
        juce::MemoryBlock restored;
        b->getStateInformation (restored);
        EXPECT_EQ (restored, state) << "round " << round;
        // The host keeps the raw values it sent; the plug-in holds them snapped to its steps.
        const auto ours = ownParameters (*a), theirs = ownParameters (*b);
        ASSERT_EQ (ours.size(), theirs.size());
        for (size_t i = 0; i < ours.size(); ++i)
            EXPECT_EQ (theirs[i]->getCurrentValueAsText(), ours[i]->getCurrentValueAsText()) << ours[i]->getName (100);

        for (auto* p : { a.get(), b.get() })
            p->prepareToPlay (44100.0, 512);
        // a's noise generator ran on through the blocks it played.
        SCOPED_TRACE (::testing::Message() << "round " << round);
        expectSameSoundButTheHiss (playVowel (*a, 44100.0, 512, 0.5), playVowel (*b, 44100.0, 512, 0.5));
    }
}
