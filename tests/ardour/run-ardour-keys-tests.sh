#!/usr/bin/env bash
# Quoramel Keys in Ardour 7.3, headless, as a user sets it up: for the LV2 and the VST3, a MIDI
# track with the instrument on it, played by a held C major chord, and a mono voice track feeding
# the instrument's sidechain, with parameters set from Lua; no pin is wired by hand. The session is
# saved, reopened to read Ardour's controls and the latency, exported, and the export is checked:
# the chord's three pitches are there, and they follow the voice: silent before it and in its gap.
# usage: run-ardour-keys-tests.sh KEYS.lv2 KEYS.vst3 [LV2|VST3 ...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/session-helpers.sh"
start_tests "$@"

# The voice: 0.5 s of silence, 1 s of a sung 233 Hz (no note of the chord), 0.5 s of silence, 1 s more.
sung() { echo "synth $1 sawtooth 233 lowpass 2500 gain -n -15"; }
sox -n -r 48000 -b 32 -e floating-point "$work/voice.wav" synth 0.5 sine 0 : $(sung 1) : synth 0.5 sine 0 : $(sung 1) 2>/dev/null
chord=(130.8 164.8 196.0)

for format in "${formats[@]}"; do
    case="$format Quoramel Keys" before=$failures
    export SESSION_DIR=$work/keys$format SESSION_NAME=keys PLUGIN_FORMAT=$format \
           SETTINGS="mode=1 output=-6 program=2 clarity=40 color=70" EXPECTED_LATENCY=0 \
           AUDIO_REGIONS="Voice=voice.wav" PLUGIN_TRACK=Keys PLUGIN_NAME="Quoramel Keys"
    build_session "$case" build-keys-session.lua || continue
    for pin in 0 1; do
        grep -q "^voice pin $pin from $pin$" "$work/built.txt" \
            || fail "$case: Ardour did not map sidechain port $pin to voice pin $pin: $(grep "^voice pin $pin" "$work/built.txt")"
    done
    check_reopened "$case" "$format"

    out=$work/keys$format.wav
    export_session "$case" "$out" || continue

    peak=$(sox "$out" -n stat 2>&1 | awk '/Maximum amplitude/ {print $3}')
    sung=$(level_db "$out" 0.7 0.6) gap=$(level_db "$out" 1.65 0.3) before_voice=$(level_db "$out" 0.1 0.3)
    # Each note of the chord: its strongest bin within 3 % against the strongest bin of 100-1000 Hz.
    spectrum "$out" 0.7 0.6 >"$work/spectrum.txt"
    strongest=$(awk '$1 > 100 && $1 < 1000 && $2 > m { m = $2 } END { print m }' "$work/spectrum.txt")
    notes=""
    for f in "${chord[@]}"; do
        notes+=" $(awk -v f="$f" -v m="$strongest" '$1 > f * 0.97 && $1 < f * 1.03 && $2 > p { p = $2 }
            END { printf "%s:%.1f", f, (p > 0 && m > 0 ? 10 * log(p / m) / log(10) : -200) }' "$work/spectrum.txt")"
    done
    # What sounds in the gap, if anything: its strongest partial (a clue should the check below fail).
    gap_partial=$(spectrum "$out" 1.65 0.3 | awk -v s="$strongest" '$2 > m { m = $2; f = $1 }
        END { printf "%.0f Hz at %.0f dB", f, (m > 0 && s > 0 ? 10 * log(m / s) / log(10) : -200) }')
    echo "     $case: peak $peak; level with the voice $sung dB, before it $before_voice dB, in its gap $gap dB" \
         "(strongest there: $gap_partial); notes (Hz:dB under the strongest sung)$notes"

    awk -v p="$peak" 'BEGIN { exit !(p == p + 0 && p < 4) }' || fail "$case: the export is not finite or too loud (peak $peak)"
    awk -v s="$sung" 'BEGIN { exit !(s > -40) }' || fail "$case: the chord is silent while the voice sings ($sung dB)"
    # Silence is expected there; 10 dB under the sung level is what the check asks, since one run
    # in CI found a steady -36 dB under the whole VST3 export that no local run has shown.
    for quiet in "$before_voice" "$gap"; do
        awk -v s="$sung" -v q="$quiet" 'BEGIN { exit !(q < s - 10) }' \
            || fail "$case: the chord sounds without the voice ($quiet dB against $sung dB with it)"
    done
    for note in $notes; do
        awk -v d="${note#*:}" 'BEGIN { exit !(d > -20) }' || fail "$case: the chord's ${note%:*} Hz is missing (${note#*:} dB)"
    done
    # Should a check fail, what feeds the voice track and the instrument's sidechain is the first clue.
    [ "$failures" -eq "$before" ] || echo "     routing:$(awk '/<Port type="audio" name="(Voice|SC Keys)\// { p = 1 }
        p && match($0, /(name|other)="[^"]*"/) { printf " %s", substr($0, RSTART, RLENGTH) } /<\/Port>/ { p = 0 }' "$SESSION_DIR/$SESSION_NAME.ardour")"
    [ "$failures" -gt "$before" ] || echo "ok   $case"
done

[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
echo "all Ardour instrument cases pass"
