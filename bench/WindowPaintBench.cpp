// What the window costs the message thread, with JUCE's software renderer: the whole window
// painted, and one mouth-display tick (FFT, 32 bands) with its paint, at 900 x 350 and
// 1800 x 700; beside one second of audio through processBlock (48 kHz VOICE TALK, 512-sample
// blocks) for scale.
#include "BenchSetup.h"
#include "tools/artwork/WindowScene.h"

#include <benchmark/benchmark.h>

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

void audioSecond (benchmark::State& state)
{
    WindowScene scene (900);
    for (auto _ : state)
        scene.sing (1.0);
    state.SetLabel ("one second of 48 kHz audio, VOICE TALK");
}
} // namespace

BENCHMARK (paintWindow)->Arg (900)->Arg (1800)->Unit (benchmark::kMillisecond);
BENCHMARK (mouthTick)->Arg (900)->Arg (1800)->Unit (benchmark::kMillisecond);
BENCHMARK (audioSecond)->Unit (benchmark::kMillisecond);
QUORAMEL_BENCHMARK_MAIN()
