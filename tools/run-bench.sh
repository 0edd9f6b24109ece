#!/usr/bin/env bash
# Builds and runs the real-time-factor benchmark (rtf = seconds of audio per CPU second).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORAMEL_BUILD:-$root/build}
bash "$root/tools/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORAMEL_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target quoramel_bench >/dev/null
"$build/bench/quoramel_bench" --benchmark_counters_tabular=true "$@"
