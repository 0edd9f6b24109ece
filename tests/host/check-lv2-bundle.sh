#!/usr/bin/env bash
# Asks lilv (through lv2info) what a host sees of a built LV2 bundle: the effect's, or with
# `instrument` the instrument's.
# usage: check-lv2-bundle.sh FOLDER_HOLDING_THE_BUNDLE PLUGIN_URI [instrument]
set -u
folder=$(cd "$1" && pwd) uri=$2 kind=${3:-effect}
export LV2_PATH="$folder:/usr/lib/lv2"
info=$(lv2info "$uri" 2>&1) || { echo "lv2info does not find $uri in $folder"; echo "$info"; exit 1; }
data=$(mktemp); trap 'rm -f "$data"' EXIT
lv2info -p "$data" "$uri" >/dev/null 2>&1

failures=0
expect() { # description, text that must appear, where
    if ! grep -q -F -- "$2" <<<"$3"; then echo "FAIL: $1 (no '$2')"; failures=$((failures + 1)); else echo "ok: $1"; fi
}
refuse() { # description, text that must not appear, where
    if grep -q -F -- "$2" <<<"$3"; then echo "FAIL: $1 ('$2')"; failures=$((failures + 1)); else echo "ok: $1"; fi
}
# The bundle whose manifest names the plug-in (the folder may hold the other plug-in's too).
bundle=$(dirname "$(grep -l -F "<$uri>" "$folder"/*.lv2/manifest.ttl | head -1)")
ttl=$(cat "$bundle/dsp.ttl")
manifest=$(cat "$bundle/manifest.ttl")
expect "sidechain marked as a sidechain" "lv2core#isSideChain" "$info"
expect "voice input named for users" "Name:        Voice L" "$info"
if [ "$kind" = instrument ]; then
    expect "name" "Name:              Quoramel Keys" "$info"
    expect "what the plug-in is" "a lv2:InstrumentPlugin ;" "$ttl"
    expect "the voice, a sidechain" "lv2:name \"Voice R\" ;
		rdfs:comment \"The voice, right (mixed with the left).\" ;
		pg:group plug:input_group_1 ;
		lv2:portProperty lv2:connectionOptional , lv2:isSideChain ;" "$ttl"
    expect "the voice's group, a sidechain of the output" "pg:sideChainOf plug:output_group_1" "$ttl"
    refuse "no main input" "pg:mainInput" "$ttl"
    refuse "no carrier input" "Symbol:      audio_in_3" "$info"
    expect "the source starts at MIDI" "lv2:default 1.0 ;
	lv2:minimum 0.0 ;
	lv2:maximum 2.0" "$ttl"
    expect "the program's name as the preset's label" 'rdfs:label "Quoramel Keys" ;' "$manifest"
else
    expect "name" "Name:              Quoramel" "$info"
    expect "main input" "Symbol:      audio_in_2" "$info"
    expect "sidechain input, optional" "Symbol:      audio_in_4" "$info"
    expect "sidechain is its own group" "quoramel:input_group_2" "$info"
    expect "sidechain input named for users" "Name:        Sidechain R" "$info"
    expect "sidechain group belongs to the voice input" "pg:sideChainOf plug:input_group_1" "$ttl"
    expect "what the plug-in is" "a lv2:Plugin , lv2:SpectralPlugin ;" "$ttl"
    expect "a port's comment" "rdfs:comment \"The carrier for the SIDECHAIN source, left.\" ;" "$ttl"
    expect "the program's name as the preset's label" 'rdfs:label "Quoramel" ;' "$manifest"
fi
# Choice parameters count in their own units: SIDECHAIN is 2, not 1.
if grep -Pzq 'rdfs:label "SIDECHAIN" ;\n\t\trdf:value 2\.0 ;' <<<"$ttl"; then echo "ok: scale points in the parameters' units"
else echo "FAIL: scale points in the parameters' units (SIDECHAIN is not 2.0)"; failures=$((failures + 1)); fi
if grep -q 'rdf:value [0-9]*\.[0-9]*[1-9]' <<<"$ttl"; then echo "FAIL: a scale point is still normalised"; failures=$((failures + 1)); fi
# Parameters are floats, and every number of theirs is written as one.
if grep -Pq '^\t*(lv2:default|lv2:minimum|lv2:maximum|rdf:value) -?[0-9]+[\t ;]' <<<"$ttl"; then
    echo "FAIL: a range, default or scale point written as an integer"; failures=$((failures + 1))
else echo "ok: ranges, defaults and scale points are floats"; fi
expect "mic's maximum, a float" "lv2:maximum 24.0 ." "$ttl"
expect "its licence" "doap:license <https://spdx.org/licenses/GPL-3.0-only>" "$ttl"
expect "a stable version (even minor)" "lv2:minorVersion 2 ;" "$ttl"
expect "a parameter's comment" "rdfs:comment \"Share of the effect against the dry voice.\" ;" "$ttl"
expect "a parameter's unit" "units:unit units:db ;" "$ttl"
if grep -q 'ui:resize' "$bundle/ui.ttl"; then echo "FAIL: the window declares the deprecated ui:resize"; failures=$((failures + 1))
else echo "ok: no deprecated ui:resize"; fi
expect "stereo output" "Symbol:      audio_out_2" "$info"
expect "latency port" "lv2core#reportsLatency" "$info"
expect "latency reported" "Has latency:       yes" "$info"
expect "an X11 window for hosts to show" "Class:  http://lv2plug.in/ns/extensions/ui#X11UI" "$info"
expect "MIDI input" "<http://lv2plug.in/ns/ext/midi#MidiEvent>" "$(cat "$data")"
# The parameters' own labels sit one tab deep in dsp.ttl; choice labels sit deeper.
labels=$(grep -P '^\trdfs:label' "$bundle/dsp.ttl" | sed 's/.*"\(.*\)".*/\1/' | paste -sd,)
expect "parameters in order" "Program,Mic,Output,Source,Mix,Clarity,Sidechain,Color,Key,Scale,On" "$labels"
if [ "$failures" -ne 0 ]; then echo "$failures LV2 checks failed"; exit 1; fi
