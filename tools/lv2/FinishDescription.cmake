# Finishes the LV2 description that JUCE 7.0.5 writes (dsp.ttl and ui.ttl), run after every LV2 build.
# In dsp.ttl:
# - the effect's second input pair is the sidechain (lv2:isSideChain, and its group pg:sideChainOf
#   the main input), so that hosts route a carrier there instead of taking four main inputs; the
#   instrument's one input pair, the voice, is a sidechain of its output, and optional;
# - the audio ports carry names users understand, and a comment;
# - the scale points of choice parameters are in the parameter's own units, as its range and
#   default are (JUCE writes them normalised: 0, 0.5, 1 for a range of 0 to 2);
# - every range, default and scale point is written as the float the parameter is (JUCE writes
#   `lv2:maximum 24`, an integer);
# - the plug-in says what it is (a spectral effect), its licence and a one-line summary, and each
#   parameter has a comment, and a unit where it has one.
# In ui.ttl: the window no longer declares ui:resize, which LV2 deprecates. JUCE's window still
# offers the interface and still uses the host's feature; hosts offer and ask for them whatever
# the description says.
# usage: cmake -DBUNDLE=<build>/Quoramel.lv2 [-DINSTRUMENT=1] -P FinishDescription.cmake
cmake_minimum_required(VERSION 3.22)

set(dsp "${BUNDLE}/dsp.ttl")
set(ui "${BUNDLE}/ui.ttl")
foreach(file "${dsp}" "${ui}")
    if(NOT EXISTS "${file}")
        message(FATAL_ERROR "FinishDescription: no LV2 description at '${file}'")
    endif()
endforeach()

