#!/usr/bin/env bash
# Quoramel in Ardour 7.3, headless, as a user sets it up: for the LV2 and the VST3 and each source
# mode, a session with a mono voice track carrying Quoramel, a carrier track on its sidechain and a
# MIDI track holding C3 into it, with parameters set from Lua. The session is saved, reopened to
# read Ardour's controls and the latency, exported (which opens it once more), and the export is
# checked: finite, sounding, the right pitch, and the dry voice on time.
# usage: run-ardour-tests.sh QUORAMEL.lv2 QUORAMEL.vst3 [LV2|VST3 ...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/session-helpers.sh"
start_tests "$@"

# 0.5 s of silence, then 2 s of a sung 196 Hz; the carrier a 110 Hz sawtooth.
sox -n -r 48000 -b 32 -e floating-point "$work/voice.wav" synth 0.5 sine 0 : synth 2 sawtooth 196 lowpass 2500 gain -n -15 2>/dev/null
sox -n -r 48000 -b 32 -e floating-point "$work/carrier.wav" synth 2.5 sawtooth 110 gain -n -10

# Per mode: the settings made from Lua, the pitch the export must carry and the latency.
# VOICE mixes in half the dry voice, which shows whether Ardour lined the delayed path up.
declare -A settings=([0]="mode=0 mix=50 output=-6 program=1" [1]="mode=1 output=-6 program=2 clarity=40" [2]="mode=2 output=-6 program=3 color=70")
declare -A pitch=([0]=196 [1]=130.8 [2]=110)
declare -A latency=([0]=3840 [1]=0 [2]=0)
declare -A names=([0]=VOICE [1]=MIDI [2]=SIDECHAIN)

for format in "${formats[@]}"; do
  for mode in 0 1 2; do
    case="$format ${names[$mode]}" before=$failures
    export SESSION_DIR=$work/$format$mode SESSION_NAME=quoramel PLUGIN_FORMAT=$format SETTINGS=${settings[$mode]} \
           EXPECTED_LATENCY=${latency[$mode]} AUDIO_REGIONS="Voice=voice.wav Carrier=carrier.wav" \
           PLUGIN_TRACK=Voice PLUGIN_NAME=Quoramel
    # Ardour 7.3 arranges a VST3's main input as mono for a mono track but still hands it two
    # channels, which a JUCE plug-in refuses as silence: the voice goes to both input pins.
    export MONO_TO_BOTH_PINS=$([ "$format" = VST3 ] && echo 1 || echo 0)
    build_session "$case" build-session.lua || continue
    # Reopened: the latency and every control as Ardour holds them.
    check_reopened "$case" "$format"

    out=$work/$format$mode.wav
    export_session "$case" "$out" || continue

    stats=$(sox "$out" -n stat 2>&1)
    rms=$(awk '/RMS +amplitude/ {print $3}' <<<"$stats")
    peak=$(awk '/Maximum amplitude/ {print $3}' <<<"$stats")
    # The strongest partial below 300 Hz, its frequency weighted with the bins either side.
    found=$(spectrum "$out" 1 1 | awk '{ f[n] = $1; p[n++] = $2 }
      END { for (i = 1; i < n - 1; i++) if (f[i] > 60 && f[i] < 300 && p[i] > m) { m = p[i]; k = i }
            if (k) printf "%.1f", (f[k-1] * p[k-1] + f[k] * p[k] + f[k+1] * p[k+1]) / (p[k-1] + p[k] + p[k+1]) }')
    sox "$out" "$work/from-onset.wav" silence 1 0.002 -50d 2>/dev/null
    onset=$(awk -v a="$(soxi -D "$out" 2>/dev/null)" -v b="$(soxi -D "$work/from-onset.wav" 2>/dev/null)" 'BEGIN { print a - b }')
    printf '     %s: rms %s, peak %s, pitch %s Hz, onset %.4f s\n' "$case" "$rms" "$peak" "$found" "$onset"

    awk -v r="$rms" -v p="$peak" 'BEGIN { exit !(r == r + 0 && p == p + 0 && p < 4 && r > 0.003) }' \
      || fail "$case: the export is silent, not finite or too loud (rms $rms, peak $peak)"
    within "${found:-0}" "${pitch[$mode]}" "$(awk -v f="${pitch[$mode]}" 'BEGIN { print f * 0.03 }')" \
      || fail "$case: strongest pitch $found Hz, not ${pitch[$mode]} Hz"
    if [ "$mode" = 0 ]; then
      within "$onset" 0.5 0.010 || fail "$case: the dry voice starts at $onset s, not 0.5 s: latency not compensated"
    fi
    [ "$failures" -gt "$before" ] || echo "ok   $case"
  done
done

[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
echo "all Ardour cases pass"
