/*
 * Drives the low cut, the de-esser and the peak compressor directly with synthetic signals, then
 * the whole processor through Harness. Each stage is prepared first and then fed block after
 * block, so its filter, ramp and envelope state carries over as it would in a host. The
 * measurements compare output with input, with a known formula, with JUCE's compressor or with a
 * second render. Noise comes from fixed seeds, which lets renders be compared exactly and failures
 * be repeated.
 */
#include "ProcessorHarness.h"
#include "processor/LowCut.h"
#include "processor/PeakCompressor.h"
#include "processor/SibilanceControl.h"

#include <gtest/gtest.h>

using namespace quoramel;
using namespace quoramel::test;

namespace
{
// Measures steady-state gain at one frequency as output energy over input energy. The first 100
// blocks, 51200 samples or about 1.16 s at 44.1 kHz, are played but not summed, so the filter's
// start-up transient stays out of the result.
double lowCutGainDb (float cutoffHz, double frequency, double fs = 44100.0)
{
    LowCut lowCut;
    lowCut.prepare (fs, 512, cutoffHz);
    double in = 0.0, out = 0.0;
    long n = 0;
    for (int block = 0; block < 200; ++block)
    {
        juce::AudioBuffer<float> b (1, 512);
        for (int i = 0; i < 512; ++i, ++n)
            b.setSample (0, i, (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * n / fs));
        // process works in place, so the dry block has to be copied before the call.
        juce::AudioBuffer<float> x (b);
        lowCut.process (b, 512, cutoffHz);
        if (block >= 100)
            for (int i = 0; i < 512; ++i)
            {
                in += (double) x.getSample (0, i) * x.getSample (0, i);
                out += (double) b.getSample (0, i) * b.getSample (0, i);
            }
    }
    // Sums of squares are power, hence 10 and not 20 times the logarithm. Unchanged samples give
    // two identical sums and a ratio of exactly 1, so the check with cutoff 0 can demand exactly 0
    // dB. The tone must not be at 0 Hz, or both sums would be zero.
    return 10.0 * std::log10 (out / in);
}
} // namespace

TEST (Finishing, LowCutIsA48DbPerOctaveHighPassAtFullClarity)
{
    // These are the figures of an eighth-order Butterworth high-pass: 3.01 dB down at the cutoff
    // and, an octave below, 10 log10 (1 + 2^16) = 48.2 dB down.
    EXPECT_NEAR (lowCutGainDb (140.0f, 140.0), -3.01, 0.3);
    EXPECT_NEAR (lowCutGainDb (140.0f, 70.0), -48.2, 1.5);
    EXPECT_NEAR (lowCutGainDb (140.0f, 1000.0), 0.0, 0.05);
    EXPECT_EQ (lowCutGainDb (0.0f, 70.0), 0.0); // off: untouched
}

TEST (Finishing, LowCutNeverGoesBelowOneHertzWhileRamping)
{
    LowCut lowCut;
    // Prepared with cutoff 0, so the ramp towards 140 Hz starts from the off state.
    lowCut.prepare (44100.0, 64, 0.0f);
    juce::AudioBuffer<float> b (1, 64);
    b.clear();
    // One sample moves the ramp to about 0.063 Hz, so the reported 1 Hz can only come from the
    // lower limit.
    lowCut.process (b, 1, 140.0f); // the ramp's first step is 140 / 2205 Hz
    EXPECT_EQ (lowCut.getLastCutoffHz(), 1.0f);
    // 40 blocks of 64 are 2560 samples, more than the 2205 of the ramp, so the cutoff has had time
    // to arrive.
    for (int i = 0; i < 40; ++i)
        lowCut.process (b, 64, 140.0f);
    EXPECT_GT (lowCut.getLastCutoffHz(), 1.0f);
    EXPECT_LE (lowCut.getLastCutoffHz(), 140.0f);
}

