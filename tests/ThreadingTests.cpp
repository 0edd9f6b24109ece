// A running session's threads all at once: the audio thread never stops while a host thread
// automates every parameter and the message thread runs the plug-in's timer, refreshes and paints
// the window, and saves and restores the state. Under ThreadSanitizer this is where races show.
#include "ProcessorHarness.h"
#include "TestSignals.h"
#include "editor/QuoramelProcessorEditor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

using namespace quoramel;
using namespace quoramel::test;

TEST (Threads, AudioHostAndMessageThreadsAtOnce)
{
    constexpr double fs = 48000.0;
    constexpr int block = 256;
    Harness h (fs, block, 2, 2, 2);
    std::unique_ptr<QuoramelProcessorEditor> editor (static_cast<QuoramelProcessorEditor*> (h.processor.createEditor()));

    std::atomic<bool> stop { false };
    std::atomic<long> blocks { 0 }, nonFinite { 0 };

    // The audio thread: a voice, sidechain sound in bursts and notes coming and going.
    std::thread audio ([&] {
        auto buffer = h.makeBuffer();
        juce::MidiBuffer midi;
        midi.ensureSize (1024);
        for (long n = 0; ! stop.load(); n += block)
        {
            const bool sidechainSounds = (n / (long) fs) % 2 == 1;
            for (int i = 0; i < block; ++i)
            {
                const float v = speech (n + i, fs), s = sidechainSounds ? saw (n + i, fs) : 0.0f;
                buffer.setSample (0, i, v);
                buffer.setSample (1, i, v);
                buffer.setSample (2, i, s);
                buffer.setSample (3, i, s);
            }
            midi.clear();
            const int note = 48 + (int) (n / block % 12);
            if (n / block % 8 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
            if (n / block % 8 == 5)
                midi.addEvent (juce::MidiMessage::noteOff (1, note - 5), 10);
            h.process (buffer, midi);
            for (int i = 0; i < block; ++i)
                nonFinite += std::isfinite (buffer.getSample (0, i)) ? 0 : 1;
            ++blocks;
        }
    });

    // A host's automation thread: every parameter, now and then.
    std::thread automation ([&] {
        std::mt19937 rng (5);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        const auto& params = h.processor.getParameters();
        while (! stop.load())
        {
            params[std::uniform_int_distribution<int> (0, params.size() - 1) (rng)]->setValueNotifyingHost (unit (rng));
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    // The message thread (this one): timers, painting, saving and restoring.
    juce::Image canvas (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    // At least 3 s and 200 audio blocks; an audio thread that stalls is given up on after 60 s.
    const auto start = juce::Time::getMillisecondCounter();
    const auto busy = [start] (juce::uint32 ms) { return juce::Time::getMillisecondCounter() - start < ms; };
    for (int tick = 0; (busy (3000) || blocks.load() < 200) && busy (60000); ++tick)
    {
        h.processor.timerCallback();
        editor->timerCallback();
        if (tick % 4 == 0)
        {
            juce::Graphics g (canvas);
            editor->paintEntireComponent (g, false);
        }
        if (tick % 10 == 0)
        {
            juce::MemoryBlock state;
            h.processor.getStateInformation (state);
            h.processor.setStateInformation (state.getData(), (int) state.getSize());
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    stop = true;
    audio.join();
    automation.join();
    h.processor.editorBeingDeleted (editor.get());
    editor.reset();

    EXPECT_GE (blocks.load(), 200);
    EXPECT_EQ (nonFinite.load(), 0);
}
