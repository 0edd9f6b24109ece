# Sourced by the display tests' scripts. A bare X server has no window manager: the atoms of the
# window protocols do not exist yet, and JUCE only looks them up, so it would offer no
# WM_DELETE_WINDOW and a window could not be closed as a user closes it. Creates them, one
# property each, and keeps a client connected (its pid in `spy`, for the caller to end) so that
# the server does not reset and forget them.
makeWindowProtocolAtoms() {
    xprop -root -spy >/dev/null 2>&1 &
    spy=$!
    sleep 0.3
    for atom in WM_PROTOCOLS WM_DELETE_WINDOW WM_TAKE_FOCUS _NET_WM_PING; do
        xprop -root -f "QUORAMEL_$atom" 32a -set "QUORAMEL_$atom" "$atom"
    done
}
