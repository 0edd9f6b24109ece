/*
 * Turns one table of specs into the host's layout, the lookups, the range checks and the text
 * parsing. Values are in natural units throughout, so a choice is held as its index in one of the
 * string arrays. parseValue tries words first, then sends the text through parseNumber and
 * isValidValue, so a result it returns is one the parameter can hold.
 */
#include "Parameters.h"

#include <charconv>
#include <cmath>

namespace quoramel
{

const juce::StringArray programNames { "PURE", "TALK", "SHINE", "RETRO", "ROBO" };
const juce::StringArray sourceNames { "VOICE", "MIDI", "SIDECHAIN" };
const juce::StringArray keyNames { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
// A name's position is its value, so inserting or reordering changes what an existing index means.
// The `end` of the matching table row must stay at the last index: sixteen names here, hence 15.
const juce::StringArray scaleNames { "CHROMATIC", "MAJOR", "MINOR", "HARMONIC MINOR", "MELODIC MINOR",
                                     "DORIAN", "PHRYGIAN", "LYDIAN", "MIXOLYDIAN", "LOCRIAN",
                                     "MAJOR PENTA", "MINOR PENTA", "BLUES", "AUTO", "AUTO PENTA", "FREE" };

// Rows must follow the order of the Param enumerators, because spec() indexes the table with the
// enumerator's number. Defaults of choices are indices too: scale 13 is AUTO, program 1 is TALK.
const std::array<ParameterSpec, numParameters>& parameterTable()
{
    // Built on first use so that the choice arrays above are initialised first.
    static const std::array<ParameterSpec, numParameters> table { {
        { Param::program, "program", "Program", ParamKind::choice, 0, 4, 1, 1, "", &programNames },
        { Param::mic, "mic", "Mic", ParamKind::floating, -24, 24, 0.1f, 0, "dB", nullptr },
        { Param::output, "output", "Output", ParamKind::floating, -40, 10, 0.1f, 0, "dB", nullptr },
        { Param::mode, "mode", "Source", ParamKind::choice, 0, 2, 1, 0, "", &sourceNames },
        { Param::mix, "mix", "Mix", ParamKind::floating, 0, 100, 1, 100, "%", nullptr },
        { Param::clarity, "clarity", "Clarity", ParamKind::floating, 0, 100, 1, 0, "%", nullptr },
        { Param::instru, "instru", "Sidechain", ParamKind::floating, -24, 24, 0.1f, 0, "dB", nullptr },
        { Param::color, "color", "Color", ParamKind::floating, 0, 100, 1, 50, "%", nullptr },
        { Param::key, "key", "Key", ParamKind::choice, 0, 11, 1, 0, "", &keyNames },
        { Param::scale, "scale", "Scale", ParamKind::choice, 0, 15, 1, 13, "", &scaleNames },
        { Param::on, "on", "On", ParamKind::toggle, 0, 1, 1, 1, "", nullptr },
        { Param::live, "live", "Live", ParamKind::toggle, 0, 1, 1, 0, "", nullptr },
    } };
    return table;
}

const ParameterSpec& spec (Param p)
{
    return parameterTable()[(size_t) p];
}

const ParameterSpec* findSpec (const juce::String& id)
{
    for (auto& s : parameterTable())
        if (id == s.id)
            return &s;
    return nullptr;
}

static std::unique_ptr<juce::RangedAudioParameter> makeParameter (const ParameterSpec& s)
{
    const juce::ParameterID id { s.id, 1 };

    switch (s.kind)
    {
        case ParamKind::choice:
            return std::make_unique<juce::AudioParameterChoice> (id, s.name, *s.choices, (int) s.defaultValue);
        case ParamKind::floating:
            return std::make_unique<juce::AudioParameterFloat> (
                id, s.name, juce::NormalisableRange<float> (s.start, s.end, s.step, 1.0f), s.defaultValue,
                juce::AudioParameterFloatAttributes().withLabel (s.label));
        case ParamKind::toggle:
            return std::make_unique<juce::AudioParameterBool> (id, s.name, s.defaultValue > 0.5f);
    }
    return {};
}

juce::AudioProcessorValueTreeState::ParameterLayout makeParameterLayout (PluginKind kind)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // Each row is taken by copy, so the instrument's MIDI default reaches this layout only; spec
    // (Param::mode) still reports 0.
    for (auto s : parameterTable())
    {
        if (s.param == Param::mode && kind == PluginKind::instrument)
            s.defaultValue = (float) midiSource;
        layout.add (makeParameter (s));
    }
    return layout;
}

bool isValidValue (const ParameterSpec& s, float v)
{
    // NaN compares false with both bounds and would slip past them, hence the finite test.
    if (! std::isfinite (v) || v < s.start || v > s.end)
        return false;
    // A choice or a bool holds whole numbers only; anything else is not a value it can carry.
    return s.kind == ParamKind::floating || v == std::floor (v);
}

std::optional<float> parseNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return {};
    // Saved values are written with a '.', whatever the user's locale: read them the same way.
    const auto str = trimmed.toStdString();
    const char* first = str.data();
    const char* last = str.data() + str.size();
    // std::from_chars accepts a leading '-' but no '+'.
    if (*first == '+')
        ++first;
    float v = 0.0f;
    const auto [end, error] = std::from_chars (first, last, v);
    // Stopping before the end counts as failure: "3 dB" gives nothing rather than 3.
    if (error != std::errc() || end != last)
        return {};
    return v;
}

std::optional<float> parseValue (const ParameterSpec& s, const juce::String& text)
{
    const auto t = text.trim();

    if (s.kind == ParamKind::choice)
    {
        // The whole name must match: "minor" gives 2, not MINOR PENTA's 11. Text that names no
        // choice falls through to the number below, where "2" gives index 2 and "2.5" is refused.
        for (int i = 0; i < s.choices->size(); ++i)
            if (t.equalsIgnoreCase ((*s.choices)[i]))
                return (float) i;
    }
    else if (s.kind == ParamKind::toggle)
    {
        if (t.equalsIgnoreCase ("on") || t.equalsIgnoreCase ("true"))
            return 1.0f;
        if (t.equalsIgnoreCase ("off") || t.equalsIgnoreCase ("false"))
            return 0.0f;
    }

    if (auto v = parseNumber (t); v && isValidValue (s, *v))
        return v;
    return {};
}

int choiceIndex (float raw, int lastIndex)
{
    if (! (raw >= 0.0f)) // negative or NaN
        return 0;
    // Both bounds are settled before the cast, which is undefined for a float that int cannot
    // hold. With lastIndex 4, 7 gives 4 and 2.9 gives 2.
    if (raw >= (float) lastIndex)
        return lastIndex;
    return (int) raw;
}

} // namespace quoramel
