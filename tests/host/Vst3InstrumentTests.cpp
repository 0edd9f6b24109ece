// Loads the built instrument, Quoramel Keys, through JUCE's own VST3 hosting, beside the effect.
#include <juce_audio_processors/juce_audio_processors.h>

#include "BinaryChecks.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace quoramel::test;

namespace
{
// The built instrument, or an installed one named by QUORAMEL_KEYS_VST3_LIBRARY (the package test's).
const char* const keysBinary = std::getenv ("QUORAMEL_KEYS_VST3_LIBRARY") != nullptr ? std::getenv ("QUORAMEL_KEYS_VST3_LIBRARY")
                                                                                    : QUORAMEL_KEYS_VST3_BINARY;

juce::String bundleOf (const char* binary)
{
    return juce::File (binary).getParentDirectory().getParentDirectory().getParentDirectory().getFullPathName();
}

std::unique_ptr<juce::AudioPluginInstance> load (const char* binary, juce::PluginDescription* description = nullptr)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundleOf (binary));
    EXPECT_EQ (types.size(), 1) << binary;
    if (types.size() != 1)
        return {};
    if (description != nullptr)
        *description = *types[0];
    juce::String error;
    auto plugin = format.createInstanceFromDescription (*types[0], 44100.0, 512, error);
    EXPECT_NE (plugin, nullptr) << error.toStdString();
    return plugin;
}

juce::AudioProcessorParameter* parameter (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (100) == name)
            return p;
    ADD_FAILURE() << "no parameter " << name;
    static juce::AudioParameterFloat none { "none", "none", 0.0f, 1.0f, 0.0f };
    return &none;
}

// One second of the instrument holding C3, E3 and G3 from its first block, with the sung vowel on
// its one input (or silence there): the output's level in dB over the last half second.
double chordLevel (juce::AudioPluginInstance& keys, bool withVoice)
{
    keys.prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> buffer (juce::jmax (keys.getTotalNumInputChannels(), keys.getTotalNumOutputChannels()), 512);
    double sum = 0.0;
    long counted = 0;
    for (long n = 0; n < 44100; n += 512)
    {
        buffer.clear();
        for (int c = 0; withVoice && c < keys.getTotalNumInputChannels(); ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i, sungVowel (n + i, 44100.0));
        juce::MidiBuffer midi;
        if (n == 0)
            for (int note : { 48, 52, 55 })
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        keys.processBlock (buffer, midi);
        if (n >= 22050)
            for (int i = 0; i < 512; ++i, ++counted)
                sum += (double) buffer.getSample (0, i) * buffer.getSample (0, i);
    }
    keys.releaseResources();
    return 10.0 * std::log10 (sum / (double) counted + 1e-30);
}
} // namespace

TEST (Vst3Instrument, HostsSeeAnInstrumentWithTheVoiceOnItsOnlyInput)
{
    juce::PluginDescription keysType, effectType;
    auto keys = load (keysBinary, &keysType);
    auto effect = load (QUORAMEL_VST3_BINARY, &effectType);
    ASSERT_NE (keys, nullptr);
    ASSERT_NE (effect, nullptr);

    EXPECT_EQ (keysType.name, "Quoramel Keys");
    EXPECT_TRUE (keysType.isInstrument);
    EXPECT_TRUE (keysType.category.contains ("Instrument")) << keysType.category;
    EXPECT_NE (keysType.createIdentifierString(), effectType.createIdentifierString());
    EXPECT_TRUE (keys->acceptsMidi());

    ASSERT_EQ (keys->getBusCount (true), 1);
    EXPECT_EQ (keys->getBus (true, 0)->getName(), "Voice");
    EXPECT_EQ (keys->getChannelCountOfBus (true, 0), 2);
    ASSERT_EQ (keys->getBusCount (false), 1);
    EXPECT_EQ (keys->getChannelCountOfBus (false, 0), 2);

    // The same parameters, in the same order, but the source fixed at MIDI.
    ASSERT_GE (keys->getParameters().size(), 11);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ (keys->getParameters()[i]->getName (100), effect->getParameters()[i]->getName (100));
    EXPECT_EQ (parameter (*keys, "Source")->getCurrentValueAsText(), "MIDI");
}

TEST (Vst3Instrument, ItsNotesSpeakOnlyWhileTheVoiceSings)
{
    auto keys = load (keysBinary);
    ASSERT_NE (keys, nullptr);
    const double sung = chordLevel (*keys, true), silent = chordLevel (*keys, false);
    EXPECT_GT (sung, -40.0);
    EXPECT_LT (silent, sung - 40.0);
    EXPECT_EQ (keys->getLatencySamples(), 0);
}

// A setting saved in one plug-in opens in the other: everything but the source, which the
// instrument keeps at MIDI, and the effect keeps as the instrument saved it.
TEST (Vst3Instrument, SavedSettingsMoveBetweenTheEffectAndTheInstrument)
{
    auto keys = load (keysBinary);
    auto effect = load (QUORAMEL_VST3_BINARY);
    ASSERT_NE (keys, nullptr);
    ASSERT_NE (effect, nullptr);

    parameter (*effect, "Source")->setValueNotifyingHost (0.0f); // VOICE
    parameter (*effect, "Mix")->setValueNotifyingHost (0.37f);
    parameter (*effect, "Program")->setValueNotifyingHost (1.0f);
    juce::MemoryBlock state;
    effect->getStateInformation (state);
    keys->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (parameter (*keys, "Mix")->getCurrentValueAsText(), "37");
    EXPECT_EQ (parameter (*keys, "Program")->getCurrentValueAsText(), "ROBO");
    EXPECT_EQ (parameter (*keys, "Source")->getCurrentValueAsText(), "MIDI");

    parameter (*keys, "Clarity")->setValueNotifyingHost (0.6f);
    keys->getStateInformation (state);
    effect->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (parameter (*effect, "Clarity")->getCurrentValueAsText(), "60");
    EXPECT_EQ (parameter (*effect, "Mix")->getCurrentValueAsText(), "37");
    EXPECT_EQ (parameter (*effect, "Source")->getCurrentValueAsText(), "MIDI");
}
