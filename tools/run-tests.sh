#!/usr/bin/env bash
# Installs what is missing, builds the plug-in and the tests, and runs them: the unit tests, the
# host tests against the built VST3 and LV2, the window on a virtual display and the validators.
#
#   --all   also every other build the plug-in ships from (CI passes it): the unit tests again
#           under AddressSanitizer (with UndefinedBehaviorSanitizer) and ThreadSanitizer; the whole
#           project built by clang 16 with its tests; and the engine built as the baseline x86-64
#           build and by clang alone; and the plug-in cross-built for arm64, its engine tests and
#           reference renders run under qemu.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORAMEL_TEST_BUILD:-$root/build} # the demo's build: its options are these
all=0
case "${1:-}" in
    --all) all=1 ;;
    "") ;;
    *) echo "usage: $0 [--all]" >&2; exit 2 ;;
esac

targets=(quoramel_engine_tests quoramel_tests quoramel_host_tests quoramel_lv2_tests quoramel_display_tests
         close-window jack-loop quoramel-live-check quoramel_live_tests quoramel-render Quoramel_VST3 Quoramel_LV2 Quoramel_Standalone
         QuoramelKeys_VST3 QuoramelKeys_LV2
         quoramel-phrase-timing quoramel-vowel-ripple)
ports=(quoramel_renders_baseline) # the baseline build's renders (x86-64 GCC; see tests/CMakeLists.txt)
sanitized=(quoramel_tests_address quoramel_tests_thread quoramel_engine_tests_address)

if [ $all -eq 1 ]; then bash "$root/tools/install-deps.sh" tests ports; else bash "$root/tools/install-deps.sh" tests; fi
sanitizers=$([ $all -eq 1 ] && echo ON || echo OFF)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DQUORAMEL_CHECKED=ON -DQUORAMEL_BUILD_TESTS=ON -DQUORAMEL_SANITIZER_TESTS=$sanitizers >/dev/null
start=$(date +%s)
if [ $all -eq 1 ]; then
    cmake --build "$build" --target "${targets[@]}" "${sanitized[@]}" "${ports[@]}"
else
    cmake --build "$build" --target "${targets[@]}"
fi
built=$(date +%s)
echo "build took $(( built - start )) s"
status=0
if [ $all -eq 1 ]; then
    ctest --test-dir "$build" --output-on-failure -j 2 || status=$?
else
    ctest --test-dir "$build" --output-on-failure -j 2 -LE build || status=$? # the other builds' tests need --all
fi
echo "tests took $(( $(date +%s) - built )) s"

# Everything again from clang 16 (Debian's; the LLVM release Apple's clang is built from): the
# plug-in formats, the tools and the tests, which must build and pass as they do from GCC. The
# tests that build something else again, and the validators (the same checks on other binaries),
# run from the GCC build only.
if [ $all -eq 1 ]; then
    clang_build=${QUORAMEL_CLANG_BUILD:-$root/build-clang}
    start=$(date +%s)
    CC=clang-16 CXX=clang++-16 cmake -S "$root" -B "$clang_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DQUORAMEL_CHECKED=ON -DQUORAMEL_SANITIZER_TESTS=OFF >/dev/null
    cmake --build "$clang_build" --target "${targets[@]}" || status=1
    built=$(date +%s)
    echo "clang build took $(( built - start )) s"
    ctest --test-dir "$clang_build" --output-on-failure -j 2 -LE "build|validators|measures" || status=1
    echo "clang tests took $(( $(date +%s) - built )) s"

    # The plug-in cross-built for 64-bit Arm; its engine tests and reference renders under qemu.
    start=$(date +%s)
    bash "$root/tests/build/plugin-on-arm64.sh" "${QUORAMEL_ARM64_BUILD:-$root/build-arm64}" || status=1
    echo "arm64 build and tests took $(( $(date +%s) - start )) s"
fi
exit $status
