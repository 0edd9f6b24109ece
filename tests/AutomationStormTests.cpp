// Automation as hosts with sample-accurate automation deliver it: every parameter jumping to a
// new value every 32 samples, blocks cut at each change, with notes and sidechain sound. The
// plug-in must stay finite, never get much louder than the same settings held still, and keep
// off the heap.

#include "AllocationCounter.h"
#include "ProcessorHarness.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <random>

using namespace quoramel;
using namespace quoramel::test;

namespace
{
constexpr double fs = 48000.0;
constexpr int hostBlock = 512, automationStep = 32;

using Setting = std::vector<float>; // every parameter's normalised value, in the host's order

void applySetting (Harness& h, const Setting& s)
{
    const auto& params = h.processor.getParameters();
    for (int i = 0; i < params.size(); ++i)
        params[i]->setValue (s[(size_t) i]);
}

// A chord change every quarter second in the MIDI input, on channel 1.
void addNotes (juce::MidiBuffer& midi, long first, int length)
{
    const int chords[][3] { { 48, 52, 55 }, { 45, 48, 52 }, { 41, 45, 48 }, { 43, 47, 50 } };
    const long quarter = (long) (0.25 * fs);
    for (long n = first; n < first + length; ++n)
    {
        if (n % quarter != 0)
            continue;
        const long chord = n / quarter;
        for (int note : chords[(chord + 3) % 4])
            midi.addEvent (juce::MidiMessage::noteOff (1, note), (int) (n - first));
        for (int note : chords[chord % 4])
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), (int) (n - first));
    }
}

void fillInputs (juce::AudioBuffer<float>& b, long first)
{
    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        const float v = speech (first + i, fs), s = saw (first + i, fs, 98.0);
        b.setSample (0, i, v);
        b.setSample (1, i, v);
        b.setSample (2, i, s);
        b.setSample (3, i, s);
    }
}

struct Loudness
{
    double loudestDb = -200.0; // the loudest 10 ms, as RMS
    bool finite = true;
    long allocations = 0;
};

// Plays `seconds` of the inputs in 32-sample pieces, choosing the setting of each piece; the
// loudness is measured from `settle` seconds on.
template <typename Choose>
Loudness play (Harness& h, double seconds, double settle, Choose&& choose)
{
    Loudness result;
    const long total = (long) (seconds * fs);
    const int window = (int) (0.01 * fs);
    double sum = 0.0;
    int inWindow = 0;
    auto buffer = h.makeBuffer (automationStep);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);

    for (long n = 0; n < total; n += automationStep)
    {
        fillInputs (buffer, n);
        midi.clear();
        addNotes (midi, n, automationStep);
        {
            ScopedAllocationCount count;
            choose (n);
            h.process (buffer, midi);
            result.allocations += count.count();
        }
        if (n % hostBlock == 0)
            h.processor.timerCallback(); // the message thread's share, outside the count

        for (int i = 0; i < automationStep; ++i)
        {
            const float x = buffer.getSample (0, i);
            result.finite = result.finite && std::isfinite (x);
            if (n + i < (long) (settle * fs))
                continue;
            sum += (double) x * x;
            if (++inWindow == window)
            {
                result.loudestDb = std::max (result.loudestDb, 10.0 * std::log10 (sum / window + 1e-20));
                sum = 0.0;
                inWindow = 0;
            }
        }
    }
    return result;
}

void start (Harness& h, const Setting& s)
{
    applySetting (h, s);
    // The source is the automated `mode`, never the first note's choice.
    h.processor.chooseSourceByHand ((int) h.get (Param::mode));
    h.prepare();
}
} // namespace

TEST (AutomationStorm, EveryParameterEvery32SamplesStaysFiniteAndNoLouderThanHeldStill)
{
    std::mt19937 rng (32);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    const int numParams = Harness().processor.getParameters().size();

    std::vector<Setting> settings (8);
    for (auto& s : settings)
        for (int i = 0; i < numParams; ++i)
            s.push_back (unit (rng));

    // Each setting held still: how loud it gets by itself.
    double loudestHeld = -200.0;
    for (const auto& s : settings)
    {
        Harness h (fs, hostBlock, 2, 2, 2);
        start (h, s);
        const auto held = play (h, 1.5, 0.3, [] (long) {});
        ASSERT_TRUE (held.finite);
        loudestHeld = std::max (loudestHeld, held.loudestDb);
    }
    ASSERT_GT (loudestHeld, -40.0);

    Harness h (fs, hostBlock, 2, 2, 2);
    start (h, settings[0]);
    const auto storm = play (h, 6.0, 0.0, [&] (long) {
        applySetting (h, settings[std::uniform_int_distribution<size_t> (0, settings.size() - 1) (rng)]);
    });
    EXPECT_TRUE (storm.finite);
    EXPECT_LT (storm.loudestDb, loudestHeld + 6.0);
    if (allocationsCanBeCounted)
    {
        EXPECT_EQ (storm.allocations, 0);
    }
}
