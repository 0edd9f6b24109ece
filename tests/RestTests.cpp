// Rest: long silent, the processor does no work and writes exact zeros; the first block that
// hears anything runs in full, so a phrase after a silence sounds as it would from a processor
// that had worked all along.

#include "AllocationCounter.h"
#include "ProcessorHarness.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quoramel;
using namespace quoramel::test;

namespace
{
struct Case
{
    int source;
    int program;
    double rate;
    int block = 512;
    float mix = 100.0f;
};

void PrintTo (const Case& c, std::ostream* os)
{
    *os << sourceName (c.source) << " program " << c.program << " at " << c.rate << " Hz, blocks of " << c.block
        << ", mix " << c.mix;
}

// Phrases of `phraseSeconds` (the voice speaking, a saw on the sidechain, in MIDI mode a note
// held through each) at the given starts; silence between them.
struct Performance
{
    std::vector<double> starts;
    double phraseSeconds = 0.6, seconds = 4.0;

    bool sounds (long n, double rate) const
    {
        const double t = (double) n / rate;
        return std::any_of (starts.begin(), starts.end(), [&] (double s) { return t >= s && t < s + phraseSeconds; });
    }
};

struct Rendered
{
    std::vector<float> out;
    std::vector<bool> restedBlocks;
};

Rendered render (const Case& c, const Performance& p, bool restAllowed)
{
    Harness h (c.rate, c.block, 2, 2, 2);
    h.processor.allowRest (restAllowed);
    h.processor.chooseSourceByHand (c.source);
    h.set (Param::program, (float) c.program);
    h.set (Param::mix, c.mix);
    h.prepare();

    Rendered r;
    const long total = (long) (p.seconds * c.rate);
    for (long n = 0; n < total; n += c.block)
    {
        auto b = h.makeBuffer();
        juce::MidiBuffer midi;
        for (int i = 0; i < c.block; ++i)
        {
            const long at = n + i;
            const bool sounding = p.sounds (at, c.rate);
            for (int ch = 0; ch < 2; ++ch)
            {
                b.setSample (ch, i, sounding ? speech (at, c.rate) : 0.0f);
                b.setSample (2 + ch, i, sounding ? saw (at, c.rate) : 0.0f);
            }
            if (c.source == midiSource && sounding != p.sounds (at - 1, c.rate))
                midi.addEvent (sounding ? juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100) : juce::MidiMessage::noteOff (1, 48), i);
        }
        h.process (b, midi);
        r.out.insert (r.out.end(), b.getReadPointer (0), b.getReadPointer (0) + c.block);
        r.restedBlocks.push_back (h.processor.isResting());
    }
    return r;
}

long firstAbove (const std::vector<float>& x, long from, float level)
{
    for (long i = from; i < (long) x.size(); ++i)
        if (std::abs (x[(size_t) i]) > level)
            return i;
    return -1;
}

double frameDb (const std::vector<float>& x, long from, long length)
{
    double sum = 0.0;
    for (long i = from; i < from + length; ++i)
        sum += (double) x[(size_t) i] * x[(size_t) i];
    return 10.0 * std::log10 (sum / (double) length + 1e-20);
}

class Rest : public ::testing::TestWithParam<Case>
{
};

// One phrase, then three seconds of nothing: the processor rests, writes exact zeros and calls
// no engine, and the window still hears the silence (the mouth's ring fills with zeros, the
// gate reads closed).
TEST_P (Rest, ASilentInstanceRestsAndWritesExactZeros)
{
    const Case c = GetParam();
    Harness h (c.rate, c.block, 2, 2, 2);
    h.processor.chooseSourceByHand (c.source);
    h.set (Param::program, (float) c.program);
    h.set (Param::mix, c.mix);
    h.prepare();
    const Performance p { { 0.1 }, 0.6, 1.0 };
    for (long n = 0; n < (long) (p.seconds * c.rate); n += c.block)
    {
        auto b = h.makeBuffer();
        for (int i = 0; i < c.block; ++i)
            for (int ch = 0; ch < 4; ++ch)
                b.setSample (ch, i, p.sounds (n + i, c.rate) ? (ch < 2 ? speech (n + i, c.rate) : saw (n + i, c.rate)) : 0.0f);
        auto midi = n == 0 && c.source == midiSource ? noteOn (100, 0, 48) : juce::MidiBuffer();
        if (c.source == midiSource && n + c.block > (long) (0.7 * c.rate) && n <= (long) (0.7 * c.rate))
            midi.addEvent (juce::MidiMessage::noteOff (1, 48), 0);
        h.process (b, midi);
    }

    auto& fifo = h.processor.scopeFifo;
    std::vector<float> drained ((size_t) ScopeFifo::capacity);
    long restedSamples = 0;
    for (int block = 0; block < (int) (3.0 * c.rate / c.block); ++block)
    {
        auto b = h.makeBuffer();
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            juce::FloatVectorOperations::fill (b.getWritePointer (ch), 1.0f, c.block); // outputs overwritten
        for (int ch = 0; ch < h.totalInputChannels(); ++ch)
            b.clear (ch, 0, c.block);
        h.process (b);
        if (! h.processor.isResting())
            continue;
        if (restedSamples == 0)
            fifo.pop (drained.data(), ScopeFifo::capacity); // what the mouth heard before the rest
        restedSamples += c.block;
        EXPECT_EQ (h.processor.getEngineCallsInLastBlock(), 0);
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            for (int i = 0; i < c.block; ++i)
                ASSERT_EQ (b.getSample (ch, i), 0.0f) << "channel " << ch << " sample " << i;
    }
    // Resting within a second (latency, half a second of tails) and from then on.
    EXPECT_GT (restedSamples, (long) (2.0 * c.rate));
    EXPECT_TRUE (h.processor.isResting());
    EXPECT_FALSE (h.processor.displayGateOpen.load());
    EXPECT_EQ (fifo.pop (drained.data(), ScopeFifo::capacity), ScopeFifo::capacity - 1);
    EXPECT_EQ (*std::max_element (drained.begin(), drained.end()), 0.0f);
}

