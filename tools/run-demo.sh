#!/usr/bin/env bash
# Installs what is missing, builds the plug-ins (the effect's VST3, LV2 and Standalone, and
# Quoramel Keys' VST3 and LV2), the renderer and the measuring tools, and renders a spoken phrase
# through the plug-in into out/. It builds in build/ with the tests' options, so that
# tools/run-tests.sh afterwards compiles only the tests: JUCE and the plug-in code once.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORAMEL_BUILD:-$root/build}
out=$root/out

bash "$root/tools/install-deps.sh" demo
bash "$root/tools/configure-shared-build.sh" "$build" -DQUORAMEL_CHECKED=ON
cmake --build "$build" --target Quoramel_VST3 Quoramel_LV2 Quoramel_Standalone QuoramelKeys_VST3 QuoramelKeys_LV2 \
    quoramel-render quoramel-chord-check \
    quoramel-pitch-report quoramel-sibilance-report quoramel-onset-report quoramel-envelope-match \
    quoramel-phrase-timing quoramel-vowel-ripple

mkdir -p "$out"
# The voice: espeak-ng's speech at 44.1 kHz. The sidechain: a sawtooth chord to be shaped.
espeak-ng -s 140 -w "$out/speech.wav" "$(cat "$root/resources/demo-phrase.txt")"
sox "$out/speech.wav" -r 44100 -b 24 "$out/demo-voice.wav" gain -n -6
seconds=$(soxi -D "$out/demo-voice.wav")
sox -n -r 44100 -b 24 "$out/demo-sidechain.wav" synth "$seconds" sawtooth 110 sawtooth 165 gain -n -10
rm -f "$out/speech.wav"

render=$build/tools/quoramel-render
"$render" --voice "$out/demo-voice.wav" --align -o "$out/demo-voice-mode.wav"
"$render" --voice "$out/demo-voice.wav" --sidechain "$out/demo-sidechain.wav" --set mode=SIDECHAIN \
          --align -o "$out/demo-sidechain-mode.wav"

"$render" --voice "$out/demo-voice.wav" --midi "$root/resources/demo-chords.mid" --align -o "$out/demo-midi-mode.wav"
"$build/tools/quoramel-chord-check" "$out/demo-midi-mode.wav" "$root/resources/demo-chords.mid"

echo
echo "Voice:        $out/demo-voice.wav"
echo "Renders:      $out/demo-voice-mode.wav (VOICE: the internal oscillator follows the voice's pitch)"
echo "              $out/demo-sidechain-mode.wav (SIDECHAIN: the voice shapes a sawtooth chord)"
echo "              $out/demo-midi-mode.wav (MIDI: the voice shapes the synth playing resources/demo-chords.mid)"
echo "Plug-ins:     $build/Quoramel_artefacts/Release/{VST3/Quoramel.vst3,LV2/Quoramel.lv2}"
echo "              $build/QuoramelKeys_artefacts/Release/{VST3/QuoramelKeys.vst3,LV2/QuoramelKeys.lv2} (the instrument)"
echo "Standalone:   $build/Quoramel_artefacts/Release/Standalone/Quoramel"
echo "Tools:        $build/tools/quoramel-{render,chord-check,pitch-report,sibilance-report,onset-report,envelope-match,phrase-timing,vowel-ripple}"
