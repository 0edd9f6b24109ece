/*
 * Runs the command-line renderer as a child process and judges it from outside, by its exit code,
 * its printed text and the files it leaves. The fixture gives each test a new temporary folder
 * with half a second of mono noise as the voice, and deletes the folder afterwards. Tests write
 * any further inputs there, call runRenderer(), then check the Outcome or read the rendered audio
 * back to compare it with the copy of the voice in memory.
 */
#include "ProcessorHarness.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <tuple>

using namespace quoramel;
using namespace quoramel::test;

namespace
{
struct Outcome
{
    // Stays at -1 when the child cannot be started, so a test that expects 0 fails instead of
    // passing on a run that never happened.
    int exitCode = -1;
    juce::String text; // stdout and stderr
};

Outcome runRenderer (const juce::StringArray& args)
{
    juce::ChildProcess child;
    juce::StringArray command { QUORAMEL_RENDER_PATH };
    command.addArray (args);
    Outcome o;
    if (! child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return o;
    // Reading comes before waiting: it drains the pipe until the child closes it, so a child with
    // much to print cannot block on a full pipe. The 60 second limit covers only the wait that
    // follows, not the reading.
    o.text = child.readAllProcessOutput();
    child.waitForProcessToFinish (60000);
    o.exitCode = (int) child.getExitCode();
    return o;
}

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
{
    // An output stream on an existing file starts at its end, so an old file must go first or the
    // new WAV would be appended to it.
    file.deleteFile();
    juce::WavAudioFormat wav;
    // The writer takes over the released stream and completes the file when it is destroyed, so
    // the WAV is ready for a child process once this function returns.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (file.createOutputStream().release(), rate, (unsigned) audio.getNumChannels(), 32, {}, 0));
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

// Reads a WAV or AIFF file; `bits` gets its sample size.
juce::AudioBuffer<float> readAudio (const juce::File& file, double* rate = nullptr, int* bits = nullptr)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    // A missing or unreadable file gives an empty buffer and leaves `rate` and `bits` untouched;
    // callers notice it by the length.
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    if (rate != nullptr)
        *rate = reader->sampleRate;
    if (bits != nullptr)
        *bits = (int) reader->bitsPerSample;
    return audio;
}

class Renderer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // This only picks an unused name; nothing exists on disk until the directory is created.
        folder = juce::File::createTempFile ("quoramel-render-test");
        folder.createDirectory();
        voice = folder.getChildFile ("voice.wav");
        juce::AudioBuffer<float> audio (1, 22050);
        fillNoise (audio, 0, 1, 0.5f, 11);
        writeWav (voice, audio, 44100);
        voiceAudio = audio;
    }
    void TearDown() override { folder.deleteRecursively(); }

    // Only builds the path. The file need not exist, which the cases for missing inputs and new
    // outputs rely on.
    juce::String path (const char* name) const { return folder.getChildFile (name).getFullPathName(); }

    juce::File folder, voice;
    juce::AudioBuffer<float> voiceAudio;
};
} // namespace

// Both output formats: WAV in 32-bit float, exactly the voice; AIFF in 24 bits (JUCE's AIFF
// writer has no float), the voice to within the last bit.
TEST_F (Renderer, AlignedBypassMatchesTheVoiceInEitherFormat)
{
    // The AIFF tolerance is one step of a 24-bit sample, 1 / 2^23 or about 0.00000012 of full
    // scale; the float WAV must match exactly.
    for (auto [name, bits, tolerance] : { std::tuple { "out.wav", 32, 0.0f }, std::tuple { "out.aiff", 24, 1.0f / (1 << 23) } })
    {
        SCOPED_TRACE (name);
        // With the effect off the output is the delayed voice, and --align takes out the delay,
        // here 3528 samples or 80 ms at 44100 Hz, so sample i can be compared with sample i.
        const auto o = runRenderer ({ "--voice", voice.getFullPathName(), "--set", "on=off", "--align", "-o", path (name) });
        ASSERT_EQ (o.exitCode, 0) << o.text;
        EXPECT_TRUE (o.text.contains ("latency: 3528 samples")) << o.text;

        double rate = 0;
        int written = 0;
        const auto out = readAudio (folder.getChildFile (name), &rate, &written);
        EXPECT_EQ (rate, 44100.0);
        EXPECT_EQ (written, bits);
        // An ASSERT, because the loop below indexes both buffers up to this length; a file that
        // could not be read also stops here.
        ASSERT_EQ (out.getNumSamples(), voiceAudio.getNumSamples());
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_NEAR (out.getSample (0, i), voiceAudio.getSample (0, i), tolerance) << i;
    }
}

