#include "ProcessorHarness.h"

#include <gtest/gtest.h>

using namespace quoramel;
using namespace quoramel::test;


TEST (KeyMemory, TheDetectedKeyIsReSeededAfterPreparation)
{
    const uint16_t eMinor = keyScaleMask (4, true, false);
    Harness h (44100, 512);
    h.processor.chooseSourceByHand (voiceSource); // the scale is AUTO by default
    singInEMinor (h, 6.0);
    ASSERT_EQ (h.processor.displayKey.load(), 16);
    EXPECT_EQ (h.processor.displayScaleMask.load(), eMinor);

    // A new sample rate restarts the engine; the first block already knows the key.
    h.sampleRate = 48000.0;
    h.prepare();
    auto silent = h.makeBuffer();
    h.process (silent);
    EXPECT_EQ (h.processor.displayKey.load(), 16);
    EXPECT_EQ (h.processor.displayScaleMask.load(), eMinor);
}

TEST (KeyMemory, AFreshInstanceKnowsNoKey)
{
    Harness h;
    auto silent = h.makeBuffer();
    h.process (silent);
    h.prepare();
    h.process (silent);
    EXPECT_EQ (h.processor.displayKey.load(), 0);
    EXPECT_EQ (h.processor.displayScaleMask.load(), 0xFFF); // AUTO without a key allows every note

    h.set (Param::scale, 1); // a fixed scale shows no automatic mask
    h.process (silent);
    EXPECT_EQ (h.processor.displayScaleMask.load(), 0);
}
