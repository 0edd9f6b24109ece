#!/usr/bin/env bash
# The Standalone app on a (virtual) display: it starts, shows the window, and a screenshot of the
# real X window holds the window's layout (against the 900 px snapshot). Run under xvfb-run:
# standalone-screenshot.sh APP REFERENCE.png
set -euo pipefail
app=$1 reference=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

HOME=$work "$app" >"$work/app.log" 2>&1 &
pid=$!
for _ in $(seq 1 100); do
    xwininfo -root -tree 2>/dev/null | grep -q '"Quoramel": ("Quoramel"' && break
    sleep 0.1
done
sleep 2 # let it paint
line=$(xwininfo -root -tree | grep '"Quoramel": ("Quoramel"' | head -1)
geometry=$(echo "$line" | grep -o '[0-9]*x[0-9]*+[0-9]*+[0-9]*' | head -1)
[ -n "$geometry" ] || { echo "no Quoramel window appeared"; kill "$pid"; exit 1; }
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

# Still running after showing its window: then ended as a session manager would.
if ! kill -0 "$pid" 2>/dev/null; then
    echo "the app ended by itself"
    cat "$work/app.log"
    exit 1
fi
kill -TERM "$pid"
wait "$pid" || true
echo "stopped"
