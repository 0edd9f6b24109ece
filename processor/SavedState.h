#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace quoramel
{

// The XML a saved-state chunk carries, or nothing when the chunk is not one this plug-in can
// read. The chunk is checked before JUCE's parser sees it, so that damage (a cut, flipped bits,
// bytes that are not UTF-8, names no XML allows, runaway nesting) is refused as a whole rather
// than half-read.
std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes);

} // namespace quoramel
