/*
 * Plays MIDI into the synth without a host and checks the rendered samples or the state of the
 * voices. Events are packed at the start of a block, a fixture renders it and the blocks after it,
 * and the test then reads pitch, bend, fade or activity. The synth keeps its state between
 * renders, so their order and length are part of each test. Expected values come from formulas for
 * smoothing and fades, or from comparing renders.
 */
#include "synth/MidiSynth.h"

#include <gtest/gtest.h>

using namespace quoramel;

namespace
{
constexpr double rate = 48000.0;

struct SynthFixture
{
    SynthFixture() { synth.prepare (rate, 512); }

    // Renders n samples (at most one prepared block) with the given events at sample 0.
    std::vector<float> render (int n, juce::MidiBuffer midi = {})
    {
        std::vector<float> out ((size_t) n);
        synth.renderSource (midi, n, voicing, 0.5f, out.data());
        return out;
    }

    // Rounds up to whole blocks of 512: 0.1 s is 4800 samples, which takes ten blocks or 5120
    // samples.
    std::vector<float> renderLong (double seconds)
    {
        std::vector<float> all;
        for (int done = 0; done < seconds * rate; done += 512)
        {
            const auto block = render (512);
            all.insert (all.end(), block.begin(), block.end());
        }
        return all;
    }

    // Null when no voice has the note. The pointer leads into the fixture's synth, so a test can
    // keep watching the same voice across renders.
    MidiSynth::Voice* voicePlaying (int note)
    {
        for (int v = 0; v < MidiSynth::numVoices; ++v)
            if (synth.voice (v).getCurrentlyPlayingNote() == note)
                return &synth.voice (v);
        return nullptr;
    }

    int activeVoices()
    {
        int n = 0;
        for (int v = 0; v < MidiSynth::numVoices; ++v)
            n += synth.voice (v).isVoiceActive() ? 1 : 0;
        return n;
    }

    MidiSynth synth;
    Voicing voicing;
};

// All notes land on sample 0 and so count as struck together. Velocity must stay above 0, since
// MIDI reads a note-on with velocity 0 as a note-off.
juce::MidiBuffer on (std::initializer_list<int> notes, int velocity = 100)
{
    juce::MidiBuffer midi;
    for (int n : notes)
        midi.addEvent (juce::MidiMessage::noteOn (1, n, (juce::uint8) velocity), 0);
    return midi;
}

juce::MidiBuffer off (std::initializer_list<int> notes)
{
    juce::MidiBuffer midi;
    for (int n : notes)
        midi.addEvent (juce::MidiMessage::noteOff (1, n), 0);
    return midi;
}

juce::MidiBuffer controller (int number, int value)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, number, value), 0);
    return midi;
}
} // namespace

TEST (MidiSynth, VelocityHasNoEffect)
{
    SynthFixture soft, loud;
    EXPECT_EQ (soft.render (2048, on ({ 60 }, 1)), loud.render (2048, on ({ 60 }, 127)));
}

TEST (MidiSynth, GlideStartsFromThePreviousNoteButNotFromNotesStruckTogether)
{
    SynthFixture f;
    f.render (8, on ({ 64, 67, 71 }));
    for (int note : { 64, 67, 71 })
        EXPECT_FLOAT_EQ (f.voicePlaying (note)->getPitch(), (float) note) << note; // after a reset: own pitch

    f.render (512, off ({ 64, 67, 71 }));
    f.renderLong (1.0); // the releases end
    ASSERT_EQ (f.activeVoices(), 0);

    // Long after, a new note still glides from the nearest pitch heard last (71), 6 ms time constant.
    f.render (1, on ({ 74 }));
    auto* v = f.voicePlaying (74);
    ASSERT_NE (v, nullptr);
    EXPECT_NEAR (v->getPitch(), 71.0f + 3.0f * (1.0f - std::exp (-1.0f / (0.006f * 48000.0f))), 1e-4f);
    // One sample has run already, so 287 more make 288, one time constant: 1/e of the 3 semitones
    // is left, 74 - 1.104 = 72.896.
    f.render ((int) (0.006 * rate) - 1);
    EXPECT_NEAR (v->getPitch(), 74.0f - 3.0f * std::exp (-1.0f), 0.01f);
}

TEST (MidiSynth, BendRangeAndSmoothing)
{
    SynthFixture f;
    juce::MidiBuffer wheelDown;
    wheelDown.addEvent (juce::MidiMessage::pitchWheel (1, 0), 0);
    f.render (8, wheelDown);
    f.render (8, on ({ 60 }));
    EXPECT_FLOAT_EQ (f.voicePlaying (60)->getBend(), -2.0f); // at a fresh start the bend applies at once

    juce::MidiBuffer wheelUp;
    wheelUp.addEvent (juce::MidiMessage::pitchWheel (1, 16383), 0);
    f.render ((int) (0.005 * rate), wheelUp);
    // The wheel runs from 0 to 16383 around 8192, so its top falls one step short of 2 semitones,
    // at 1.99976. After 5 ms the expected bend is 1.99976 - 3.99976 / e, about 0.528.
    const float target = 2.0f * 8191.0f / 8192.0f;
    // A 5 ms one-pole: 63 % of the way after 5 ms.
    EXPECT_NEAR (f.voicePlaying (60)->getBend(), target - (target + 2.0f) * std::exp (-1.0f), 0.02f);
    f.renderLong (0.1);
    EXPECT_NEAR (f.voicePlaying (60)->getBend(), target, 1e-4f);
}

