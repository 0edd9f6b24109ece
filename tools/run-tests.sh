#!/usr/bin/env bash
# Installs what is missing, builds the plug-in and the tests, and runs every test: the unit tests,
# the host tests against the built VST3 and LV2, the window on a virtual display, and the unit
# tests again under AddressSanitizer (with UndefinedBehaviorSanitizer) and ThreadSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORAMEL_TEST_BUILD:-$root/build-tests}

bash "$root/tools/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DQUORAMEL_CHECKED=ON -DQUORAMEL_SANITIZER_TESTS=ON >/dev/null
start=$(date +%s)
cmake --build "$build" --target quoramel_engine_tests quoramel_tests quoramel_host_tests quoramel_lv2_tests \
    quoramel_display_tests close-window quoramel-render Quoramel_VST3 Quoramel_LV2 Quoramel_Standalone \
    quoramel_tests_address quoramel_tests_thread quoramel_engine_tests_address \
    quoramel-phrase-timing quoramel-vowel-ripple
built=$(date +%s)
echo "build took $(( built - start )) s"
status=0
ctest --test-dir "$build" --output-on-failure -j 2 || status=$?
echo "tests took $(( $(date +%s) - built )) s"
exit $status
