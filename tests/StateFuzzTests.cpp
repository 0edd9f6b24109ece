// A seeded mutator of valid saved states against setStateInformation: whatever a host or a damaged
// project hands over, nothing crashes, every value stays legal, and a parameter the chunk does not
// validly carry keeps its value. 100,000 inputs by default; QUORAMEL_FUZZ_INPUTS asks for more.

#include "ProcessorHarness.h"
#include "processor/SavedState.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>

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

// One mutation of a saved-state chunk: at the byte level or inside its XML text.
juce::MemoryBlock mutate (const juce::MemoryBlock& valid, std::mt19937& rng)
{
    const auto pick = [&rng] (int n) { return std::uniform_int_distribution<int> (0, std::max (0, n - 1)) (rng); };
    juce::MemoryBlock chunk (valid);
    auto* bytes = static_cast<juce::uint8*> (chunk.getData());
    const int size = (int) chunk.getSize();
    const int header = 8; // JUCE's magic number and length before the XML text
    switch (pick (9))
    {
        case 0: // flip bits anywhere, header included
            for (int i = 0, n = 1 + pick (4); i < n; ++i)
                bytes[pick (size)] ^= (juce::uint8) (1 << pick (8));
            break;
        case 1: // cut short
            chunk.setSize ((size_t) pick (size));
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
            switch (pick (4))
            {
                case 0: entry->setAttribute ("value", oddValues[pick ((int) std::size (oddValues))]); break;
                case 1: entry->setAttribute ("id", juce::String (oddValues[pick ((int) std::size (oddValues))]) + "x"); break;
                case 2: entry->removeAttribute ("value"); break;
                default: xml->addChildElement (new juce::XmlElement (*entry)); break;
            }
            chunk.reset();
            juce::AudioProcessor::copyXmlToBinary (*xml, chunk);
            break;
        }
    }
    return chunk;
}

// Whether the chunk, read as the plug-in reads it, has an entry for the parameter at all: one it
// has no entry for must keep its value.
bool names (const juce::XmlElement& xml, const juce::String& id)
{
    for (auto* entry : xml.getChildIterator())
        if (entry->getTagName() == "PARAM" && entry->getStringAttribute ("id") == id)
            return true;
    return false;
}
} // namespace

TEST (StateFuzz, DamagedChunksNeverCrashOrCorruptValues)
{
    const long inputs = std::getenv ("QUORAMEL_FUZZ_INPUTS") != nullptr ? std::atol (std::getenv ("QUORAMEL_FUZZ_INPUTS")) : 100000;
    std::mt19937 rng (20261216);
    Harness source, target;
    std::vector<juce::MemoryBlock> validChunks;
    for (int i = 0; i < 16; ++i)
    {
        randomise (source, rng);
        validChunks.emplace_back();
        source.processor.getStateInformation (validChunks.back());
    }

    long untouched = 0;
    for (long n = 0; n < inputs; ++n)
    {
        if (n % 1000 == 0)
            randomise (target, rng);
        const auto before = values (target);
        const auto chunk = mutate (validChunks[(size_t) (n % (long) validChunks.size())], rng);
        target.processor.setStateInformation (chunk.getData(), (int) chunk.getSize());

        const auto after = values (target);
        const auto xml = readStateXml (chunk.getData(), (int) chunk.getSize());
        for (auto& s : parameterTable())
        {
            const float v = after[(size_t) s.param];
            ASSERT_TRUE (std::isfinite (v) && v >= s.start && v <= s.end) << s.id << " = " << v << " after input " << n;
            if (xml == nullptr || ! names (*xml, s.id))
            {
                ASSERT_EQ (v, before[(size_t) s.param]) << s.id << " changed by input " << n << ", which does not carry it";
            }
        }
        untouched += after == before ? 1 : 0;
    }
    EXPECT_GT (untouched, inputs / 10) << "most damage must be refused somewhere";
    EXPECT_LT (untouched, inputs) << "some damaged chunks still carry valid values";
}
