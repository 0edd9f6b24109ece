#include "QuoramelProcessor.h"
#include "SavedState.h"
#include "WindowSize.h"

#include <cmath>
#include <optional>

namespace quoramel
{

// The window's width travels with the project as a property of the state beside the parameters
// (a parameter would be offered to the host for automation). A state without it, or with a width
// the window cannot take, leaves the instance's size as it is: 900 x 350 in a new one.
static const juce::Identifier windowWidth ("editorWidth");

void QuoramelProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = parameters.copyState().createXml())
    {
        xml->setAttribute (windowWidth, editorWidth);
        copyXmlToBinary (*xml, destData);
    }
}

static std::optional<int> readWindowWidth (const juce::XmlElement& xml)
{
    if (! xml.hasAttribute (windowWidth.toString()))
        return std::nullopt;
    const auto v = parseNumber (xml.getStringAttribute (windowWidth.toString()));
    if (! v || *v != std::floor (*v) || *v < (float) windowSize::narrowest || *v > (float) windowSize::widest)
        return std::nullopt;
    return (int) *v;
}

// Collects the values a chunk validly carries: known IDs with a number the parameter can
// hold. Anything else in the chunk is ignored, so those parameters keep their values.
static std::array<std::optional<float>, numParameters> readValues (const juce::XmlElement& xml)
{
    std::array<std::optional<float>, numParameters> values;
    // Tags compare case-sensitively, as XML's do: a changed case is damage, not the same tag.
    for (auto* child : xml.getChildIterator())
    {
        if (child->getTagName() != "PARAM")
            continue;
        const auto* s = findSpec (child->getStringAttribute ("id"));
        if (s == nullptr || ! child->hasAttribute ("value"))
            continue;
        if (auto v = parseNumber (child->getStringAttribute ("value")); v && isValidValue (*s, *v))
            values[(size_t) s->param] = v;
    }
    return values;
}

void QuoramelProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = readStateXml (data, sizeInBytes);
    if (xml == nullptr || xml->getTagName() != parameters.state.getType().toString())
        return;

    auto values = readValues (*xml);
    // The effect's state in the instrument: everything but the source, which stays MIDI.
    if (playsMidiOnly())
        values[(size_t) Param::mode] = (float) midiSource;

    // A project that carries its source has had it chosen already: reopening it must not
    // let the first note or sidechain sound switch it again.
    if (values[(size_t) Param::mode])
    {
        autoSwitchDone.store (true);
        pendingSource.store (-1);
    }

    for (auto& s : parameterTable())
    {
        if (const auto& v = values[(size_t) s.param])
        {
            auto* param = parameters.getParameter (s.id);
            param->setValueNotifyingHost (param->convertTo0to1 (*v));
        }
    }
    valuesToAnnounce.store (true);

    if (const auto width = readWindowWidth (*xml))
        editorWidth = *width;
}

} // namespace quoramel
