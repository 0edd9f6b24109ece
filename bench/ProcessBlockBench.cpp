// Real-time factor of processBlock: seconds of audio processed per CPU second, for each source
// and each program at each rate with 512-sample blocks, beside a plain copy loop of the same blocks.
#include "BenchSetup.h"

#include <benchmark/benchmark.h>

using namespace quoramel;
using namespace quoramel::bench;

namespace
{
constexpr int blockSize = 512;

// Iterations times block length over the rate gives seconds of audio, and kIsRate divides that by
// the measured time. One block at 48 kHz is 512 / 48000 = 10.7 ms, so an iteration costing 0.1 ms
// reports about 107. Call it after the timed loop, when the iteration count is final.
void reportRealTimeFactor (benchmark::State& state, double sampleRate)
{
    state.counters["rtf"] = benchmark::Counter ((double) state.iterations() * blockSize / sampleRate,
                                                benchmark::Counter::kIsRate);
}

void processBlock (benchmark::State& state)
{
    // The positions match the order in which cases() passes its arguments: source, program, rate.
    const int source = (int) state.range (0);
    const int program = (int) state.range (1);
    const double rate = (double) state.range (2);
    ProcessorBench bench (source, program, rate, blockSize);
    // 20 blocks are 232 ms of audio at 44.1 kHz but only 53 ms at 192 kHz.
    for (int i = 0; i < 20; ++i)
        bench.processNextBlock(); // settle past the first blocks
    for (auto _ : state)
        bench.processNextBlock();
    state.SetLabel ((sourceNames[source] + " " + programNames[program]).toStdString());
    reportRealTimeFactor (state, rate);
}

// MIDI mode holding 1 or 10 notes.
void midiNotes (benchmark::State& state)
{
    const int notes = (int) state.range (0);
    const double rate = (double) state.range (1);
    ProcessorBench bench (midiSource, talkProgram, rate, blockSize, 0.0f, notes);
    // The first block carries the note-ons, so they fall in the warm-up and the timed blocks find
    // the notes already held.
    for (int i = 0; i < 20; ++i)
        bench.processNextBlock();
    for (auto _ : state)
        bench.processNextBlock();
    state.SetLabel ("MIDI TALK, " + std::to_string (notes) + " notes");
    reportRealTimeFactor (state, rate);
}

// Every program on the sidechain with clarity at 0 and 100 %.
void clarity (benchmark::State& state)
{
    const int program = (int) state.range (0);
    const float amount = (float) state.range (1);
    const double rate = (double) state.range (2);
    // The amount is in the parameter's own units, 0 or 100; ProcessorBench converts it to the 0 to
    // 1 range.
    ProcessorBench bench (sidechainSource, program, rate, blockSize, amount);
    for (int i = 0; i < 20; ++i)
        bench.processNextBlock();
    for (auto _ : state)
        bench.processNextBlock();
    state.SetLabel ((programNames[program] + " clarity " + juce::String ((int) amount)).toStdString());
    reportRealTimeFactor (state, rate);
}

void clarityCases (benchmark::internal::Benchmark* b)
{
    // clarity() reads these arguments back by position, and the program loop relies on the program
    // constants being consecutive.
    for (int rate : { 44100, 48000 })
        for (int program = pureProgram; program <= roboProgram; ++program)
            for (int amount : { 0, 100 })
                b->Args ({ program, amount, rate });
}

void copyBaseline (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    juce::AudioBuffer<float> in (2, blockSize), out (2, blockSize);
    in.clear();
    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, 0, in, c, 0, blockSize);
        // Without these two calls the optimiser could see that nothing reads the output and drop
        // the loop's writes.
        benchmark::DoNotOptimize (out.getWritePointer (0));
        benchmark::ClobberMemory();
    }
    state.SetLabel ("copy");
    reportRealTimeFactor (state, rate);
}

// Shared by cases() and baselineRates(), so each processBlock rate has a baseline row beside it.
constexpr int rateList[] = { 44100, 48000, 96000, 192000 };

// Every source with TALK, and every program on the sidechain.
void cases (benchmark::internal::Benchmark* b)
{
    for (int rate : rateList)
    {
        for (int source : { voiceSource, midiSource })
            b->Args ({ source, talkProgram, rate });
        for (int program = pureProgram; program <= roboProgram; ++program)
            b->Args ({ sidechainSource, program, rate });
    }
}

void baselineRates (benchmark::internal::Benchmark* b)
{
    for (int rate : rateList)
        b->Args ({ rate });
}
} // namespace

BENCHMARK (copyBaseline)->Apply (baselineRates);
BENCHMARK (processBlock)->Apply (cases);
BENCHMARK (clarity)->Apply (clarityCases);
BENCHMARK (midiNotes)->Args ({ 1, 44100 })->Args ({ 10, 44100 })->Args ({ 1, 96000 })->Args ({ 10, 96000 });
// The BENCHMARK lines above register during static initialisation, so the list is complete before
// this main parses its flags and runs it.
QUORAMEL_BENCHMARK_MAIN()
