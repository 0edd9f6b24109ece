#pragma once

#include "processor/QuoramelProcessor.h"

#include <cmath>

namespace quoramel::bench
{

// A prepared processor fed a sung-like voice (a pulse-rich tone with vowel-like beating) and,
// for SIDECHAIN, a sawtooth on the sidechain; MIDI mode holds `notes` notes. With `silentSeconds`
// every input is silent that long first (the notes start with the sound); with `voiceSilent` the
// voice is, throughout, and the source plays on.
class ProcessorBench
{
public:
    ProcessorBench (int source, int program, double rate, int block, float clarity = 0.0f, int notes = 1,
                    double silentSeconds = 0.0, bool voiceSilent = false)
        : sampleRate (rate), blockSize (block), mode (source), heldNotes (notes),
          silentSamples ((juce::int64) std::min (silentSeconds * rate, 9.0e18)), silentVoice (voiceSilent)
    {
        auto layout = processor.getBusesLayout();
        layout.inputBuses.getReference (1) = source == sidechainSource ? juce::AudioChannelSet::stereo()
                                                                       : juce::AudioChannelSet::disabled();
        processor.setBusesLayout (layout);
        set (Param::program, (float) program);
        set (Param::clarity, clarity);
        processor.chooseSourceByHand (source);
        processor.setRateAndBufferSizeDetails (rate, block);
        processor.prepareToPlay (rate, block);
        buffer.setSize (processor.getTotalNumInputChannels(), block);
    }

    void set (Param p, float value)
    {
        auto* param = processor.parameters.getParameter (paramId (p));
        param->setValueNotifyingHost (param->convertTo0to1 (value));
    }

    // One block of audio through processBlock.
    void processNextBlock()
    {
        midi.clear();
        if (mode == midiSource && ! notesStarted && position >= silentSamples)
        {
            for (int n = 0; n < heldNotes; ++n)
                midi.addEvent (juce::MidiMessage::noteOn (1, 48 + 3 * n, (juce::uint8) 100), 0);
            notesStarted = true;
        }
        fillInput();
        processor.processBlock (buffer, midi);
    }

    double sampleRate;
    int blockSize;

private:
    void fillInput()
    {
        const double f0 = 220.0, vibrato = 5.0;
        for (int i = 0; i < blockSize; ++i, ++position)
        {
            if (position < silentSamples)
            {
                for (int c = 0; c < buffer.getNumChannels(); ++c)
                    buffer.setSample (c, i, 0.0f);
                continue;
            }
            const double t = (double) position / sampleRate;
            const double phase = 2.0 * juce::MathConstants<double>::pi * (f0 * t + 0.02 * f0 / vibrato * std::sin (2.0 * juce::MathConstants<double>::pi * vibrato * t));
            const float voice = (float) (0.2 * (std::sin (phase) + 0.5 * std::sin (2 * phase) + 0.3 * std::sin (3 * phase)) * (0.6 + 0.4 * std::sin (2.0 * t)));
            buffer.setSample (0, i, silentVoice ? 0.0f : voice);
            buffer.setSample (1, i, silentVoice ? 0.0f : voice);
            if (buffer.getNumChannels() > 2)
            {
                const float saw = (float) (0.3 * (2.0 * std::fmod (110.0 * t, 1.0) - 1.0));
                buffer.setSample (2, i, saw);
                buffer.setSample (3, i, saw);
            }
        }
    }

    QuoramelProcessor processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    int mode;
    int heldNotes;
    bool notesStarted = false;
    juce::int64 silentSamples = 0;
    bool silentVoice = false;
    juce::int64 position = 0;
};

} // namespace quoramel::bench

// The benchmarks' main: JUCE runs for the whole run and is shut down before main returns. Left to
// static destructors, its shutdown ran after the library's own statics had gone, and crashed at exit.
#define QUORAMEL_BENCHMARK_MAIN()                                      \
    int main (int argc, char** argv)                                   \
    {                                                                  \
        juce::ScopedJuceInitialiser_GUI juce;                          \
        benchmark::Initialize (&argc, argv);                           \
        if (benchmark::ReportUnrecognizedArguments (argc, argv))       \
            return 1;                                                  \
        benchmark::RunSpecifiedBenchmarks();                           \
        benchmark::Shutdown();                                         \
        return 0;                                                      \
    }