TEST_F (Renderer, MidiNoteSwitchesTheSourceAndTheLatency)
{
    juce::MidiMessageSequence track;
    // Times are in ticks. With 480 per quarter note and no tempo event, MIDI's default of 120
    // beats a minute applies: tick 96 is 0.1 s, or sample 4410, and tick 480 is 0.5 s, the end of
    // the voice.
    track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 96);
    track.addEvent (juce::MidiMessage::noteOff (1, 60), 480);
    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);
    file.addTrack (track);
    juce::FileOutputStream out (folder.getChildFile ("song.mid"));
    file.writeTo (out);
    // The stream stays open until the test ends, so its buffered bytes must be flushed before the
    // child reads the file.
    out.flush();

    // A short sidechain is padded with silence.
    juce::AudioBuffer<float> side (2, 1000);
    fillNoise (side, 0, 2, 0.0001f, 5);
    writeWav (folder.getChildFile ("side.wav"), side, 44100);

    // With blocks of 100 the note at sample 4410 falls ten samples into a block, well after the
    // start, so the render begins at one latency and ends at the other.
    const auto o = runRenderer ({ "--voice", voice.getFullPathName(), "--midi", path ("song.mid"), "--sidechain",
                                  path ("side.wav"), "--block", "100", "-o", path ("out.wav") });
    ASSERT_EQ (o.exitCode, 0) << o.text;
    EXPECT_TRUE (o.text.contains ("latency changed during the render: 3528 -> 0")) << o.text;
}

TEST_F (Renderer, RefusesBadInputWithOneLineAndANonZeroExit)
{
    folder.getChildFile ("text.wav").replaceWithText ("not audio");
    juce::MidiFile emptySong;
    folder.getChildFile ("not.mid").replaceWithText ("MThd? no");
    juce::AudioBuffer<float> other (1, 100);
    other.clear();
    // A valid WAV in everything but its rate, so the refusal can only concern the mismatch with
    // the voice.
    writeWav (folder.getChildFile ("48k.wav"), other, 48000);
    const auto v = voice.getFullPathName();

    struct Case
    {
        juce::StringArray args;
        const char* message;
    };
    // Apart from the two cases that omit a required option, each command line is complete and has
    // one thing wrong, so the expected message is tied to that fault. A new case should keep to
    // this, or another check may answer first.
    const std::vector<Case> cases {
        { { "-o", path ("o.wav") }, "--voice is required" },
        { { "--voice", v }, "-o is required" },
        { { "--voice", path ("missing.wav"), "-o", path ("o.wav") }, "does not exist" },
        { { "--voice", path ("text.wav"), "-o", path ("o.wav") }, "cannot read voice file" },
        { { "--voice", v, "--sidechain", path ("48k.wav"), "-o", path ("o.wav") }, "is at 48000 Hz but the voice is at 44100 Hz" },
        { { "--voice", v, "--midi", path ("not.mid"), "-o", path ("o.wav") }, "not a Standard MIDI File" },
        { { "--voice", v, "--set", "volume=3", "-o", path ("o.wav") }, "unknown parameter 'volume'" },
        { { "--voice", v, "--set", "program=DISCO", "-o", path ("o.wav") }, "is not a choice of program" },
        { { "--voice", v, "--set", "mix=101", "-o", path ("o.wav") }, "mix=101 is out of range" },
        { { "--voice", v, "--set", "mic", "-o", path ("o.wav") }, "--set needs ID=VALUE" },
        { { "--voice", v, "--block", "0", "-o", path ("o.wav") }, "--block needs a whole number" },
        { { "--voice", v, "--frobnicate", "-o", path ("o.wav") }, "unknown argument '--frobnicate'" },
        { { "--voice", v, "-o", v }, "refusing to overwrite" },
        { { "--voice", v, "-o", path ("no/such/folder/o.wav") }, "cannot write output" },
        { { "--voice", v, "-o", path ("o.mp3") }, "must end in .wav or .aiff" },
    };

    for (const auto& c : cases)
    {
        const auto o = runRenderer (c.args);
        EXPECT_NE (o.exitCode, 0) << c.args.joinIntoString (" ");
        EXPECT_TRUE (o.text.contains (c.message)) << c.args.joinIntoString (" ") << "\n" << o.text;
        // Trimming removes the final line break, so any newline left means that a second line was
        // printed.
        EXPECT_EQ (o.text.trim().indexOfChar ('\n'), -1) << o.text;
    }
    // Most cases name this same output and the folder starts without it, so its absence shows that
    // none of the refused runs wrote it.
    EXPECT_FALSE (folder.getChildFile ("o.wav").exists());
    EXPECT_EQ (readAudio (voice).getNumSamples(), voiceAudio.getNumSamples()); // the input is intact
}
