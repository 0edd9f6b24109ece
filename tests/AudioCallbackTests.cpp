#include "ProcessorHarness.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <functional>

using namespace quoramel;
using namespace quoramel::test;

namespace
{
// Feeds a long stereo noise signal through in blocks and returns output channel 0 and the
// mono mix of the input.
struct Run
{
    std::vector<float> input, output;
};

Run runNoise (Harness& h, int blocks, int inputChannels = 2)
{
    Run r;
    for (int b = 0; b < blocks; ++b)
    {
        auto buffer = h.makeBuffer();
        fillNoise (buffer, 0, inputChannels, 0.5f, (unsigned) b + 1);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            float mono = 0.0f;
            for (int c = 0; c < inputChannels; ++c)
                mono += buffer.getSample (c, i);
            r.input.push_back (mono / (float) inputChannels);
        }
        h.process (buffer);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            r.output.push_back (buffer.getSample (0, i));
    }
    return r;
}

// Largest difference between output and gain × input delayed by `delay`, from `from` on.
float delayedError (const Run& r, int delay, float gain, size_t from)
{
    float worst = 0.0f;
    for (size_t i = std::max (from, (size_t) delay); i < r.output.size(); ++i)
        worst = std::max (worst, std::abs (r.output[i] - gain * r.input[i - (size_t) delay]));
    return worst;
}
} // namespace

TEST (AudioCallback, BypassAndDryPathAgainstTheDelayedInput)
{
    struct Case
    {
        const char* name;
        float on, mix, outputDb, expectedGainDb;
    };
    const std::vector<Case> cases {
        { "bypassed: dry voice without output gain", 0, 100, 6, 0 },
        { "dry only: dry voice with output gain", 1, 0, -6, -6 },
    };
    for (const auto& c : cases)
    {
        for (double rate : { 44100.0, 96000.0 })
        {
            SCOPED_TRACE (juce::String (c.name) + " at " + juce::String (rate));
            Harness h (rate, 512);
            h.set (Param::on, c.on);
            h.set (Param::mix, c.mix);
            h.set (Param::output, c.outputDb);
            h.prepare();
            const auto r = runNoise (h, 40);
            const int latency = h.processor.getLatencySamples();
            EXPECT_LT (delayedError (r, latency, juce::Decibels::decibelsToGain (c.expectedGainDb), 0), 1e-5f);
        }
    }
}

TEST (AudioCallback, PartialMixAddsTheDelayedDryVoiceWithTheOutputGain)
{
    const float outputDb = 3.0f;
    auto render = [outputDb] (float mix) {
        Harness h (48000, 512, 2, 2, 2);
        h.processor.chooseSourceByHand (sidechainSource);
        h.set (Param::mix, mix);
        h.set (Param::output, outputDb);
        h.prepare();
        std::vector<float> out, dry;
        for (int b = 0; b < 30; ++b)
        {
            auto buffer = h.makeBuffer();
            fillNoise (buffer, 0, 4, 0.3f, (unsigned) b + 1);
            for (int i = 0; i < 512; ++i)
                dry.push_back (0.5f * (buffer.getSample (0, i) + buffer.getSample (1, i)));
            h.process (buffer);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
        }
        return std::make_pair (out, dry);
    };
    const auto [wet, dry] = render (100.0f);
    const auto [mixed, unused] = render (40.0f);
    const float g = juce::Decibels::decibelsToGain (outputDb);
    float worst = 0.0f, wetPeak = 0.0f;
    for (size_t i = 0; i < wet.size(); ++i)
    {
        worst = std::max (worst, std::abs (mixed[i] - (0.4f * wet[i] + 0.6f * g * dry[i])));
        wetPeak = std::max (wetPeak, std::abs (wet[i]));
    }
    EXPECT_GT (wetPeak, 0.01f);
    EXPECT_LT (worst, 1e-5f);
}

