/*
 * Checks that a processor's saved state brings back its parameters, source choice and window
 * width, and that damaged state leaves them alone. Most tests set values on one harness, save it
 * to a chunk through getStateInformation, hand the chunk to setStateInformation on another
 * harness, and compare the two. Hand-written chunks come from two helpers: one goes through JUCE's
 * parser and so takes only well-formed XML, the other wraps arbitrary bytes in the same layout.
 * Refusal is tested by comparing the values before and after the call.
 */
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <random>

using namespace quoramel;
using namespace quoramel::test;

namespace
{
// Every parameter away from its default, on a legal value.
const std::vector<std::pair<Param, float>> changedValues {
    { Param::program, 4 }, { Param::mic, -3.5f }, { Param::output, 6.2f }, { Param::mode, 2 },
    { Param::mix, 37 },    { Param::clarity, 81 }, { Param::instru, 12.5f }, { Param::color, 3 },
    { Param::key, 9 },     { Param::scale, 11 },   { Param::on, 0 },       { Param::live, 1 },
};

// Indexes the array by the enum value of each parameter, so two snapshots compare entry by entry
// with exact float equality. A parameter absent from parameterTable() would stay 0 in both and go
// unnoticed.
std::array<float, numParameters> snapshot (const Harness& h)
{
    std::array<float, numParameters> values {};
    for (auto& s : parameterTable())
        values[(size_t) s.param] = h.get (s.param);
    return values;
}

// The text has to parse, because the result is dereferenced below. Deliberately malformed input
// goes through rawChunk instead.
juce::MemoryBlock chunkFromXml (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    auto xml = juce::parseXML (xmlText);
    jassert (xml != nullptr);
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

// A chunk laid out as copyXmlToBinary lays it out, around any bytes at all.
juce::MemoryBlock rawChunk (const std::string& text)
{
    // Eight bytes of header, then the text, then a terminating zero that the stored length leaves
    // out: a 3-byte text gives 3 as its length and a chunk of 12 bytes. The length comes from the
    // std::string, so a zero inside the text counts like any other byte and what follows it still
    // reaches the chunk.
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

juce::MemoryBlock savedState (Harness& h)
{
    juce::MemoryBlock block;
    h.processor.getStateInformation (block);
    return block;
}
} // namespace

TEST (SavedState, RoundTripRestoresEveryParameter)
{
    Harness a, b;
    for (auto [p, v] : changedValues)
        a.set (p, v);

    const auto chunk = savedState (a);
    b.processor.setStateInformation (chunk.getData(), (int) chunk.getSize());

    EXPECT_EQ (snapshot (b), snapshot (a));
    // Equal snapshots alone would also pass if neither harness had left its defaults, so the
    // restored values are checked against the table too.
    for (auto [p, v] : changedValues)
        EXPECT_NEAR (b.get (p), v, 1e-4f) << paramId (p);
}

// Random values on every parameter, as a session full of automation leaves them: saving what was
// restored gives the same bytes, and a fresh instance restored from them plays the same sound.
TEST (SavedState, RandomValuesRoundTripToTheSameBytesAndTheSameSound)
{
    // A fixed seed makes a failing round repeat on the next run.
    std::mt19937 rng (1216);
    for (int round = 0; round < 20; ++round)
    {
        Harness original (44100.0, 512, 2, 2, 2), restored (44100.0, 512, 2, 2, 2);
        // These are normalised values, so 0 to 1 spans each parameter's whole range.
        for (auto* p : original.processor.getParameters())
            p->setValueNotifyingHost (std::uniform_real_distribution<float> (0.0f, 1.0f) (rng));
        const auto chunk = savedState (original);
        restored.processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
        EXPECT_EQ (savedState (restored), chunk) << "round " << round;
        // The original reads back its own chunk, so both harnesses hold values that came from the
        // same text before their output is compared sample for sample.
        original.processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
        EXPECT_EQ (savedState (original), chunk) << "round " << round;

        // Only rounds 0, 5, 10 and 15 go on to play audio; the others stop at the byte comparison.
        if (round % 5 != 0)
            continue;
        // The original's source counts as chosen too, as the restored one's does.
        original.processor.chooseSourceByHand ((int) original.get (Param::mode));
        // Both are prepared at the same point, once values and source are in place, so that they
        // start playing from matching conditions.
        for (auto* h : { &original, &restored })
            h->prepare();
        for (int block = 0; block < 80; ++block)
        {
            // process() works in place, so each harness needs its own buffer. Seeding the noise
            // with the block number gives both the same input, yet a different one for every
            // block.
            auto a = original.makeBuffer(), b = restored.makeBuffer();
            fillNoise (a, 0, 4, 0.2f, (unsigned) block);
            fillNoise (b, 0, 4, 0.2f, (unsigned) block);
            auto midiA = noteOn (90, 3, 40 + block % 20), midiB = noteOn (90, 3, 40 + block % 20);
            original.process (a, midiA);
            restored.process (b, midiB);
            for (int i = 0; i < a.getNumSamples(); ++i)
                ASSERT_EQ (a.getSample (0, i), b.getSample (0, i)) << "round " << round << ", block " << block;
        }
    }
}

TEST (SavedState, MalformedChunksChangeNothing)
{
    Harness source;
    const auto valid = savedState (source);
    // The header survives the cut, so the length it states is now more than the bytes that follow.
    const juce::MemoryBlock truncated (valid.getData(), valid.getSize() / 2);
    const juce::MemoryBlock headerOnly (valid.getData(), 8);
    const juce::String notXml = "this is not a saved state";
    const juce::MemoryBlock textChunk (notXml.toRawUTF8(), notXml.getNumBytesAsUTF8());
    const auto otherTag = chunkFromXml (R"(<Other><PARAM id="mix" value="10"/></Other>)");

    std::string deep = R"(<Parameters><PARAM id="mix" value="10"/>)";
    for (int i = 0; i < 5000; ++i)
        deep = "<a>" + deep + "</a>";

    // Damage that JUCE's parser would half-read or trip over: each is refused whole.
    const std::vector<std::pair<const char*, juce::MemoryBlock>> chunks {
        { "empty", {} }, { "truncated", truncated }, { "header only", headerOnly },
        { "not xml", textChunk }, { "another tag", otherTag },
        { "not UTF-8", rawChunk ("<Parameters><PARAM id=\"mix\" value=\"10\"/>\xff</Parameters>") },
        { "a name no XML allows", rawChunk (R"(<Parameters><PARAM id="mix" value="10"/><1a/></Parameters>)") },
        { "a tag in another case", rawChunk (R"(<parameters><PARAM id="mix" value="10"/></parameters>)") },
        { "an entity that eats its quote", rawChunk (R"(<Parameters><PARAM id="mix" value="&#1"/><PARAM id="key" value="3"/></Parameters>)") },
        { "a character XML cannot hold", rawChunk (R"(<Parameters><PARAM id="mix&#xd800;" value="10"/></Parameters>)") },
        { "runaway nesting", rawChunk (deep) },
        { "a stray 0 inside", rawChunk (std::string (R"(<Parameters><PARAM id="mix" value="10"/>)") + '\0' + "</Parameters>") },
    };

    // Each harness starts from changedValues, not the defaults, so a chunk that resets the
    // parameters is caught as well as one that is partly read: mix stands at 37, and would show 10
    // if its entry leaked through.
    for (const auto& [name, chunk] : chunks)
    {
        Harness h;
        for (auto [p, v] : changedValues)
            h.set (p, v);
        const auto before = snapshot (h);
        h.processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
        EXPECT_EQ (snapshot (h), before) << name;
        EXPECT_TRUE (h.processor.isAutoSwitchArmed()) << name;
    }

    Harness h;
    h.processor.setStateInformation (nullptr, 0);
    // The source harness was never altered, so its snapshot stands for the defaults.
    EXPECT_EQ (snapshot (h), snapshot (source));
}

// A bad number is rejected, not rounded to a legal one: program="1.5" must leave program as it
// was, not at 1 or 2. Each bad entry sits between a valid key entry and an unknown id, and key
// must still arrive as 5.
TEST (SavedState, InvalidEntriesLeaveTheirParameterAndTheRestIsRestored)
{
    struct Case
    {
        const char* entry;
        // Must name the same parameter as the entry, since its value is read before and after the
        // restore.
        Param untouched;
    };
    const std::vector<Case> cases {
        { R"(<PARAM id="mix" value="250"/>)", Param::mix },
        { R"(<PARAM id="mic" value="-30"/>)", Param::mic },
        { R"(<PARAM id="program" value="7"/>)", Param::program },
        { R"(<PARAM id="program" value="1.5"/>)", Param::program },
        { R"(<PARAM id="output" value="loud"/>)", Param::output },
        { R"(<PARAM id="output" value="nan"/>)", Param::output },
        { R"(<PARAM id="output"/>)", Param::output },
        { R"(<PARAM id="on" value="0.5"/>)", Param::on },
    };

    for (const auto& c : cases)
    {
        Harness h;
        const float before = h.get (c.untouched);
        const auto chunk = chunkFromXml (juce::String (R"(<Parameters><PARAM id="key" value="5"/>)") + c.entry
                                         + R"(<PARAM id="unknown" value="1"/></Parameters>)");
        h.processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
        EXPECT_EQ (h.get (c.untouched), before) << c.entry;
        EXPECT_EQ (h.get (Param::key), 5.0f) << c.entry;
    }
}

// The presence of a mode entry is what disarms the switch, even when its value is 0, the voice
// source a new instance already has.
TEST (SavedState, ARestoredSourceCountsAsChosen)
{
    Harness withMode, withoutMode;
    const auto modeChunk = chunkFromXml (R"(<Parameters><PARAM id="mode" value="0"/></Parameters>)");
    const auto keyChunk = chunkFromXml (R"(<Parameters><PARAM id="key" value="3"/></Parameters>)");

    withMode.processor.setStateInformation (modeChunk.getData(), (int) modeChunk.getSize());
    withoutMode.processor.setStateInformation (keyChunk.getData(), (int) keyChunk.getSize());
    EXPECT_FALSE (withMode.processor.isAutoSwitchArmed());
    EXPECT_TRUE (withoutMode.processor.isAutoSwitchArmed());

    // A note in the reopened project does not switch the source.
    auto buffer = withMode.makeBuffer();
    // The silence outlasts the 10 ms fade-out and the timer callback follows it, so a switch set
    // off by this note would have shown in both the mode parameter and displaySource.
    auto midi = noteOn (100);
    withMode.process (buffer, midi);
    withMode.runSilence (0.1);
    withMode.processor.timerCallback();
    EXPECT_EQ (withMode.get (Param::mode), 0.0f);
    EXPECT_EQ (withMode.processor.displaySource.load(), voiceSource);
}

// Saved values carry a '.', whatever the locale of the host that reopens the project.
TEST (SavedState, RestoresUnderADecimalCommaLocale)
{
    // The locale goes back however the test ends, so that no later test runs under it.
    struct LocaleGuard
    {
        ~LocaleGuard() { std::setlocale (LC_ALL, previous.c_str()); }
        // Called with a null locale, setlocale only queries. Its result is copied into a string
        // because a later setlocale call may overwrite the returned storage.
        std::string previous = std::setlocale (LC_ALL, nullptr);
    } guard;
    // tools/install-deps.sh generates the locale: without it this test would check nothing.
    ASSERT_NE (std::setlocale (LC_ALL, "de_DE.UTF-8"), nullptr) << "the de_DE.UTF-8 locale is not installed (tools/install-deps.sh)";
    ASSERT_EQ (std::strtof ("2.5", nullptr), 2.0f); // the C library now stops at the '.'

    Harness a, b;
    for (auto [p, v] : changedValues)
        a.set (p, v);
    // Saving runs under the comma locale as well, so writing is tested along with reading. A
    // reader that stopped at the '.' would turn mic's -3.5 into -3, far outside the tolerance.
    const auto chunk = savedState (a);
    b.processor.setStateInformation (chunk.getData(), (int) chunk.getSize());

    for (auto [p, v] : changedValues)
        EXPECT_NEAR (b.get (p), v, 1e-4f) << paramId (p);
}

// The window's size returns with the project: its width is a property of the state (not a
// parameter). A state without it opens a new instance at 900 x 350; a width the window cannot
// take, or that is not a whole number, changes nothing.
TEST (SavedState, TheWindowWidthReturnsWithTheProject)
{
    Harness a, b;
    a.processor.editorWidth = 1260;
    const auto chunk = savedState (a);
    EXPECT_EQ (b.processor.editorWidth, 900);
    b.processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_EQ (b.processor.editorWidth, 1260);
    {
        // The caller owns the editor, and the inner scope destroys it before its processor. The
        // height follows from the 900 x 350 shape: 1260 * 350 / 900 = 490.
        const std::unique_ptr<juce::AudioProcessorEditor> window (b.processor.createEditor());
        EXPECT_EQ (window->getWidth(), 1260);
        EXPECT_EQ (window->getHeight(), 490) << "the window opens at the saved width, in its shape";
    }
    for (auto* p : b.processor.getParameters())
        EXPECT_EQ (p->getValue(), p->getDefaultValue()) << "the size is not a parameter";

    const juce::String withoutWidth = "<Parameters><PARAM id=\"mix\" value=\"40\"/></Parameters>";
    Harness fresh;
    const auto old = chunkFromXml (withoutWidth);
    fresh.processor.setStateInformation (old.getData(), (int) old.getSize());
    EXPECT_EQ (fresh.processor.editorWidth, 900);
    EXPECT_EQ (fresh.get (Param::mix), 40.0f);

    for (const char* damaged : { "99999", "449", "1801", "-900", "1260.5", "wide", "", "nan" })
    {
        Harness h;
        // 700 is neither the default nor one of the damaged widths, so falling back to 900,
        // clamping to a limit or cutting 1260.5 down to 1260 would all show.
        h.processor.editorWidth = 700;
        const auto bad = chunkFromXml (juce::String ("<Parameters editorWidth=\"") + damaged + "\"><PARAM id=\"mix\" value=\"40\"/></Parameters>");
        h.processor.setStateInformation (bad.getData(), (int) bad.getSize());
        EXPECT_EQ (h.processor.editorWidth, 700) << "editorWidth=\"" << damaged << "\"";
        EXPECT_EQ (h.get (Param::mix), 40.0f) << "the parameters are restored all the same";
    }
}
