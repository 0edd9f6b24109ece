/*
 * Pins the numbers that programVoicing() returns, so that an unintended change to a program fails
 * a test. One test compares values that vary between programs against a table; the other checks
 * the values common to all five, the fields left at their defaults, and the clamping of program
 * numbers.
 */
#include "processor/Parameters.h"
#include "processor/ProgramVoicings.h"

#include <gtest/gtest.h>

using namespace quoramel;

TEST (ProgramVoicings, EachProgramLaysDownItsVoicing)
{
    // The last three floats are single samples of longer arrays: the lowest and the eleventh tone
    // band, and the first point of the colour curve.
    struct Expected
    {
        int program, lpcOrder;
        float formantShift, windowMs, windowRise, outputTrimDb, engineGainDb, tone125, tone12500, curveAt0;
        bool airPass;
    };
    // Talk, retro and robo expect identical rows, so a change meant for just one of them must
    // split its row from the others. Only pure has the air pass on.
    const std::vector<Expected> cases {
        { pureProgram, 45, 0.0f, 15, 0.75f, 0.8f, -1.36f, 9.7f, 23.5f, 2.35f, true },
        { talkProgram, 45, -1.85f, 25, 0.75f, 4.2f, -1.25f, 0.0f, 26.0f, 3.75f, false },
        { shineProgram, 35, 2.1f, 15, 0.9f, -7.1f, 7.56f, 10.5f, 8.7f, 1.7f, false },
        { retroProgram, 45, -1.85f, 25, 0.75f, 4.2f, -1.25f, 0.0f, 26.0f, 3.75f, false },
        { roboProgram, 45, -1.85f, 25, 0.75f, 4.2f, -1.25f, 0.0f, 26.0f, 3.75f, false },
    };
    for (const auto& e : cases)
    {
        // Adds the program's name to each failure. The checks are EXPECT, so one run reports every
        // field that differs.
        SCOPED_TRACE (programNames[e.program]);
        const auto v = programVoicing (e.program);
        EXPECT_EQ (v.lpcOrder, e.lpcOrder);
        EXPECT_FLOAT_EQ (v.formantShift, e.formantShift);
        EXPECT_FLOAT_EQ (v.windowMs, e.windowMs);
        EXPECT_FLOAT_EQ (v.windowRise, e.windowRise);
        EXPECT_FLOAT_EQ (v.outputTrimDb, e.outputTrimDb);
        EXPECT_FLOAT_EQ (v.engineGainDb, e.engineGainDb);
        // Index 0 is the 125 Hz band and index 10 the 12500 Hz band, in the order of the frequency
        // list in the next test.
        EXPECT_FLOAT_EQ (v.toneGainDb[0], e.tone125);
        EXPECT_FLOAT_EQ (v.toneGainDb[10], e.tone12500);
        EXPECT_FLOAT_EQ (v.colourCurveDb[0], e.curveAt0);
        EXPECT_EQ (v.airPassEnabled, e.airPass);
    }
}

TEST (ProgramVoicings, CommonValuesAndTheToneBands)
{
    // The count is written out here, so a program added after the fifth is not covered until this
    // bound is raised.
    for (int program = 0; program < 5; ++program)
    {
        const auto v = programVoicing (program);
        EXPECT_FLOAT_EQ (v.hopMs, 4.0f);
        EXPECT_FLOAT_EQ (v.analysisLeadMs, 0.0f);
        EXPECT_TRUE (v.invertOutput);
        EXPECT_FLOAT_EQ (v.upwardRatio, 20.0f);
        EXPECT_FLOAT_EQ (v.gateOpenDb, -60.0f);
        EXPECT_FLOAT_EQ (v.gateCloseDb, -72.0f);
        EXPECT_FLOAT_EQ (v.hissDb, -200.0f);
        EXPECT_FLOAT_EQ (v.sourceGateDb, -50.0f);
        EXPECT_FALSE (v.inputCompressorEnabled);
        EXPECT_FALSE (v.outputCompressorEnabled);
        const std::array<float, 11> bands { 125, 200, 315, 500, 800, 1250, 2000, 3150, 5000, 8000, 12500 };
        for (size_t b = 0; b < bands.size(); ++b)
        {
            EXPECT_FLOAT_EQ (v.toneFreqHz[b], bands[b]);
            EXPECT_FLOAT_EQ (v.toneQ[b], 1.4f);
        }
        EXPECT_EQ (v.toneFreqHz[11], 0.0f); // the twelfth band stays off
        // Per-block fields keep their defaults until the block fills them.
        EXPECT_EQ (v.scaleMask, 0xFFF);
        EXPECT_EQ (v.source, nullptr);
        EXPECT_FLOAT_EQ (v.colour, 0.5f);
    }
    // Out-of-range programs are clamped.
    EXPECT_EQ (programVoicing (-3).lpcOrder, programVoicing (0).lpcOrder);
    EXPECT_FLOAT_EQ (programVoicing (9).formantShift, programVoicing (4).formantShift);
}
