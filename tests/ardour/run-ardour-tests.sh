#!/usr/bin/env bash
# Quoramel in Ardour 7.3, headless, as a user sets it up: for the LV2 and the VST3 and each source
# mode, a session with a mono voice track carrying Quoramel, a carrier track on its sidechain and a
# MIDI track holding C3 into it, with parameters set from Lua. The session is saved, reopened to
# read Ardour's controls and the latency, exported (which opens it once more), and the export is
# checked: finite, sounding, the right pitch, and the dry voice on time.
# usage: run-ardour-tests.sh QUORAMEL.lv2 QUORAMEL.vst3 [LV2|VST3 ...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lv2=$(cd "$1" && pwd) vst3=$(cd "$2" && pwd); shift 2
formats=(LV2 VST3)
[ $# -eq 0 ] || formats=("$@")
command -v ardour7-lua >/dev/null || { echo "FAIL ardour7-lua is not installed (tools/install-deps.sh installs it)"; exit 1; }
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# A home of its own, holding only this build's plug-ins, Ardour's VST3 cache for them and the
# held-note script. Ardour trusts a VST3 cache only when it is newer than the bundle, to the second.
export HOME=$work/home ARDOUR_TEST_DIR=$here
mkdir -p "$HOME/.lv2" "$HOME/.vst3" "$HOME/.config/ardour7/scripts"
cp -r "$lv2" "$HOME/.lv2/Quoramel.lv2"
cp -r "$vst3" "$HOME/.vst3/Quoramel.vst3"
find "$HOME/.vst3" -exec touch -d '-1 minute' {} +
cp "$here/held-note.lua" "$HOME/.config/ardour7/scripts/"
# Headless Ardour reads only its VST3 cache, and only once its configuration exists.
echo 'print ("ready")' > "$work/ready.lua"
timeout 60 ardour7-lua "$work/ready.lua" >/dev/null 2>&1
LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 60 /usr/lib/ardour7/ardour-vst3-scanner -f "$HOME/.vst3/Quoramel.vst3" >/dev/null

# 0.5 s of silence, then 2 s of a sung 196 Hz; the carrier a 110 Hz sawtooth.
sox -n -r 48000 -b 32 -e floating-point "$work/voice.wav" synth 0.5 sine 0 : synth 2 sawtooth 196 lowpass 2500 gain -n -15 2>/dev/null
sox -n -r 48000 -b 32 -e floating-point "$work/carrier.wav" synth 2.5 sawtooth 110 gain -n -10

# Per mode: the settings made from Lua, the pitch the export must carry and the latency.
# VOICE mixes in half the dry voice, which shows whether Ardour lined the delayed path up.
declare -A settings=([0]="mode=0 mix=50 output=-6 program=1" [1]="mode=1 output=-6 program=2 clarity=40" [2]="mode=2 output=-6 program=3 color=70")
declare -A pitch=([0]=196 [1]=130.8 [2]=110)
declare -A latency=([0]=3840 [1]=0 [2]=0)
declare -A names=([0]=VOICE [1]=MIDI [2]=SIDECHAIN)

within() { awk -v a="$1" -v b="$2" -v tol="$3" 'BEGIN { exit !(a - b <= tol && b - a <= tol) }'; }

for format in "${formats[@]}"; do
  for mode in 0 1 2; do
    case="$format ${names[$mode]}" before=$failures
    export SESSION_DIR=$work/$format$mode SESSION_NAME=quoramel PLUGIN_FORMAT=$format SETTINGS=${settings[$mode]} \
           EXPECTED_LATENCY=${latency[$mode]}
    # Ardour 7.3 arranges a VST3's main input as mono for a mono track but still hands it two
    # channels, which a JUCE plug-in refuses as silence: the voice goes to both input pins.
    export MONO_TO_BOTH_PINS=$([ "$format" = VST3 ] && echo 1 || echo 0)
    built=$(timeout 120 ardour7-lua "$here/build-session.lua" 2>&1 || true)
    grep -q '^latency' <<<"$built" || { fail "$case: session not built: $(grep -m1 Error <<<"$built")"; continue; }
    audio=$SESSION_DIR/interchange/$(basename "$SESSION_DIR")/audiofiles
    cp "$work/voice.wav" "$work/carrier.wav" "$audio/"
    LENGTH_SAMPLES=$(soxi -s "$work/voice.wav" 2>/dev/null) timeout 60 ardour7-lua "$here/add-audio.lua" >/dev/null 2>&1

    # Reopened: the latency and every control as Ardour holds them.
    reopened=$(timeout 120 ardour7-lua "$here/read-session.lua" 2>&1 || true)
    got=$(awk '/^latency/ {print $2}' <<<"$reopened")
    [ "$got" = "${latency[$mode]}" ] || fail "$case: latency after reopening is '$got', not ${latency[$mode]}"
    for setting in $SETTINGS; do
      id=${setting%=*} want=${setting#*=}
      value=$(awk -v id="$id" '$1 == "value" && $2 == id {print $3}' <<<"$reopened")
      if [ "$format" = VST3 ]; then
        within "${value:-nan}" "$want" 0.05 || fail "$case: Ardour's control $id reads '$value' after reopening, not $want"
      else
        # Ardour 7.3 neither stores an LV2 property's value nor follows the plug-in's patch:Set.
        echo "     $case: Ardour's LV2 control $id reads $value (set $want)"
      fi
    done

    # ardour7-export sometimes aborts after writing, or hangs: a few tries.
    out=$work/$format$mode.wav
    for attempt in 1 2 3 4 5; do
      rm -f "$out"
      timeout 120 ardour7-export -b float -o "$out" "$SESSION_DIR" "$SESSION_NAME" >/dev/null 2>&1 || true
      [ -s "$out" ] && break
    done
    [ -s "$out" ] || { fail "$case: ardour7-export wrote nothing in five tries"; continue; }

    stats=$(sox "$out" -n stat 2>&1)
    rms=$(awk '/RMS +amplitude/ {print $3}' <<<"$stats")
    peak=$(awk '/Maximum amplitude/ {print $3}' <<<"$stats")
    # The strongest partial below 300 Hz, its frequency weighted with the bins either side.
    found=$(sox "$out" -n remix 1 trim 1 1 stat -freq 2>&1 | awk 'NF == 2 && $1 + 0 > 0 { f[n] = $1; p[n++] = $2 }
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
