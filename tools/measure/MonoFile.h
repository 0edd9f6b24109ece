#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <stdexcept>
#include <utility>

namespace quoramel::measure
{

// A WAV or AIFF file mixed to mono, with its sample rate. Throws with the file's name when it
// cannot be read.
inline juce::AudioBuffer<float> readMono (const juce::File& file, double& rate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        throw std::runtime_error ("cannot read '" + file.getFullPathName().toStdString() + "'");
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    rate = reader->sampleRate;
    juce::AudioBuffer<float> mono (1, audio.getNumSamples());
    mono.clear();
    for (int c = 0; c < audio.getNumChannels(); ++c)
        mono.addFrom (0, 0, audio, c, 0, audio.getNumSamples(), 1.0f / (float) audio.getNumChannels());
    return mono;
}

// A voice and its render, named on a tool's command line relative to the working directory; both
// at the same rate, which `rate` receives. Throws naming the file or the mismatch.
inline std::pair<juce::AudioBuffer<float>, juce::AudioBuffer<float>> readVoiceAndRender (const char* voicePath,
                                                                                      const char* renderPath, double& rate)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    double renderRate = 0;
    auto voice = readMono (cwd.getChildFile (voicePath), rate);
    auto render = readMono (cwd.getChildFile (renderPath), renderRate);
    if (rate != renderRate)
        throw std::runtime_error ("the files have different sample rates");
    return { std::move (voice), std::move (render) };
}

} // namespace quoramel::measure
