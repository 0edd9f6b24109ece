#!/usr/bin/env bash
# Builds the Debian package, installs it into a scratch root and loads the plug-ins from there
# with the host tests: the effect and the instrument, side by side.
# usage: check-deb.sh BUILD_FOLDER LV2_TESTS HOST_TESTS INSTRUMENT_LV2_URI
set -euo pipefail
build=$1 lv2tests=$2 hosttests=$3 keys_uri=$4
scratch=$(mktemp -d); trap 'rm -rf "$scratch"' EXIT

(cd "$build" && cpack -G DEB -B "$scratch/package" >/dev/null)
deb=$(ls "$scratch"/package/quoramel_*.deb)
info=$(dpkg-deb -I "$deb")
for field in "Package: quoramel" "Section: sound" "libasound2" "libx11-6" "GNU General Public License, version 3"; do
    grep -q -F "$field" <<<"$info" || { echo "FAIL: the package's control has no '$field'"; echo "$info"; exit 1; }
done

dpkg -x "$deb" "$scratch/root"
for file in usr/lib/vst3/Quoramel.vst3/Contents/x86_64-linux/Quoramel.so usr/lib/lv2/Quoramel.lv2/manifest.ttl \
            usr/lib/lv2/Quoramel.lv2/dsp.ttl usr/lib/vst3/QuoramelKeys.vst3/Contents/x86_64-linux/QuoramelKeys.so \
            usr/lib/lv2/QuoramelKeys.lv2/manifest.ttl usr/lib/lv2/QuoramelKeys.lv2/dsp.ttl \
            usr/bin/quoramel usr/share/doc/quoramel/copyright; do
    [ -e "$scratch/root/$file" ] || { echo "FAIL: the package does not install /$file"; exit 1; }
done
[ -x "$scratch/root/usr/bin/quoramel" ] || { echo "FAIL: /usr/bin/quoramel is not executable"; exit 1; }
if ldd "$scratch/root/usr/bin/quoramel" | grep -q "not found"; then echo "FAIL: the Standalone lacks a library"; exit 1; fi

# The installed plug-ins, loaded as hosts load them.
QUORAMEL_LV2_BUNDLE="$scratch/root/usr/lib/lv2/Quoramel.lv2" "$lv2tests" --gtest_brief=1
QUORAMEL_VST3_LIBRARY="$scratch/root/usr/lib/vst3/Quoramel.vst3/Contents/x86_64-linux/Quoramel.so" \
    "$hosttests" --gtest_brief=1 --gtest_filter='Vst3Module.*'
QUORAMEL_KEYS_VST3_LIBRARY="$scratch/root/usr/lib/vst3/QuoramelKeys.vst3/Contents/x86_64-linux/QuoramelKeys.so" \
    "$hosttests" --gtest_brief=1 --gtest_filter='Vst3Instrument.*'
bash "$(dirname "$0")/../host/check-lv2-bundle.sh" "$scratch/root/usr/lib/lv2" "$keys_uri" instrument >/dev/null \
    || { echo "FAIL: lilv does not see the installed instrument as built"; exit 1; }
echo "the package installs the VST3s, the LV2s and the Standalone, and the plug-ins load from it"