TEST (AudioCallback, MonoAndStereoInputsAndExtraChannels)
{
    // Bypassed without look-ahead, the output is the voice's mono mix at once.
    {
        Harness h (44100, 256, 2, 2);
        auto b = h.makeBuffer();
        h.processor.chooseSourceByHand (sidechainSource);
        h.set (Param::on, 0);
        h.prepare();
        for (int i = 0; i < 256; ++i)
        {
            b.setSample (0, i, 0.5f);
            b.setSample (1, i, -0.1f);
        }
        h.process (b);
        for (int c = 0; c < 2; ++c)
            EXPECT_NEAR (b.getSample (c, 200), 0.2f, 1e-6f);
    }
    {
        Harness h (44100, 256, 1, 2);
        h.processor.chooseSourceByHand (sidechainSource);
        h.set (Param::on, 0);
        h.prepare();
        auto b = h.makeBuffer();
        juce::FloatVectorOperations::fill (b.getWritePointer (0), 0.25f, 256);
        h.process (b);
        EXPECT_NEAR (b.getSample (0, 100), 0.25f, 1e-6f);
        EXPECT_NEAR (b.getSample (1, 100), 0.25f, 1e-6f);
    }
    {
        // A host buffer wider than the layout: everything past the main output is cleared.
        Harness h (44100, 256, 2, 2);
        juce::AudioBuffer<float> b (6, 256);
        fillNoise (b, 0, 6, 0.5f, 7);
        h.process (b);
        for (int c = 2; c < 6; ++c)
            EXPECT_EQ (b.getMagnitude (c, 0, 256), 0.0f) << "channel " << c;
    }
}

// A block longer than prepared runs as if the host had cut it into prepared-size pieces: the
// same output, and the same MIDI, so its note-off does not leave the note hanging.
TEST (AudioCallback, OversizeBlockRunsInPreparedPieces)
{
    Harness whole (44100, 256), cut (44100, 256);
    for (auto* h : { &whole, &cut })
    {
        h->processor.chooseSourceByHand (midiSource);
        h->prepare();
    }
    juce::AudioBuffer<float> b (2, 3 * 256 + 17);
    fillNoise (b, 0, 2, 0.2f, 3);
    juce::AudioBuffer<float> pieces (b);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10);
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 700);

    whole.process (b, midi);
    for (int start = 0; start < b.getNumSamples(); start += 256)
    {
        const int length = std::min (256, b.getNumSamples() - start);
        juce::AudioBuffer<float> piece (pieces.getArrayOfWritePointers(), 2, start, length);
        juce::MidiBuffer pieceMidi;
        pieceMidi.addEvents (midi, start, length, -start);
        cut.process (piece, pieceMidi);
    }

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            ASSERT_EQ (b.getSample (c, i), pieces.getSample (c, i)) << c << ", " << i;
    EXPECT_GT (b.getMagnitude (0, 0, b.getNumSamples()), 0.001f);
    EXPECT_EQ (whole.processor.midiEventCount.load(), 2);
    for (int v = 0; v < MidiSynth::numVoices; ++v)
        EXPECT_FALSE (whole.processor.getMidiSynth().voice (v).isKeyDown());
}

// Hosts send empty blocks (a validator does, some hosts to pass on parameter changes): one
// changes nothing, processed or bypassed, and trips no check of JUCE's on the way.
TEST (AudioCallback, AnEmptyBlockChangesNothing)
{
    Harness plain (48000, 256, 2, 2, 2), interrupted (48000, 256, 2, 2, 2);
    juce::AudioBuffer<float> empty (4, 0);
    juce::MidiBuffer none;
    for (int block = 0; block < 20; ++block)
    {
        if (block == 5)
            interrupted.process (empty);
        if (block == 9)
            interrupted.processor.processBlockBypassed (empty, none);
        auto a = plain.makeBuffer(), b = interrupted.makeBuffer();
        for (auto* buffer : { &a, &b })
            fillNoise (*buffer, 0, 4, 0.2f, (unsigned) block);
        plain.process (a);
        interrupted.process (b);
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (a.getSample (0, i), b.getSample (0, i)) << "block " << block << ", sample " << i;
    }
}

