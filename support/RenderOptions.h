#pragma once

#include "processor/Parameters.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace quoramel::render
{

struct ParameterSetting
{
    const ParameterSpec* spec = nullptr;
    float value = 0.0f; // natural units, or choice index
};

struct RenderOptions
{
    juce::File voice, sidechain, midi, output;
    std::vector<ParameterSetting> settings;
    int blockSize = 512;
    bool alignToInput = false;
    bool showHelp = false;
};

juce::String usageText();

// Reads the command line (without the program name). Returns one line that names the
// argument at fault, or an empty string when the options are complete and valid.
juce::String parseRenderOptions (const juce::StringArray& args, RenderOptions& options);

} // namespace quoramel::render
