// A seeded mutator of valid saved states against setStateInformation: whatever a host or a damaged
// project hands over, nothing crashes and every value stays legal. Where the mutator knows what its
// damage leaves (a chunk no reader may accept, or one entry changed in sound XML), the outcome is
// checked against that: refused whole, or every other value taken from the chunk. 100,000 inputs
// by default; QUORAMEL_FUZZ_INPUTS asks for more.

#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <regex>

using namespace quoramel;
using namespace quoramel::test;

namespace
{
std::array<float, numParameters> values (const Harness& h)
{
    std::array<float, numParameters> v {};
    for (auto& s : parameterTable())
        v[(size_t) s.param] = h.get (s.param);
    return v;
}

void randomise (Harness& h, std::mt19937& rng)
{
    for (auto* p : h.processor.getParameters())
        p->setValueNotifyingHost (std::uniform_real_distribution<float> (0.0f, 1.0f) (rng));
}

// Texts that parse badly, or as numbers a parameter cannot hold.
const char* const oddValues[] { "nan", "-nan", "inf", "-inf", "1e999", "-1e999", "1e-45", "", " ", "0x10", "2,5", "+",
                                "1.5.2", "12abc", "-0", "99999999999999999999", "\"", "&amp;", "<", "0.5e", "1e+", "17" };

// Pieces of XML syntax, whole and broken, spliced into the text.
const char* const xmlPieces[] { "<", ">", "</", "/>", "\"", "'", "=", "&", "&#", "&#x", "&#0;", "&#x110000;", "&#xd800;",
                                "&amp;", "&bogus;", "<!--", "-->", "<?", "?>", "<![CDATA[", "]]>", "<!DOCTYPE a [<!ENTITY b \"c\">]>",
                                "<1a>", "<-a/>", "<a 1b=\"2\"/>", "<\xc3\xa9/>", "\xc3", "\xff", "\xed\xa0\x80", " ", "\n",
                                "<PARAM id=\"mix\" value=\"50\"/>", "<PARAM id=\"mix\" value=\"50\">" };

// Spliced into the text anywhere, each of these leaves a document no XML reader may accept: a
// lone '<', bytes that are not UTF-8, an undefined entity, references to characters XML forbids.
const char* const alwaysMalformed[] { "<", "\xff", "\xed\xa0\x80", "\xc3(", "&bogus;", "&#0;", "&#x110000;", "&#xd800;" };

// A damaged chunk and what the mutator knows it must do.
struct Damage
{
    enum Outcome
    {
        unknown,     // anything legal may come of it
        refused,     // no reader may accept it: every value stays as it was
        oneEntryOff  // sound XML with one entry changed: every other value comes from the chunk
    };
    juce::MemoryBlock chunk;
    Outcome outcome = unknown;
    juce::String entryId;                // for oneEntryOff: the entry changed
    std::optional<float> entryMayBecome; // and the number its new text means, if any
};

// The number a text means in plain decimal notation, by a reading of the test's own.
std::optional<float> decimal (const juce::String& text)
{
    static const std::regex plain ("[-+]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][-+]?[0-9]+)?");
    const auto t = text.trim().toStdString();
    if (! std::regex_match (t, plain))
        return {};
    return (float) std::strtod (t.c_str(), nullptr); // digits and '.' only, read in the C locale the tests run in
}

// One mutation of a saved-state chunk: at the byte level or inside its XML text.
Damage mutate (const juce::MemoryBlock& valid, std::mt19937& rng)
{
    const auto pick = [&rng] (int n) { return std::uniform_int_distribution<int> (0, std::max (0, n - 1)) (rng); };
    Damage d;
    d.chunk = valid;
    auto& chunk = d.chunk;
    auto* bytes = static_cast<juce::uint8*> (chunk.getData());
    const int size = (int) chunk.getSize();
    const int header = 8; // JUCE's magic number and length before the XML text
    switch (pick (10))
    {
        case 0: // flip bits anywhere, header included
            for (int i = 0, n = 1 + pick (4); i < n; ++i)
                bytes[pick (size)] ^= (juce::uint8) (1 << pick (8));
            break;
        case 1: // cut short, into the text (cutting only its terminating zero would leave it whole)
            chunk.setSize ((size_t) pick (size - 1));
            d.outcome = Damage::refused;
            break;
        case 2: // random bytes into the text
            for (int i = 0, n = 1 + pick (16); i < n; ++i)
                bytes[header + pick (size - header)] = (juce::uint8) pick (256);
            break;
        case 3: // a stretch of the text repeated
        {
            const int from = header + pick (size - header), length = 1 + pick (64);
            juce::MemoryBlock copy (bytes + from, (size_t) std::min (length, size - from));
            chunk.insert (copy.getData(), copy.getSize(), (size_t) (header + pick (size - header)));
            break;
        }
        case 4: // a piece of XML syntax spliced in
        {
            const char* piece = xmlPieces[pick ((int) std::size (xmlPieces))];
            chunk.insert (piece, std::strlen (piece), (size_t) (header + pick (size - header)));
            break;
        }
        case 5: // damage no reader may accept, spliced into the text (before its terminating zero)
        {
            const char* piece = alwaysMalformed[pick ((int) std::size (alwaysMalformed))];
            chunk.insert (piece, std::strlen (piece), (size_t) (header + pick (size - header - 1)));
            d.outcome = Damage::refused;
            break;
        }
        default: // the XML text with an odd value, an odd id or a duplicated entry, re-wrapped
        {
            auto xml = juce::AudioProcessor::getXmlFromBinary (valid.getData(), (int) valid.getSize());
            if (xml == nullptr)
                break;
            auto params = xml->getChildWithTagNameIterator ("PARAM");
            std::vector<juce::XmlElement*> entries (params.begin(), params.end());
            if (entries.empty())
                break;
            auto* entry = entries[(size_t) pick ((int) entries.size())];
            d.outcome = Damage::oneEntryOff;
            d.entryId = entry->getStringAttribute ("id");
            switch (pick (4))
            {
                case 0:
                {
                    const juce::String odd = oddValues[pick ((int) std::size (oddValues))];
                    entry->setAttribute ("value", odd);
                    d.entryMayBecome = decimal (odd);
                    break;
                }
                case 1: entry->setAttribute ("id", juce::String (oddValues[pick ((int) std::size (oddValues))]) + "x"); break;
                case 2: entry->removeAttribute ("value"); break;
                default:
                    xml->addChildElement (new juce::XmlElement (*entry));
                    d.entryMayBecome = (float) entry->getDoubleAttribute ("value");
                    break;
            }
            chunk.reset();
            juce::AudioProcessor::copyXmlToBinary (*xml, chunk);
            break;
        }
    }
    return d;
}
} // namespace