TEST (AudioCallback, PublishedPeaksAndEventCounts)
{
    Harness h (44100, 256, 2, 2, 2);
    auto b = h.makeBuffer();
    for (int i = 0; i < 256; ++i)
    {
        b.setSample (0, i, i == 10 ? 0.8f : 0.0f);
        b.setSample (1, i, i == 10 ? 0.4f : 0.0f);
        b.setSample (2, i, i == 20 ? 0.5f : 0.0f);
    }
    h.process (b);
    EXPECT_FLOAT_EQ (h.processor.inputPeak.exchange (0.0f), 0.6f);
    EXPECT_FLOAT_EQ (h.processor.sidechainPeak.exchange (0.0f), 0.25f); // stereo average at 0 dB
    EXPECT_TRUE (h.processor.sidechainConnected.load());

    auto silent = h.makeBuffer();
    h.process (silent);
    EXPECT_EQ (h.processor.midiEventCount.load(), 0); // an empty MIDI buffer adds nothing

    juce::MidiBuffer three;
    three.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0), 0);
    three.addEvent (juce::MidiMessage::controllerEvent (1, 1, 64), 5);
    three.addEvent (juce::MidiMessage::pitchWheel (1, 9000), 9);
    auto silentAgain = h.makeBuffer();
    h.process (silentAgain, three);
    EXPECT_EQ (h.processor.midiEventCount.exchange (0), 3);
    EXPECT_EQ (h.processor.inputPeak.load(), 0.0f);
}

TEST (AudioCallback, DisplayRingFillsToCapacityMinusOneAndDrops)
{
    Harness h (44100, 512);
    for (int i = 0; i < 20; ++i)
    {
        auto b = h.makeBuffer();
        fillNoise (b, 0, 2, 0.1f, (unsigned) i);
        h.process (b);
    }
    EXPECT_EQ (h.processor.scopeFifo.numQueued(), ScopeFifo::capacity - 1);

    std::vector<float> drained (ScopeFifo::capacity);
    EXPECT_EQ (h.processor.scopeFifo.pop (drained.data(), 1000), 1000);
    auto b = h.makeBuffer();
    h.process (b);
    EXPECT_EQ (h.processor.scopeFifo.numQueued(), ScopeFifo::capacity - 1 - 1000 + 512);
}

TEST (AudioCallback, ProgramChangeFadesTheWetPathOutAndIn)
{
    // Two instances on the same voice and sidechain; one changes its program.
    auto makeHarness = [] {
        auto h = std::make_unique<Harness> (44100, 1024, 2, 2, 2);
        h->processor.chooseSourceByHand (sidechainSource);
        h->prepare();
        return h;
    };
    auto steady = makeHarness(), changing = makeHarness();
    auto block = [] (Harness& h, unsigned seed) {
        auto b = h.makeBuffer();
        fillNoise (b, 0, 2, 0.2f, seed);
        fillNoise (b, 2, 2, 0.2f, seed + 100);
        h.process (b);
        return std::vector<float> (b.getReadPointer (0), b.getReadPointer (0) + b.getNumSamples());
    };
    for (unsigned i = 0; i < 6; ++i)
    {
        block (*steady, i);
        block (*changing, i);
    }

    changing->set (Param::program, shineProgram);
    const auto reference = block (*steady, 6);
    const auto fadeOut = block (*changing, 6);
    const int fadeLength = (int) (0.015 * 44100); // 661 samples, with the old voicing
    for (int i = 0; i < 1024; ++i)
    {
        const float fade = std::max (0.0f, 1.0f - (float) (i + 1) / (float) fadeLength);
        ASSERT_NEAR (fadeOut[(size_t) i], reference[(size_t) i] * fade, 1e-6f + 1e-5f * std::abs (reference[(size_t) i])) << i;
    }

    // The new voicing fades in from silence over the next 15 ms.
    const auto fadeIn = block (*changing, 7);
    EXPECT_LT (std::abs (fadeIn[0]), 0.01f * 1.0f);
    float early = 0.0f, late = 0.0f;
    for (int i = 0; i < 6; ++i) // the fade is below 1 % here
        early = std::max (early, std::abs (fadeIn[(size_t) i]));
    for (int i = 700; i < 1024; ++i)
        late = std::max (late, std::abs (fadeIn[(size_t) i]));
    EXPECT_LT (early, 0.05f * late);
}

