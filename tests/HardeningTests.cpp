// What hosts and upstream plug-ins throw at the plug-in: samples that are not audio, DC,
// odd sample rates, host bypass.

#include "ProcessorHarness.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace quoramel;
using namespace quoramel::test;

namespace
{
struct Host
{
    int source = voiceSource;
    int program = talkProgram;
    double rate = 44100.0;
    int block = 512;
    int mainChannels = 2;
};

using Corrupt = std::function<void (juce::AudioBuffer<float>&, long firstSample)>;

// Renders `seconds` of the voice (and a sawtooth on the sidechain, and a held C3 in MIDI mode)
// and returns the first output channel. `corrupt` may change each input block first.
std::vector<float> render (const Host& s, double seconds, const Corrupt& corrupt = {},
                           float (*voice) (long, double) = vowel, float voiceDc = 0.0f, float sidechainDc = 0.0f)
{
    Harness h (s.rate, s.block, s.mainChannels, 2, 2);
    h.processor.chooseSourceByHand (s.source);
    h.set (Param::program, (float) s.program);
    h.prepare();

    const long total = (long) (seconds * s.rate);
    std::vector<float> out;
    out.reserve ((size_t) total);
    for (long n = 0; n < total; n += s.block)
    {
        const int length = (int) std::min<long> (s.block, total - n);
        auto b = h.makeBuffer (length);
        for (int i = 0; i < length; ++i)
        {
            for (int c = 0; c < s.mainChannels; ++c)
                b.setSample (c, i, voice (n + i, s.rate) + voiceDc);
            for (int c = s.mainChannels; c < s.mainChannels + 2; ++c)
                b.setSample (c, i, saw (n + i, s.rate) + sidechainDc);
        }
        if (corrupt)
            corrupt (b, n);
        juce::MidiBuffer midi;
        if (n == 0 && s.source == midiSource)
            midi.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100), 0);
        h.process (b, midi);
        out.insert (out.end(), b.getReadPointer (0), b.getReadPointer (0) + length);
    }
    return out;
}

double latencySeconds (const Host& s)
{
    Harness h (s.rate, s.block);
    return h.processor.latencyFor (s.source) / s.rate;
}

//==============================================================================
// One bad sample at 0.3 s, then 0.2 s of bad samples from 0.8 s, on the voice or the sidechain.
struct BadInput
{
    float value;
    bool onSidechain;
};

void PrintTo (const BadInput& b, std::ostream* os) { *os << b.value << (b.onSidechain ? " on the sidechain" : " on the voice"); }

class BadSamples : public ::testing::TestWithParam<std::tuple<double, int, BadInput>>
{
};

TEST_P (BadSamples, NeverSilenceTheEffectForLong)
{
    const auto [rate, source, bad] = GetParam();
    constexpr double single = 0.3, burstStart = 0.8, burstEnd = 1.0, seconds = 1.7;

    const Corrupt corrupt = [rate = rate, bad = bad] (juce::AudioBuffer<float>& b, long first) {
        const int channel = bad.onSidechain ? 2 : 0;
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const double t = (double) (first + i) / rate;
            const bool inBurst = t >= burstStart && t < burstEnd;
            if (first + i == (long) (single * rate) || inBurst)
                b.setSample (channel, i, (i % 2 == 0 ? 1.0f : -1.0f) * bad.value);
        }
    };

    for (int program = 0; program < 5; ++program)
    {
        const Host s { source, program, rate };
        const auto clean = render (s, seconds);
        const auto hit = render (s, seconds, corrupt);
        const double latency = latencySeconds (s);
        const auto where = ::testing::Message() << sourceName (source) << " program " << program << " at " << rate
                                                << " Hz, " << bad.value << (bad.onSidechain ? " on the sidechain" : " on the voice");

        ASSERT_EQ (firstNonFinite (hit), -1) << where;
        ASSERT_GT (levelDb (clean, 0.2, seconds, rate), -40.0) << where;

        // Nothing bad comes out either: no sample louder than the clean render's loudest by
        // more than 6 dB, during the burst or after it.
        const auto peak = [] (const std::vector<float>& x) {
            float p = 0.0f;
            for (float v : x)
                p = std::max (p, std::abs (v));
            return p;
        };
        EXPECT_LE (peak (hit), 2.0f * peak (clean)) << where;

        // Within 100 ms (after the latency) of the bad input, the level is the clean one again.
        for (const auto& [from, to] : { std::pair { single + latency + 0.1, burstStart }, std::pair { burstEnd + latency + 0.1, seconds } })
            for (double t = from; t + 0.05 <= to; t += 0.05)
                EXPECT_NEAR (levelDb (hit, t, t + 0.05, rate), levelDb (clean, t, t + 0.05, rate), 3.0) << where << ", " << t << " s";
    }
}

const float huge = 1e30f, infinity = std::numeric_limits<float>::infinity(), notANumber = std::numeric_limits<float>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P (EverySourceAndRate, BadSamples,
                          ::testing::Combine (::testing::Values (44100.0, 96000.0),
                                              ::testing::Values (voiceSource, midiSource, sidechainSource),
                                              ::testing::Values (BadInput { notANumber, false }, BadInput { infinity, false },
                                                                 BadInput { huge, false }, BadInput { notANumber, true },
                                                                 BadInput { infinity, true }, BadInput { huge, true })));
} // namespace

