// quoramel-profile: runs processBlock over synthetic audio for a given source, program and
// rate, so that valgrind --tool=callgrind can count its instructions (see tools/count-instructions.sh).
#include "BenchSetup.h"

#include <iostream>

#if __has_include(<valgrind/callgrind.h>)
 #include <valgrind/callgrind.h>
#else
 #define CALLGRIND_ZERO_STATS
 #define CALLGRIND_DUMP_STATS
#endif

using namespace quoramel;

int main (int argc, char* argv[])
{
    // Declared before the bench and so destroyed after it: the processor is gone before JUCE shuts
    // down.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);
    // Returns the word after the first `name`, or the fallback when the option is missing or comes
    // last. Another option in that place is taken as the value: "--mode --each-block" finds no
    // such source and ends in the usage text.
    auto value = [&args] (const char* name, const char* fallback) {
        const int i = args.indexOf (name);
        return i >= 0 && i + 1 < args.size() ? args[i + 1] : juce::String (fallback);
    };

    const int source = sourceNames.indexOf (value ("--mode", "VOICE").toUpperCase());
    const int program = programNames.indexOf (value ("--program", "TALK").toUpperCase());
    const double rate = value ("--rate", "48000").getDoubleValue();
    const double seconds = value ("--seconds", "1").getDoubleValue();
    const float clarity = value ("--clarity", "0").getFloatValue();
    const int notes = value ("--notes", "1").getIntValue();
    const double warmUpSeconds = value ("--warmup", "0.5").getDoubleValue();
    const juce::String silent = value ("--silent", "0");
    // 1.0e30 s stands for a whole run: ProcessorBench caps its product with the rate at 9.0e18
    // samples, which still fits 64 bits.
    const double silentSeconds = silent == "all" ? 1.0e30 : silent.getDoubleValue();
    const bool eachBlock = args.contains ("--each-block");
    const bool voiceSilent = args.contains ("--voice-silent");
    // An unknown name has index -1 and text that is no number parses as 0, so "--rate fast" stops
    // here too.
    if (source < 0 || program < 0 || rate < 8000 || seconds <= 0 || notes < 1 || notes > 10 || silentSeconds < 0)
    {
        std::cerr << "usage: quoramel-profile [--mode VOICE|MIDI|SIDECHAIN] [--program PURE|TALK|SHINE|RETRO|ROBO]\n"
                     "                        [--rate HZ] [--seconds S] [--clarity 0-100] [--notes 1-10]\n"
                     "                        [--warmup S]  (0: no warm-up, and the counts of the whole run are kept)\n"
                     "                        [--silent S|all]  (every input silent for S seconds first, or throughout)\n"
                     "                        [--each-block]  (callgrind's counts dumped after every block)\n"
                     "                        [--voice-silent]  (no voice; the sidechain and the notes play on)\n";
        return 2;
    }

    // The silence counts from the first warm-up block: at 48 kHz the default warm-up uses up 23552
    // of the 48000 samples of "--silent 1".
    bench::ProcessorBench bench (source, program, rate, 512, clarity, notes, silentSeconds, voiceSilent);
    const int warmUp = (int) (warmUpSeconds * rate / 512);
    for (int i = 0; i < warmUp; ++i)
        bench.processNextBlock();
    if (warmUp > 0)
        CALLGRIND_ZERO_STATS; // count only the settled blocks

    // Rounded up, where the warm-up is rounded down: at 48 kHz one second is 93.75 blocks and runs
    // as 94, half a second is 46.875 and runs as 46.
    const int blocks = (int) std::ceil (seconds * rate / 512);
    for (int i = 0; i < blocks; ++i)
    {
        // A dump also resets callgrind's counters, so each one covers only what ran since the one
        // before.
        bench.processNextBlock();
        if (eachBlock)
            CALLGRIND_DUMP_STATS;
    }

    std::cout << "profiled " << blocks * 512 / rate << " s of audio after a warm-up of " << warmUp * 512 / rate << " s\n";
    return 0;
}
