/*
 * Runs a processor over a whole voice buffer in one call and returns output of the voice's length.
 * renderOffline settles the bus layout, prepares the processor, then loops over blocks: copyPadded
 * and addMidiForBlock fill the inputs, the play head takes the block's position, and the output is
 * gathered in a buffer that can grow. The play head is a local object, so it is detached from the
 * processor before the function returns.
 */
#include "OfflineRender.h"

namespace quoramel::render
{

namespace
{
    class RenderPlayHead : public juce::AudioPlayHead
    {
    public:
        explicit RenderPlayHead (double rate) : sampleRate (rate) {}

        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setIsPlaying (playing);
            info.setTimeInSamples (position);
            info.setTimeInSeconds ((double) position / sampleRate);
            return info;
        }

        double sampleRate;
        juce::int64 position = 0;
        bool playing = true;
    };

    juce::AudioChannelSet channelSetFor (int channels)
    {
        return channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    }

    // Copies [start, start + n) of a source into buffer channels from firstChannel on,
    // with silence past the source's end.
    void copyPadded (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& buffer, int firstChannel,
                     int start, int n)
    {
        // Past the source's end the difference is negative and the limit makes it 0. A source of
        // 1000 samples read from 768 with n = 512 gives 232 samples; the other 280 stay cleared.
        const int available = juce::jlimit (0, n, source.getNumSamples() - start);
        for (int c = 0; c < source.getNumChannels(); ++c)
        {
            buffer.clear (firstChannel + c, 0, n);
            if (available > 0)
                buffer.copyFrom (firstChannel + c, 0, source, c, start, available);
        }
    }

    // nextEvent carries the place reached from one block to the next, so the sequence must be in
    // time order. An event at 0.5 s and 48 kHz falls on sample 24000: with blocks of 512 it goes
    // into the one that starts at 23552, at offset 448.
    void addMidiForBlock (const juce::MidiMessageSequence& midi, double rate, juce::int64 start, int n,
                          int& nextEvent, juce::MidiBuffer& out)
    {
        out.clear();
        for (; nextEvent < midi.getNumEvents(); ++nextEvent)
        {
            const auto& message = midi.getEventPointer (nextEvent)->message;
            const auto at = (juce::int64) std::llround (message.getTimeStamp() * rate);
            if (at >= start + n)
                break;
            out.addEvent (message, (int) juce::jmax ((juce::int64) 0, at - start));
        }
    }
} // namespace

RenderResult renderOffline (QuoramelProcessor& processor, const RenderInput& input,
                            const std::function<void (double)>& progress)
{
    RenderResult result;
    const auto& voice = *input.voice;
    const int voiceChannels = voice.getNumChannels();
    const int sideChannels = input.sidechain != nullptr ? input.sidechain->getNumChannels() : 0;

    auto layout = processor.getBusesLayout();
    layout.inputBuses.getReference (0) = channelSetFor (voiceChannels);
    layout.outputBuses.getReference (0) = channelSetFor (voiceChannels);
    layout.inputBuses.getReference (1) = sideChannels > 0 ? channelSetFor (sideChannels) : juce::AudioChannelSet::disabled();
    if (! processor.setBusesLayout (layout))
    {
        result.error = "the plug-in refused a layout of " + juce::String (voiceChannels) + " voice and "
                     + juce::String (sideChannels) + " sidechain channels";
        return result;
    }

    // The loop advances by this amount, so it has to be at least 1.
    const int block = input.blockSize;
    RenderPlayHead playHead (input.sampleRate);
    processor.setPlayHead (&playHead);
    processor.setRateAndBufferSizeDetails (input.sampleRate, block);
    processor.prepareToPlay (input.sampleRate, block);
    result.latencyAtStart = processor.getLatencySamples();

    const int length = voice.getNumSamples();
    const int mainChannels = juce::jmax (processor.getMainBusNumInputChannels(), processor.getMainBusNumOutputChannels());
    juce::AudioBuffer<float> buffer (mainChannels + sideChannels, block);
    juce::AudioBuffer<float> rendered (voiceChannels, length + 4 * block);
    juce::MidiBuffer midiBlock;
    int nextEvent = 0;
    const int timerPeriod = juce::jmax (1, (int) (0.1 * input.sampleRate));
    juce::int64 nextTimer = timerPeriod;

    // Worked out anew on each pass, because the latency may change while the processor runs. For
    // 1000 samples, a latency of 100 and blocks of 512, the loop stops at 1536, the first multiple
    // past 1100.
    auto wanted = [&] { return length + (input.alignToInput ? processor.getLatencySamples() : 0); };
    int done = 0;
    while (done < wanted())
    {
        // Needed when the latency outgrows the four spare blocks; what is rendered so far is kept,
        // and the added quarter of the voice's length keeps further growth rare.
        if (rendered.getNumSamples() < done + block)
            rendered.setSize (voiceChannels, done + block + length / 4 + block, true, true);

        buffer.clear();
        copyPadded (voice, buffer, 0, done, block);
        if (input.sidechain != nullptr)
            copyPadded (*input.sidechain, buffer, mainChannels, done, block);
        if (input.midi != nullptr)
            addMidiForBlock (*input.midi, input.sampleRate, done, block, nextEvent, midiBlock);

        playHead.position = done;
        playHead.playing = done < length;
        processor.processBlock (buffer, midiBlock);

        for (int c = 0; c < voiceChannels; ++c)
            rendered.copyFrom (c, done, buffer, c, 0, block);
        done += block;

        // The timer follows audio time, not the clock. At 44.1 kHz the period is 4410 samples:
        // with blocks of 512 the first call comes after the ninth, at 4608, and a block longer
        // than the period can bring several calls in a row.
        while (done >= nextTimer)
        {
            processor.timerCallback();
            nextTimer += timerPeriod;
        }
        if (progress)
            progress (juce::jmin (1.0, (double) done / (double) juce::jmax (1, wanted())));
    }

    processor.setPlayHead (nullptr);
    result.latencyAtEnd = processor.getLatencySamples();
    // No block has run since wanted() was last checked, so offset + length is at most done and the
    // copy stays inside rendered.
    const int offset = input.alignToInput ? result.latencyAtEnd : 0;
    result.output.setSize (voiceChannels, length);
    for (int c = 0; c < voiceChannels; ++c)
        result.output.copyFrom (c, 0, rendered, c, offset, length);
    return result;
}

} // namespace quoramel::render
