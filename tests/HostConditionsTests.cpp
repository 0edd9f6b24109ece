// What hosts do to a plug-in, the way a strict plug-in validator does it: every sample rate, odd
// and varying block sizes, every bus layout, preparation over and over. The output must stay
// finite, free of denormals, inside the host's buffer, at the level it has at 48 kHz, and as
// late as the plug-in says it is.

#include "ProcessorHarness.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <map>
#include <random>

using namespace quoramel;
using namespace quoramel::test;

namespace
{
struct Layout
{
    int main, out, sidechain;
    const char* name;
};

const Layout layouts[] {
    { 1, 1, 0, "mono" },
    { 1, 1, 1, "mono with a mono sidechain" },
    { 2, 2, 0, "stereo" },
    { 2, 2, 2, "stereo with a stereo sidechain" },
    { 1, 2, 2, "mono to stereo with a stereo sidechain" },
};

constexpr int randomBlocks = 0; // blocks of 1 to 512 samples, changing every block
constexpr int randomBlocksPrepared = 512;

struct Conditions
{
    int source = voiceSource;
    int program = talkProgram;
    double rate = 48000.0;
    int block = 512;
    int layout = 3;
    bool on = true;
};

std::ostream& operator<< (std::ostream& os, const Conditions& c)
{
    return os << sourceName (c.source) << ", program " << c.program << ", " << c.rate << " Hz, block "
              << (c.block == randomBlocks ? juce::String ("random") : juce::String (c.block)) << ", "
              << layouts[c.layout].name << (c.on ? "" : ", off");
}

// The voice starts after a silence, so that its onset shows where the plug-in puts it.
constexpr double voiceStart = 0.1, seconds = 0.7, steadyFrom = 0.4;

float voiceAt (long n, double fs) { return n < (long) (voiceStart * fs) ? 0.0f : vowel (n, fs); }

struct Rendered
{
    std::vector<float> out;   // the first output channel
    int latency = 0;          // what the plug-in reported
    long denormals = 0;       // output samples below the smallest normal float
    long channelsApart = 0;   // samples where another output channel differs from the first
    long writesPastTheEnd = 0;
};

int preparedBlock (const Conditions& c) { return c.block == randomBlocks ? randomBlocksPrepared : c.block; }

// Plays the signals into a prepared plug-in through a host-like buffer: each channel has guard
// samples after the block, which the plug-in must leave alone.
Rendered play (Harness& h, const Conditions& c)
{
    const auto& layout = layouts[c.layout];
    const int prepared = preparedBlock (c);
    constexpr int guard = 16;
    constexpr float guardValue = 12345.0f;
    const int channels = h.bufferChannels();
    std::vector<std::vector<float>> storage ((size_t) channels, std::vector<float> ((size_t) (prepared + guard)));
    std::vector<float*> pointers;
    for (auto& s : storage)
        pointers.push_back (s.data());

    Rendered r;
    r.latency = h.processor.getLatencySamples();
    std::mt19937 rng (7);
    const long total = (long) (seconds * c.rate);
    r.out.reserve ((size_t) total);
    for (long n = 0; n < total;)
    {
        const int wanted = c.block == randomBlocks ? std::uniform_int_distribution<int> (1, prepared) (rng) : prepared;
        const int length = (int) std::min<long> (wanted, total - n);
        for (int ch = 0; ch < channels; ++ch)
        {
            auto& s = storage[(size_t) ch];
            std::fill (s.begin() + length, s.end(), guardValue);
            for (int i = 0; i < length; ++i)
                s[(size_t) i] = ch < layout.main ? voiceAt (n + i, c.rate) : saw (n + i, c.rate);
        }
        juce::AudioBuffer<float> buffer (pointers.data(), channels, length);
        juce::MidiBuffer midi;
        if (n == 0 && c.source == midiSource)
            midi.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100), 0);
        h.process (buffer, midi);

        for (int ch = 0; ch < channels; ++ch)
            r.writesPastTheEnd += std::count_if (storage[(size_t) ch].begin() + length, storage[(size_t) ch].end(),
                                                 [] (float x) { return x != guardValue; });
        for (int i = 0; i < length; ++i)
        {
            const float x = storage[0][(size_t) i];
            r.out.push_back (x);
            r.denormals += x != 0.0f && std::abs (x) < FLT_MIN ? 1 : 0;
            for (int ch = 1; ch < layout.out; ++ch)
                r.channelsApart += storage[(size_t) ch][(size_t) i] != x ? 1 : 0;
        }
        n += length;
    }
    return r;
}

Rendered render (const Conditions& c)
{
    const auto& layout = layouts[c.layout];
    Harness h (c.rate, preparedBlock (c), layout.main, layout.out, layout.sidechain);
    h.processor.chooseSourceByHand (c.source);
    h.set (Param::program, (float) c.program);
    h.set (Param::on, c.on ? 1.0f : 0.0f);
    h.prepare();
    return play (h, c);
}

// Where the sound starts: the first 5 ms window within 30 dB of the steady level.
double onsetSeconds (const std::vector<float>& x, double fs)
{
    const double steady = levelDb (x, steadyFrom, seconds, fs);
    for (double t = 0.0; t + 0.005 < seconds; t += 0.0005)
        if (levelDb (x, t, t + 0.005, fs) > steady - 30.0)
            return t;
    return seconds;
}