TEST (AudioCallback, SidechainDisconnectClearsItsSoundFlag)
{
    Harness h (44100, 512, 2, 2, 2);
    h.processor.chooseSourceByHand (voiceSource);
    auto b = h.makeBuffer();
    fillNoise (b, 2, 2, 0.5f, 1);
    h.process (b);
    EXPECT_TRUE (h.processor.sidechainConnected.load());

    h.setLayout (2, 2, 0);
    h.prepare();
    auto plain = h.makeBuffer();
    h.process (plain);
    EXPECT_FALSE (h.processor.sidechainConnected.load());
}

TEST (AudioCallback, EngineRunsInSubBlocksOf32WhileAUserValueRamps)
{
    Harness h (44100, 512);
    auto run = [&h] {
        auto b = h.makeBuffer();
        fillNoise (b, 0, 2, 0.1f, 1);
        h.process (b);
        return h.processor.getEngineCallsInLastBlock();
    };
    EXPECT_EQ (run(), 1);

    for (auto [param, value] : { std::pair { Param::clarity, 100.0f }, std::pair { Param::mic, -12.0f }, std::pair { Param::color, 0.0f } })
    {
        h.set (param, value);
        EXPECT_EQ (run(), 16) << paramId (param); // 512 / 32
        for (int i = 0; i < 4; ++i)
            run(); // 50 ms is 2205 samples: under five blocks
        EXPECT_EQ (run(), 1) << paramId (param);
    }
}

// Preparation and the callback agree on every smoother's target to the last bit: nothing ramps
// in the first block after prepareToPlay, whatever the values.
TEST (AudioCallback, NothingRampsAfterPreparation)
{
    Harness h (44100, 512);
    for (int clarity = 0; clarity <= 100; ++clarity)
    {
        h.set (Param::clarity, (float) clarity);
        h.set (Param::mic, -24.0f + 0.1f * (float) (clarity * 7 % 481));
        h.set (Param::color, (float) (100 - clarity));
        h.prepare();
        auto b = h.makeBuffer();
        fillNoise (b, 0, 2, 0.1f, 1);
        h.process (b);
        EXPECT_EQ (h.processor.getEngineCallsInLastBlock(), 1) << "clarity " << clarity;
    }
}

// An impulse through the rate adapter around an engine that changes nothing arrives exactly
// as late as the latency reported in a mode without look-ahead.
TEST (AudioCallback, RateAdapterDelayIsTheReportedLatency)
{
    for (double rate : { 96000.0, 192000.0 })
    {
        Harness h (rate, 480);
        h.processor.chooseSourceByHand (sidechainSource);
        h.prepare();

        RateAdapter adapter;
        adapter.prepare (rate > 100000.0 ? 4 : 2, 480);
        std::vector<float> x (4800, 0.0f);
        x[1000] = 1.0f;
        for (size_t done = 0; done < x.size(); done += 480)
            adapter.process (x.data() + done, nullptr, 480, [] (float*, const float*, int) {});
        const auto peak = std::max_element (x.begin(), x.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
        EXPECT_EQ ((int) (peak - x.begin()) - 1000, h.processor.getLatencySamples()) << rate;
    }
}

namespace
{
// A sung vowel on the voice and a sawtooth on the sidechain, in blocks; `between` runs before
// each block with its number and the harness. Returns output channel 0.
std::vector<float> playVowelAndSaw (Harness& h, int blocks, const std::function<void (int, Harness&)>& between = {})
{
    std::vector<float> out;
    for (int b = 0; b < blocks; ++b)
    {
        if (between)
            between (b, h);
        auto buffer = h.makeBuffer();
        for (int i = 0; i < h.blockSize; ++i)
        {
            const long n = (long) b * h.blockSize + i;
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                buffer.setSample (c, i, c < 2 ? vowel (n, h.sampleRate) : saw (n, h.sampleRate));
        }
        h.process (buffer);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + h.blockSize);
    }
    return out;
}
} // namespace

