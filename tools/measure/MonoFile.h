#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <stdexcept>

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

} // namespace quoramel::measure
