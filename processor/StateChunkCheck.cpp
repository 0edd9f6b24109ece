#include "SavedState.h"

#include <cstring>
#include <optional>

namespace quoramel
{

namespace
{
// What AudioProcessor::copyXmlToBinary writes: this number, the text's length, the text, a 0.
constexpr juce::uint32 xmlChunkMagic = 0x21324356;
constexpr int chunkHeaderBytes = 8;

// Saved states are two levels deep; anything far deeper is damage, and would only make the
// recursive parser dig through the stack.
constexpr int deepestElement = 16;

bool isNameStart (juce::juce_wchar c) noexcept
{
    return c == ':' || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isNameBody (juce::juce_wchar c) noexcept
{
    return isNameStart (c) || c == '-' || c == '.' || (c >= '0' && c <= '9');
}

// Where JUCE's parser ends a name: it takes any letter or digit, not only those XML allows.
bool isParserNameChar (juce::juce_wchar c) noexcept
{
    return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
}

bool isXmlWhitespace (juce::juce_wchar c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A strict reading of the XML that JUCE writes for a state: a prolog of processing instructions
// and comments, then nested elements with quoted attributes, text, comments and CDATA. Every
// name JUCE's parser would build an element or attribute from is read at the same place here
// and must be an ASCII XML name; entities must be ones the parser decodes to a legal character.
// Anything outside this subset is refused, which costs nothing: no saved state uses it.
class StrictXmlCheck
{
public:
    explicit StrictXmlCheck (juce::String::CharPointerType text) noexcept : p (text) {}

    bool isAcceptable()
    {
        skipMisc();
        if (! element (0))
            return false;
        skipMisc();
        return *p == 0;
    }

private:
    juce::String::CharPointerType p;

    bool startsWith (const char* s) const noexcept
    {
        return p.compareUpTo (juce::CharPointer_ASCII (s), (int) std::strlen (s)) == 0;
    }

    void skipWhitespace() noexcept
    {
        while (isXmlWhitespace (*p))
            ++p;
    }

    bool skipPast (const char* terminator) noexcept
    {
        const auto at = p.indexOf (juce::CharPointer_ASCII (terminator));
        if (at < 0)
            return false;
        p += at + (int) std::strlen (terminator);
        return true;
    }

    // Whitespace, comments and processing instructions (the <?xml ...?> header among them).
    bool skipMisc() noexcept
    {
        for (;;)
        {
            skipWhitespace();
            if (startsWith ("<!--"))
            {
                if (! skipPast ("-->"))
                    return false;
            }
            else if (startsWith ("<?"))
            {
                if (! skipPast ("?>"))
                    return false;
            }
            else
            {
                return true;
            }
        }
    }

    bool name (juce::String::CharPointerType& start, juce::String::CharPointerType& end) noexcept
    {
        start = p;
        if (! isNameStart (*p))
            return false;
        while (isParserNameChar (*p))
            if (! isNameBody (*p++))
                return false;
        end = p;
        return true;
    }

    bool entity() noexcept
    {
        ++p; // '&'
        for (auto* named : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            if (p.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (named), (int) std::strlen (named)) == 0)
            {
                p += (int) std::strlen (named);
                return true;
            }
        }

        if (*p != '#')
            return false;
        ++p;
        const bool hex = *p == 'x' || *p == 'X';
        if (hex)
            ++p;

        juce::int64 code = 0;
        int digits = 0;
        for (; *p != ';'; ++p, ++digits)
        {
            const int d = hex ? juce::CharacterFunctions::getHexDigitValue (*p) : (*p >= '0' && *p <= '9' ? (int) (*p - '0') : -1);
            if (d < 0 || digits >= 7)
                return false;
            code = code * (hex ? 16 : 10) + d;
        }
        ++p;
        return digits > 0 && code > 0 && code <= 0x10ffff && ! (code >= 0xd800 && code <= 0xdfff);
    }

    bool attributeValue()
    {
        const auto quote = *p;
        if (quote != '"' && quote != '\'')
            return false;
        ++p;
        for (;;)
        {
            const auto c = *p;
            if (c == quote)
            {
                ++p;
                return true;
            }
            if (c == 0 || c == '<')
                return false;
            if (c == '&')
            {
                if (! entity())
                    return false;
            }
            else
            {
                ++p;
            }
        }
    }

    bool element (int depth)
    {
        if (depth >= deepestElement || *p != '<')
            return false;
        ++p;

        juce::String::CharPointerType tagStart (p), tagEnd (p);
        if (! name (tagStart, tagEnd))
            return false;

        for (;;)
        {
            const bool spaced = isXmlWhitespace (*p);
            skipWhitespace();
            if (startsWith ("/>"))
            {
                p += 2;
                return true;
            }
            if (*p == '>')
            {
                ++p;
                return content (depth, tagStart, tagEnd);
            }

            juce::String::CharPointerType attributeStart (p), attributeEnd (p);
            if (! spaced || ! name (attributeStart, attributeEnd))
                return false;
            skipWhitespace();
            if (*p != '=')
                return false;
            ++p;
            skipWhitespace();
            if (! attributeValue())
                return false;
        }
    }

    bool content (int depth, juce::String::CharPointerType tagStart, juce::String::CharPointerType tagEnd)
    {
        for (;;)
        {
            const auto c = *p;
            if (c == 0)
                return false;
            if (c == '&')
            {
                if (! entity())
                    return false;
            }
            else if (c != '<')
            {
                ++p;
            }
            else if (startsWith ("</"))
            {
                p += 2;
                const auto length = (int) (tagEnd.getAddress() - tagStart.getAddress());
                if (std::strncmp (p.getAddress(), tagStart.getAddress(), (size_t) length) != 0)
                    return false;
                p += length; // names are ASCII: one byte per character
                skipWhitespace();
                if (*p != '>')
                    return false;
                ++p;
                return true;
            }
            else if (startsWith ("<![CDATA["))
            {
                if (! skipPast ("]]>"))
                    return false;
            }
            else if (startsWith ("<!--") || startsWith ("<?"))
            {
                if (! skipMisc())
                    return false;
            }
            else if (! element (depth + 1))
            {
                return false;
            }
        }
    }
};

// The text of a chunk, when the chunk is one copyXmlToBinary could have written: the header,
// a length that fits, and UTF-8 with no stray 0 before the end.
std::optional<juce::String> chunkText (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= chunkHeaderBytes
        || juce::ByteOrder::littleEndianInt (data) != xmlChunkMagic)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    const auto length = juce::ByteOrder::littleEndianInt (bytes + 4);
    const int textBytes = (int) juce::jmin ((juce::uint32) (sizeInBytes - chunkHeaderBytes), length);
    if (textBytes <= 0)
        return {};

    const auto* text = bytes + chunkHeaderBytes;
    if (std::memchr (text, 0, (size_t) textBytes) != nullptr
        || ! juce::CharPointer_UTF8::isValidString (text, textBytes))
        return {};
    return juce::String::fromUTF8 (text, textBytes);
}
} // namespace

std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes)
{
    const auto text = chunkText (data, sizeInBytes);
    if (! text || ! StrictXmlCheck (text->getCharPointer()).isAcceptable())
        return {};
    return juce::parseXML (*text);
}

} // namespace quoramel