const double allRates[] { 8000.0, 11025.0, 16000.0, 22050.0, 24000.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 384000.0 };
const int allBlocks[] { 1, 7, 32, 64, 511, 512, 4096, randomBlocks };

class HostConditions : public ::testing::TestWithParam<int>
{
};

// What the conditions sound like, on and off: the steady level and how much later than the
// compensated dry voice the effect starts.
struct Heard
{
    Rendered wet, dry;
    double level, lateBy;
};

Heard hear (Conditions c)
{
    Heard h;
    h.wet = render (c);
    c.on = false;
    h.dry = render (c);
    h.level = levelDb (h.wet.out, steadyFrom, seconds, c.rate);
    h.lateBy = onsetSeconds (h.wet.out, c.rate) - onsetSeconds (h.dry.out, c.rate);
    return h;
}

// The grid of rates and blocks, with programs and layouts rotating through it so that each
// program and each layout meets every rate and every block size, and every program every layout.
TEST_P (HostConditions, EveryRateBlockAndLayoutSoundsAlikeAndOnTime)
{
    const int source = GetParam();
    std::map<std::pair<int, int>, Heard> references; // (program, layout) at 48 kHz, block 512

    for (int r = 0; r < (int) std::size (allRates); ++r)
        for (int b = 0; b < (int) std::size (allBlocks); ++b)
        {
            const Conditions c { source, (r + b) % 5, allRates[r], allBlocks[b], (r + 3 * b) % 5 };
            const auto key = std::pair (c.program, c.layout);
            if (! references.count (key))
            {
                Conditions at48k = c;
                at48k.rate = 48000.0;
                at48k.block = 512;
                references[key] = hear (at48k);
            }
            const auto& reference = references[key];
            const auto heard = hear (c);
            const auto& wet = heard.wet;
            SCOPED_TRACE (::testing::Message() << c);

            ASSERT_EQ (firstNonFinite (wet.out), -1);
            EXPECT_EQ (wet.denormals, 0);
            EXPECT_EQ (wet.writesPastTheEnd, 0);
            EXPECT_EQ (wet.channelsApart, 0);
            EXPECT_EQ ((long) wet.out.size(), (long) (seconds * c.rate));

            // Sidechain mode without a sidechain has nothing to shape: silent everywhere, and only
            // there. Below 16 kHz the bright programs lose what lies above Nyquist, up to 3.6 dB
            // at 8 kHz.
            const bool nothingToShape = source == sidechainSource && layouts[c.layout].sidechain == 0;
            if (nothingToShape)
            {
                EXPECT_LT (reference.level, -100.0);
                EXPECT_LT (heard.level, -100.0);
            }
            else
            {
                EXPECT_GT (reference.level, -40.0) << "silent at 48 kHz";
                EXPECT_NEAR (heard.level, reference.level, 4.0);
            }

            // Switched off, the plug-in passes the voice exactly as late as it reports.
            const auto& dry = heard.dry;
            EXPECT_EQ (dry.latency, wet.latency);
            for (long i = 0; i < (long) dry.out.size(); ++i)
            {
                const float expected = i >= dry.latency ? voiceAt (i - dry.latency, c.rate) : 0.0f;
                ASSERT_NEAR (dry.out[(size_t) i], expected, 1e-6f) << "sample " << i << ", latency " << dry.latency;
            }

            // And the effect starts with it, so the host's delay compensation lines both up: in
            // VOICE mode too, where the look-ahead lets the oscillator start with the voice.
            if (nothingToShape)
                continue;
            EXPECT_NEAR (heard.lateBy, 0.0, 0.010);
        }
}

// Hosts prepare again whenever the rate or the block size changes, not always releasing first,
// and carry on without a reset: each time the plug-in must sound as a new instance does.
TEST_P (HostConditions, PreparedAgainItSoundsLikeANewInstance)
{
    const int source = GetParam();
    struct Step
    {
        double rate;
        int block;
        bool releaseFirst;
    };
    const Step steps[] { { 44100.0, 512, false }, { 96000.0, 64, true }, { 96000.0, 64, false }, { 8000.0, 4096, true },
                         { 192000.0, 7, false }, { 48000.0, randomBlocks, true }, { 22050.0, 1, false } };

    Harness h (44100.0, 512, 2, 2, 2);
    h.processor.chooseSourceByHand (source);
    for (const auto& step : steps)
    {
        const Conditions c { source, talkProgram, step.rate, step.block, 3 };
        SCOPED_TRACE (::testing::Message() << c << (step.releaseFirst ? ", released first" : ""));
        if (step.releaseFirst)
            h.processor.releaseResources();
        h.sampleRate = step.rate;
        h.blockSize = preparedBlock (c);
        h.prepare();

        const auto again = play (h, c);
        const auto fresh = render (c);
        ASSERT_EQ (again.out.size(), fresh.out.size());
        EXPECT_EQ (again.latency, fresh.latency);
        // The noise generator runs on across preparation rather than starting its sequence
        // again, so the hiss differs, at about -100 dBFS; everything else is as new.
        float worst = 0.0f;
        for (size_t i = 0; i < fresh.out.size(); ++i)
            worst = std::max (worst, std::abs (again.out[i] - fresh.out[i]));
        EXPECT_LT (worst, 1e-4f);
    }
}

INSTANTIATE_TEST_SUITE_P (EverySource, HostConditions, ::testing::Values (voiceSource, midiSource, sidechainSource),
                          [] (const auto& source) { return std::string (sourceName (source.param)); });
} // namespace
