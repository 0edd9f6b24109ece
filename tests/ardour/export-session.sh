#!/usr/bin/env bash
# Quoramel in Ardour 7.3, headless: builds a session (voice track with the plug-in, carrier track
# on its sidechain), puts 0.5 s of silence and 2 s of a sung 196 Hz on the voice and a 110 Hz
# sawtooth on the carrier, exports it, and prints what the export holds: level, strongest pitch
# below 300 Hz and where the sound starts (the voice starts at 0.5 s).
# Not yet part of the test suite: the groundwork of the Ardour end-to-end test.
# usage: export-session.sh BUILD_FOLDER LV2|VST3 0|2 [VOICE_INPUTS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1 format=$2 mode=$3 inputs=${4:-1}
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT

# A home of its own, holding only this build's plug-ins (and Ardour's VST3 cache for them).
export HOME=$work/home
mkdir -p "$HOME/.lv2" "$HOME/.vst3"
cp -r "$build/Quoramel_artefacts/Release/LV2/Quoramel.lv2" "$HOME/.lv2/"
cp -r "$build/Quoramel_artefacts/Release/VST3/Quoramel.vst3" "$HOME/.vst3/"
# Headless Ardour reads only its VST3 cache, and only once its configuration exists.
echo 'print ("ready")' > "$work/ready.lua"
timeout 60 ardour7-lua "$work/ready.lua" >/dev/null 2>&1
LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 60 /usr/lib/ardour7/ardour-vst3-scanner -f "$HOME/.vst3/Quoramel.vst3" >/dev/null

export SESSION_DIR=$work/session SESSION_NAME=quoramel PLUGIN_FORMAT=$format SOURCE_MODE=$mode VOICE_INPUTS=$inputs
timeout 120 ardour7-lua "$here/build-session.lua" 2>&1 | grep -E '^latency|Error' || true
audio=$SESSION_DIR/interchange/$(basename "$SESSION_DIR")/audiofiles
sox -n -r 48000 -b 32 -e floating-point "$audio/voice.wav" synth 0.5 sine 0 : synth 2 sawtooth 196 lowpass 2500 gain -n -15 2>/dev/null
sox -n -r 48000 -b 32 -e floating-point "$audio/carrier.wav" synth 2.5 sawtooth 110 gain -n -10
LENGTH_SAMPLES=$(soxi -s "$audio/voice.wav") timeout 60 ardour7-lua "$here/add-audio.lua" >/dev/null 2>&1

# ardour7-export sometimes aborts after writing, or hangs: a few tries.
out=$work/export.wav
for attempt in 1 2 3 4; do
    rm -f "$out"
    timeout 120 ardour7-export -b float -o "$out" "$SESSION_DIR" "$SESSION_NAME" >/dev/null 2>&1 || true
    [ -s "$out" ] && break
done
[ -s "$out" ] || { echo "ardour7-export wrote nothing in four tries"; exit 1; }

sox "$out" -n stat 2>&1 | awk '/RMS     amplitude/ {print "rms " $3}'
sox "$out" -n remix 1 trim 1 1 stat -freq 2>&1 | awk '$1+0>60 && $1+0<300 && NF==2 {if ($2>m) {m=$2; f=$1}} END {print "pitch " f}'
sox "$out" "$work/from-onset.wav" silence 1 0.002 -40d 2>/dev/null
echo "onset $(echo "$(soxi -D "$out" 2>/dev/null) - $(soxi -D "$work/from-onset.wav" 2>/dev/null)" | bc -l)"
