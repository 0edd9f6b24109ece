#include "QuoramelProcessor.h"

namespace quoramel
{

void QuoramelProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = parameters.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

// Collects the values a chunk validly carries: known IDs with a number the parameter can
// hold. Anything else in the chunk is ignored, so those parameters keep their values.
static std::array<std::optional<float>, numParameters> readValues (const juce::XmlElement& xml)
{
    std::array<std::optional<float>, numParameters> values;
    for (auto* child : xml.getChildWithTagNameIterator ("PARAM"))
    {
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
    if (data == nullptr || sizeInBytes <= 0)
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return;

    const auto values = readValues (*xml);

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
}

} // namespace quoramel
