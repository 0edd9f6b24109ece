#!/usr/bin/env bash
# Builds the voice engine and its tests with the given C++ compiler, in a folder of its own, and
# runs the tests (through $QUORAMEL_RUNNER when set: an emulator for a cross build). Exits 77
# (skipped) when the compiler is not installed.
# usage: engine-with-compiler.sh CXX [CMAKE_OPTION]...
set -euo pipefail
cxx=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
command -v "$cxx" >/dev/null || { echo "$cxx is not installed: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
CXX=$cxx cmake -S "$here/engine-alone" -B "$work" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$work"
${QUORAMEL_RUNNER:-} "$work/tests/quoramel_engine_tests" --gtest_brief=1
