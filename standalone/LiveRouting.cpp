/*
 * Converts the choice of voice and carrier inputs to one line of text and back, counting channels
 * from 0 in memory and from 1 in the text. Reading is all or nothing: unless both parts parse and
 * the voice has a channel, the default routing comes back, not a half-read one.
 */
#include "LiveRouting.h"

namespace quoramel
{

namespace
{
    juce::String channels (int first, int count)
    {
        if (count == 0)
            return "none";
        return juce::String (first + 1) + (count == 2 ? "+" + juce::String (first + 2) : juce::String());
    }

    // "3" or "3+4" (from 1) into first and count; false for anything else.
    bool parseChannels (const juce::String& text, int& first, int& count)
    {
        if (text == "none")
        {
            first = 0;
            count = 0;
            return true;
        }
        const auto a = text.upToFirstOccurrenceOf ("+", false, false), b = text.fromFirstOccurrenceOf ("+", false, false);
        if (! a.containsOnly ("0123456789") || a.isEmpty() || a.length() > 3)
            return false;
        first = a.getIntValue() - 1;
        count = text.contains ("+") ? 2 : 1;
        // "0" would become channel -1, so it is refused.
        if (first < 0)
            return false;
        // A pair must be neighbours: "3+4" gives first 2 and needs b to be 4, so "3+5" and "3+"
        // fail.
        return count == 1 || (b.containsOnly ("0123456789") && b.isNotEmpty() && b.length() <= 3 && b.getIntValue() == first + 2);
    }
} // namespace

juce::String LiveRouting::toString() const
{
    return "voice=" + channels (voiceFirst, voiceCount) + ",carrier=" + channels (carrierFirst, carrierCount);
}

LiveRouting LiveRouting::fromString (const juce::String& text)
{
    LiveRouting r;
    const auto voice = text.fromFirstOccurrenceOf ("voice=", false, false).upToFirstOccurrenceOf (",", false, false);
    const auto carrier = text.fromFirstOccurrenceOf ("carrier=", false, false).upToFirstOccurrenceOf (",", false, false);
    LiveRouting parsed;
    if (! parseChannels (voice, parsed.voiceFirst, parsed.voiceCount) || parsed.voiceCount == 0
        || ! parseChannels (carrier, parsed.carrierFirst, parsed.carrierCount))
        return r;
    return parsed;
}

bool LiveRouting::fits (int deviceInputs) const
{
    // An absent carrier needs no inputs; with carrierFirst 2 and carrierCount 2 the device needs
    // four.
    return voiceFirst + voiceCount <= deviceInputs && (carrierCount == 0 || carrierFirst + carrierCount <= deviceInputs);
}

} // namespace quoramel
