// The sound kept: renders of a fixed set of cases compared with reference renders made before the
// engine was optimised; each must stay below -60 dB of the signal.
// QUORAMEL_WRITE_REFERENCES=DIR writes the renders to DIR instead, in 32-bit float: new references
// after a change of sound that is meant, or the sound before a change. QUORAMEL_REFERENCES=DIR
// compares with the renders in DIR instead of the kept ones, and QUORAMEL_REFERENCE_DB sets the
// bound: renders written before a change and compared after it at -200 dB pass only when the
// change kept every sample to the bit (a bit-identical render sits near -300 dB).

#include "TestSignals.h"
#include "support/OfflineRender.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

using namespace quoramel;
using namespace quoramel::test;

namespace
{
struct ReferenceCase
{
    const char* name;
    int source;
    double rate;
    float clarity;
    int program; // PURE, TALK, SHINE, RETRO, ROBO
};

// Every source at both rates with clarity 0 and 100; the programs rotate so that each is heard at
// least twice, at both rates.
const ReferenceCase referenceCases[] = {
    { "voice-44k-c0-pure", voiceSource, 44100.0, 0.0f, 0 },
    { "voice-44k-c100-talk", voiceSource, 44100.0, 100.0f, 1 },
    { "voice-96k-c0-shine", voiceSource, 96000.0, 0.0f, 2 },
    { "voice-96k-c100-retro", voiceSource, 96000.0, 100.0f, 3 },
    { "midi-44k-c0-robo", midiSource, 44100.0, 0.0f, 4 },
    { "midi-44k-c100-pure", midiSource, 44100.0, 100.0f, 0 },
    { "midi-96k-c0-talk", midiSource, 96000.0, 0.0f, 1 },
    { "midi-96k-c100-shine", midiSource, 96000.0, 100.0f, 2 },
    { "sidechain-44k-c0-retro", sidechainSource, 44100.0, 0.0f, 3 },
    { "sidechain-44k-c100-robo", sidechainSource, 44100.0, 100.0f, 4 },
    { "sidechain-96k-c0-talk", sidechainSource, 96000.0, 0.0f, 1 },
    { "sidechain-96k-c100-pure", sidechainSource, 96000.0, 100.0f, 0 },
};

// Names the case in test listings instead of its bytes.
void PrintTo (const ReferenceCase& c, std::ostream* os)
{
    *os << c.name;
}

constexpr double renderSeconds = 1.0;

// Syllables with a hissed consonant between them, so that clarity has sibilance to work on.
juce::AudioBuffer<float> makeVoice (double fs)
{
    juce::AudioBuffer<float> voice (1, (int) (renderSeconds * fs));
    juce::uint32 noise = 12345;
    float previous = 0.0f;
    for (int n = 0; n < voice.getNumSamples(); ++n)
    {
        noise = noise * 1664525u + 1013904223u;
        const float white = (float) (noise >> 8) / 8388608.0f - 1.0f;
        const float hiss = white - previous; // a first difference: the energy lies high
        previous = white;
        const double phase = std::fmod ((double) n / fs * 4.0, 1.0);
        const float consonant = phase > 0.85 ? 0.08f : 0.0f;
        voice.setSample (0, n, speech (n, fs) + consonant * hiss);
    }
    return voice;
}

juce::AudioBuffer<float> makeCarrier (double fs)
{
    juce::AudioBuffer<float> carrier (1, (int) (renderSeconds * fs));
    for (int n = 0; n < carrier.getNumSamples(); ++n)
        carrier.setSample (0, n, saw (n, fs, 110.0) + 0.5f * saw (n, fs, 164.8));
    return carrier;
}

juce::MidiMessageSequence makeChord()
{
    juce::MidiMessageSequence chord;
    for (int note : { 48, 55, 64 })
        chord.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0.0);
    return chord;
}

