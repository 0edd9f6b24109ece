/*
 * Plays notes into the processor in MIDI mode under a play head that can be switched between
 * playing and stopped, then looks at the synth's voices to see what a stop, a quick restart or a
 * change of source did to them. Time is counted in processed samples rather than on a clock, so a
 * pause is just more blocks run after the flag has changed. The tests change the flag or the mode
 * between runs and check the voices after the next one.
 */
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

using namespace quoramel;
using namespace quoramel::test;

namespace
{
struct SwitchablePlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        return info;
    }
    bool playing = true;
};

struct MidiHost
{
    MidiHost()
    {
        h.processor.setPlayHead (&playHead);
        h.processor.chooseSourceByHand (midiSource);
        h.prepare();
    }
    // The play head is declared after the harness and so is destroyed before it; the processor has
    // to drop the pointer first.
    ~MidiHost() { h.processor.setPlayHead (nullptr); }

    void run (double seconds, juce::MidiBuffer midi = {})
    {
        // Rounds up to whole blocks: 0.05 s is 2400 samples, five blocks of 480. The events go
        // into the first block only; without the clear below, the note would start again every 10
        // ms.
        for (int done = 0; done < seconds * h.sampleRate; done += h.blockSize)
        {
            auto b = h.makeBuffer();
            h.process (b, midi);
            midi.clear();
        }
    }

    const MidiSynth::Voice* voicePlaying (int note) const
    {
        for (int v = 0; v < MidiSynth::numVoices; ++v)
            if (h.processor.getMidiSynth().voice (v).getCurrentlyPlayingNote() == note)
                return &h.processor.getMidiSynth().voice (v);
        return nullptr;
    }

    Harness h { 48000.0, 480 };
    SwitchablePlayHead playHead;
};

// Wheel value 0 is the bottom of the 14-bit range, and it arrives one sample before the note, so
// the note starts fully bent down.
juce::MidiBuffer noteWithBend (int note)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 0), 0);
    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 1);
    return midi;
}
} // namespace

TEST (Transport, StopRecentresBendsAtOnceAndReleasesHeldNotesOnceAfterAPause)
{
    MidiHost host;
    host.run (0.1, noteWithBend (60));
    const auto* voice = host.voicePlaying (60);
    ASSERT_NE (voice, nullptr);
    EXPECT_NEAR (voice->getBend(), -2.0f, 1e-3f);

    host.playHead.playing = false;
    host.run (0.05);
    EXPECT_NEAR (voice->getBend(), 0.0f, 0.01f); // recentred, with the 5 ms smoothing
    host.run (0.2);
    EXPECT_TRUE (voice->isVoiceActive()); // 0.25 s: still held
    host.run (0.1 + 0.55);
    EXPECT_FALSE (voice->isVoiceActive()); // released at 0.3 s, faded by 0.85 s

    // Only once: a note played while the transport stays stopped keeps sounding.
    host.run (0.05, noteWithBend (64));
    host.run (1.0);
    EXPECT_NE (host.voicePlaying (64), nullptr);
}

TEST (Transport, RestartingWithinThePauseReleasesNothing)
{
    MidiHost host;
    host.run (0.1, noteWithBend (60));
    host.playHead.playing = false;
    host.run (0.2);
    host.playHead.playing = true;
    // The pause was 0.2 s, short of the 0.3 s release; one more second would also outlast the fade
    // if a release had begun.
    host.run (1.0);
    EXPECT_NE (host.voicePlaying (60), nullptr);
}

TEST (Transport, SwitchingAwayFromMidiStopsEveryNote)
{
    MidiHost host;
    host.run (0.1, noteWithBend (60));
    ASSERT_NE (host.voicePlaying (60), nullptr);
    host.h.set (Param::mode, voiceSource);
    host.run (0.05);
    // Gone within 50 ms, far sooner than the fade after a transport stop.
    EXPECT_EQ (host.voicePlaying (60), nullptr);
    for (int v = 0; v < MidiSynth::numVoices; ++v)
        EXPECT_LT (host.h.processor.getMidiSynth().voice (v).lastPitch, 0.0f); // no glide history
}

// After the wheels are recentred, a new note starts unbent: the wheel JUCE remembers for the
// next note is recentred too, on a transport stop and on a switch away from MIDI.
TEST (Transport, NewNotesStartUnbentAfterTheWheelsAreRecentred)
{
    for (const bool bySwitch : { false, true })
    {
        MidiHost host;
        host.run (0.1, noteWithBend (60));
        if (bySwitch)
        {
            host.h.set (Param::mode, voiceSource);
            host.run (0.05);
            host.h.set (Param::mode, midiSource);
            host.run (0.05);
        }
        else
        {
            host.playHead.playing = false;
            host.run (0.05);
        }
        // 8192 is the centre of the wheel's 0 to 16383.
        EXPECT_EQ (host.h.processor.getMidiSynth().allocator.getRememberedPitchWheel (1), 8192);

        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 0);
        host.run (0.02, midi);
        const auto* voice = host.voicePlaying (64);
        ASSERT_NE (voice, nullptr);
        // Exactly zero, not near it: the note must start at the centre instead of gliding there.
        EXPECT_EQ (voice->getBend(), 0.0f) << (bySwitch ? "after a switch" : "after a stop");
    }
}
