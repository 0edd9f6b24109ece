#!/usr/bin/env bash
# The Standalone app on a (virtual) display: it starts, shows the window, a screenshot of the real
# X window holds the window's layout (against the 900 px snapshot), and it quits cleanly when its
# window is closed. Run under xvfb-run: standalone-screenshot.sh APP REFERENCE.png CLOSE_WINDOW_TOOL
set -euo pipefail
app=$1 reference=$2 close=$3
work=$(mktemp -d)
spy=
trap '[ -n "$spy" ] && kill "$spy" 2>/dev/null; rm -rf "$work"' EXIT

# A bare X server has no window manager: the atoms of the window protocols do not exist yet, and
# JUCE only looks them up, so it would offer no WM_DELETE_WINDOW. Create them, one property each,
# and keep a client connected so that the server does not reset and forget them.
xprop -root -spy >/dev/null 2>&1 &
spy=$!
sleep 0.3
for atom in WM_PROTOCOLS WM_DELETE_WINDOW WM_TAKE_FOCUS _NET_WM_PING; do
    xprop -root -f "QUORAMEL_$atom" 32a -set "QUORAMEL_$atom" "$atom"
done

HOME=$work "$app" >"$work/app.log" 2>&1 &
pid=$!
for _ in $(seq 1 100); do
    xwininfo -root -tree 2>/dev/null | grep -q '"Quoramel": ("Quoramel"' && break
    sleep 0.1
done
sleep 2 # let it paint
line=$(xwininfo -root -tree | grep '"Quoramel": ("Quoramel"' | head -1 || true)
[ -n "$line" ] || { echo "no Quoramel window appeared"; kill "$pid"; exit 1; }
window=$(echo "$line" | awk '{print $1}')
geometry=$(echo "$line" | grep -o '[0-9]*x[0-9]*+[0-9]*+[0-9]*' | head -1)
import -window root "$work/screen.png"

# The editor fills the bottom 900 x 350 of the window's content, inside a 4-pixel border.
read -r w h x y <<<"$(echo "$geometry" | tr 'x+' '  ')"
convert "$work/screen.png" -crop "900x350+$((x + 4))+$((y + h - 4 - 350))" +repage "$work/editor.png"
different=$(compare -metric AE -fuzz 25% "$work/editor.png" "$reference" /dev/null 2>&1 || true)
echo "window $geometry; pixels unlike the snapshot: $different of 315000"
if [ "$different" -gt 6300 ]; then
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
