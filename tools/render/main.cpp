// quoramel-render: runs the plug-in over audio files as a host would.
#include "support/OfflineRender.h"
#include "support/RenderOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <filesystem>
#include <iostream>

using namespace quoramel;
using namespace quoramel::render;

namespace
{
// Thrown by the helpers below for any problem the user should hear about; main catches it, prints
// the message to stderr and exits with status 1.
struct Failure
{
    juce::String message;
};

juce::String quoted (const juce::File& f)
{
    return "'" + f.getFullPathName() + "'";
}

// Loads a whole mono or stereo file into memory as float. The checks run from cheapest to dearest,
// so the buffer is sized only from a header already found acceptable. The role, such as "voice",
// serves only the messages, and sampleRate is written only on success.
juce::AudioBuffer<float> readAudio (juce::AudioFormatManager& formats, const juce::File& file, const char* role,
                                    double& sampleRate)
{
    if (! file.existsAsFile())
        throw Failure { juce::String (role) + " file " + quoted (file) + " does not exist" };
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        throw Failure { "cannot read " + juce::String (role) + " file " + quoted (file)
                        + ": not a WAV or AIFF file this tool can decode" };
    if (reader->numChannels < 1 || reader->numChannels > 2)
        throw Failure { juce::String (role) + " file " + quoted (file) + " has " + juce::String (reader->numChannels)
                        + " channels; only mono and stereo are supported" };
    // The reader's length is 64-bit but the buffer's is an int, so the upper limit must hold
    // before the cast below; the lower one rejects empty files.
    if (reader->lengthInSamples <= 0 || reader->lengthInSamples > std::numeric_limits<int>::max() / 2)
        throw Failure { juce::String (role) + " file " + quoted (file) + " has no samples or is too long" };
    if (reader->sampleRate < 8000.0 || reader->sampleRate > 384000.0)
        throw Failure { juce::String (role) + " file " + quoted (file) + " has an unsupported sample rate of "
                        + juce::String (reader->sampleRate) + " Hz" };

    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    if (! reader->read (&audio, 0, audio.getNumSamples(), 0, true, true))
        throw Failure { "cannot read " + juce::String (role) + " file " + quoted (file) + ": the data is cut short" };
    sampleRate = reader->sampleRate;
    return audio;
}

// Flattens all the tracks of a MIDI file into one time-ordered sequence with timestamps in
// seconds.
juce::MidiMessageSequence readMidi (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        throw Failure { "cannot open MIDI file " + quoted (file) };
    juce::MidiFile midi;
    if (! midi.readFrom (in))
        throw Failure { "cannot read MIDI file " + quoted (file) + ": not a Standard MIDI File" };

    // Must come before the merge: the conversion needs the tempo events and tick resolution held
    // by the MidiFile, which the merged sequence does not carry.
    midi.convertTimestampTicksToSeconds();
    juce::MidiMessageSequence all;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        all.addSequence (*midi.getTrack (t), 0.0);
    all.sort();
    return all;
}

// Tells whether two paths lead to the same existing file. An empty File stands for an option that
// was not given and matches nothing.
bool sameFile (const juce::File& a, const juce::File& b)
{
    if (a == juce::File() || b == juce::File() || ! b.exists())
        return false;
    // The path comparison misses links and other spellings of one file, which equivalent() finds.
    // With an error code passed in, a failed lookup gives false instead of an exception.
    std::error_code ec;
    return a == b
        || std::filesystem::equivalent (a.getFullPathName().toStdString(), b.getFullPathName().toStdString(), ec);
}

// The output's format and sample size, chosen from its name before anything is rendered: WAV in
// 32-bit float; AIFF in 24 bits, since JUCE's AIFF writer has no float.
struct OutputFormat
{
    std::unique_ptr<juce::AudioFormat> format;
    int bits = 32;
};

// Called first in run, so that a bad output name fails before any audio is read or rendered. The
// returned format and bit depth are what writeAudio later uses.
OutputFormat checkOutput (const RenderOptions& o)
{
    for (const auto* input : { &o.voice, &o.sidechain, &o.midi })
        if (o.output.exists() && sameFile (o.output, *input))
            throw Failure { "output " + quoted (o.output) + " is one of the inputs; refusing to overwrite it" };

    OutputFormat out;
    // The extension test ignores case and takes alternatives separated by semicolons, so
    // "take.AIF" selects 24-bit AIFF.
    if (o.output.hasFileExtension ("wav"))
        out = { std::make_unique<juce::WavAudioFormat>(), 32 };
    else if (o.output.hasFileExtension ("aif;aiff"))
        out = { std::make_unique<juce::AiffAudioFormat>(), 24 };
    else
        throw Failure { "output " + quoted (o.output) + " must end in .wav or .aiff" };
    if (o.output.isDirectory())
        throw Failure { "output " + quoted (o.output) + " is a folder" };
    const auto folder = o.output.getParentDirectory();
    if (! folder.isDirectory() || ! folder.hasWriteAccess() || (o.output.exists() && ! o.output.hasWriteAccess()))
        throw Failure { "cannot write output " + quoted (o.output) + ": its folder does not exist or is not writable" };
    return out;
}

void writeAudio (const juce::File& file, const OutputFormat& out, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    // Written beside the target and moved over it only when complete.
    juce::TemporaryFile temp (file);
    {
        // The inner scope matters: the writer must be destroyed, which completes the header and
        // closes the file, before the temporary is moved over the target. If anything throws, the
        // TemporaryFile's destructor deletes the partial file and an existing target stays as it
        // was.
        auto stream = temp.getFile().createOutputStream();
        if (stream == nullptr)
            throw Failure { "cannot write output " + quoted (file) };
        std::unique_ptr<juce::AudioFormatWriter> writer (out.format->createWriterFor (
            stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), out.bits, {}, 0));
        // A refused format leaves the stream with its unique_ptr, which frees it during the throw;
        // ownership is given up only after this check.
        if (writer == nullptr)
            throw Failure { "cannot write output " + quoted (file) + ": the format refused " + juce::String (out.bits)
                            + "-bit samples at " + juce::String (sampleRate) + " Hz" };
        stream.release(); // the writer owns it now
        if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
            throw Failure { "cannot write output " + quoted (file) + ": the disk refused the data" };
    }
    if (! temp.overwriteTargetFileWithTemporary())
        throw Failure { "cannot write output " + quoted (file) };
}