// `on` and `mix` moved between blocks: from that block's first sample the output glides between
// the wet and the dry render, `on` over 20 ms and `mix` at 0.4 of that rate, in equal steps, and
// then stays where it arrived.
TEST (AudioCallback, OnAndMixMovedMidStreamGlideAtTheirRates)
{
    const double rate = 48000.0;
    const int block = 480, changeBlock = 20, blocks = 40, ramp = (int) (0.02 * rate);
    const auto render = [&] (float on, float mix, std::function<void (int, Harness&)> between = {}) {
        Harness h (rate, block, 2, 2, 2);
        h.processor.chooseSourceByHand (sidechainSource);
        h.set (Param::on, on);
        h.set (Param::mix, mix);
        h.prepare();
        return playVowelAndSaw (h, blocks, between);
    };
    const auto wet = render (1.0f, 100.0f), dry = render (0.0f, 100.0f);
    const size_t start = (size_t) (changeBlock * block);
    ASSERT_GT (std::abs (wet[start + 100] - dry[start + 100]), 1e-3f);

    struct Move
    {
        Param param;
        float to;
        float gainStep, gainEnd; // of the wet share, per sample
    };
    for (const auto& move : { Move { Param::on, 0.0f, 1.0f / (float) ramp, 0.0f }, Move { Param::mix, 40.0f, 0.4f / (float) ramp, 0.4f } })
    {
        SCOPED_TRACE (paramId (move.param));
        const auto moved = render (1.0f, 100.0f, [&] (int b, Harness& h) {
            if (b == changeBlock)
                h.set (move.param, move.to);
        });
        float worst = 0.0f;
        for (size_t n = 0; n < moved.size(); ++n)
        {
            const float k = n < start ? 0.0f : (float) (n - start + 1);
            const float share = std::max (move.gainEnd, 1.0f - k * move.gainStep); // of the wet render
            worst = std::max (worst, std::abs (moved[n] - (share * wet[n] + (1.0f - share) * dry[n])));
        }
        // The gains are stepped in float over 960 samples: their rounding stays far below 1e-4,
        // where a glide at the wrong rate or from the wrong sample misses by 1e-2 and more.
        EXPECT_LT (worst, 1e-4f);
    }
}

// Host bypass entered and left between blocks at 96 kHz, where the rate adapter adds its delay:
// with the dry voice at full mix, the output is the voice exactly as late as the plug-in reports,
// processed or bypassed, with no seam at either change.
TEST (AudioCallback, HostBypassEnteredAndLeftMidStreamKeepsTheDryVoiceSeamless)
{
    for (int source : { voiceSource, midiSource, sidechainSource })
    {
        SCOPED_TRACE (sourceName (source));
        Harness h (96000.0, 512, 2, 2, 2);
        h.processor.chooseSourceByHand (source);
        h.set (Param::mix, 0.0f);
        h.prepare();
        const int latency = h.processor.getLatencySamples();
        ASSERT_GT (latency, 0);
        std::vector<float> out;
        for (int b = 0; b < 60; ++b)
        {
            auto buffer = h.makeBuffer();
            for (int i = 0; i < 512; ++i)
                for (int c = 0; c < buffer.getNumChannels(); ++c)
                    buffer.setSample (c, i, c < 2 ? vowel (b * 512L + i, 96000.0) : saw (b * 512L + i, 96000.0));
            juce::MidiBuffer none;
            if (b >= 20 && b < 40)
                h.processor.processBlockBypassed (buffer, none);
            else
                h.process (buffer, none);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
        }
        for (long n = 0; n < (long) out.size(); ++n)
            ASSERT_NEAR (out[(size_t) n], n >= latency ? vowel (n - latency, 96000.0) : 0.0f, 1e-6f) << "sample " << n;
    }
}

