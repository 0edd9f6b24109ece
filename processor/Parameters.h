#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <optional>

namespace quoramel
{

// Choice lists: the index of a string is the parameter's choice index.
// The editor's menus and labels read the same arrays.
extern const juce::StringArray programNames;
extern const juce::StringArray sourceNames;
extern const juce::StringArray keyNames;
extern const juce::StringArray scaleNames;

enum SourceMode : int
{
    voiceSource = 0,
    midiSource = 1,
    sidechainSource = 2
};

// The two plug-ins built from this code: the effect, and the instrument ("Quoramel Keys"), which
// hosts put on a MIDI track: its notes play the synthesiser and the voice arrives on a sidechain.
enum class PluginKind
{
    effect,
    instrument
};

enum Program : int
{
    pureProgram = 0,
    talkProgram = 1,
    shineProgram = 2,
    retroProgram = 3,
    roboProgram = 4
};

// The parameters in the order the host lists them; `live` came last, so hosts that address
// parameters by index keep the first eleven where they were.
enum class Param : int
{
    program,
    mic,
    output,
    mode,
    mix,
    clarity,
    instru,
    color,
    key,
    scale,
    on,
    live
};

constexpr int numParameters = 12;

enum class ParamKind
{
    choice,
    floating,
    toggle
};

struct ParameterSpec
{
    Param param;
    const char* id;
    const char* name;
    ParamKind kind;
    float start;        // floats: range start; choices: 0; toggle: 0
    float end;          // floats: range end; choices: last index; toggle: 1
    float step;         // floats only
    float defaultValue; // natural units: value, choice index, or 0/1
    const char* label;
    const juce::StringArray* choices;
};

// The one declaration of every parameter: layout, saved state, editor and tools read it.
const std::array<ParameterSpec, numParameters>& parameterTable();

const ParameterSpec& spec (Param p);
inline const char* paramId (Param p) { return spec (p).id; }

// nullptr when no parameter has this ID.
const ParameterSpec* findSpec (const juce::String& id);

// The instrument's source starts at MIDI, the only one it plays; everything else is the same, so
// a saved state moves between the two plug-ins.
juce::AudioProcessorValueTreeState::ParameterLayout makeParameterLayout (PluginKind = PluginKind::effect);

// True when a value in natural units is one the parameter can hold.
bool isValidValue (const ParameterSpec& s, float naturalValue);

// The whole text as a number, or empty.
std::optional<float> parseNumber (const juce::String& text);

// Parses text as a user would type it: a number in natural units, a choice text
// (any case) or choice index, or on/off for the bool. Empty when the text names no valid value.
std::optional<float> parseValue (const ParameterSpec& s, const juce::String& text);

// Readers of the raw atomic values clamp and truncate as the audio thread must.
int choiceIndex (float rawValue, int lastIndex);
inline bool isOn (float rawValue) { return rawValue > 0.5f; }

} // namespace quoramel
