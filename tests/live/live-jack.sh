#!/usr/bin/env bash
# The Standalone played live through JACK's dummy back end (no sound card): started from a saved
# setup (JACK at 48 kHz, 256-sample periods, the voice on input 1 and the carrier on input 2, the
# inputs not muted), it hears a sung voice and a 110 Hz sawtooth from a JACK client that records its
# output in the same cycles.
#  - The keyboard patched first (only the carrier connected, to in_2): the output stays silent.
#  - Both patched: the recording speaks with the saw's pitch and the voice's envelope, no earlier
#    than the voice, and never passes -1 dBFS (the output ceiling).
#  - JACK restarted while the app runs: the app's ports come back by themselves and it plays again.
#  - Closed as a user closes it: its saved setup holds the routing, the device and the plug-in's
#    state. Started again before its server: it attaches when the server comes, and SIGTERM
#    quits it cleanly, the plug-in's state saved.
#  - A fresh app with no carrier, a note on its JACK MIDI port: it sings the note (MIDI mode).
#  - A fresh app with no carrier and no notes plays VOICE live (a first start's choice): the
#    internal oscillator sings the voice's pitch (180 Hz, on F#3) within three periods of the voice.
# Run under xvfb-run:
#   live-jack.sh APP JACK_LOOP LIVE_CHECK CLOSE_WINDOW_TOOL
set -euo pipefail
app=$1 loop=$2 check=$3 close=$4
work=$(mktemp -d)
export JACK_DEFAULT_SERVER=quoramel-live-$$
jackd_pid= app_pid= spy=
cleanup() {
    local status=$?
    for pid in $app_pid $spy $jackd_pid; do kill "$pid" 2>/dev/null || true; done
    # The app's own output, so that the test's failure pattern sees its assertions (JACK's chatter aside).
    grep -v -e '^Jack' -e 'JackShm' -e 'jack server' -e 'server socket' -e 'server request' "$work/app.log" 2>/dev/null | sed "s/^/app: /" || true
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT

source "$(dirname "$0")/../display/window-protocol-atoms.sh"
makeWindowProtocolAtoms

waitFor() { # what, command...
    local what=$1; shift
    for _ in $(seq 1 300); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
    echo "FAILED: $what"; exit 1
}
startJack() {
    jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 -C 2 -P 2 >>"$work/jackd.log" 2>&1 &
    jackd_pid=$!
    waitFor "jackd did not start" jack_lsp
}
stopJack() { # as a performer stops it: SIGTERM (a killed server stays in JACK's registry)
    kill "$jackd_pid" 2>/dev/null || true
    wait "$jackd_pid" 2>/dev/null || true
    jackd_pid=
}
hasPort() { jack_lsp | grep -qx "$1"; }
unpatchCaptures() { for i in 1 2; do jack_disconnect "system:capture_$i" "Quoramel:in_$i" 2>/dev/null || true; done; }

# Plays in.f32 through the app with the given connections (pairs of ports) and records out_1.
playThrough() { # OUT.f32 [NOTE] -- FROM TO ...
    local out=$1 note=$2; shift 2; shift
    "$loop" "$work/in.f32" "$out" $note >"$work/loop.log" 2>&1 &
    local loop_pid=$!
    waitFor "jack-loop did not start" hasPort jack-loop:rec_1
    jack_connect Quoramel:out_1 jack-loop:rec_1
    while [ $# -gt 0 ]; do jack_connect "$1" "$2"; shift 2; done
    if ! wait "$loop_pid"; then
        cat "$work/loop.log"
        exit 1
    fi
}

startJack
"$check" make "$work/in.f32" 48000

mkdir -p "$work/home/.config/Quoramel"
cat >"$work/home/.config/Quoramel/Quoramel.settings" <<'SETUP'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"
                 audioDeviceRate="48000.0" audioDeviceBufferSize="256" audioDeviceInChans="11" audioDeviceOutChans="11"/>
  </VALUE>
  <VALUE name="routing" val="voice=1,carrier=2"/>
  <VALUE name="inputMuted" val="0"/>
</PROPERTIES>
SETUP

HOME=$work/home "$app" >"$work/app.log" 2>&1 &
app_pid=$!
waitFor "the app opened no JACK ports" hasPort Quoramel:in_2
unpatchCaptures

echo "The keyboard patched first: only the carrier, on in_2"
playThrough "$work/carrier-only.f32" "" -- jack-loop:play_1 system:playback_1 jack-loop:play_2 Quoramel:in_2
"$check" silent "$work/carrier-only.f32"
jack_disconnect jack-loop:play_2 Quoramel:in_2 2>/dev/null || true

echo "The voice on in_1 and the carrier on in_2"
playThrough "$work/out.f32" "" -- jack-loop:play_1 Quoramel:in_1 jack-loop:play_2 Quoramel:in_2
"$check" check "$work/in.f32" "$work/out.f32" 48000 256

echo "JACK restarted while the app runs"
stopJack
sleep 1
startJack
restarted=$(date +%s%N)
waitFor "the app did not come back after JACK restarted" hasPort Quoramel:in_2
echo "the app's ports were back $(( ($(date +%s%N) - restarted) / 1000000 )) ms after the server"
unpatchCaptures
playThrough "$work/after-restart.f32" "" -- jack-loop:play_1 Quoramel:in_1 jack-loop:play_2 Quoramel:in_2
"$check" check "$work/in.f32" "$work/after-restart.f32" 48000 256

# Closed as a user closes it: the setup is still there for the next start.
window=$(xwininfo -root -tree | grep '"Quoramel": ("Quoramel"' | head -1 | awk '{print $1}')
"$close" "$window"
for _ in $(seq 1 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app_pid" 2>/dev/null; then echo "FAILED: the app did not quit when its window was closed"; exit 1; fi
wait "$app_pid" || { echo "FAILED: the app quit with an error"; exit 1; }
app_pid=
settings=$work/home/.config/Quoramel/Quoramel.settings
grep -q 'val="voice=1,carrier=2"' "$settings" || { echo "FAILED: the routing was not kept"; cat "$settings"; exit 1; }
grep -q 'deviceType="JACK"' "$settings" || { echo "FAILED: the device was not kept"; cat "$settings"; exit 1; }
grep -q 'name="pluginState"' "$settings" || { echo "FAILED: the plug-in's state was not kept"; exit 1; }

# The next start, before its server: it opens the device it wrote itself once the server comes.
# Then SIGTERM, as session managers stop programs: it quits cleanly and saves the plug-in's state.
stopJack
sed -i '/name="pluginState"/d' "$settings"
HOME=$work/home "$app" >>"$work/app.log" 2>&1 &
app_pid=$!
sleep 2
startJack
waitFor "the app did not open JACK from its own setup once the server came" hasPort Quoramel:in_2
echo "the setup was kept and came back"
kill -TERM "$app_pid"
for _ in $(seq 1 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app_pid" 2>/dev/null; then echo "FAILED: the app did not quit on SIGTERM"; exit 1; fi
wait "$app_pid" || { echo "FAILED: the app quit on SIGTERM with an error"; exit 1; }
app_pid=
grep -q 'name="pluginState"' "$settings" || { echo "FAILED: SIGTERM lost the plug-in's state"; exit 1; }
echo "SIGTERM saved the state"

# A fresh app in its own home: the saved device and the voice on in_1, no carrier, no plug-in state.
startFreshApp() { # HOME
    rm -rf "$1"
    mkdir -p "$1/.config/Quoramel"
    sed 's/val="voice=1,carrier=2"/val="voice=1,carrier=none"/' "$settings" | sed '/name="pluginState"/d' \
        >"$1/.config/Quoramel/Quoramel.settings"
    HOME=$1 "$app" >>"$work/app.log" 2>&1 &
    app_pid=$!
}

# A keyboard in the JACK graph: a fresh app (no carrier) plays MIDI mode from its MIDI port.
startFreshApp "$work/keys"
waitFor "the app opened no MIDI port" hasPort Quoramel:midi_in
unpatchCaptures
jack_lsp | grep -q '^jack-loop' && { echo "FAILED: an earlier jack-loop is still there"; exit 1; }
"$loop" "$work/in.f32" "$work/midi.f32" 57 >"$work/loop.log" 2>&1 &
loop_pid=$!
waitFor "jack-loop did not start" hasPort jack-loop:rec_1
jack_connect jack-loop:notes Quoramel:midi_in
jack_connect Quoramel:out_1 jack-loop:rec_1
jack_connect jack-loop:play_2 system:playback_2
jack_connect jack-loop:play_1 Quoramel:in_1
wait "$loop_pid" || { cat "$work/loop.log"; exit 1; }
"$check" check "$work/in.f32" "$work/midi.f32" 48000 256 220

# A fresh app with nothing but a microphone: VOICE, live, answers within the device's periods.
kill -TERM "$app_pid"
wait "$app_pid" || { echo "FAILED: the app quit on SIGTERM with an error"; exit 1; }
app_pid=
startFreshApp "$work/singer"
waitFor "the app opened no JACK ports" hasPort Quoramel:in_1
unpatchCaptures
echo "VOICE live: the voice alone on in_1"
playThrough "$work/live.f32" "" -- jack-loop:play_1 Quoramel:in_1 jack-loop:play_2 system:playback_2
"$check" check "$work/in.f32" "$work/live.f32" 48000 256 185
# Quit before the work folder goes: the app saves its settings into it as it quits.
kill -TERM "$app_pid"
wait "$app_pid" || { echo "FAILED: the app quit on SIGTERM with an error"; exit 1; }
app_pid=
