/*
 * Checks the processor's parameters at two levels: what a host sees on a fresh processor, and the
 * helpers that turn raw values, typed text and scale choices into numbers. A table holds the
 * expected parameters in host order, and the first test walks it and the processor's list side by
 * side. The later tests carry their own expected values, so a deliberate change to a default or a
 * choice name may need an edit in several places.
 */
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

using namespace quoramel;
using namespace quoramel::test;

namespace
{
// Rows are brace-initialised by position, so the field order matters. A non-empty choices list
// takes precedence over isBool, and start, end and step are compared for float parameters only.
struct ExpectedParameter
{
    const char* id;
    const char* name;
    float start, end, step, defaultValue;
    const char* label;
    std::vector<const char*> choices; // empty for floats and the bool
    bool isBool = false;
};

// Row order is part of the check: row i is compared with the processor's parameter i, so swapping
// two rows fails even if both are otherwise right.
const std::vector<ExpectedParameter> expectedParameters {
    { "program", "Program", 0, 4, 1, 1, "", { "PURE", "TALK", "SHINE", "RETRO", "ROBO" } },
    { "mic", "Mic", -24, 24, 0.1f, 0, "dB", {} },
    { "output", "Output", -40, 10, 0.1f, 0, "dB", {} },
    { "mode", "Source", 0, 2, 1, 0, "", { "VOICE", "MIDI", "SIDECHAIN" } },
    { "mix", "Mix", 0, 100, 1, 100, "%", {} },
    { "clarity", "Clarity", 0, 100, 1, 0, "%", {} },
    { "instru", "Sidechain", -24, 24, 0.1f, 0, "dB", {} },
    { "color", "Color", 0, 100, 1, 50, "%", {} },
    { "key", "Key", 0, 11, 1, 0, "", { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" } },
    { "scale", "Scale", 0, 15, 1, 13, "",
      { "CHROMATIC", "MAJOR", "MINOR", "HARMONIC MINOR", "MELODIC MINOR", "DORIAN", "PHRYGIAN", "LYDIAN",
        "MIXOLYDIAN", "LOCRIAN", "MAJOR PENTA", "MINOR PENTA", "BLUES", "AUTO", "AUTO PENTA", "FREE" } },
    { "on", "On", 0, 1, 1, 1, "", {}, true },
    { "live", "Live", 0, 1, 1, 0, "", {}, true },
};
} // namespace

TEST (Parameters, HostSeesEveryParameterInOrderWithItsRangeAndDefault)
{
    QuoramelProcessor processor;
    const auto& params = processor.getParameters();
    // Fatal, because the loop below indexes the processor's list by table row.
    ASSERT_EQ (params.size(), (int) expectedParameters.size());

    for (size_t i = 0; i < expectedParameters.size(); ++i)
    {
        const auto& e = expectedParameters[i];
        SCOPED_TRACE (e.id);
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[(int) i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), e.id);
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_EQ (p->getName (100), e.name);
        EXPECT_EQ (p->getLabel(), e.label);
        // getDefaultValue() is normalised to 0..1, so it is converted back first: program's
        // default of 1 in 0..4 is stored as 0.25.
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getDefaultValue()), e.defaultValue);

        if (! e.choices.empty())
        {
            auto* choice = dynamic_cast<juce::AudioParameterChoice*> (p);
            ASSERT_NE (choice, nullptr);
            ASSERT_EQ (choice->choices.size(), (int) e.choices.size());
            for (size_t c = 0; c < e.choices.size(); ++c)
                EXPECT_EQ (choice->choices[(int) c], e.choices[c]);
        }
        else if (e.isBool)
        {
            EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (p), nullptr);
        }
        else
        {
            auto* f = dynamic_cast<juce::AudioParameterFloat*> (p);
            ASSERT_NE (f, nullptr);
            EXPECT_FLOAT_EQ (f->range.start, e.start);
            EXPECT_FLOAT_EQ (f->range.end, e.end);
            EXPECT_FLOAT_EQ (f->range.interval, e.step);
            EXPECT_FLOAT_EQ (f->range.skew, 1.0f);
            EXPECT_FALSE (f->range.symmetricSkew);
        }
    }
}

TEST (Parameters, NewInstanceShowsItsDefaultsAsText)
{
    QuoramelProcessor processor;
    const juce::StringArray expected { "TALK", "0.0", "0.0", "VOICE", "100", "0", "0.0", "50", "C", "AUTO", "On" };
    const auto& params = processor.getParameters();
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ (params[i]->getCurrentValueAsText(), expected[i]) << params[i]->getName (20);
}

TEST (Parameters, ValuesSnapToTheirStep)
{
    Harness h;
    h.set (Param::mic, 12.34f);
    h.set (Param::mix, 49.6f);
    // 12.34 lies 363.4 steps of 0.1 above -24 and lands on step 363, which is 12.3. The tolerance
    // absorbs float rounding of the 0.1 step.
    EXPECT_NEAR (h.get (Param::mic), 12.3f, 1e-4f);
    EXPECT_FLOAT_EQ (h.get (Param::mix), 50.0f);
}

TEST (Parameters, ChoiceReadersTruncateAndClamp)
{
    // The second argument of choiceIndex is the highest index, not the count: with 2, both 9 and
    // infinity give 2. Fractions are cut, not rounded (2.7 gives 2), and NaN gives 0.
    const std::vector<std::pair<float, int>> cases { { -5.0f, 0 }, { -0.5f, 0 }, { 0.0f, 0 }, { 1.9f, 1 },
                                                     { 2.0f, 2 },  { 2.7f, 2 },  { 9.0f, 2 }, { NAN, 0 },
                                                     { INFINITY, 2 } };
    for (auto [raw, index] : cases)
        EXPECT_EQ (choiceIndex (raw, 2), index) << raw;
    EXPECT_TRUE (isOn (0.51f));
    EXPECT_FALSE (isOn (0.5f));
}

TEST (Parameters, TextAsAUserTypesIt)
{
    struct Case
    {
        Param param;
        const char* text;
        // Empty means the text must be refused.
        std::optional<float> value;
    };
    // Choices accept a name in either case or an index, so "2" selects the third program. Numbers
    // out of range are refused rather than clamped, as is a number with its unit attached.
    const std::vector<Case> cases {
        { Param::program, "robo", 4.0f }, { Param::program, "2", 2.0f },   { Param::program, "5", {} },
        { Param::program, "LOUD", {} },   { Param::mode, "SIDECHAIN", 2.0f }, { Param::key, "C#", 1.0f },
        { Param::scale, "auto penta", 14.0f }, { Param::mix, "80", 80.0f },   { Param::mix, "150", {} },
        { Param::mic, "-24", -24.0f },    { Param::mic, "-24.1", {} },     { Param::mic, "3dB", {} },
        { Param::on, "off", 0.0f },       { Param::on, "1", 1.0f },        { Param::on, "0.5", {} },
        { Param::output, "", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ (parseValue (spec (c.param), c.text), c.value) << paramId (c.param) << "=" << c.text;
}

TEST (Parameters, ScaleMasksRotateWithTheKey)
{
    // Bit 0 is C and bit 11 is B. C major is 0xAB5; moved up two semitones, its top bit wraps
    // round to C#, giving 0xAD6.
    EXPECT_EQ (scaleMask (1, 2), 0xAD6);  // D MAJOR
    EXPECT_EQ (scaleMask (11, 9), 0x295); // A MINOR PENTA
    for (int key = 0; key < 12; ++key)
        EXPECT_EQ (scaleMask (0, key), 0xFFF);
}
