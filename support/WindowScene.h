#pragma once

#include "editor/QuoramelProcessorEditor.h"
#include "processor/QuoramelProcessor.h"
#include "processor/WindowSize.h"

#include <cmath>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); // JUCE's own message pump
}

namespace quoramel
{

// Runs the message loop for a while, as a host's event loop would (the plug-in's JUCE permits no
// modal loops, so its runDispatchLoopUntil is not built). Needs a display for windows' events.
inline void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

// A window in a known state, for pictures, snapshot tests and the paint benchmark: a processor
// at 48 kHz that has heard a sung phrase in E minor (so the key is known, the lamps lit and the
// mouth open), its editor at the given width, and a few refresh ticks.
struct WindowScene
{
    explicit WindowScene (int width, PluginKind kind = PluginKind::effect) : processor (kind)
    {
        processor.setRateAndBufferSizeDetails (48000.0, 512);
        processor.prepareToPlay (48000.0, 512);
        sing (2.5);
        editor = std::unique_ptr<QuoramelProcessorEditor> (static_cast<QuoramelProcessorEditor*> (processor.createEditor()));
        editor->setSize (width, windowSize::heightFor (width));
        for (int tick = 0; tick < 8; ++tick)
        {
            sing (0.016);
            editor->getMouthScreen().timerCallback();
        }
        processor.inputPeak.store (0.3f);
        processor.midiEventCount.store (2);
        editor->timerCallback();
    }

    ~WindowScene()
    {
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    // Harmonic-rich tones on E, G, B, A: enough for the key detector to settle on E minor.
    void sing (double seconds)
    {
        const int notes[] = { 64, 67, 71, 64, 69, 67, 66, 64 };
        juce::MidiBuffer none;
        for (int done = 0; done < seconds * 48000.0; done += 512)
        {
            juce::AudioBuffer<float> block (2, 512);
            for (int i = 0; i < 512; ++i, ++sample)
            {
                const double t = (double) sample / 48000.0;
                const double f0 = 440.0 * std::pow (2.0, (notes[(size_t) (t / 0.3) % 8] - 69) / 12.0);
                double s = 0.0;
                for (int k = 1; k <= 6; ++k)
                    s += std::sin (2.0 * juce::MathConstants<double>::pi * k * f0 * t) / k;
                block.setSample (0, i, (float) (0.25 * s));
                block.setSample (1, i, (float) (0.25 * s));
            }
            processor.processBlock (block, none);
        }
    }

    // Silence through the processor.
    void rest (double seconds)
    {
        juce::MidiBuffer none;
        juce::AudioBuffer<float> block (2, 512);
        for (int done = 0; done < seconds * 48000.0; done += 512, sample += 512)
        {
            block.clear(); // the block comes back holding the output
            processor.processBlock (block, none);
        }
    }

    static juce::Image snapshot (int width)
    {
        WindowScene scene (width);
        return scene.editor->createComponentSnapshot (scene.editor->getLocalBounds(), true, 1.0f);
    }

    QuoramelProcessor processor;
    std::unique_ptr<QuoramelProcessorEditor> editor;
    long sample = 0;
};

} // namespace quoramel