TEST (Finishing, SibilanceControlIsCappedAndOffAtZeroClarity)
{
    // Builds a new de-esser for each call, so no envelope leaks from one case to the next. The
    // phase uses block * 512 + i to keep the 8 kHz tone continuous; a jump at block edges would
    // add clicks for the detector to react to.
    auto reductionFor = [] (float clarity, float level) {
        SibilanceControl deEsser;
        deEsser.prepare (44100.0, 512, clarity);
        std::vector<float> x (512);
        for (int block = 0; block < 40; ++block)
        {
            for (int i = 0; i < 512; ++i)
                x[(size_t) i] = level * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 8000.0 * (block * 512 + i) / 44100.0);
            deEsser.process (x.data(), 512, clarity);
        }
        return deEsser.getLastReductionDb();
    };
    EXPECT_EQ (reductionFor (0.0f, 0.5f), 0.0f);
    // At 0.9 dB per dB, 16 dB of reduction is reached about 17.8 dB over the threshold. This tone
    // peaks near -6 dB and lies much further over, so the result is the cap itself.
    EXPECT_FLOAT_EQ (reductionFor (100.0f, 0.5f), -16.0f);
    EXPECT_NEAR (reductionFor (100.0f, 0.0003f), -0.9f * (-70.0f - 20.0f * std::log10 (0.0003f)), 1.5f); // 0.9 dB per dB over
    EXPECT_EQ (reductionFor (1.0f, 0.0003f), 0.0f); // threshold -0.7 dB: far above this tone
}

// The processor's compressors do what JUCE's dsp::Compressor does (peak level, hard knee), the
// power of their gains taken in vector lanes: the same output within a few parts in 10^6, for
// every setting the processor uses, the threshold moving between blocks as the mic gain does.
TEST (Finishing, PeakCompressorIsJucesCompressor)
{
    struct Setting
    {
        float thresholdDb, ratio, attackMs, releaseMs;
    };
    for (const Setting s : { Setting { -12.0f, 4.0f, 1.0f, 100.0f }, Setting { -12.0f, 8.0f, 1.0f, 100.0f },
                             Setting { -6.0f, 2.0f, 5.0f, 100.0f }, Setting { -36.0f, 4.0f, 1.0f, 100.0f } })
        for (double rate : { 44100.0, 192000.0 })
        {
            const int block = 480;
            juce::dsp::Compressor<float> theirs;
            theirs.prepare ({ rate, (juce::uint32) block, 1 });
            PeakCompressor ours;
            ours.prepare (rate, block);
            for (auto* c : { &theirs })
                c->setRatio (s.ratio), c->setAttack (s.attackMs), c->setRelease (s.releaseMs);
            ours.setRatio (s.ratio);
            ours.setAttack (s.attackMs);
            ours.setRelease (s.releaseMs);

            juce::Random random (7);
            double worst = 0.0;
            // Both compressors live through all 200 blocks, so their envelopes must agree over
            // time and not just within a block. The threshold climbs in 0.5 dB steps to 2 dB above
            // the setting and drops back every fifth block. The level rises to 0.89 over 30
            // blocks, then ten silent blocks exercise the release.
            for (int b = 0; b < 200; ++b)
            {
                const float threshold = s.thresholdDb + (float) (b % 5) * 0.5f;
                theirs.setThreshold (threshold);
                ours.setThreshold (threshold);
                // Phrases that rise past the threshold, hold and fall silent.
                const float level = b % 40 < 30 ? 0.02f + 0.03f * (float) (b % 40) : 0.0f;
                std::vector<float> x ((size_t) block), y;
                for (auto& v : x)
                    v = level * (2.0f * random.nextFloat() - 1.0f);
                // Both compressors overwrite their input, so each needs its own copy of the same
                // noise.
                y = x;
                float* channels[] = { x.data() };
                juce::dsp::AudioBlock<float> audio (channels, 1, (size_t) block);
                theirs.process (juce::dsp::ProcessContextReplacing<float> (audio));
                ours.process (y.data(), block);
                // The error is relative to JUCE's sample, but for samples under 0.001 it is taken
                // relative to 0.001. That avoids dividing by zero in the silent blocks.
                for (size_t i = 0; i < x.size(); ++i)
                    worst = std::max (worst, (double) std::abs (x[i] - y[i]) / std::max (1e-3, (double) std::abs (x[i])));
            }
            EXPECT_LT (worst, 3e-6) << s.thresholdDb << " dB, ratio " << s.ratio << ", " << rate << " Hz";
        }
}

