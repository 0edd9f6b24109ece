// Real-time factor of processBlock: seconds of audio processed per CPU second, for each source
// at each rate with 512-sample blocks, beside a plain copy loop of the same blocks.
#include "BenchSetup.h"

#include <benchmark/benchmark.h>

using namespace quoramel;
using namespace quoramel::bench;

namespace
{
constexpr int blockSize = 512;

struct JuceRuntime
{
    juce::ScopedJuceInitialiser_GUI init;
};

void reportRealTimeFactor (benchmark::State& state, double sampleRate)
{
    state.counters["rtf"] = benchmark::Counter ((double) state.iterations() * blockSize / sampleRate,
                                                benchmark::Counter::kIsRate);
}

void processBlock (benchmark::State& state)
{
    static JuceRuntime juce;
    const int source = (int) state.range (0);
    const double rate = (double) state.range (1);
    ProcessorBench bench (source, talkProgram, rate, blockSize);
    for (int i = 0; i < 20; ++i)
        bench.processNextBlock(); // settle past the first blocks
    for (auto _ : state)
        bench.processNextBlock();
    state.SetLabel (sourceNames[source].toStdString());
    reportRealTimeFactor (state, rate);
}

void copyBaseline (benchmark::State& state)
{
    const double rate = (double) state.range (1);
    juce::AudioBuffer<float> in (2, blockSize), out (2, blockSize);
    in.clear();
    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, 0, in, c, 0, blockSize);
        benchmark::DoNotOptimize (out.getWritePointer (0));
        benchmark::ClobberMemory();
    }
    state.SetLabel ("copy");
    reportRealTimeFactor (state, rate);
}

void rates (benchmark::internal::Benchmark* b)
{
    for (int source : { voiceSource, midiSource, sidechainSource })
        for (int rate : { 44100, 48000, 96000, 192000 })
            b->Args ({ source, rate });
}
} // namespace

BENCHMARK (copyBaseline)->Args ({ 0, 44100 })->Args ({ 0, 48000 })->Args ({ 0, 96000 })->Args ({ 0, 192000 });
BENCHMARK (processBlock)->Apply (rates);
BENCHMARK_MAIN();
