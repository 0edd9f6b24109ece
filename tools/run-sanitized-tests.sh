#!/usr/bin/env bash
# Builds everything with a sanitizer, JUCE included, and runs the unit tests (with a short stress),
# the window tests on a virtual display and the host tests against the sanitized VST3 and LV2.
# usage: bash tools/run-sanitized-tests.sh address|thread
# 'address' is AddressSanitizer with UndefinedBehaviorSanitizer. Each build compiles JUCE twice
# with the sanitizer (20 minutes or more on two cores), so CI does not run this: it runs the
# plug-in's own code under both sanitizers against uninstrumented JUCE (tests/Sanitizers.cmake).
set -euo pipefail
kind=${1:?usage: run-sanitized-tests.sh address|thread}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-$kind

bash "$root/tools/install-deps.sh" tests
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORAMEL_CHECKED=ON -DQUORAMEL_SANITIZE="$kind" >/dev/null
cmake --build "$build" --target quoramel_tests quoramel_display_tests quoramel_host_tests Quoramel_VST3 \
    quoramel_lv2_tests Quoramel_LV2 quoramel-render

# Any sanitizer report fails the run; JUCE's own leak detector stands in for LeakSanitizer.
export ASAN_OPTIONS=detect_leaks=0:halt_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
display=(xvfb-run -a -s "-screen 0 1920x1080x24")

# The bad-sample table at one rate and source stands for the stress: the full table is the normal run's.
"$build/tests/quoramel_tests" --gtest_brief=1 --gtest_filter='-EverySourceAndRate/*:Hardening.EverySampleRate*'
"$build/tests/quoramel_tests" --gtest_brief=1 --gtest_filter='EverySourceAndRate/BadSamples.*/0:EverySourceAndRate/BadSamples.*/17'
"${display[@]}" "$build/tests/quoramel_display_tests" --gtest_brief=1
"${display[@]}" "$build/tests/quoramel_host_tests_artefacts/Release/quoramel_host_tests" --gtest_brief=1
"$build/tests/quoramel_lv2_tests" --gtest_brief=1
echo "all tests pass under the $kind sanitizer"
