#!/usr/bin/env bash
# The Standalone played live through JACK's dummy back end (no sound card): started from a saved
# setup (JACK at 48 kHz, 256-sample periods, the voice on input 1 and the carrier on input 2, the
# inputs not muted), it hears a sung voice and a 110 Hz sawtooth from a JACK client that records its
# output in the same cycles; the recording must speak with the saw's pitch and the voice's
# envelope, no earlier than the voice. Then the app is closed as a user closes it, its saved setup
# holds the routing, the device and the plug-in's state, and the next start opens the same device
# from it. Run under xvfb-run:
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

jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 -C 2 -P 2 >"$work/jackd.log" 2>&1 &
jackd_pid=$!
waitFor() { # what, command...
    local what=$1; shift
    for _ in $(seq 1 300); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
    echo "FAILED: $what"; exit 1
}
waitFor "jackd did not start" jack_lsp
hasPort() { jack_lsp | grep -qx "$1"; }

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
for i in 1 2; do jack_disconnect "system:capture_$i" "Quoramel:in_$i" 2>/dev/null || true; done

"$check" make "$work/in.f32" 48000
"$loop" "$work/in.f32" "$work/out.f32" >"$work/loop.log" 2>&1 &
loop_pid=$!
waitFor "jack-loop did not start" hasPort jack-loop:rec_1
jack_connect Quoramel:out_1 jack-loop:rec_1
jack_connect jack-loop:play_1 Quoramel:in_1
jack_connect jack-loop:play_2 Quoramel:in_2
if ! wait "$loop_pid"; then
    cat "$work/loop.log"
    exit 1
fi
"$check" check "$work/in.f32" "$work/out.f32" 48000 256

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

# The next start opens the same device from the setup the app wrote itself.
HOME=$work/home "$app" >>"$work/app.log" 2>&1 &
app_pid=$!
waitFor "the app did not open JACK again from its own setup" hasPort Quoramel:in_2
echo "the setup was kept and came back"
