// What the window costs the message thread, with JUCE's software renderer: the whole window
// painted, and one mouth-display tick (FFT, 32 bands) with its paint, at 900 x 350 and
// 1800 x 700; a second of the window on a display, idle and animating, through JUCE's real
// repaint path; beside one second of audio through processBlock (48 kHz VOICE TALK, 512-sample
// blocks) for scale.
#include "BenchSetup.h"
#include "support/WindowScene.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <ctime>
#include <thread>

using namespace quoramel;

namespace
{
void paintWindow (benchmark::State& state)
{
    const int width = (int) state.range (0);
    WindowScene scene (width);
    juce::Image image (juce::Image::RGB, width, width * 350 / 900, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g (image);
        scene.editor->paintEntireComponent (g, true);
    }
    state.SetLabel ("whole window, " + std::to_string (width) + " px");
}

// What the window repaints for one lamp's change: its own painting, clipped to the lamp's area.
void lampRepaint (benchmark::State& state)
{
    const int width = (int) state.range (0);
    WindowScene scene (width);
    juce::Image image (juce::Image::RGB, width, width * 350 / 900, true, juce::SoftwareImageType());
    const auto area = scene.editor->getInputLedBounds().expanded (scene.editor->getInputLedBounds().getWidth());
    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.reduceClipRegion (area);
        scene.editor->paintEntireComponent (g, true);
    }
    state.SetLabel ("one lamp's repaint, " + std::to_string (width) + " px");
}

void mouthTick (benchmark::State& state)
{
    const int width = (int) state.range (0);
    WindowScene scene (width);
    auto& mouth = scene.editor->getMouthScreen();
    juce::Image image (juce::Image::ARGB, mouth.getWidth(), mouth.getHeight(), true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        mouth.timerCallback(); // the ring is empty after the first tick: the FFT of the same 2048 samples

        juce::Graphics g (image);
        mouth.paintEntireComponent (g, true);
    }
    state.SetLabel ("mouth tick + paint, " + std::to_string (width) + " px");
}

double cpuSeconds (clockid_t clock)
{
    timespec t {};
    clock_gettime (clock, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}

// The message loop as a host runs it, sleeping until the next event.
void runMessageLoop (double seconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + 1000.0 * seconds;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        juce::dispatchNextMessageOnSystemQueue (false);
}

// One second of the window open on the display (run under xvfb-run), as a host shows it: its
// timers, what they invalidate, the peer painting the window beneath each invalidated area and
// the blit to the X server, all measured as the CPU time of the process except the thread that
// plays the audio. Arg 0: idle, no sound and the lips shut; arg 1: animating, sung audio in real
// time through processBlock on its own thread, as a host's audio thread would.
void windowOnScreen (benchmark::State& state)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
    {
        state.SkipWithError ("no display: run under xvfb-run");
        return;
    }
    const bool animating = state.range (0) != 0;
    WindowScene scene (900);
    scene.editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    scene.editor->setVisible (true);
    scene.rest (1.0); // silence through the processor: the gate closes, the lips fall shut
    runMessageLoop (3.0);

    std::atomic<bool> playing { animating };
    std::atomic<double> playerCpu { 0.0 };
    std::thread player ([&] {
        const auto block = std::chrono::microseconds (512 * 1000000 / 48000);
        auto next = std::chrono::steady_clock::now();
        while (playing.load())
        {
            scene.sing (512.0 / 48000.0);
            playerCpu.store (cpuSeconds (CLOCK_THREAD_CPUTIME_ID));
            std::this_thread::sleep_until (next += block);
        }
    });
    if (animating)
        runMessageLoop (0.5);

    for (auto _ : state)
    {
        const double before = cpuSeconds (CLOCK_PROCESS_CPUTIME_ID) - playerCpu.load();
        runMessageLoop (1.0);
        state.SetIterationTime (cpuSeconds (CLOCK_PROCESS_CPUTIME_ID) - playerCpu.load() - before);
    }
    playing.store (false);
    player.join();
    state.SetLabel (animating ? "CPU per second on screen, animating" : "CPU per second on screen, idle");
}

// The floor under windowOnScreen: a plain JUCE window of the same size and nothing in it. JUCE 7's
// Linux window ticks at the display's refresh rate for its deferred repaints whatever it holds.
void emptyWindowOnScreen (benchmark::State& state)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
    {
        state.SkipWithError ("no display: run under xvfb-run");
        return;
    }
    juce::Component window;
    window.setOpaque (true);
    window.setSize (900, 350);
    window.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    window.setVisible (true);
    runMessageLoop (1.0);
    for (auto _ : state)
    {
        const double before = cpuSeconds (CLOCK_PROCESS_CPUTIME_ID);
        runMessageLoop (1.0);
        state.SetIterationTime (cpuSeconds (CLOCK_PROCESS_CPUTIME_ID) - before);
    }
    state.SetLabel ("CPU per second on screen, an empty JUCE window");
}

void audioSecond (benchmark::State& state)
{
    WindowScene scene (900);
    for (auto _ : state)
        scene.sing (1.0);
    state.SetLabel ("one second of 48 kHz audio, VOICE TALK");
}
} // namespace

BENCHMARK (paintWindow)->Arg (900)->Arg (1800)->Unit (benchmark::kMillisecond);
BENCHMARK (lampRepaint)->Arg (900)->Arg (1800)->Unit (benchmark::kMillisecond);
BENCHMARK (mouthTick)->Arg (900)->Arg (1800)->Unit (benchmark::kMillisecond);
BENCHMARK (windowOnScreen)->Arg (0)->Arg (1)->UseManualTime()->Iterations (5)->Unit (benchmark::kMillisecond);
BENCHMARK (emptyWindowOnScreen)->UseManualTime()->Iterations (5)->Unit (benchmark::kMillisecond);
BENCHMARK (audioSecond)->Unit (benchmark::kMillisecond);
QUORAMEL_BENCHMARK_MAIN()
