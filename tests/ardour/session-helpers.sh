# What the Ardour tests share; sourced by run-ardour-tests.sh and run-ardour-keys-tests.sh, which
# set `here` (this folder) first and then call start_tests.

command -v ardour7-lua >/dev/null || { echo "FAIL ardour7-lua is not installed (tools/install-deps.sh installs it)"; exit 1; }
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
within() { awk -v a="$1" -v b="$2" -v tol="$3" 'BEGIN { exit !(a - b <= tol && b - a <= tol) }'; }

# A home of its own, holding only the given LV2 and VST3 bundles, Ardour's VST3 cache for them and
# the held-note script. Ardour trusts a VST3 cache only when it is newer than the bundle, to the second.
# usage: make_home BUNDLE ...
make_home() {
    export HOME=$work/home ARDOUR_TEST_DIR=$here
    mkdir -p "$HOME/.lv2" "$HOME/.vst3" "$HOME/.config/ardour7/scripts"
    local bundle
    for bundle in "$@"; do
        case $bundle in
            *.lv2) cp -r "$bundle" "$HOME/.lv2/" ;;
            *.vst3) cp -r "$bundle" "$HOME/.vst3/" ;;
        esac
    done
    find "$HOME/.vst3" -exec touch -d '-1 minute' {} +
    cp "$here/held-note.lua" "$HOME/.config/ardour7/scripts/"
    # Headless Ardour reads only its VST3 cache, and only once its configuration exists.
    echo 'print ("ready")' > "$work/ready.lua"
    timeout 60 ardour7-lua "$work/ready.lua" >/dev/null 2>&1
    for bundle in "$HOME"/.vst3/*.vst3; do
        LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 60 /usr/lib/ardour7/ardour-vst3-scanner -f "$bundle" >/dev/null
    done
}

# The command line (LV2_BUNDLE VST3_BUNDLE [LV2|VST3 ...]): sets `lv2`, `vst3` and `formats`, makes
# the scratch folder `work` (removed on exit) and the home holding the two bundles.
# usage: start_tests "$@"
start_tests() {
    lv2=$(cd "$1" && pwd) vst3=$(cd "$2" && pwd); shift 2
    formats=(LV2 VST3)
    [ $# -eq 0 ] || formats=("$@")
    work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
    make_home "$lv2" "$vst3"
}

# Builds the session SESSION_DIR/SESSION_NAME with the given Lua script, puts the audio files on
# their tracks (AUDIO_REGIONS: "Track=file.wav ..."; the files in $work) and reopens it: what the
# script prints goes to $work/built.txt, what read-session.lua prints to $work/reopened.txt. Fails (after a FAIL) when no session was built.
# usage: build_session CASE SCRIPT
build_session() {
    local file
    # Ardour 7.3's headless session can crash in its own auto-connect thread, which updates the
    # ports' latencies while the script is still building routes (Port::set_private_latency_range,
    # no plug-in code on the stack); seen in one build in ten to forty on a loaded machine. A
    # build that crashed so is made once more, from nothing; a second crash fails.
    local status=0
    for attempt in 1 2; do
        status=0
        timeout 120 ardour7-lua "$here/$2" >"$work/built.txt" 2>&1 || status=$?
        [ "$status" -eq 139 ] || break
        echo "     $1: ardour7-lua crashed building the session (attempt $attempt)"
        rm -rf "$SESSION_DIR" # the half-built session: the next attempt creates it anew
    done
    grep -q '^latency' "$work/built.txt" || { fail "$1: session not built (status $status): $(grep -m1 Error "$work/built.txt")"; return 1; }
    local audio=$SESSION_DIR/interchange/$(basename "$SESSION_DIR")/audiofiles
    for file in $AUDIO_REGIONS; do cp "$work/${file#*=}" "$audio/"; done
    LENGTH_SAMPLES=$(soxi -s "$work/${AUDIO_REGIONS##*=}" 2>/dev/null) timeout 60 ardour7-lua "$here/add-audio.lua" >/dev/null 2>&1
    timeout 120 ardour7-lua "$here/read-session.lua" >"$work/reopened.txt" 2>&1 || true
}

# Checks the reopened session's latency against EXPECTED_LATENCY, and its controls against
# SETTINGS ("id=value ..."): a VST3's must match; Ardour 7.3 neither stores an LV2 property's value
# nor follows the plug-in's patch:Set, so an LV2's are shown.
# usage: check_reopened CASE FORMAT
check_reopened() {
    local reopened got
    reopened=$(cat "$work/reopened.txt")
    got=$(awk '/^latency/ {print $2}' <<<"$reopened")
    [ "$got" = "$EXPECTED_LATENCY" ] || fail "$1: latency after reopening is '$got', not $EXPECTED_LATENCY"
    local setting id want value
    for setting in $SETTINGS; do
        id=${setting%=*} want=${setting#*=}
        value=$(awk -v id="$id" '$1 == "value" && $2 == id {print $3}' <<<"$reopened")
        if [ "$2" = VST3 ]; then
            within "${value:-nan}" "$want" 0.05 || fail "$1: Ardour's control $id reads '$value' after reopening, not $want"
        else
            echo "     $1: Ardour's LV2 control $id reads $value (set $want)"
        fi
    done
}

# Exports the session to OUT; ardour7-export sometimes aborts after writing, or hangs: a few tries.
# usage: export_session CASE OUT
export_session() {
    local attempt
    for attempt in 1 2 3 4 5; do
        rm -f "$2"
        timeout 120 ardour7-export -b float -o "$2" "$SESSION_DIR" "$SESSION_NAME" >/dev/null 2>&1 || true
        [ -s "$2" ] && return 0
    done
    fail "$1: ardour7-export wrote nothing in five tries"
    return 1
}

# The spectrum of the first channel of FILE from START for LENGTH seconds: "frequency power" lines.
# usage: spectrum FILE START LENGTH
spectrum() {
    sox "$1" -n remix 1 trim "$2" "$3" stat -freq 2>&1 | awk 'NF == 2 && $1 + 0 > 0'
}

# The RMS level of FILE from START for LENGTH seconds, in dB.
# usage: level_db FILE START LENGTH
level_db() {
    sox "$1" -n trim "$2" "$3" stat 2>&1 | awk '/RMS +amplitude/ { printf "%.1f", ($3 > 0 ? 20 * log($3) / log(10) : -200) }'
}