TEST (StateFuzz, DamagedChunksNeverCrashOrCorruptValues)
{
    const long inputs = std::getenv ("QUORAMEL_FUZZ_INPUTS") != nullptr ? std::atol (std::getenv ("QUORAMEL_FUZZ_INPUTS")) : 100000;
    std::mt19937 rng (20261216);
    Harness source, target;
    std::vector<juce::MemoryBlock> validChunks;
    std::vector<std::array<float, numParameters>> carried; // what each valid chunk holds
    for (int i = 0; i < 16; ++i)
    {
        randomise (source, rng);
        validChunks.emplace_back();
        source.processor.getStateInformation (validChunks.back());
        carried.push_back (values (source));
    }

    long untouched = 0, refusedWhole = 0, oneEntryOff = 0;
    for (long n = 0; n < inputs; ++n)
    {
        if (n % 1000 == 0)
            randomise (target, rng);
        const auto before = values (target);
        const auto which = (size_t) (n % (long) validChunks.size());
        const auto damage = mutate (validChunks[which], rng);
        target.processor.setStateInformation (damage.chunk.getData(), (int) damage.chunk.getSize());

        const auto after = values (target);
        for (auto& s : parameterTable())
        {
            const float v = after[(size_t) s.param];
            ASSERT_TRUE (std::isfinite (v) && v >= s.start && v <= s.end) << s.id << " = " << v << " after input " << n;
            if (damage.outcome == Damage::refused)
            {
                ASSERT_EQ (v, before[(size_t) s.param]) << s.id << " changed by input " << n << ", which must be refused whole";
            }
            else if (damage.outcome == Damage::oneEntryOff && damage.entryId != s.id)
            {
                ASSERT_EQ (v, carried[which][(size_t) s.param])
                    << s.id << " not taken from input " << n << ", sound but for " << damage.entryId;
            }
            else if (damage.outcome == Damage::oneEntryOff)
            {
                // What the entry's number becomes in the parameter: its range's nearest step.
                auto* param = target.processor.parameters.getParameter (s.id);
                const auto becomes = damage.entryMayBecome;
                const bool took = becomes && *becomes >= s.start && *becomes <= s.end
                               && v == param->convertFrom0to1 (param->convertTo0to1 (*becomes));
                ASSERT_TRUE (v == before[(size_t) s.param] || took)
                    << s.id << " = " << v << " after input " << n << ": neither kept nor what its entry says";
            }
        }
        untouched += after == before ? 1 : 0;
        refusedWhole += damage.outcome == Damage::refused ? 1 : 0;
        oneEntryOff += damage.outcome == Damage::oneEntryOff ? 1 : 0;
    }
    EXPECT_GT (refusedWhole, inputs / 10);
    EXPECT_GT (oneEntryOff, inputs / 10);
    EXPECT_GT (untouched, inputs / 10) << "most damage must be refused somewhere";
    EXPECT_LT (untouched, inputs) << "some damaged chunks still carry valid values";
}
