/*
 * Hosts one processor as a plug-in host would. Constructing a harness applies the bus layout and
 * then prepares the processor, after which tests pass buffers through process(). makeBuffer()
 * sizes its buffers from the layout in force, so one made before a later setLayout() may no longer
 * fit. The free functions supply repeatable input: seeded noise, a single note-on, and a melody
 * that is fed through the harness block by block.
 */
#pragma once

#include "processor/QuoramelProcessor.h"

#include <random>

namespace quoramel::test
{

// A count without its own case becomes 5.1, so asking for 3 or 5 channels gives six.
inline juce::AudioChannelSet channelSet (int channels)
{
    switch (channels)
    {
        case 0: return juce::AudioChannelSet::disabled();
        case 1: return juce::AudioChannelSet::mono();
        case 2: return juce::AudioChannelSet::stereo();
        case 4: return juce::AudioChannelSet::quadraphonic();
        default: return juce::AudioChannelSet::create5point1();
    }
}

// One processor hosted the way a DAW does it: layout, preparation, then blocks.
struct Harness
{
    explicit Harness (double rate = 44100.0, int block = 512, int in = 2, int out = 2, int side = 0,
                      PluginKind kind = PluginKind::effect)
        : sampleRate (rate), blockSize (block), processor (kind)
    {
        setLayout (in, out, side);
        prepare();
    }

    // Edits the processor's current layout, so buses not named here stay as they are; a side count
    // of 0 disables the sidechain. It does not prepare again: a test that calls it directly must
    // call prepare() before processing.
    void setLayout (int in, int out, int side)
    {
        auto layout = processor.getBusesLayout();
        layout.inputBuses.getReference (0) = channelSet (in);
        layout.outputBuses.getReference (0) = channelSet (out);
        if (layout.inputBuses.size() > 1) // the instrument has no carrier input
            layout.inputBuses.getReference (1) = channelSet (side);
        const bool accepted = processor.setBusesLayout (layout);
        jassert (accepted);
        juce::ignoreUnused (accepted);
    }

    void prepare()
    {
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
    }

    // Takes the parameter's own units, as get() returns them, and normalises here because the host
    // call expects 0 to 1.
    void set (Param p, float natural)
    {
        auto* param = processor.parameters.getParameter (paramId (p));
        param->setValueNotifyingHost (param->convertTo0to1 (natural));
    }

    float get (Param p) const { return processor.parameters.getRawParameterValue (paramId (p))->load(); }

    int totalInputChannels() const { return processor.getTotalNumInputChannels(); }
    // Input and output share the same channels during processing, so the larger total is needed: 2
    // main + 2 sidechain inputs with 2 outputs need 4.
    int bufferChannels() const
    {
        return juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    }

    // A host buffer for this layout: main input in the first channels, sidechain after it.
    juce::AudioBuffer<float> makeBuffer (int n = -1) const
    {
        juce::AudioBuffer<float> b (bufferChannels(), n < 0 ? blockSize : n);
        b.clear();
        return b;
    }

    void process (juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer none;
        processor.processBlock (buffer, none);
    }

    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) { processor.processBlock (buffer, midi); }

    // Runs silent blocks, with optional sidechain level, for about `seconds`.
    void runSilence (double seconds)
    {
        // Whole blocks only, so the time rounds up: one second at 44100 Hz in blocks of 512 runs
        // 87 blocks, or 44544 samples.
        for (int done = 0; done < seconds * sampleRate; done += blockSize)
        {
            auto b = makeBuffer();
            process (b);
        }
    }

    double sampleRate;
    int blockSize;
    QuoramelProcessor processor;
};

// One generator runs on through the channels, so they differ from each other, while the same seed
// and shape repeat exactly. Channels outside the range keep their content.
inline void fillNoise (juce::AudioBuffer<float>& b, int firstChannel, int numChannels, float level, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-level, level);
    for (int c = firstChannel; c < firstChannel + numChannels; ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (c, i, dist (rng));
}

inline juce::MidiBuffer noteOn (int velocity, int position = 0, int note = 60)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity), position);
    return midi;
}

// A sung line in E minor: harmonic-rich tones on E, G, B, F#, A, C and D, the tonic most.
inline void singInEMinor (Harness& h, double seconds)
{
    const int notes[] = { 64, 67, 71, 64, 66, 67, 69, 71, 64, 72, 71, 67, 64, 62, 64 };
    const double noteSeconds = 0.25;
    // Counts on across blocks, so the tone's phase does not restart at each block boundary.
    long n = 0;
    for (int done = 0; done < seconds * h.sampleRate; done += h.blockSize)
    {
        auto b = h.makeBuffer();
        for (int i = 0; i < h.blockSize; ++i, ++n)
        {
            const double t = (double) n / h.sampleRate;
            const int note = notes[(size_t) (t / noteSeconds) % std::size (notes)];
            const double f0 = 440.0 * std::pow (2.0, (note - 69) / 12.0);
            double s = 0.0;
            for (int k = 1; k <= 6; ++k)
                s += std::sin (2.0 * juce::MathConstants<double>::pi * k * f0 * t) / k;
            // The six harmonic weights add up to 2.45, so the peak stays below 0.2 * 2.45 = 0.49.
            // Channels 0 and 1 are both written, so the layout must give at least two.
            b.setSample (0, i, (float) (0.2 * s));
            b.setSample (1, i, (float) (0.2 * s));
        }
        h.process (b);
    }
}

} // namespace quoramel::test
