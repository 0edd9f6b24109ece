// Loads the built VST3 through JUCE's own VST3 hosting, as a DAW would.
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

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
    for (int i = 0; i < 300 && plugin->getLatencySamples() != 3528; ++i)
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
