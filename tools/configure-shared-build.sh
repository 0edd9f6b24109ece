#!/usr/bin/env bash
# Configures the shared build folder (build/: the demo's, the tests', the measures' and the
# artwork's) as a Release build, with any further options given. A first configuration leaves
# out the tests' programs, which need the tests' packages; tools/run-tests.sh turns them on.
# usage: tools/configure-shared-build.sh DIR [CMAKE-OPTIONS...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: configure-shared-build.sh DIR [CMAKE-OPTIONS...]}
shift
tests=()
[ -f "$build/CMakeCache.txt" ] || tests=(-DQUORAMEL_BUILD_TESTS=OFF)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${tests[@]}" "$@" >/dev/null