function(replace_once from to)
    string(FIND "${ttl}" "${from}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "FinishDescription: '${from}' not found in ${file}; has JUCE's LV2 description changed?")
    endif()
    string(REPLACE "${from}" "${to}" result "${ttl}")
    set(ttl "${result}" PARENT_SCOPE)
endfunction()

set(tab "\t")

#==================================================================================================
# dsp.ttl. Already finished (the helper did not run again): nothing to do.
set(file "${dsp}")
file(READ "${file}" ttl)
if(NOT ttl MATCHES "lv2:isSideChain")
    if(INSTRUMENT)
        set(ports "Voice L" "Voice R" "Output L" "Output R")
        set(portComments
            "The voice, left, on the sidechain: its vowels, consonants and loudness shape the notes."
            "The voice, right (mixed with the left)."
            "The notes, speaking, mixed with the voice, left."
            "The same, right.")
    else()
        set(ports "Voice L" "Voice R" "Sidechain L" "Sidechain R" "Output L" "Output R")
        set(portComments
            "The voice, left: its vowels, consonants and loudness shape the source."
            "The voice, right (mixed with the left)."
            "The carrier for the SIDECHAIN source, left."
            "The carrier for the SIDECHAIN source, right (mixed with the left)."
            "The talking source mixed with the voice, left."
            "The same, right.")
    endif()
    foreach(n 1 2)
        if(n EQUAL 1)
            set(side "L")
        else()
            set(side "R")
        endif()
        if(INSTRUMENT)
            replace_once("lv2:name \"Audio In ${n}\" ;\n${tab}${tab}pg:group plug:input_group_1 ;"
                         "lv2:name \"Voice ${side}\" ;\n${tab}${tab}pg:group plug:input_group_1 ;\n${tab}${tab}lv2:portProperty lv2:connectionOptional , lv2:isSideChain ;")
        else()
            math(EXPR sidechain "${n} + 2")
            replace_once("lv2:name \"Audio In ${n}\" ;" "lv2:name \"Voice ${side}\" ;")
            replace_once("lv2:name \"Audio In ${sidechain}\" ;\n${tab}${tab}pg:group plug:input_group_2 ;\n${tab}${tab}lv2:portProperty lv2:connectionOptional ;"
                         "lv2:name \"Sidechain ${side}\" ;\n${tab}${tab}pg:group plug:input_group_2 ;\n${tab}${tab}lv2:portProperty lv2:connectionOptional , lv2:isSideChain ;")
        endif()
        replace_once("lv2:name \"Audio Out ${n}\" ;" "lv2:name \"Output ${side}\" ;")
    endforeach()
    set(port 0)
    foreach(name IN LISTS ports)
        list(GET portComments ${port} comment)
        replace_once("lv2:name \"${name}\" ;" "lv2:name \"${name}\" ;\n${tab}${tab}rdfs:comment \"${comment}\" ;")
        math(EXPR port "${port} + 1")
    endforeach()

    if(INSTRUMENT)
        # The voice is no main input: an instrument's sound is its own.
        replace_once("\n${tab}pg:mainInput plug:input_group_1 ;" "")
        replace_once("plug:input_group_1\n${tab}a pg:InputGroup ;\n${tab}lv2:name \"Voice\" ;"
                     "plug:input_group_1\n${tab}a pg:InputGroup ;\n${tab}pg:sideChainOf plug:output_group_1 ;\n${tab}lv2:name \"Voice\" ;")
    else()
        replace_once("plug:input_group_1\n${tab}a pg:InputGroup ;\n${tab}lv2:name \"Input\" ;"
                     "plug:input_group_1\n${tab}a pg:InputGroup ;\n${tab}lv2:name \"Voice\" ;")
        replace_once("plug:input_group_2\n${tab}a pg:InputGroup ;\n${tab}lv2:name \"Sidechain\" ;"
                     "plug:input_group_2\n${tab}a pg:InputGroup ;\n${tab}pg:sideChainOf plug:input_group_1 ;\n${tab}lv2:name \"Sidechain\" ;")
    endif()

    # Scale points: the k-th point of a parameter is its minimum plus k (choices count in steps of
    # one). Each parameter's minimum comes before its points, so one pass in order renumbers them.
    set(rest "${ttl}")
    set(fixed "")
    set(value 0)
    while(TRUE)
        string(FIND "${rest}" "lv2:minimum " atMinimum)
        string(FIND "${rest}" "rdf:value " atPoint)
        if(atPoint EQUAL -1)
            break()
        endif()
        if(NOT atMinimum EQUAL -1 AND atMinimum LESS atPoint)
            string(SUBSTRING "${rest}" ${atMinimum} 40 minimum)
            string(REGEX MATCH "^lv2:minimum ([-0-9]+)" minimum "${minimum}")
            set(value "${CMAKE_MATCH_1}")
            math(EXPR through "${atMinimum} + 12")
            string(SUBSTRING "${rest}" 0 ${through} before)
            string(SUBSTRING "${rest}" ${through} -1 rest)
            string(APPEND fixed "${before}")
            continue()
        endif()
        string(SUBSTRING "${rest}" 0 ${atPoint} before)
        string(SUBSTRING "${rest}" ${atPoint} -1 rest)
        string(REGEX REPLACE "^rdf:value [-0-9.e]+ ;" "" rest "${rest}")
        string(APPEND fixed "${before}rdf:value ${value} ;")
        math(EXPR value "${value} + 1")
    endwhile()
    string(APPEND fixed "${rest}")
    set(ttl "${fixed}")

    # Every number of a parameter is a float: `24` becomes `24.0`.
    string(REGEX REPLACE "((lv2:default|lv2:minimum|lv2:maximum|rdf:value) -?[0-9]+)([\t ;\n])" "\\1.0\\3" ttl "${ttl}")

    if(INSTRUMENT)
        set(sourceComment "What speaks: in this instrument always MIDI, the synthesiser played by the notes it receives. Quoramel's own parameter, so that settings move between the two.")
        set(sidechainComment "Gain of the carrier input of Quoramel's SIDECHAIN source, which this instrument does not have.")
    else()
        set(sourceComment "What speaks: the internal oscillator following your pitch (VOICE), the synthesiser played by MIDI (MIDI) or the sidechain input (SIDECHAIN).")
        set(sidechainComment "Gain of the sidechain input, the SIDECHAIN source.")
    endif()

    # What each parameter does, and its unit. The labels are the parameters' names; choice labels
    # sit one tab deeper, so each match is a parameter's own.
    set(parameters
        "Program|The voicing of the engine: PURE, TALK, SHINE, RETRO or ROBO.|"
        "Mic|Gain of the voice before the effect hears it.|db"
        "Output|Gain of the effect's output.|db"
        "Source|${sourceComment}|"
        "Mix|Share of the effect against the dry voice.|pc"
        "Clarity|Consonants and air: formant emphasis, breath and sibilance.|pc"
        "Sidechain|${sidechainComment}|db"
        "Color|Brightness of the source: dark to bright.|pc"
        "Key|The key the VOICE source's notes keep to, with a scale other than AUTO or FREE.|"
        "Scale|The notes the VOICE source keeps to: a scale in the key, AUTO (a major or minor scale in the key it hears), AUTO PENTA, or FREE (the pitch you sing).|"
        "On|Off passes the dry voice, delayed by the reported latency.|")
    foreach(entry IN LISTS parameters)
        string(REPLACE "|" ";" fields "${entry}")
        list(GET fields 0 label)
        list(GET fields 1 comment)
        list(LENGTH fields count)
        set(unit "")
        if(count GREATER 2)
            list(GET fields 2 unit)
        endif()
        set(addition "\n${tab}rdfs:comment \"${comment}\" ;")
        if(NOT unit STREQUAL "")
            string(APPEND addition "\n${tab}units:unit units:${unit} ;")
        endif()
        replace_once("\n${tab}rdfs:label \"${label}\" ;" "\n${tab}rdfs:label \"${label}\" ;${addition}")
    endforeach()

    # What the plug-in is, under which licence (LICENSE in the source), in one line.
    set(about "\n${tab}doap:license <https://spdx.org/licenses/GPL-3.0-only> ;\n${tab}doap:shortdesc")
    if(INSTRUMENT)
        replace_once("\n${tab}a lv2:InstrumentPlugin ;\n${tab}doap:name"
                     "\n${tab}a lv2:InstrumentPlugin ;${about} \"Talk-box synth\" ;\n${tab}doap:name")
    else()
        replace_once("\n${tab}a lv2:Plugin ;\n${tab}doap:name"
                     "\n${tab}a lv2:Plugin , lv2:SpectralPlugin ;${about} \"Talk box\" ;\n${tab}doap:name")
    endif()

    file(WRITE "${file}" "${ttl}")
endif()

#==================================================================================================
# ui.ttl: the deprecated declarations go; the rest stays as JUCE wrote it.
set(file "${ui}")
file(READ "${file}" ttl)
if(ttl MATCHES "ui:resize")
    replace_once("${tab}${tab}ui:noUserResize ,\n${tab}${tab}ui:resize ;" "${tab}${tab}ui:noUserResize ;")
    replace_once("${tab}lv2:optionalFeature\n${tab}${tab}ui:resize ,\n" "${tab}lv2:optionalFeature\n")
    file(WRITE "${file}" "${ttl}")
endif()
