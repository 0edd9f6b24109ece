/*
 * Turns the command line into RenderOptions and writes the help text. parseRenderOptions walks the
 * arguments once, takes an option's value from the argument after it and hands a --set value to
 * parseSetting, which looks the parameter up and appends a setting. Errors come back as text and
 * an empty string means success. The first error ends the parse and leaves the options partly
 * filled.
 */
#include "RenderOptions.h"

namespace quoramel::render
{

juce::String usageText()
{
    // The names come from parameterTable, so a parameter added there shows up in the help by
    // itself.
    juce::String ids;
    for (auto& s : parameterTable())
        ids << (ids.isEmpty() ? "" : ", ") << s.id;

    return "usage: quoramel-render --voice VOICE.wav [--sidechain SIDE.wav] [--midi SONG.mid]\n"
           "                       [--set ID=VALUE]... [--block N] [--align] -o OUT.wav\n"
           "\n"
           "Runs the plug-in over a voice file as a host would and writes the result.\n"
           "  --voice FILE      main input (WAV or AIFF, mono or stereo)\n"
           "  --sidechain FILE  sidechain input at the voice's sample rate; padded with silence\n"
           "  --midi FILE       Standard MIDI File played into the plug-in\n"
           "  --set ID=VALUE    a parameter in natural units or choice text, e.g. --set program=ROBO\n"
           "                    --set mode=MIDI --set mix=80 (parameters: "
         + ids + ")\n"
                 "  --block N         block size in samples (1 to 65536, default 512)\n"
                 "  --align           drop the reported latency from the start, so the output lines up with the voice\n"
                 "  -o FILE           output file: .wav (32-bit float) or .aiff (24-bit); never one of the inputs\n";
}

static juce::String parseSetting (const juce::String& arg, RenderOptions& options)
{
    if (! arg.containsChar ('='))
        return "--set needs ID=VALUE, got '" + arg + "'";

    // Only the first '=' splits, so the value may hold more of them. The setting keeps a pointer
    // to the spec, not a copy, and a parameter given twice yields two entries in command-line
    // order.
    const auto id = arg.upToFirstOccurrenceOf ("=", false, false).trim();
    const auto text = arg.fromFirstOccurrenceOf ("=", false, false).trim();
    const auto* s = findSpec (id);
    if (s == nullptr)
        return "unknown parameter '" + id + "' in --set " + arg;

    if (auto v = parseValue (*s, text))
    {
        options.settings.push_back ({ s, *v });
        return {};
    }

    // parseValue only tells that it failed; these tests find out why. The number test comes before
    // the range message, which is therefore reached only by text that does parse as a number.
    if (s->kind == ParamKind::choice)
        return "'" + text + "' is not a choice of " + id + " (choices: " + s->choices->joinIntoString (", ") + ")";
    if (s->kind == ParamKind::toggle)
        return "'" + text + "' is not a value of " + id + " (on or off)";
    if (! parseNumber (text))
        return "'" + text + "' is not a number for " + id;
    return id + "=" + text + " is out of range (" + juce::String (s->start) + " to " + juce::String (s->end) + " "
         + s->label + ")";
}

juce::String parseRenderOptions (const juce::StringArray& args, RenderOptions& options)
{
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // Moves i on, so the loop does not read the value as an option. The value is taken as it
        // stands, even if it begins with a dash.
        auto next = [&] (juce::String& value) -> bool {
            if (i + 1 >= args.size())
                return false;
            value = args[++i];
            return true;
        };
        juce::String value;

        if (arg == "-h" || arg == "--help")
        {
            // Returns before the checks for required options, so --help works alone; the caller
            // has to look at showHelp before it uses the files.
            options.showHelp = true;
            return {};
        }
        if (arg == "--align")
        {
            options.alignToInput = true;
            continue;
        }
        // Past this test --set is the only option left for the last branch below.
        if (arg != "--voice" && arg != "--sidechain" && arg != "--midi" && arg != "--set" && arg != "--block"
            && arg != "-o")
            return "unknown argument '" + arg + "' (see --help)";
        if (! next (value) || value.isEmpty())
            return arg + " needs a value";

        // An absolute path stands as given; a relative one starts from the working directory.
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        if (arg == "--voice")
            options.voice = file;
        else if (arg == "--sidechain")
            options.sidechain = file;
        else if (arg == "--midi")
            options.midi = file;
        else if (arg == "-o")
            options.output = file;
        else if (arg == "--block")
        {
            const auto n = parseNumber (value);
            // The floor test turns down 512.5, and a NaN too, since it does not equal itself.
            if (! n || *n < 1.0f || *n > 65536.0f || *n != std::floor (*n))
                return "--block needs a whole number of samples from 1 to 65536, got '" + value + "'";
            options.blockSize = (int) *n;
        }
        else if (auto error = parseSetting (value, options); error.isNotEmpty())
            return error;
    }

    if (options.voice == juce::File())
        return "--voice is required (see --help)";
    if (options.output == juce::File())
        return "-o is required (see --help)";
    return {};
}

} // namespace quoramel::render
