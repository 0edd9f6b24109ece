#!/usr/bin/env bash
# The Standalone app on a (virtual) display: it starts, shows the window, a screenshot of the real
# X window holds the window's layout (against the 900 px snapshot), and it quits cleanly when its
# window is closed. Run under xvfb-run: standalone-screenshot.sh APP REFERENCE.png CLOSE_WINDOW_TOOL
set -euo pipefail
app=$1 reference=$2 close=$3
work=$(mktemp -d)
spy=
# The app's own output is shown at the end, so that the test's failure pattern sees its assertions.
trap '[ -n "$spy" ] && kill "$spy" 2>/dev/null; [ -f "$work/app.log" ] && sed "s/^/app: /" "$work/app.log"; rm -rf "$work"' EXIT

source "$(dirname "$0")/window-protocol-atoms.sh"
makeWindowProtocolAtoms

HOME=$work "$app" >"$work/app.log" 2>&1 &
pid=$!
line=""
for _ in $(seq 1 300); do
    line=$(xwininfo -root -tree 2>/dev/null | grep '"Quoramel": ("Quoramel"' | head -1 || true)
    [ -n "$line" ] && break
    sleep 0.1
done
[ -n "$line" ] || { echo "no Quoramel window appeared"; kill "$pid"; exit 1; }
window=$(echo "$line" | awk '{print $1}')

# The editor fills the bottom 900 x 350 of the window's content, inside a 4-pixel border. Until
# the window has its size and has painted, the screen differs: look again until it matches, or
# give up after 30 s. compare exits 1 when the images differ and 2 when it cannot compare them.
matches=false
for _ in $(seq 1 60); do
    geometry=$(xwininfo -root -tree | grep '"Quoramel": ("Quoramel"' | head -1 | grep -o '[0-9]*x[0-9]*+[0-9]*+[0-9]*' | head -1)
    read -r w h x y <<<"$(echo "$geometry" | tr 'x+' '  ')"
    if [ "$w" -lt 908 ] || [ "$h" -lt 358 ]; then sleep 0.5; continue; fi
    import -window root "$work/screen.png"
    convert "$work/screen.png" -crop "900x350+$((x + 4))+$((y + h - 4 - 350))" +repage "$work/editor.png"
    status=0
    different=$(compare -metric AE -fuzz 25% "$work/editor.png" "$reference" /dev/null 2>&1) || status=$?
    if [ "$status" -gt 1 ] || ! [[ "$different" =~ ^[0-9]+$ ]]; then
        echo "cannot compare the window with $reference: $different"
        kill "$pid"
        exit 1
    fi
    if [ "$different" -le 6300 ]; then matches=true; break; fi
    sleep 0.5
done
echo "window $geometry; pixels unlike the snapshot: $different of 315000"
if ! $matches; then
    echo "the window on screen does not have the snapshot's layout"
    kill "$pid"
    exit 1
fi

# Closed as a user closes it: the app quits by itself, with status 0.
"$close" "$window"
for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
    echo "the app did not quit when its window was closed"
    kill -9 "$pid"
    exit 1
fi
status=0
wait "$pid" || status=$?
echo "quit with status $status"
[ "$status" -eq 0 ]
