#!/usr/bin/env bash
# Installs what is missing, builds the plug-in and the tests, and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORAMEL_TEST_BUILD:-$root/build-tests}

bash "$root/tools/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DQUORAMEL_CHECKED=ON >/dev/null
start=$(date +%s)
cmake --build "$build" --target quoramel_engine_tests quoramel_tests quoramel_host_tests quoramel_lv2_tests quoramel_display_tests \
    close-window quoramel-render Quoramel_VST3 Quoramel_LV2 Quoramel_Standalone
echo "build took $(( $(date +%s) - start )) s"
ctest --test-dir "$build" --output-on-failure -j 2