// Applies the settings in list order, so if a parameter appears twice the later value wins.
void applySettings (QuoramelProcessor& processor, const RenderOptions& options)
{
    for (const auto& s : options.settings)
    {
        if (s.spec->param == Param::mode)
        {
            // A source named on the command line is the user's choice, as in the editor's menu.
            processor.chooseSourceByHand ((int) s.value);
            continue;
        }
        auto* param = processor.parameters.getParameter (s.spec->id);
        // Settings hold values in the parameter's own units, while the host call takes 0 to 1. On
        // a linear range of 0 to 10, for example, 5 is passed as 0.5.
        param->setValueNotifyingHost (param->convertTo0to1 (s.value));
    }
}

// Does the whole job in order: check the output, load the inputs, configure the processor, render,
// write. Nothing is written to the output until the render has succeeded.
int run (const RenderOptions& options)
{
    const auto outputFormat = checkOutput (options);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    double voiceRate = 0.0, sideRate = 0.0;
    const auto voice = readAudio (formats, options.voice, "voice", voiceRate);
    juce::AudioBuffer<float> sidechain;
    if (options.sidechain != juce::File())
    {
        sidechain = readAudio (formats, options.sidechain, "sidechain", sideRate);
        // The render takes a single sample rate for both signals. A 48000 Hz sidechain read at
        // 44100 Hz would run at about 0.92 of its speed and sound lower, so unequal rates are
        // refused.
        if (sideRate != voiceRate)
            throw Failure { "sidechain " + quoted (options.sidechain) + " is at " + juce::String (sideRate)
                            + " Hz but the voice is at " + juce::String (voiceRate)
                            + " Hz; resample it first (for example: sox in.wav -r " + juce::String ((int) voiceRate)
                            + " out.wav)" };
    }
    juce::MidiMessageSequence midi;
    if (options.midi != juce::File())
        midi = readMidi (options.midi);

    QuoramelProcessor processor;
    applySettings (processor, options);

    RenderInput input;
    input.voice = &voice;
    // Null means the input was not given. The pointers refer to locals of this function, which
    // must stay alive until renderOffline returns.
    input.sidechain = options.sidechain != juce::File() ? &sidechain : nullptr;
    input.midi = options.midi != juce::File() ? &midi : nullptr;
    input.sampleRate = voiceRate;
    input.blockSize = options.blockSize;
    input.alignToInput = options.alignToInput;

    // Progress is shown only for voices longer than five seconds, which is more than 220500
    // samples at 44100 Hz.
    const bool long_ = voice.getNumSamples() > 5.0 * voiceRate;
    int shownPercent = -1;
    auto progress = [&] (double fraction) {
        // Integer division rounds down to tens: 0.37 gives 37, then 3, then 30. Starting
        // shownPercent at -1 lets 0% be printed too, and each step is printed once however often
        // the callback runs.
        const int percent = (int) (fraction * 100.0) / 10 * 10;
        if (long_ && percent != shownPercent)
        {
            shownPercent = percent;
            std::cerr << "\rrendering " << percent << "%" << std::flush;
        }
    };

    const auto result = renderOffline (processor, input, progress);
    if (long_)
        std::cerr << "\n";
    // Checked before writing, so a failed render leaves an existing output file untouched.
    if (result.error.isNotEmpty())
        throw Failure { result.error };

    writeAudio (options.output, outputFormat, result.output, voiceRate);

    const int latency = result.latencyAtEnd;
    if (result.latencyAtStart != latency)
        std::cout << "latency changed during the render: " << result.latencyAtStart << " -> " << latency
                  << " samples\n";
    // Samples become milliseconds at the voice's rate: 441 samples at 44100 Hz print as 10.0 ms.
    std::cout << "latency: " << latency << " samples (" << juce::String (1000.0 * latency / voiceRate, 1)
              << " ms), " << (options.alignToInput ? "dropped from the start" : "kept (--align drops it)") << "\n";
    std::cout << "wrote " << options.output.getFullPathName() << " (" << juce::String (voice.getNumSamples() / voiceRate, 2)
              << " s at " << voiceRate << " Hz)\n";
    return 0;
}
} // namespace

// Exit status is 0 for success or help, 1 for a Failure while running and 2 for options that do
// not parse.
int main (int argc, char* argv[])
{
    // Declared first so that it is destroyed last: JUCE's message system must outlive the
    // processor created inside run.
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    RenderOptions options;
    if (auto error = parseRenderOptions (args, options); error.isNotEmpty())
    {
        std::cerr << "quoramel-render: " << error << "\n";
        return 2;
    }
    if (options.showHelp)
    {
        std::cout << usageText();
        return 0;
    }

    try
    {
        return run (options);
    }
    catch (const Failure& f)
    {
        std::cerr << "quoramel-render: " << f.message << "\n";
        return 1;
    }
}