TEST (MidiSynth, FastStopFadesLinearlyOverFiveMilliseconds)
{
    SynthFixture f;
    f.render (2048, on ({ 60 }));
    auto* v = f.voicePlaying (60);
    v->stopNote (0.0f, false);
    const int fadeSamples = (int) (0.005 * rate);
    f.render (fadeSamples / 2);
    EXPECT_NEAR (v->getFadeGain(), 0.5f, 0.01f);
    // Two samples past the 240 leave room for rounding in the fade.
    f.render (fadeSamples / 2 + 2);
    EXPECT_FALSE (v->isVoiceActive());
}

TEST (MidiSynth, VoiceAllocation)
{
    // Each step: events, then the expected number of sounding voices.
    struct Step
    {
        juce::MidiBuffer events;
        int activeAfter;
        const char* what;
    };
    SynthFixture f;
    // Every step starts from the voices the step before left behind, so the order matters: the
    // nine notes of the fifth step join the held 62 to make ten.
    const std::vector<Step> steps {
        { on ({ 60 }), 1, "one note" },
        { on ({ 60 }), 1, "the same note again re-uses its voice" },
        { off ({ 60 }), 1, "released: still ringing" },
        { on ({ 62 }), 1, "a new note takes the releasing voice" },
        { on ({ 40, 45, 50, 55, 64, 67, 70, 72, 76 }), 10, "ten notes" },
        { on ({ 80 }), 10, "an eleventh steals" },
    };
    for (const auto& step : steps)
    {
        f.render (256, step.events);
        EXPECT_EQ (f.activeVoices(), step.activeAfter) << step.what;
    }
    // The count of ten would also hold if the new note had been dropped, so check that it has a
    // voice.
    EXPECT_NE (f.voicePlaying (80), nullptr);

    // The releasing voice nearest in pitch is chosen, and the new note glides from its pitch.
    SynthFixture g;
    g.render (256, on ({ 48, 72 }));
    g.render (256, off ({ 48, 72 }));
    // 70 lies 2 semitones from 72 and 22 from 48. Had the voice of 48 been taken, the glide would
    // come from below and the last check would fail.
    g.render (64, on ({ 70 }));
    auto* v = g.voicePlaying (70);
    ASSERT_NE (v, nullptr);
    EXPECT_EQ (g.activeVoices(), 2); // no third voice
    EXPECT_GT (v->getPitch(), 70.0f); // gliding down from 72
}

TEST (MidiSynth, OneVoiceUnscaledFourDividedByTwo)
{
    const std::initializer_list<int> chord { 48, 55, 60, 64 };
    SynthFixture together;
    const auto sum = together.render (4096, on (chord));
    std::vector<float> separate (4096, 0.0f);
    for (int note : chord)
    {
        // A fresh synth per note keeps the count at one voice and leaves no earlier pitch to glide
        // from.
        SynthFixture alone;
        const auto one = alone.render (4096, on ({ note }));
        for (size_t i = 0; i < one.size(); ++i)
            separate[i] += one[i];
    }
    for (size_t i = 400; i < sum.size(); ++i) // past the 5 ms attack
        ASSERT_NEAR (sum[i], separate[i] / 2.0f, 1e-6f) << i;
}

TEST (MidiSynth, VibratoFromTheWheelAndPressure)
{
    struct Case
    {
        juce::MidiBuffer events;
        float depth;
    };
    juce::MidiBuffer pressure;
    pressure.addEvent (juce::MidiMessage::channelPressureChange (1, 127), 0);
    juce::MidiBuffer both = controller (1, 64);
    both.addEvent (juce::MidiMessage::channelPressureChange (1, 127), 1);
    // Full wheel gives a depth of 0.5, and 64 gives 64 / 127 of that, 0.252. Wheel and pressure
    // together stay at 0.5 and do not add up to 0.752.
    for (const auto& c : { Case { controller (1, 127), 0.5f }, Case { pressure, 0.5f }, Case { both, 0.5f }, Case { controller (1, 64), 0.252f } })
    {
        SynthFixture f;
        f.render (512, c.events);
        float peak = 0.0f;
        int crossings = 0;
        float previous = 0.0f;
        // 93 whole blocks, just under a second. A 5.5 Hz vibrato changes sign about 11 times in
        // it, twice per cycle.
        for (int block = 0; block < (int) rate / 512; ++block)
        {
            f.render (512);
            for (int i = 0; i < 512; ++i)
            {
                const float o = f.synth.pitchOffsets[(size_t) i];
                peak = std::max (peak, std::abs (o));
                crossings += (previous < 0.0f) != (o < 0.0f) ? 1 : 0;
                previous = o;
            }
        }
        EXPECT_NEAR (peak, c.depth, 0.01f);
        EXPECT_NEAR (crossings / 2.0, 5.5, 0.6); // cycles in one second
    }

    // Controller 121 zeroes both; the vibrato fades with the 20 ms smoothing.
    SynthFixture f;
    f.render (512, controller (1, 127));
    f.renderLong (0.1);
    f.render (512, controller (121, 0));
    // The wait is a little over five time constants of 20 ms, which leaves less than 0.5 / e^5,
    // about 0.0034.
    f.renderLong (0.1);
    float peak = 0.0f;
    f.render (512);
    for (int i = 0; i < 512; ++i)
        peak = std::max (peak, std::abs (f.synth.pitchOffsets[(size_t) i]));
    EXPECT_LT (peak, 0.5f * std::exp (-5.0f) + 1e-4f);
}

TEST (MidiSynth, ResetForgetsEverything)
{
    SynthFixture f;
    f.render (1024, on ({ 60 }));
    f.synth.reset();
    EXPECT_EQ (f.activeVoices(), 0);
    // One sample is enough: a glide from 60 would still be near 60.02 here.
    f.render (1, on ({ 67 }));
    EXPECT_FLOAT_EQ (f.voicePlaying (67)->getPitch(), 67.0f); // no glide history
}
