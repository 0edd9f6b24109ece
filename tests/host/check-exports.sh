#!/usr/bin/env bash
# What each built binary shows the dynamic linker. A plug-in exports its format's entry points
# and nothing else: any other symbol could bind to a host's, or another plug-in's, of the same
# name. A plug-in also never calls fork (a process started inside a host). The Standalone
# exports nothing of its own: only copies of the C++ runtime's data that the loader places in
# every program using them (versioned symbols of the system's libraries).
# usage: check-exports.sh VST3_LIBRARY LV2_LIBRARY STANDALONE [KEYS_VST3_LIBRARY KEYS_LV2_LIBRARY]
set -u
failures=0

check() { # description, binary, allowed names (space-separated), whether fork is forbidden
    local exported unexpected
    exported=$(nm -D --defined-only --format=posix "$2" | awk '{ print $1 }') \
        || { echo "FAIL: $1: cannot read $2"; failures=$((failures + 1)); return; }
    unexpected=$(grep -v -x -F -f <(tr ' ' '\n' <<<"$3") <<<"$exported" | grep -v '@\(GLIBC\|GLIBCXX\|CXXABI\)_' || true)
    if [ -n "$unexpected" ]; then
        echo "FAIL: $1 exports $(wc -l <<<"$unexpected") symbols it should not, for example:"
        head -5 <<<"$unexpected" | sed 's/^/    /'
        failures=$((failures + 1))
    else
        echo "ok: $1 exports only: $(paste -sd' ' <<<"$exported")"
    fi
    for name in $3; do
        grep -q -x -F "$name" <<<"$exported" || { echo "FAIL: $1 does not export $name"; failures=$((failures + 1)); }
    done
    if [ "$4" = no-fork ] && nm -D --undefined-only "$2" | grep -q -w 'fork'; then
        echo "FAIL: $1 calls fork"
        failures=$((failures + 1))
    fi
}

check "the VST3" "$1" "GetPluginFactory ModuleEntry ModuleExit" no-fork
check "the LV2" "$2" "lv2_descriptor lv2ui_descriptor" no-fork
check "the Standalone" "$3" "" fork-allowed
if [ $# -ge 5 ]; then
    check "the instrument's VST3" "$4" "GetPluginFactory ModuleEntry ModuleExit" no-fork
    check "the instrument's LV2" "$5" "lv2_descriptor lv2ui_descriptor" no-fork
fi
[ "$failures" -eq 0 ] || { echo "$failures export checks failed"; exit 1; }
