#!/usr/bin/env bash
# Builds the plug-ins, the effect and the instrument (Quoramel Keys), and installs them side by
# side, or removes them again.
# usage: install-plugins.sh [--uninstall]                 the VST3s into ~/.vst3, the LV2s into ~/.lv2
#        install-plugins.sh --prefix DIR [--uninstall]    the VST3s into DIR/lib/vst3, the LV2s into
#                                                         DIR/lib/lv2, the Standalone as DIR/bin/quoramel
# A system-wide install (--prefix /usr/local) needs root. The Debian package does the same under
# /usr: `cpack -G DEB` in the build folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Its own folder: the plug-ins as they ship, without the tests' checks (the demo and the tests
# share build/).
build=${QUORAMEL_BUILD:-$root/build-release}
prefix="" uninstall=false
while [ $# -gt 0 ]; do
    case $1 in
        --prefix) prefix=${2:?--prefix needs a folder}; shift 2 ;;
        --uninstall) uninstall=true; shift ;;
        *) echo "install-plugins.sh: unknown argument '$1' (see the usage at the top of $0)" >&2; exit 2 ;;
    esac
done

if [ -n "$prefix" ]; then
    targets=("$prefix/lib/vst3/Quoramel.vst3" "$prefix/lib/lv2/Quoramel.lv2" "$prefix/lib/vst3/QuoramelKeys.vst3"
             "$prefix/lib/lv2/QuoramelKeys.lv2" "$prefix/bin/quoramel" "$prefix/share/doc/quoramel")
else
    targets=("$HOME/.vst3/Quoramel.vst3" "$HOME/.lv2/Quoramel.lv2" "$HOME/.vst3/QuoramelKeys.vst3" "$HOME/.lv2/QuoramelKeys.lv2")
fi

if $uninstall; then
    for t in "${targets[@]}"; do
        if [ -e "$t" ]; then rm -rf "$t"; echo "removed $t"; fi
    done
    exit 0
fi

bash "$root/tools/install-deps.sh" build
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORAMEL_BUILD_TESTS=OFF -DQUORAMEL_CHECKED=OFF >/dev/null
cmake --build "$build" --target Quoramel_VST3 Quoramel_LV2 Quoramel_Standalone QuoramelKeys_VST3 QuoramelKeys_LV2

# A new bundle replaces the old one whole, so no file of an older version stays behind.
for t in "${targets[@]}"; do rm -rf "$t"; done
if [ -n "$prefix" ]; then
    cmake --install "$build" --prefix "$prefix"
else
    mkdir -p "$HOME/.vst3" "$HOME/.lv2"
    for plugin in Quoramel QuoramelKeys; do
        artefacts=$build/${plugin}_artefacts/Release
        cp -r "$artefacts/VST3/$plugin.vst3" "$HOME/.vst3/"
        cp -r "$artefacts/LV2/$plugin.lv2" "$HOME/.lv2/"
    done
fi
printf 'installed %s\n' "${targets[@]}"