// A note played at sample k of a block sounds a fixed time after sample k, wherever k falls in
// the block: not from the block's start or its end.
TEST (AudioCallback, ANoteSoundsFromItsOwnSample)
{
    const int block = 512, noteBlock = 30;
    std::vector<long> delays;
    for (int k : { 0, 137, 300, 511 })
    {
        SCOPED_TRACE (k);
        Harness h (48000.0, block, 2, 2, 0);
        h.processor.chooseSourceByHand (midiSource);
        h.prepare();
        const long noteAt = (long) noteBlock * block + k;
        long first = -1;
        for (int b = 0; b <= noteBlock + 1; ++b)
        {
            auto buffer = h.makeBuffer();
            for (int i = 0; i < block; ++i)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, vowel (b * (long) block + i, 48000.0));
            juce::MidiBuffer midi;
            if (b == noteBlock)
                midi.addEvent (juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100), k);
            h.process (buffer, midi);
            for (int i = 0; i < block; ++i)
            {
                const long n = (long) b * block + i;
                const float x = std::abs (buffer.getSample (0, i));
                if (n < noteAt)
                    ASSERT_LT (x, 1e-6f) << "sample " << n << " before the note";
                else if (first < 0 && x > 1e-4f)
                    first = n;
            }
        }
        ASSERT_GE (first, noteAt);
        delays.push_back (first - noteAt);
    }
    // The same delay from the note, within a sample, wherever the note fell; and short.
    for (long d : delays)
    {
        EXPECT_NEAR ((double) d, (double) delays.front(), 1.0);
        EXPECT_LT (d, 256);
    }
}

// Under the host's bypass the mouth is told what it is told when `on` is off: silence and a closed
// gate, so the lips fall shut rather than freezing open on the last sound.
TEST (AudioCallback, HostBypassShowsTheMouthSilenceAndAClosedGate)
{
    Harness h (48000.0, 512, 2, 2, 0);
    h.processor.chooseSourceByHand (voiceSource);
    h.prepare();
    long n = 0;
    const auto sing = [&] (bool bypassed) {
        auto buffer = h.makeBuffer();
        for (int i = 0; i < 512; ++i, ++n)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, vowel (n, 48000.0));
        juce::MidiBuffer none;
        if (bypassed)
            h.processor.processBlockBypassed (buffer, none);
        else
            h.process (buffer, none);
    };
    std::vector<float> shown (ScopeFifo::capacity);
    for (int b = 0; b < 40; ++b)
        sing (false);
    ASSERT_TRUE (h.processor.displayGateOpen.load()) << "a sung vowel opens the gate";
    h.processor.scopeFifo.pop (shown.data(), ScopeFifo::capacity);

    for (int b = 0; b < 4; ++b)
        sing (true);
    EXPECT_FALSE (h.processor.displayGateOpen.load());
    const int count = h.processor.scopeFifo.pop (shown.data(), ScopeFifo::capacity);
    EXPECT_EQ (count, 4 * 512) << "the mouth keeps receiving time";
    for (int i = 0; i < count; ++i)
        ASSERT_EQ (shown[(size_t) i], 0.0f) << "sample " << i;
}
