#!/usr/bin/env bash
# Cross-builds the plug-in for 64-bit Arm (the VST3, the LV2 with its description, the engine's
# and the unit tests) and runs under qemu what tells whether it sounds as on x86-64: the engine's
# tests and the reference renders.
# usage: plugin-on-arm64.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$1
run="qemu-aarch64 -L /usr/aarch64-linux-gnu"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORAMEL_CHECKED=ON \
      -DCMAKE_TOOLCHAIN_FILE="$here/aarch64-linux-gnu.cmake" >/dev/null
cmake --build "$build" --target Quoramel_VST3 Quoramel_LV2 quoramel_tests quoramel_engine_tests
artefacts=$build/Quoramel_artefacts/Release
for binary in "$artefacts/VST3/Quoramel.vst3/Contents/aarch64-linux/Quoramel.so" "$artefacts/LV2/Quoramel.lv2/libQuoramel.so"; do
    file "$binary" | grep -q "ARM aarch64" || { echo "FAILED: $binary is not an arm64 library"; exit 1; }
done
grep -q "lv2:Plugin" "$artefacts/LV2/Quoramel.lv2/dsp.ttl" \
    || { echo "FAILED: the LV2 bundle has no description"; exit 1; }
$run "$build/tests/engine/quoramel_engine_tests" --gtest_brief=1
$run "$build/tests/quoramel_tests" --gtest_filter='Kept/*'