// A cable pulled or a feedback squeal: 0.2 s of full-scale noise in place of the voice. It is
// loud audio, not damage, so it may come out loud; but once it has passed through (after the
// latency, which in VOICE delays the noise as it delays the voice) the sound is the clean one
// again within 100 ms, in every source and program.
TEST (Hardening, AFullScaleNoiseBurstLeavesNoTrace)
{
    constexpr double burstStart = 0.8, burstEnd = 1.0, seconds = 1.7, rate = 48000.0;
    const Corrupt burst = [] (juce::AudioBuffer<float>& b, long first) {
        juce::Random noise (first);
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const double t = (double) (first + i) / rate;
            if (t >= burstStart && t < burstEnd)
                for (int c = 0; c < 2; ++c)
                    b.setSample (c, i, 2.0f * noise.nextFloat() - 1.0f);
        }
    };
    for (int source : { voiceSource, midiSource, sidechainSource })
        for (int program = 0; program < 5; ++program)
        {
            const Host s { source, program, rate, 256 };
            const auto clean = render (s, seconds, {}, speech);
            const auto hit = render (s, seconds, burst, speech);
            for (double t = burstEnd + latencySeconds (s) + 0.1; t + 0.05 <= seconds; t += 0.05)
                EXPECT_NEAR (levelDb (hit, t, t + 0.05, rate), levelDb (clean, t, t + 0.05, rate), 3.0)
                    << sourceName (source) << " program " << program << ", " << t << " s";
        }
}

// A faulty interface or an upstream plug-in may add DC: the effect must sound the same.
TEST (Hardening, DcOffsetOnEitherInputChangesNothingAudible)
{
    for (float dc : { 0.05f, 0.15f, 0.25f })
    {
        const Host voiceMode { voiceSource }, sidechainMode { sidechainSource };
        const double speaking = levelDb (render (voiceMode, 1.5, {}, speech), 0.5, 1.5, 44100.0);
        EXPECT_NEAR (levelDb (render (voiceMode, 1.5, {}, speech, dc), 0.5, 1.5, 44100.0), speaking, 1.0) << dc;

        const double talking = levelDb (render (sidechainMode, 1.5, {}, speech), 0.5, 1.5, 44100.0);
        EXPECT_NEAR (levelDb (render (sidechainMode, 1.5, {}, speech, 0.0f, dc), 0.5, 1.5, 44100.0), talking, 1.0) << dc;
        EXPECT_NEAR (levelDb (render (sidechainMode, 1.5, {}, speech, dc, dc), 0.5, 1.5, 44100.0), talking, 1.0) << dc;
    }
}

//==============================================================================
// Host bypass: the dry voice delayed by the reported latency on every output channel.
TEST (Hardening, HostBypassIsTheDelayedDryVoiceOnEveryChannel)
{
    for (int source : { voiceSource, sidechainSource })
    {
        Harness h (44100, 512, 1, 2, 2);
        h.processor.chooseSourceByHand (source);
        h.prepare();
        const int latency = h.processor.getLatencySamples();
        EXPECT_EQ (latency, source == voiceSource ? 3528 : 0);

        std::vector<float> in, left, right;
        juce::MidiBuffer none;
        for (int block = 0; block < 12; ++block)
        {
            auto b = h.makeBuffer();
            fillNoise (b, 0, 1, 0.3f, (unsigned) block + 1);
            fillNoise (b, 1, 2, 0.3f, (unsigned) block + 100);
            in.insert (in.end(), b.getReadPointer (0), b.getReadPointer (0) + 512);
            h.processor.processBlockBypassed (b, none);
            left.insert (left.end(), b.getReadPointer (0), b.getReadPointer (0) + 512);
            right.insert (right.end(), b.getReadPointer (1), b.getReadPointer (1) + 512);
        }
        for (size_t i = 0; i < left.size(); ++i)
        {
            const float expected = i >= (size_t) latency ? in[i - (size_t) latency] : 0.0f;
            ASSERT_EQ (left[i], expected) << sourceName (source) << " sample " << i;
            ASSERT_EQ (right[i], expected) << sourceName (source) << " sample " << i;
        }
    }
}

// A note that ends while the host bypasses the plug-in does not hang when it comes back.
TEST (Hardening, HostBypassKeepsFollowingMidi)
{
    Harness h (44100, 512);
    h.processor.chooseSourceByHand (midiSource);
    h.prepare();
    auto b = h.makeBuffer();
    auto on = noteOn (100);
    h.process (b, on);

    juce::MidiBuffer off;
    off.addEvent (juce::MidiMessage::noteOff (1, 60), 5);
    h.processor.processBlockBypassed (b, off);
    for (int v = 0; v < MidiSynth::numVoices; ++v)
        EXPECT_FALSE (h.processor.getMidiSynth().voice (v).isKeyDown());
    EXPECT_EQ (h.processor.midiEventCount.load(), 2);
}
