# Finishes the LV2 description that JUCE 7.0.5 writes (dsp.ttl), run after every LV2 build:
# - the second input pair is the sidechain (lv2:isSideChain, and its group pg:sideChainOf the
#   main input), so that hosts route a carrier there instead of taking four main inputs;
# - the audio ports carry names users understand;
# - the scale points of choice parameters are in the parameter's own units, as its range and
#   default are (JUCE writes them normalised: 0, 0.5, 1 for a range of 0 to 2).
# usage: cmake -DTTL=<bundle>/dsp.ttl -P DescribeBuses.cmake
cmake_minimum_required(VERSION 3.22)

if(NOT EXISTS "${TTL}")
    message(FATAL_ERROR "DescribeBuses: no LV2 description at '${TTL}'")
endif()
file(READ "${TTL}" ttl)

# Already finished (the helper did not run again): nothing to do.
if(ttl MATCHES "lv2:isSideChain")
    return()
endif()

function(replace_once from to)
    string(FIND "${ttl}" "${from}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "DescribeBuses: '${from}' not found in ${TTL}; has JUCE's LV2 description changed?")
    endif()
    string(REPLACE "${from}" "${to}" result "${ttl}")
    set(ttl "${result}" PARENT_SCOPE)
endfunction()

set(tab "\t")
foreach(n 1 2)
    if(n EQUAL 1)
        set(side "L")
    else()
        set(side "R")
    endif()
    math(EXPR sidechain "${n} + 2")
    replace_once("lv2:name \"Audio In ${n}\" ;" "lv2:name \"Voice ${side}\" ;")
    replace_once("lv2:name \"Audio In ${sidechain}\" ;\n${tab}${tab}pg:group plug:input_group_2 ;\n${tab}${tab}lv2:portProperty lv2:connectionOptional ;"
                 "lv2:name \"Sidechain ${side}\" ;\n${tab}${tab}pg:group plug:input_group_2 ;\n${tab}${tab}lv2:portProperty lv2:connectionOptional , lv2:isSideChain ;")
    replace_once("lv2:name \"Audio Out ${n}\" ;" "lv2:name \"Output ${side}\" ;")
endforeach()

replace_once("plug:input_group_1\n${tab}a pg:InputGroup ;\n${tab}lv2:name \"Input\" ;"
             "plug:input_group_1\n${tab}a pg:InputGroup ;\n${tab}lv2:name \"Voice\" ;")
replace_once("plug:input_group_2\n${tab}a pg:InputGroup ;\n${tab}lv2:name \"Sidechain\" ;"
             "plug:input_group_2\n${tab}a pg:InputGroup ;\n${tab}pg:sideChainOf plug:input_group_1 ;\n${tab}lv2:name \"Sidechain\" ;")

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

file(WRITE "${TTL}" "${ttl}")