juce::AudioBuffer<float> renderCase (const ReferenceCase& c)
{
    QuoramelProcessor processor;
    auto set = [&processor] (Param p, float natural)
    {
        auto* param = processor.parameters.getParameter (paramId (p));
        param->setValueNotifyingHost (param->convertTo0to1 (natural));
    };
    set (Param::mode, (float) c.source);
    set (Param::clarity, c.clarity);
    set (Param::program, (float) c.program);

    const auto voice = makeVoice (c.rate);
    const auto carrier = makeCarrier (c.rate);
    const auto chord = makeChord();
    render::RenderInput input;
    input.voice = &voice;
    input.sidechain = c.source == sidechainSource ? &carrier : nullptr;
    input.midi = c.source == midiSource ? &chord : nullptr;
    input.sampleRate = c.rate;
    auto result = render::renderOffline (processor, input);
    EXPECT_TRUE (result.error.isEmpty()) << result.error;
    return std::move (result.output);
}

juce::File referenceFile (const juce::File& dir, const ReferenceCase& c)
{
    return dir.getChildFile (juce::String (c.name) + ".wav");
}

void writeReference (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (file.createOutputStream().release(), rate, 1, 32, {}, 0));
    ASSERT_NE (writer, nullptr) << file.getFullPathName();
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

juce::AudioBuffer<float> readReference (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    juce::AudioBuffer<float> audio;
    if (reader == nullptr)
        return audio;
    audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

// The difference's energy against the reference's, in dB.
double differenceDb (const juce::AudioBuffer<float>& rendered, const juce::AudioBuffer<float>& reference)
{
    double error = 0.0, signal = 0.0;
    for (int n = 0; n < reference.getNumSamples(); ++n)
    {
        const double r = reference.getSample (0, n), d = (double) rendered.getSample (0, n) - r;
        error += d * d;
        signal += r * r;
    }
    return 10.0 * std::log10 ((error + 1e-30) / (signal + 1e-30));
}

double boundDb()
{
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("QUORAMEL_REFERENCE_DB", {});
    return fromEnvironment.isNotEmpty() ? fromEnvironment.getDoubleValue() : -60.0;
}
} // namespace

class ReferenceRenders : public ::testing::TestWithParam<ReferenceCase>
{
};

TEST_P (ReferenceRenders, SoundAsTheReference)
{
    const auto& c = GetParam();
    const auto rendered = renderCase (c);
    ASSERT_EQ (firstNonFinite (std::vector<float> (rendered.getReadPointer (0), rendered.getReadPointer (0) + rendered.getNumSamples())), -1);

    const auto writeTo = juce::SystemStats::getEnvironmentVariable ("QUORAMEL_WRITE_REFERENCES", {});
    if (writeTo.isNotEmpty())
    {
        juce::File dir (writeTo);
        dir.createDirectory();
        writeReference (referenceFile (dir, c), rendered, c.rate);
        GTEST_SKIP() << "written to " << referenceFile (dir, c).getFullPathName();
    }

    const auto chosen = juce::SystemStats::getEnvironmentVariable ("QUORAMEL_REFERENCES", {});
    const auto dir = chosen.isNotEmpty() ? juce::File (chosen) : juce::File (QUORAMEL_REFERENCE_DIR).getChildFile ("renders");
    const auto file = referenceFile (dir, c);
    const auto reference = readReference (file);
    ASSERT_EQ (reference.getNumSamples(), rendered.getNumSamples()) << file.getFullPathName() << " is missing or of another length";
    const double difference = differenceDb (rendered, reference);
    std::printf ("  %-26s %8.1f dB\n", c.name, difference);
    EXPECT_LT (difference, boundDb()) << c.name << " no longer sounds as its reference";
}

INSTANTIATE_TEST_SUITE_P (Kept, ReferenceRenders, ::testing::ValuesIn (referenceCases),
                          [] (const auto& testInfo) { return juce::String (testInfo.param.name).replaceCharacter ('-', '_').toStdString(); });