TEST (Finishing, GlueCompressionOnlyOnRetroAndRobo)
{
    auto render = [] (int program) {
        Harness h (44100, 512, 2, 2, 2);
        h.processor.chooseSourceByHand (sidechainSource);
        h.set (Param::program, (float) program);
        h.set (Param::instru, 24.0f);
        h.set (Param::mic, 24.0f);
        h.prepare();
        std::vector<float> out;
        long n = 0;
        for (int b = 0; b < 40; ++b)
        {
            // A noisy voice shaping a full-scale square keeps the engine's output above -6 dB.
            auto buffer = h.makeBuffer();
            fillNoise (buffer, 0, 2, 0.5f, (unsigned) b + 1);
            // n runs on across blocks, giving an unbroken square with a period of 100 samples, 441
            // Hz.
            for (int i = 0; i < 512; ++i, ++n)
                for (int c : { 2, 3 })
                    buffer.setSample (c, i, (n / 50) % 2 == 0 ? 0.5f : -0.5f);
            h.process (buffer);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
        }
        return out;
    };
    const auto talk = render (talkProgram), retro = render (retroProgram), robo = render (roboProgram);
    // This is the control for the next check: only if equal settings give bit-identical output
    // does a difference between talk and retro say anything about the program.
    EXPECT_EQ (talk, render (talkProgram)); // the same voicing renders the same
    EXPECT_NE (talk, retro);                // the glue compressor is the only difference
    EXPECT_EQ (retro, robo);
}

TEST (Finishing, RunawayGuardSilencesResetsAndReSeeds)
{
    // Covers both signs, finite values that are far too large, and values that are not finite.
    // Each gets a new Harness, so the runaway count starts afresh and must end at 1.
    for (float fault : { std::numeric_limits<float>::quiet_NaN(), 64.0f, -32.0f, std::numeric_limits<float>::infinity() })
    {
        Harness h (44100, 512);
        h.processor.chooseSourceByHand (voiceSource);
        singInEMinor (h, 6.0);
        // The key has to be established before the fault; otherwise its loss and return below
        // would prove nothing.
        ASSERT_EQ (h.processor.displayKey.load(), 16);

        auto before = h.makeBuffer();
        fillNoise (before, 0, 2, 0.3f, 1);
        h.process (before);
        const float sounding = before.getMagnitude (0, 0, 512);

        auto b = h.makeBuffer();
        fillNoise (b, 0, 2, 0.3f, 2);
        // With the fault in the last sample, the 511 before it are ordinary sound. The block comes
        // out quiet only if the guard examines all of it before letting any through.
        h.processor.injectEngineOutput (fault, 511); // the last sample of the block
        h.process (b);
        EXPECT_EQ (h.processor.getRunawayCount(), 1) << fault;
        // The engine's whole block is cleared; only the tails of the filters after it remain.
        EXPECT_LT (b.getMagnitude (0, 0, 512), 0.05f * sounding) << fault;
        // Keeps the 5 % limit meaningful: it is measured against a block that was really audible.
        EXPECT_GT (sounding, 0.01f);
        EXPECT_EQ (h.processor.displayKey.load(), 0) << fault; // the engine restarted knowing no key

        // One block is 11.6 ms, against the six seconds of singing that established the key, so
        // its return here shows it was handed back to the engine and not detected anew.
        auto next = h.makeBuffer();
        h.process (next);
        EXPECT_EQ (h.processor.displayKey.load(), 16) << fault; // re-seeded before the next block
        for (int i = 0; i < 512; ++i)
            ASSERT_TRUE (std::isfinite (next.getSample (0, i)));
    }
}
