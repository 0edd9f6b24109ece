#include "AllocationCounter.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

using namespace quoramel;
using namespace quoramel::test;

// Blocks with notes, controllers, sidechain sound, automation of every parameter and source
// switches: the audio thread must not touch the heap, neither to allocate nor to free.
TEST (RealTime, ProcessBlockNeverAllocates)
{
    if (! allocationsCanBeCounted)
        GTEST_SKIP() << "a sanitizer build owns the allocator";
    for (double rate : { 44100.0, 96000.0 })
    {
        Harness h (rate, 512, 2, 2, 2);
        h.set (Param::scale, 1.0f); // a fixed scale from the first block: its table must be ready-made
        auto buffer = h.makeBuffer();
        std::array<juce::uint8, 100> sysExBody {};
        sysExBody.fill (0x11);
        juce::MidiBuffer midi;
        midi.ensureSize (1024);
        juce::Random random (42);
        long allocations = 0;

        for (int block = 0; block < 400; ++block)
        {
            fillNoise (buffer, 0, 4, block % 50 < 25 ? 0.3f : 0.0f, (unsigned) block);
            midi.clear();
            if (block % 7 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1 + block % 16, 40 + block % 40, (juce::uint8) 90), block % 512);
            if (block % 7 == 3)
                midi.addEvent (juce::MidiMessage::noteOff (1 + block % 16, 40 + block % 40), 17);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, block % 128), 100);
            if (block % 5 == 0)
                midi.addEvent (juce::MidiMessage::createSysExMessage (sysExBody.data(), (int) sysExBody.size()), 200);

            ScopedAllocationCount count;
            // Automation arrives on the audio thread, between and during blocks.
            for (auto* p : h.processor.getParameters())
                if (random.nextInt (8) == 0)
                    p->setValue (random.nextFloat());
            if (block % 40 == 0)
                h.processor.getParameters()[(int) Param::mode]->setValue ((float) (block / 40 % 3) / 2.0f);
            if (block % 100 == 50)
                h.processor.injectEngineOutput (std::numeric_limits<float>::quiet_NaN(), 7); // the runaway guard's reset too
            h.process (buffer, midi);
            allocations += count.count();

            if (block % 8 == 0)
                h.processor.timerCallback(); // message thread work, outside the count
        }
        EXPECT_EQ (allocations, 0) << rate << " Hz";
        EXPECT_EQ (h.processor.getRunawayCount(), 4);
    }
}

// The host's other two paths: bypass, and a block longer than the one prepared for, which
// runs in pieces. Each piece is a view of the host's buffer, and a view must not free either.
TEST (RealTime, BypassAndOversizedBlocksNeverTouchTheHeap)
{
    if (! allocationsCanBeCounted)
        GTEST_SKIP() << "a sanitizer build owns the allocator";
    Harness h (48000.0, 256, 2, 2, 2);
    auto buffer = h.makeBuffer (256 * 3 + 17);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);
    long calls = 0;
    for (int block = 0; block < 40; ++block)
    {
        fillNoise (buffer, 0, 4, 0.3f, (unsigned) block);
        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 48 + block % 24, (juce::uint8) 90), 300);
        ScopedAllocationCount count;
        if (block % 2 == 0)
            h.process (buffer, midi);
        else
            h.processor.processBlockBypassed (buffer, midi);
        calls += count.count();
    }
    EXPECT_EQ (calls, 0);
}

TEST (RealTime, AllocationCounterSeesAllocationsAndFrees)
{
    if (! allocationsCanBeCounted)
        GTEST_SKIP() << "a sanitizer build owns the allocator";
    {
        ScopedAllocationCount count;
        std::vector<int> v (100);
        juce::HeapBlock<float> block (100);
        // Seen by code the compiler cannot look into: clang would otherwise leave out a new and
        // delete that nothing reads between them.
        asm volatile ("" : : "r"(v.data()), "r"(block.get()) : "memory");
        EXPECT_GE (count.count(), 2);
    }
    float samples[4] {};
    float* channels[] { samples };
    ScopedAllocationCount count;
    {
        juce::AudioBuffer<float> view (channels, 1, 4); // owns nothing, yet frees its null block
    }
    EXPECT_GE (count.count(), 1);
}