// Phrases after silences of 0.9 s (rest begins just before the next phrase), 2.5 s and 0.3 s
// (too short to rest): the same onsets to the sample, and the same sound, sample by sample
// within -74 dB of the peak (what the rest leaves as it was, the hosts' compressors' releases
// among them, had faded further by then).
TEST_P (Rest, APhraseAfterSilenceSoundsAsIfTheProcessorHadWorkedThroughout)
{
    const Case c = GetParam();
    const Performance p { { 0.2, 1.7, 4.8, 5.7 }, 0.6, 6.5 };
    const auto rested = render (c, p, true), worked = render (c, p, false);
    ASSERT_TRUE (std::any_of (rested.restedBlocks.begin(), rested.restedBlocks.end(), [] (bool b) { return b; }));
    ASSERT_TRUE (std::none_of (worked.restedBlocks.begin(), worked.restedBlocks.end(), [] (bool b) { return b; }));

    float peak = 0.0f;
    for (float x : worked.out)
        peak = std::max (peak, std::abs (x));
    ASSERT_GT (peak, 0.01f);

    const long frame = (long) (0.01 * c.rate);
    for (double start : p.starts)
    {
        const long from = (long) (start * c.rate) - c.block;
        EXPECT_EQ (firstAbove (rested.out, from, 0.001f * peak), firstAbove (worked.out, from, 0.001f * peak)) << start << " s";
        double worstDb = 0.0, worstSample = 0.0;
        for (long f = from; f + frame < (long) ((start + p.phraseSeconds) * c.rate); f += frame)
        {
            const double level = frameDb (worked.out, f, frame);
            if (level > 20.0 * std::log10 (peak) - 40.0)
                worstDb = std::max (worstDb, std::abs (frameDb (rested.out, f, frame) - level));
            for (long i = f; i < f + frame; ++i)
                worstSample = std::max (worstSample, (double) std::abs (rested.out[(size_t) i] - worked.out[(size_t) i]));
        }
        EXPECT_LT (worstDb, 0.01) << start << " s";
        EXPECT_LT (worstSample, 2e-4 * peak) << start << " s";
    }
}

INSTANTIATE_TEST_SUITE_P (Sources, Rest,
                          ::testing::Values (Case { voiceSource, talkProgram, 48000.0 }, Case { voiceSource, 2, 96000.0, 256, 70.0f },
                                             Case { sidechainSource, talkProgram, 44100.0, 512, 70.0f },
                                             Case { sidechainSource, 0, 192000.0, 1024 },
                                             Case { midiSource, talkProgram, 48000.0 }, Case { midiSource, 4, 96000.0, 128 }));

// Anything heard wakes it: a parameter moved, a MIDI event, a sample above -120 dBFS; an odd
// block at a rate the engine halves cannot rest.
TEST (RestWakes, OnAnythingHeard)
{
    Harness h (48000.0, 512, 2, 2, 2);
    h.runSilence (1.5);
    ASSERT_TRUE (h.processor.isResting());

    const auto stillResting = [&h] (juce::AudioBuffer<float> b, juce::MidiBuffer midi = {}) {
        h.process (b, midi);
        const bool was = h.processor.isResting();
        h.runSilence (1.5);
        return was;
    };
    EXPECT_TRUE (stillResting (h.makeBuffer()));
    h.set (Param::output, -3.0f);
    EXPECT_FALSE (stillResting (h.makeBuffer()));
    juce::MidiBuffer controller;
    controller.addEvent (juce::MidiMessage::controllerEvent (1, 1, 64), 10);
    EXPECT_FALSE (stillResting (h.makeBuffer(), controller));
    for (int channel : { 0, 1, 3 })
    {
        auto b = h.makeBuffer();
        b.setSample (channel, 300, 2.0e-6f);
        EXPECT_FALSE (stillResting (b)) << "channel " << channel;
        b.setSample (channel, 300, 0.5e-6f);
        EXPECT_TRUE (stillResting (b)) << "channel " << channel;
    }
    ASSERT_TRUE (h.processor.isResting());

    Harness odd (96000.0, 511, 2, 2, 2);
    odd.runSilence (2.0);
    EXPECT_FALSE (odd.processor.isResting());
}

// Falling asleep, resting and waking touch no heap.
TEST (RestWakes, WithoutTouchingTheHeap)
{
    if (! allocationsCanBeCounted)
        GTEST_SKIP() << "a sanitizer build owns the allocator";
    for (int source : { voiceSource, midiSource, sidechainSource })
    {
        Harness h (96000.0, 512, 2, 2, 2);
        h.processor.chooseSourceByHand (source);
        h.prepare();
        long calls = 0;
        int rested = 0;
        for (int block = 0; block < 1200; ++block)
        {
            auto b = h.makeBuffer();
            if (block % 400 < 50)
                fillNoise (b, 0, 4, 0.3f, (unsigned) block);
            auto midi = block % 400 == 0 ? noteOn (100, 5, 50) : juce::MidiBuffer();
            if (block % 400 == 40)
                midi.addEvent (juce::MidiMessage::noteOff (1, 50), 0);
            ScopedAllocationCount count;
            h.process (b, midi);
            calls += count.count();
            rested += h.processor.isResting() ? 1 : 0;
        }
        EXPECT_EQ (calls, 0) << sourceName (source);
        EXPECT_GT (rested, 300) << sourceName (source);
    }
}
} // namespace
